#include "foundation/database/database.h"

#include "foundation/core/app_context.h"
#include "foundation/core/clock.h"
#include "foundation/core/failure_report.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/core/numbers.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <functional>
#include <string>
#include <sqlite3.h>
#include <sys/stat.h>

namespace kavo {
namespace {

int busyTimeoutMs = 10000;
// The engine's message of the last failed open or probe of the connection.
QString lastConnectionError;

// An engine failure as the operator reads it: what happened, in Chinese, with
// the engine's own words in brackets for whoever reads the log.
QString engineText(int code, const QString& words)
{
    const char* what = "数据库出错";
    switch (code & 0xff) {
    case SQLITE_NOTADB: what = "文件不是数据库"; break;
    case SQLITE_CORRUPT: what = "数据库文件已损坏"; break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: what = "数据库正被另一程序锁定"; break;
    case SQLITE_READONLY: what = "数据库文件不能写入"; break;
    case SQLITE_FULL: what = "磁盘已满"; break;
    case SQLITE_CANTOPEN: what = "不能打开数据库文件"; break;
    case SQLITE_IOERR: what = "读写数据库文件出错"; break;
    case SQLITE_PERM:
    case SQLITE_AUTH: what = "没有访问数据库文件的权限"; break;
    case SQLITE_NOMEM: what = "内存不足"; break;
    case SQLITE_CONSTRAINT: what = "数据与已有的记录冲突"; break;
    default: break;
    }
    return QString::fromUtf8(what) + u'\uff08' + words + u'\uff09';
}

QString engineMessage(sqlite3* db)
{
    return engineText(sqlite3_extended_errcode(db), QString::fromUtf8(sqlite3_errmsg(db)));
}

QString engineMessage(int rc) { return engineText(rc, QString::fromUtf8(sqlite3_errstr(rc))); }

const QString kNotOpen = QStringLiteral("数据库连接没有打开");

// The tables and the eleven field definitions; only what is missing is made.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS T_BatchInfo("
    " BatchID TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,"
    " BatchState TEXT COLLATE NOCASE,"
    " JS INTEGER,"
    " PaperNum INTEGER,"
    " Remark TEXT,"
    " CreateDate TEXT DEFAULT (strftime('%Y-%m-%d %H:%M:%S','now','localtime')))",
    "CREATE TABLE IF NOT EXISTS T_JNML_Auto("
    " BatchID TEXT NOT NULL COLLATE NOCASE,"
    " XH INTEGER,"
    " Field1 TEXT, Field2 TEXT, Field3 TEXT, Field4 TEXT, Field5 TEXT, Field6 TEXT,"
    " Field7 TEXT, Field8 TEXT, Field9 TEXT, Field10 TEXT, Field11 TEXT)",
    "CREATE INDEX IF NOT EXISTS IX_JNML_Auto_Batch ON T_JNML_Auto(BatchID, XH)",
    // ID is the field number: rows are read in key order Field1..Field11.
    "CREATE TABLE IF NOT EXISTS T_FMField("
    " ID INTEGER PRIMARY KEY,"
    " FMField TEXT NOT NULL COLLATE NOCASE,"
    " FName TEXT COLLATE NOCASE,"
    " FTYPE TEXT COLLATE NOCASE,"
    " FDValue TEXT, FTJ1 TEXT, FTJ2 TEXT, FTJ3 TEXT,"
    " FState TEXT COLLATE NOCASE)",
    "CREATE TABLE IF NOT EXISTS T_FMInfo("
    " BatchID TEXT NOT NULL COLLATE NOCASE,"
    " Field1 TEXT COLLATE NOCASE, Field2 TEXT, Field3 TEXT, Field4 TEXT, Field5 TEXT,"
    " Field6 INTEGER,"
    " Field7 TEXT, Field8 TEXT, Field9 TEXT, Field10 TEXT, Field11 TEXT)",
    "CREATE INDEX IF NOT EXISTS IX_FMInfo_Batch ON T_FMInfo(BatchID, Field6)",
    "CREATE TABLE IF NOT EXISTS T_BatchLog("
    " BatchID TEXT COLLATE NOCASE, LogDate TEXT, LogText TEXT)",
};
// The indexes of the batch list: its order and day filter, its state filter
// and the two counts. Added to any database that lacks them when it is opened.
const struct {
    const char* name;
    const char* sql;
} kIndexes[] = {
    {"IX_BatchInfo_CreateDate", "CREATE INDEX IF NOT EXISTS IX_BatchInfo_CreateDate ON T_BatchInfo(CreateDate)"},
    {"IX_BatchInfo_State", "CREATE INDEX IF NOT EXISTS IX_BatchInfo_State ON T_BatchInfo(BatchState)"},
};
// The database file, its write-ahead log and its shared-memory file.
const char* const kFileSuffixes[] = {"", "-wal", "-shm"};
// The write-ahead log's own header; a log no longer than it holds no page.
constexpr qint64 kWalHeaderBytes = 32;
const char* const kTables[] = {"T_BatchInfo", "T_JNML_Auto", "T_FMField", "T_FMInfo", "T_BatchLog"};
constexpr int kFieldCount = 11;

void bindValue(sqlite3_stmt* st, int index, const QVariant& v)
{
    int rc;
    if (v.isNull()) {
        rc = sqlite3_bind_null(st, index);
    } else {
        switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULong:
        case QMetaType::ULongLong: rc = sqlite3_bind_int64(st, index, v.toLongLong()); break;
        case QMetaType::Double:
        case QMetaType::Float: rc = sqlite3_bind_double(st, index, v.toDouble()); break;
        case QMetaType::QByteArray: {
            const QByteArray b = v.toByteArray();
            rc = sqlite3_bind_blob64(st, index, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QDateTime: {
            const QByteArray t = v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
            rc = sqlite3_bind_text64(st, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        default: {
            const QByteArray t = v.toString().toUtf8();
            rc = sqlite3_bind_text64(st, index, t.constData(), sqlite3_uint64(t.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        }
    }
    if (rc != SQLITE_OK) throw DbError(engineMessage(rc));
}

QVariant columnValue(sqlite3_stmt* st, int i)
{
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(st, i));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                          sqlite3_column_bytes(st, i)));
    case SQLITE_BLOB: {
        const void* p = sqlite3_column_blob(st, i);
        return QVariant(QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(st, i)));
    }
    default: return QVariant();
    }
}

// One prepared statement with its values bound; finalized on every path.
class Statement {
public:
    Statement(sqlite3* db, const QString& sql, const QVariantList& params) : mDb(db)
    {
        if (!db) throw DbError(kNotOpen);
        const QByteArray text = sql.toUtf8();
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db, text.constData(), int(text.size()), &mSt, &tail) != SQLITE_OK)
            throw DbError(engineMessage(db));
        if (!mSt) throw DbError(QStringLiteral("数据库语句为空"));
        for (; tail && *tail; ++tail) {
            if (!QChar::isSpace(uchar(*tail)) && *tail != ';')
                throw DbError(QStringLiteral("一次只能执行一条数据库语句"));
        }
        if (sqlite3_bind_parameter_count(mSt) != params.size())
            throw DbError(QStringLiteral("数据库语句要%1个值，给了%2个")
                              .arg(sqlite3_bind_parameter_count(mSt))
                              .arg(params.size()));
        for (int i = 0; i < params.size(); ++i) bindValue(mSt, i + 1, params.at(i));
    }
    ~Statement() { sqlite3_finalize(mSt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // True while a row is ready.
    bool step()
    {
        const int rc = sqlite3_step(mSt);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw DbError(engineMessage(mDb));
    }
    sqlite3_stmt* get() const { return mSt; }

private:
    sqlite3* mDb;
    sqlite3_stmt* mSt = nullptr;
};

void execPlain(sqlite3* db, const char* sql)
{
    char* err = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        const QString text = err ? engineText(rc, QString::fromUtf8(err)) : engineMessage(db);
        sqlite3_free(err);
        throw DbError(text);
    }
}

bool schemaComplete(Connection& c)
{
    for (const char* table : kTables) {
        if (c.Query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"),
                    {QString::fromLatin1(table)})
                .isEmpty())
            return false;
    }
    const RecordSet rs = c.Query(QStringLiteral("SELECT count(*) FROM T_FMField"));
    return rs[0].value(0).toLongLong() >= kFieldCount;
}

