#pragma once
// The batches of T_BatchInfo as the batch list shows them: the search with its
// filters, the two counts and the deletion of a batch. No window code, so the
// benchmark and the tests run it headless.
#include <QDate>
#include <QString>
#include <QVariantList>
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo {

// The filters of the batch list.
struct BatchFilter {
    bool finished = false;  // batches in 完成成果输出 instead of every other state
    QString batchIdPart;    // part of the archive number, as typed (blanks count)
    bool byDay = false;     // only batches created on `day`
    QDate day;
};

// The listed batches. Each row's six columns are kept as UTF-8 bytes in one
// buffer and turned into text only when asked (the list asks for the rows it
// shows), so reading twenty thousand rows costs a few allocations, not one
// per cell. Null columns read as empty texts.
class BatchRows {
public:
    enum Column { BatchID, JS, PaperNum, BatchState, CreateDate, Remark, ColumnCount };

    int size() const { return int(bounds_.size()); }
    bool empty() const { return bounds_.empty(); }
    QString text(int row, int column) const;
    void append(const std::array<std::string_view, ColumnCount>& values);
    void remove(int row);
    void clear();

private:
    std::string bytes_;
    // Where each column of a row starts in bytes_, and where its last one ends.
    std::vector<std::array<quint32, ColumnCount + 1>> bounds_;
};

// The query of the search and its bound values. The archive-number part is
// matched literally ("%" and "_" find themselves); the day covers 00:00:00 to
// 23:59:59. Batches come oldest first.
struct BatchQuery {
    QString sql;
    QVariantList params;
};
BatchQuery BuildBatchQuery(const BatchFilter& filter);

// Runs the query into rows (emptied first); false when it could not be run
// (reported like OpenRecordset: log line and box); rows read before a failure stay.
bool LoadBatchRows(const BatchQuery& query, BatchRows& rows);

// Unfinished and finished batches of the whole table, filters ignored; a
// batch whose state is Null is in neither. -1 for a count whose query failed.
struct BatchCounts {
    long long unfinished = -1;
    long long finished = -1;
};
BatchCounts CountBatches();

// A batch as it is stored now, read by its number (letter case ignored).
// The list is a snapshot of the last search: the other program may since
// have deleted the batch, registered the number again or moved its state on.
struct StoredBatch {
    bool found = false;
    QString batchId;     // as stored
    QString state;       // empty when Null
    QString createDate;  // as stored
};
// False when the query could not be run (reported like OpenRecordset).
bool ReadStoredBatch(const QString& batchId, StoredBatch& batch);

// Moves the batch's folder aside (a dotted name beside it), deletes the
// batch's catalogue, batch and log rows in one transaction, then removes the
// folder; a folder left aside by a deletion cut short goes first. A number
// that is not a usable folder name ("", ".", "..", separators, control
// characters) deletes its rows but no folder. Throws DbError when a statement
// fails (then no row is deleted and the folder is moved back); false without
// a message when there is no connection. A folder that cannot be removed is
// left (the rows are gone all the same). A batch that a workspace holds open
// is refused with a box, and nothing is deleted.
bool DeleteBatch(const QString& batchId);
// For the box of a deletion that failed with an error: the batch is not
// deleted, its rows are all kept, and where its pages are.
QString KeptAfterFailedDeletion(const QString& batchId);

namespace detail {
// For the kill tests: called after each step of DeleteBatch that changes
// the rows or the folder (1, 2, ...). Empty in the programs.
void setDeleteBatchStepHook(std::function<void(int step)> hook);
}  // namespace detail

}  // namespace kavo
