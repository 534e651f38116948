#pragma once
// The shared database: the SQLite file Kavo.dll in the program folder, one
// connection per process, opened on first use (CheckConnection) and created
// with its five tables and the eleven catalogue field definitions when they
// are missing. Both programs use the file at once (WAL, busy timeout).
//
// Every value goes in as a bound "?" parameter, never as part of the text.
//
// Run a query (rows of named columns; NULL stays NULL):
//
//     RecordSet rs;
//     if (!OpenRecordset(rs, "SELECT XH, Field1, JS FROM T_JNML_Auto WHERE BatchID=? ORDER BY XH", {batchId}))
//         return;                            // OpenRecordset has written its log line and box
//     for (const Row& row : rs) {
//         QString name = row.text("Field1");       // NULL reads as ""
//         bool noCount = row["JS"].isNull();       // QVariant(): NULL
//     }
//
// Run statements on the shared connection; a failing statement throws DbError
// and the caller's handler reports it:
//
//     if (!CheckConnection()) return false;       // no message of its own
//     try {
//         Transaction t;                          // BEGIN IMMEDIATE; rolled back unless committed
//         int changed = Conn().Execute("UPDATE T_FMField SET FName=? WHERE FMField=?", {name, key});
//         t.Commit();
//     } catch (const DbError& e) {
//         msgBox(QStringLiteral("保存字段时出错 Err:") + e.text(), MsgButtons::Ok, MsgIcon::Critical);
//     }
//
// Schema (texts compared without regard to letter case, as the programs expect):
//   T_BatchInfo(BatchID TEXT key, BatchState TEXT, JS INTEGER, PaperNum INTEGER, Remark TEXT,
//               CreateDate TEXT "YYYY-MM-DD HH:MM:SS" local time, filled on insert)
//   T_JNML_Auto(BatchID TEXT, XH INTEGER, Field1..Field11 TEXT)     "007" stays "007"; XH sorts 2 before 10
//   T_FMField(ID INTEGER key 1..11, FMField, FName, FTYPE, FDValue, FTJ1, FTJ2, FTJ3, FState: TEXT)
//             read in key order Field1..Field11 (kFieldKeyOrder; ID is the field number
//             where the table has it)
//   T_FMInfo(BatchID TEXT, Field1..Field5 TEXT, Field6 INTEGER, Field7..Field11 TEXT)
//   T_BatchLog(BatchID TEXT, LogDate TEXT, LogText TEXT)
// Sort batches by "CreateDate, rowid" to keep insertion order within one second.
#include "platform/fs/posix_locks.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kavo {

// Orders T_FMField rows by key, Field1 .. Field11 (numerically), in any
// database: a supplied one need not have the ID column.
inline const QString kFieldKeyOrder = QStringLiteral("CAST(substr(FMField,6) AS INTEGER), FMField");

// Batch states in workflow order.
inline const QString kStateCreated = QStringLiteral("创建档案");
inline const QString kStateCatalogued = QStringLiteral("完成著录");
inline const QString kStateScanned = QStringLiteral("完成扫描");
inline const QString kStateExported = QStringLiteral("完成成果输出");

// A failed statement; text() is the engine's message.
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& text);
    QString text() const { return mText; }

private:
    QString mText;
};

// One row of a record set. Column names ignore letter case; an unknown name
// or index throws DbError. INTEGER reads as qlonglong, REAL as double, TEXT as
// QString, BLOB as QByteArray and NULL as QVariant() (isNull()).
class Row {
public:
    Row(std::shared_ptr<const QStringList> columns, QVariantList values);

    int size() const { return int(mValues.size()); }
    const QStringList& columns() const { return *mColumns; }
    QVariant value(int index) const;
    QVariant value(const QString& column) const;
    QVariant operator[](int index) const { return value(index); }
    QVariant operator[](const QString& column) const { return value(column); }
    // The value as text; NULL gives "".
    QString text(const QString& column) const;
    bool isNull(const QString& column) const { return value(column).isNull(); }

private:
    std::shared_ptr<const QStringList> mColumns;
    QVariantList mValues;
};

// The whole result of a query, read at once.
class RecordSet {
public:
    const QStringList& columns() const { return mColumns; }
    int RecordCount() const { return int(mRows.size()); }
    bool isEmpty() const { return mRows.empty(); }
    const Row& operator[](int index) const { return mRows.at(size_t(index)); }
    std::vector<Row>::const_iterator begin() const { return mRows.begin(); }
    std::vector<Row>::const_iterator end() const { return mRows.end(); }
    void clear();

private:
    friend class Connection;
    QStringList mColumns;
    std::vector<Row> mRows;
};

// One row of a query read as text, valid only inside the handler that gets it:
// column i as its UTF-8 bytes (numbers as their decimal text; Null as empty).
class TextRow {
public:
    explicit TextRow(sqlite3_stmt* st) : mSt(st) {}
    int size() const;
    std::string_view value(int i) const;
    bool isNull(int i) const;

private:
    sqlite3_stmt* mSt;
};