bool hasColumn(Connection& c, const char* table, const QString& column)
{
    for (const Row& r : c.Query(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {QString::fromLatin1(table)}))
        if (r.text(QStringLiteral("name")).compare(column, Qt::CaseInsensitive) == 0) return true;
    return false;
}

// The eleven field definitions that are missing, found by their key: a
// supplied database need not have our ID column (it is set where it exists).
void completeFieldDefinitions(Connection& c)
{
    struct Definition {
        QString name, type, ftj1, ftj2, ftj3, state;
    };
    // Field 1 names the entry (its document folder), field 2 holds its page
    // count; the others are candidates, named as a deleted field is named.
    auto definition = [](int n) {
        if (n == 1)
            return Definition{QStringLiteral("文件名称"), QStringLiteral("字符"), QStringLiteral("100"), QString(),
                              QStringLiteral("是"), QStringLiteral("是")};
        if (n == 2)
            return Definition{QStringLiteral("页数"), QStringLiteral("数字"), QStringLiteral("1"), QStringLiteral("32767"),
                              QStringLiteral("是"), QStringLiteral("是")};
        return Definition{QStringLiteral("%1候选字段").arg(n), QStringLiteral("字符"), QString(), QString(), QString(),
                          QStringLiteral("否")};
    };
    const bool withId = hasColumn(c, "T_FMField", QStringLiteral("ID"));
    const QString insert =
        withId ? QStringLiteral("INSERT OR IGNORE INTO T_FMField(ID,FMField,FName,FTYPE,FDValue,FTJ1,FTJ2,FTJ3,FState) "
                                "SELECT ?,?,?,?,?,?,?,?,? WHERE NOT EXISTS(SELECT 1 FROM T_FMField WHERE FMField=?)")
               : QStringLiteral("INSERT INTO T_FMField(FMField,FName,FTYPE,FDValue,FTJ1,FTJ2,FTJ3,FState) "
                                "SELECT ?,?,?,?,?,?,?,? WHERE NOT EXISTS(SELECT 1 FROM T_FMField WHERE FMField=?)");
    Transaction t(c);
    for (int n = 1; n <= kFieldCount; ++n) {
        const Definition d = definition(n);
        const QString key = QStringLiteral("Field%1").arg(n);
        QVariantList values{key, d.name, d.type, QString(), d.ftj1, d.ftj2, d.ftj3, d.state, key};
        if (withId) values.prepend(n);
        c.Execute(insert, values);
    }
    t.Commit();
}

