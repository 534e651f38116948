#pragma once
// The batches of T_BatchInfo as the batch list shows them: the search with its
// filters, the two counts and the deletion of a batch. No window code, so the
// benchmark and the tests run it headless.
#include <QDate>
#include <QString>
#include <vector>

namespace kavo {

// The filters of the batch list.
struct BatchFilter {
    bool finished = false;  // batches in 完成成果输出 instead of every other state
    QString batchIdPart;    // part of the archive number, as typed (blanks count)
    bool byDay = false;     // only batches created on `day`
    QDate day;
};

// One listed batch; Null columns read as empty texts.
struct BatchRow {
    QString BatchID;
    QString JS;
    QString PaperNum;
    QString BatchState;
    QString CreateDate;
    QString Remark;
};

// The query of the search and its bound values. The archive-number part is
// matched literally ("%" and "_" find themselves); the day covers 00:00:00 to
// 23:59:59. Batches come oldest first.
struct BatchQuery {
    QString sql;
    QVariantList params;
};
BatchQuery BuildBatchQuery(const BatchFilter& filter);

// Runs the query; false when it could not be opened (OpenRecordset has
// reported it). Throws DbError when a row cannot be read.
bool LoadBatchRows(const BatchQuery& query, std::vector<BatchRow>& rows);

// Unfinished and finished batches of the whole table, filters ignored; a
// batch whose state is Null is in neither. -1 for a count whose query failed.
struct BatchCounts {
    long long unfinished = -1;
    long long finished = -1;
};
BatchCounts CountBatches();

// Deletes the batch's catalogue, batch and log rows in one transaction, then
// its folder under BatchsPath. A number that is not a usable folder name
// ("", ".", "..", separators, control characters) deletes its rows but no
// folder. Throws DbError when a statement fails (then no row is deleted);
// false without a message when there is no connection. A folder that cannot
// be removed is left (the rows are gone all the same).
bool DeleteBatch(const QString& batchId);

}  // namespace kavo