// The connection of the process. Execute and Query throw DbError, also when
// the connection is not open: call CheckConnection first.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool isOpen() const { return mDb != nullptr; }
    QString path() const { return mPath; }

    // Runs one statement with values bound to its "?" in order; returns the
    // number of rows it inserted, changed or deleted.
    int Execute(const QString& sql, const QVariantList& params = {});
    // Runs one query and returns all its rows.
    RecordSet Query(const QString& sql, const QVariantList& params = {});
    // Runs one query and hands each row to onRow as it is read, without
    // building a RecordSet: for long lists that keep only the texts.
    void QueryText(const QString& sql, const QVariantList& params, const std::function<void(const TextRow&)>& onRow);

    // BeginTrans takes the write lock at once (waiting up to the busy timeout).
    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();  // does nothing when no transaction is open
    bool inTransaction() const;

    // Opens the file, creating the schema when missing; throws DbError.
    void open(const QString& path);
    void close();
    // False when the file at path() is gone or is another file now.
    bool sameFileOnDisk() const;
    // False when the process has lost a lock that the connection held on its
    // files since it opened them (something opened and closed the file by
    // another descriptor). True when that cannot be told.
    bool locksHeld() const;

private:
    // Before a write: when the locks are gone, says so in a box and the log,
    // closes the connection without writing anything and throws DbError; the
    // next CheckConnection opens a new one.
    void refuseWriteWithoutLocks();
    void watchLocks();

    struct LockedFile {
        QString path;
        FileIdentity identity;
        int holder = -1;  // the descriptor its locks are held through; -1: looked for in the whole list
    };
    sqlite3* mDb = nullptr;
    QString mPath;
    unsigned long long mDevice = 0, mInode = 0;
    std::vector<LockedFile> mLockedFiles;
};

// RAII transaction on a connection: begins in the constructor, rolls back in
// the destructor unless Commit() ran.
class Transaction {
public:
    explicit Transaction(Connection& connection);
    Transaction();  // on Conn()
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit();

private:
    Connection& mConnection;
    bool mDone = false;
};

Connection& Conn();

// True when Conn() is open on the program folder's Kavo.dll and answers the
// probe "Select '1'", opening it first when it is closed; a connection that
// fails the probe is replaced and tried once more. No report of its own.
bool CheckConnection(bool Retried = false);
// Opens Conn() on databasePath(); log line "OpenConnection Err:..." on failure.
bool OpenConnection();
// Closes Conn(); the next CheckConnection opens it again.
void CloseConnection();
// Busy timeout of the connection in milliseconds (default 10000); applies at the next open.
void setBusyTimeout(int milliseconds);

// Runs a query into rs (emptied first). On failure: log line and critical box
// "Error on opening database:..." titled with DatabaseSource(); false.
bool OpenRecordset(RecordSet& rs, const QString& sql, const QVariantList& params = {});
// The same without any report: on failure false and the error text in *error.
bool QueryRecordset(RecordSet& rs, const QString& sql, const QVariantList& params, QString* error);

// The same for a query read row by row (Connection::QueryText).
bool OpenTextRows(const QString& sql, const QVariantList& params, const std::function<void(const TextRow&)>& onRow);

// The application title followed by "[mdlDataBase]".
QString DatabaseSource();

// How UpdateBatchInfo reports a failed statement: the main program shows a box,
// the export tool writes a log line.
enum class DbReport { MessageBox, LogLine };

// Batch statements. Each checks the connection first (false, 0 or "" without a
// report of its own when it cannot be made) and reports its own errors.
bool AddBatchInfo(const QString& batchId);  // state 创建档案, CreateDate now
bool UpdateBatchInfo(const QString& batchId, const QString& state, DbReport report = DbReport::MessageBox);
bool UpdateBatchInfoEx(const QString& batchId, int JS, int PaperNum, const QString& state);  // 16-bit numbers
// UpdateBatchInfoEx's statement alone, for a transaction of the caller's:
// throws DbError, reports nothing (ReportBatchUpdateError reports it).
// Returns the number of batch rows changed: 0 when no batch has the number.
int StoreBatchInfoEx(const QString& batchId, int JS, int PaperNum, const QString& state);
void ReportBatchUpdateError(const QString& text, DbReport report = DbReport::MessageBox);
bool AddBatchRemark(const QString& batchId, const QString& remark);
int GetBatchPageCount(const QString& batchId);  // PaperNum; 0 when none
bool IsFinishBatch(const QString& batchId);     // state is 完成成果输出
bool IsExistJLML(const QString& batchId);       // the batch has catalogue rows
QString GetField_PageCount();                   // FMField of the field named 页数

}  // namespace kavo