// Makes what is missing, each part on its own: a supplied database that
// cannot be completed (read-only, other columns) is still used for what it
// holds. Each failure is logged.
void completeSchema(Connection& c, sqlite3* db)
{
    auto attempt = [](const std::function<void()>& step) {
        try {
            step();
        } catch (const DbError& e) {
            WriteLog(QStringLiteral("CompleteDatabase Err:") + e.text(), DatabaseSource());
        }
    };
    for (const char* sql : kSchema) attempt([&] { execPlain(db, sql); });
    attempt([&] { completeFieldDefinitions(c); });
}

// Each index that is missing is made; a failure (a read-only file) is logged
// and the database used without it.
void addMissingIndexes(Connection& c, sqlite3* db)
{
    for (const auto& index : kIndexes) {
        try {
            if (c.Query(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='index' AND name=?"),
                        {QString::fromLatin1(index.name)})
                    .isEmpty())
                execPlain(db, index.sql);
        } catch (const DbError& e) {
            WriteLog(QStringLiteral("CompleteDatabase Err:") + e.text(), DatabaseSource());
        }
    }
}

// The page cache holds the whole file and a quarter more for its growth, so
// a search over a large batch table reads each page from the file once, not
// again on every search. Never below the engine's default of 2 MB, at most
// 512 MB; the memory is taken only as pages are read.
void sizePageCache(sqlite3* db, const QString& path)
{
    const long long kib = QFileInfo(path).size() / 1024;
    const long long cacheKib = std::clamp(kib + kib / 4, 2048LL, 512LL * 1024);
    try {
        execPlain(db, ("PRAGMA cache_size=-" + std::to_string(cacheKib)).c_str());
    } catch (const DbError&) {
    }
}

bool statFile(const QString& path, unsigned long long* dev, unsigned long long* ino)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return false;
    *dev = st.st_dev;
    *ino = st.st_ino;
    return true;
}

}  // namespace

DbError::DbError(const QString& text) : std::runtime_error(text.toStdString()), mText(text) {}

Row::Row(std::shared_ptr<const QStringList> columns, QVariantList values)
    : mColumns(std::move(columns)), mValues(std::move(values))
{
}

QVariant Row::value(int index) const
{
    if (index < 0 || index >= mValues.size()) throw DbError(QStringLiteral("记录中没有列%1").arg(index));
    return mValues.at(index);
}

QVariant Row::value(const QString& column) const
{
    for (qsizetype i = 0; i < mColumns->size(); ++i) {
        if (mColumns->at(i).compare(column, Qt::CaseInsensitive) == 0) return mValues.at(i);
    }
    throw DbError(QStringLiteral("记录中没有列%1").arg(column));
}

QString Row::text(const QString& column) const
{
    const QVariant v = value(column);
    return v.isNull() ? QString() : v.toString();
}

void RecordSet::clear()
{
    mColumns.clear();
    mRows.clear();
}

Connection::~Connection() { close(); }

int Connection::Execute(const QString& sql, const QVariantList& params)
{
    Statement st(mDb, sql, params);
    // A statement inside a transaction is checked when the transaction begins and commits.
    if (!sqlite3_stmt_readonly(st.get()) && !inTransaction()) refuseWriteWithoutLocks();
    const sqlite3_int64 before = sqlite3_total_changes64(mDb);
    while (st.step()) {
    }
    return int(sqlite3_total_changes64(mDb) - before);
}

RecordSet Connection::Query(const QString& sql, const QVariantList& params)
{
    Statement st(mDb, sql, params);
    RecordSet rs;
    const int n = sqlite3_column_count(st.get());
    for (int i = 0; i < n; ++i) rs.mColumns << QString::fromUtf8(sqlite3_column_name(st.get(), i));
    auto columns = std::make_shared<const QStringList>(rs.mColumns);
    while (st.step()) {
        QVariantList values;
        values.reserve(n);
        for (int i = 0; i < n; ++i) values << columnValue(st.get(), i);
        rs.mRows.emplace_back(columns, std::move(values));
    }
    return rs;
}

void Connection::QueryText(const QString& sql, const QVariantList& params,
                           const std::function<void(const TextRow&)>& onRow)
{
    Statement st(mDb, sql, params);
    const TextRow row(st.get());
    while (st.step()) onRow(row);
}

int TextRow::size() const { return sqlite3_column_count(mSt); }

std::string_view TextRow::value(int i) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(mSt, i));
    return text ? std::string_view(text, size_t(sqlite3_column_bytes(mSt, i))) : std::string_view();
}

bool TextRow::isNull(int i) const { return sqlite3_column_type(mSt, i) == SQLITE_NULL; }

void Connection::BeginTrans()
{
    refuseWriteWithoutLocks();
    Execute(QStringLiteral("BEGIN IMMEDIATE"));
}

void Connection::CommitTrans()
{
    refuseWriteWithoutLocks();  // closing the connection rolls the transaction back
    Execute(QStringLiteral("COMMIT"));
}

void Connection::RollbackTrans()
{
    if (inTransaction()) Execute(QStringLiteral("ROLLBACK"));
}

bool Connection::inTransaction() const { return mDb && !sqlite3_get_autocommit(mDb); }

void Connection::open(const QString& path)
{
    close();
    if (path.isEmpty() || app().programFolder.isEmpty()) throw DbError(QStringLiteral("没有设置程序文件夹"));
    // An empty database file beside a log with pages is a database cut to
    // nothing, never a new one (a new file has its first page before its log
    // has any): the engine would delete the log and the programs would go on
    // with an empty database. Both files stay, for mending.
    const QFileInfo file(path), log(path + QStringLiteral("-wal"));
    if (file.exists() && file.size() == 0 && log.size() > kWalHeaderBytes)
        throw DbError(engineText(SQLITE_CORRUPT,
                                 QStringLiteral("%1是空的，%2中有数据页").arg(file.fileName(), log.fileName())));
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString text = db ? engineMessage(db) : engineMessage(rc);
        sqlite3_close_v2(db);
        throw DbError(text);
    }
    mDb = db;
    mPath = path;
    for (const char* suffix : kFileSuffixes) guardFile(path + QLatin1String(suffix));
    try {
        sqlite3_busy_timeout(db, busyTimeoutMs);
        // The write-ahead log stays when this connection closes, so that a
        // close that takes itself for the last user never deletes a log the
        // other program still writes into. (A stale log beside a new file is
        // dropped by the engine when it opens the file.)
        int persistLog = 1;
        sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persistLog);
        // Reading the schema tells at once whether the file is a database.
        const bool complete = schemaComplete(*this);
        // WAL lets the other program read while this one writes. A file that
        // cannot be written keeps its mode; its writes then fail one by one.
        try {
            execPlain(db, "PRAGMA journal_mode=WAL");
        } catch (const DbError&) {
        }
        // With a size limit the last close, once it has copied the log into
        // the file under the file's exclusive lock, empties the log: an older
        // copy of the file put back later gets none of its pages. In use the
        // log is cut back to the limit whenever it starts over.
        execPlain(db, "PRAGMA journal_size_limit=4194304");
        if (!complete) completeSchema(*this, db);
        addMissingIndexes(*this, db);
        sizePageCache(db, path);
        statFile(path, &mDevice, &mInode);
        watchLocks();
    } catch (...) {
        close();
        throw;
    }
}

void Connection::close()
{
    if (!mDb) return;
    // Without its locks the connection cannot know whether its log is still
    // the one the others use: it must not copy that log into the file.
    if (!locksHeld()) sqlite3_db_config(mDb, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close_v2(mDb);
    for (const char* suffix : kFileSuffixes) unguardFile(mPath + QLatin1String(suffix));
    mDb = nullptr;
    mPath.clear();
    mDevice = mInode = 0;
    mLockedFiles.clear();
}

// In WAL mode the connection holds a lock on the database file and one on its
// shared-memory file from its first read until it closes; the files on which
// the process is seen to hold them now are watched, each through the
// descriptor that holds its locks where the kernel lists locks per descriptor
// (a look that costs the same however many locks other processes hold), else
// in the machine's whole list of locks (a kernel without per-descriptor lists).
void Connection::watchLocks()
{
    mLockedFiles.clear();
    Query(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    std::vector<LockedFile> files;
    bool perDescriptor = false;
    for (const QString& file : {mPath, mPath + QStringLiteral("-shm")}) {
        const auto identity = fileIdentity(file);
        if (!identity) continue;
        const std::vector<int> holders = descriptorsLockingFile(*identity);
        files.push_back({file, *identity, holders.empty() ? -1 : holders.front()});
        perDescriptor = perDescriptor || !holders.empty();
    }
    if (perDescriptor) {
        for (const LockedFile& f : files)
            if (f.holder >= 0) mLockedFiles.push_back(f);
        return;
    }
    const auto listed = filesLockedByThisProcess();
    if (!listed) return;
    for (const LockedFile& f : files)
        if (std::find(listed->begin(), listed->end(), f.identity) != listed->end()) mLockedFiles.push_back(f);
}

bool Connection::locksHeld() const
{
    std::optional<std::vector<FileIdentity>> listed;
    for (const LockedFile& f : mLockedFiles) {
        // The file at the path must still be the one locked, and still locked.
        if (fileIdentity(f.path) != f.identity) return false;
        if (f.holder >= 0) {
            if (!holdsLockThrough(f.holder, f.identity)) return false;
            continue;
        }
        if (!listed) listed = filesLockedByThisProcess();
        if (!listed) return true;
        if (std::find(listed->begin(), listed->end(), f.identity) == listed->end()) return false;
    }
    return true;
}

void Connection::refuseWriteWithoutLocks()
{
    if (!mDb || locksHeld()) return;
    const QString text = QStringLiteral("数据库文件【%1】的锁已丢失（该文件被另外打开后又关闭），为免丢失或损坏数据，"
                                        "这次修改没有写入数据库，请重新操作！")
                             .arg(mPath);
    WriteLog(text, DatabaseSource(), true);
    close();
    throw DbError(text);
}

bool Connection::sameFileOnDisk() const
{
    unsigned long long dev = 0, ino = 0;
    return statFile(mPath, &dev, &ino) && dev == mDevice && ino == mInode;
}

Transaction::Transaction(Connection& connection) : mConnection(connection) { mConnection.BeginTrans(); }
Transaction::Transaction() : Transaction(Conn()) {}

Transaction::~Transaction()
{
    if (mDone) return;
    try {
        mConnection.RollbackTrans();
    } catch (const DbError&) {
    }
}

void Transaction::Commit()
{
    mConnection.CommitTrans();
    mDone = true;
}

Connection& Conn()
{
    static Connection connection;
    return connection;
}

QString DatabaseSource() { return app().title + QStringLiteral("[mdlDataBase]"); }

void setBusyTimeout(int milliseconds) { busyTimeoutMs = milliseconds; }

bool OpenConnection()
{
    try {
        Conn().open(databasePath());
        return true;
    } catch (const DbError& e) {
        lastConnectionError = e.text();
        WriteLog(QStringLiteral("OpenConnection Err:") + e.text(), DatabaseSource());
        return false;
    }
}

void CloseConnection() { Conn().close(); }

bool CheckConnection(bool Retried)
{
    Connection& c = Conn();
    bool probing = true;
    try {
        // The open file must still be the program folder's database.
        if (c.isOpen() && (c.path() != databasePath() || !c.sameFileOnDisk()))
            throw DbError(QStringLiteral("数据库文件已被更换"));
        if (c.isOpen()) c.Query(QStringLiteral("Select '1'"));
        probing = false;
        if (c.isOpen()) return true;
        if (OpenConnection()) return true;
    } catch (const DbError& e) {
        lastConnectionError = e.text();
    }
    if (!Retried && probing) {
        c.close();
        return CheckConnection(true);
    }
    return false;
}

bool QueryRecordset(RecordSet& rs, const QString& sql, const QVariantList& params, QString* error)
{
    rs.clear();
    try {
        // Why the connection could not be made (locked, not a database, disk
        // full), not only that it could not.
        if (!CheckConnection()) throw DbError(lastConnectionError.isEmpty() ? kNotOpen : lastConnectionError);
        rs = Conn().Query(sql, params);
        return true;
    } catch (const DbError& e) {
        if (error) *error = e.text();
        return false;
    }
}

bool OpenRecordset(RecordSet& rs, const QString& sql, const QVariantList& params)
{
    QString error;
    if (QueryRecordset(rs, sql, params, &error)) return true;
    noteFailureCause(error);  // for the caller's box, when it tells the failure
    WriteLog(QStringLiteral("Error on opening database:") + error, DatabaseSource(), true);
    return false;
}

bool OpenTextRows(const QString& sql, const QVariantList& params, const std::function<void(const TextRow&)>& onRow)
{
    try {
        if (!CheckConnection()) throw DbError(lastConnectionError.isEmpty() ? kNotOpen : lastConnectionError);
        Conn().QueryText(sql, params, onRow);
        return true;
    } catch (const DbError& e) {
        noteFailureCause(e.text());
        WriteLog(QStringLiteral("Error on opening database:") + e.text(), DatabaseSource(), true);
        return false;
    }
}

namespace {
// A statement routine whose connection could not be made: why, for the
// caller's box when it tells the failure.
bool connectionFailed()
{
    noteFailureCause(lastConnectionError.isEmpty() ? kNotOpen : lastConnectionError);
    return false;
}
}  // namespace

bool AddBatchInfo(const QString& batchId)
{
    try {
        if (!CheckConnection()) return connectionFailed();
        Conn().Execute(QStringLiteral("INSERT INTO T_BatchInfo(BatchID,BatchState,CreateDate) VALUES(?,?,?)"),
                       {batchId, kStateCreated, now()});
        return true;
    } catch (const DbError& e) {
        WriteLog(QStringLiteral("AddBatchInfo :") + e.text(), DatabaseSource());
        noteFailureCause(e.text());
        return false;
    }
}

void ReportBatchUpdateError(const QString& text, DbReport report)
{
    if (report == DbReport::MessageBox)
        failureBox(Message{QStringLiteral("更新档案信息时出错 Err:") + text, app().title, MsgIcon::Critical, MsgButtons::Ok},
                   text);
    else
        WriteLog(QStringLiteral("UpdateBatchInfo :") + text, DatabaseSource());
}

bool UpdateBatchInfo(const QString& batchId, const QString& state, DbReport report)
{
    try {
        if (!CheckConnection()) return connectionFailed();
        Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET BatchState=? WHERE BatchID=?"), {state, batchId});
        return true;
    } catch (const DbError& e) {
        ReportBatchUpdateError(e.text(), report);
        return false;
    }
}

int StoreBatchInfoEx(const QString& batchId, int JS, int PaperNum, const QString& state)
{
    if (!fitsInt16(JS) || !fitsInt16(PaperNum))
        throw DbError(QStringLiteral("溢出：JS %1，PaperNum %2").arg(JS).arg(PaperNum));
    return Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET JS=?,PaperNum=?,BatchState=? WHERE BatchID=?"),
                          {JS, PaperNum, state, batchId});
}

bool UpdateBatchInfoEx(const QString& batchId, int JS, int PaperNum, const QString& state)
{
    try {
        if (!CheckConnection()) return connectionFailed();
        StoreBatchInfoEx(batchId, JS, PaperNum, state);
        return true;
    } catch (const DbError& e) {
        ReportBatchUpdateError(e.text(), DbReport::MessageBox);
        return false;
    }
}

bool AddBatchRemark(const QString& batchId, const QString& remark)
{
    try {
        if (!CheckConnection()) return connectionFailed();
        Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET Remark=? WHERE BatchID=?"), {remark, batchId});
        return true;
    } catch (const DbError& e) {
        WriteLog(QStringLiteral("AddBatchRemark :") + e.text(), DatabaseSource());
        noteFailureCause(e.text());
        return false;
    }
}

int GetBatchPageCount(const QString& batchId)
{
    RecordSet rs;
    if (!OpenRecordset(rs, QStringLiteral("SELECT PaperNum FROM T_BatchInfo WHERE BatchID=?"), {batchId})) return 0;
    if (rs.isEmpty()) return 0;
    try {
        const QVariant v = rs[0][QStringLiteral("PaperNum")];
        if (v.isNull()) throw DbError(QStringLiteral("无效使用 Null"));
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        if (!ok || !fitsInt16(n)) throw DbError(QStringLiteral("溢出：PaperNum ") + v.toString());
        return int(n);
    } catch (const DbError& e) {
        WriteLog(QStringLiteral("GetBatchPageCount :") + e.text(), DatabaseSource());
        return 0;
    }
}

bool IsFinishBatch(const QString& batchId)
{
    RecordSet rs;
    if (!OpenRecordset(rs, QStringLiteral("SELECT BatchState FROM T_BatchInfo WHERE BatchID=?"), {batchId})) {
        msgBox(QStringLiteral("查询档案状态时，连接数据库出错！"), MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("提醒"));
        return false;
    }
    try {
        if (rs.isEmpty()) throw DbError(QStringLiteral("找不到档案【") + batchId + QStringLiteral("】的记录"));
        const QVariant v = rs[0][QStringLiteral("BatchState")];
        if (v.isNull()) throw DbError(QStringLiteral("无效使用 Null"));
        return v.toString() == kStateExported;
    } catch (const DbError& e) {
        WriteLog(QStringLiteral("IsFinishBatch :") + e.text(), DatabaseSource(), true);
        return false;
    }
}

bool IsExistJLML(const QString& batchId)
{
    RecordSet rs;
    if (!OpenRecordset(rs, QStringLiteral("SELECT count(*) FROM T_JNML_Auto WHERE BatchID=?"), {batchId})) return false;
    try {
        return !rs.isEmpty() && rs[0].value(0).toLongLong() > 0;
    } catch (const DbError& e) {
        msgBox(QStringLiteral("IsExistJLML :") + e.text(), MsgButtons::Ok, MsgIcon::None,
               QStringLiteral("提醒[mdlDataBase]"));
        return false;
    }
}

QString GetField_PageCount()
{
    auto fail = [](const QString& text) {
        WriteLog(QStringLiteral("mdlDataBase_GetField_PageCount :") + text, app().title, true);
        return QString();
    };
    if (!CheckConnection()) return fail(QString());
    RecordSet rs;
    if (!OpenRecordset(rs, QStringLiteral("SELECT FMField FROM T_FMField WHERE FName=? ORDER BY ") + kFieldKeyOrder,
                       {QStringLiteral("页数")}))
        return fail(QString());
    if (rs.isEmpty()) return {};
    try {
        return rs[0].text(QStringLiteral("FMField"));
    } catch (const DbError& e) {
        return fail(e.text());
    }
}

}  // namespace kavo
