#include "workflow/batch_list.h"

#include "foundation/core/failure_report.h"
#include "foundation/core/app_context.h"
#include "foundation/core/files.h"
#include "foundation/core/log.h"
#include "foundation/core/paths.h"
#include "foundation/core/notifier.h"
#include "foundation/database/database.h"
#include "foundation/core/batch_lock.h"
#include "workflow/workspace_batch.h"

#include <QDir>
#include <QFileInfo>

namespace kavo {
namespace {

// The longest LIKE pattern the database engine takes, in bytes.
constexpr qsizetype kMaxLikePatternBytes = 50000;

// LIKE pattern that finds `text` anywhere, with "%", "_" and the escape
// character itself taken literally.
QString containsPattern(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    for (const QChar c : text) {
        if (c == u'%' || c == u'_' || c == u'\\') escaped += u'\\';
        escaped += c;
    }
    return u'%' + escaped + u'%';
}

}  // namespace

QString BatchRows::text(int row, int column) const
{
    if (row < 0 || row >= size() || column < 0 || column >= ColumnCount) return {};
    const auto& b = bounds_[size_t(row)];
    return QString::fromUtf8(bytes_.data() + b[size_t(column)], qsizetype(b[size_t(column) + 1] - b[size_t(column)]));
}

void BatchRows::append(const std::array<std::string_view, ColumnCount>& values)
{
    std::array<quint32, ColumnCount + 1> b;
    for (size_t c = 0; c < values.size(); ++c) {
        b[c] = quint32(bytes_.size());
        bytes_.append(values[c]);
    }
    b[ColumnCount] = quint32(bytes_.size());
    bounds_.push_back(b);
}

void BatchRows::remove(int row)
{
    if (row >= 0 && row < size()) bounds_.erase(bounds_.begin() + row);
}

void BatchRows::clear()
{
    bytes_.clear();
    bytes_.shrink_to_fit();
    bounds_.clear();
    bounds_.shrink_to_fit();
}

BatchQuery BuildBatchQuery(const BatchFilter& filter)
{
    BatchQuery q;
    q.sql = QStringLiteral("SELECT BatchID, JS, PaperNum, BatchState, CreateDate, Remark FROM T_BatchInfo WHERE ");
    q.sql += filter.finished ? QStringLiteral("BatchState=?") : QStringLiteral("BatchState<>?");
    q.params << kStateExported;
    if (!filter.batchIdPart.isEmpty()) {
        const QString pattern = containsPattern(filter.batchIdPart);
        if (pattern.toUtf8().size() <= kMaxLikePatternBytes) {
            q.sql += QStringLiteral(" AND BatchID LIKE ? ESCAPE '\\'");
            q.params << pattern;
        } else {
            // The engine refuses a longer LIKE pattern: the text is looked for
            // by position instead, ASCII letters alike in either case as LIKE
            // has them.
            q.sql += QStringLiteral(" AND instr(lower(BatchID), lower(?)) > 0");
            q.params << filter.batchIdPart;
        }
    }
    if (filter.byDay) {
        // The whole day: from its first second up to, not including, the next day.
        q.sql += QStringLiteral(" AND CreateDate >= ? AND CreateDate < ?");
        q.params << filter.day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00")
                 << filter.day.addDays(1).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
    }
    q.sql += QStringLiteral(" ORDER BY CreateDate, rowid");
    return q;
}

bool LoadBatchRows(const BatchQuery& query, BatchRows& rows)
{
    rows.clear();
    return OpenTextRows(query.sql, query.params, [&rows](const TextRow& r) {
        rows.append({r.value(0), r.value(1), r.value(2), r.value(3), r.value(4), r.value(5)});
    });
}

BatchCounts CountBatches()
{
    BatchCounts counts;
    RecordSet rs;
    // Every batch with a state less the finished ones: both counted on the
    // state index alone, in one statement (one snapshot of the table).
    if (OpenRecordset(rs,
                      QStringLiteral("SELECT (SELECT count(*) FROM T_BatchInfo WHERE BatchState IS NOT NULL) - "
                                     "(SELECT count(*) FROM T_BatchInfo WHERE BatchState=?)"),
                      {kStateExported}) &&
        !rs.isEmpty())
        counts.unfinished = rs[0][0].toLongLong();
    if (OpenRecordset(rs, QStringLiteral("SELECT count(*) FROM T_BatchInfo WHERE BatchState=?"), {kStateExported}) &&
        !rs.isEmpty())
        counts.finished = rs[0][0].toLongLong();
    return counts;
}

bool ReadStoredBatch(const QString& batchId, StoredBatch& batch)
{
    batch = {};
    RecordSet rs;
    if (!OpenRecordset(rs, QStringLiteral("SELECT BatchID, BatchState, CreateDate FROM T_BatchInfo WHERE BatchID=?"),
                       {batchId}))
        return false;
    if (rs.isEmpty()) return true;
    batch.found = true;
    batch.batchId = rs[0].text(QStringLiteral("BatchID"));
    batch.state = rs[0].text(QStringLiteral("BatchState"));
    batch.createDate = rs[0].text(QStringLiteral("CreateDate"));
    return true;
}

namespace {
std::function<void(int)>& deleteStepHook()
{
    static std::function<void(int)> hook;
    return hook;
}
void deleteStep(int n)
{
    if (deleteStepHook()) deleteStepHook()(n);
}
}  // namespace

namespace detail {
void setDeleteBatchStepHook(std::function<void(int)> hook) { deleteStepHook() = std::move(hook); }
}  // namespace detail

bool DeleteBatch(const QString& batchId)
{
    if (!CheckConnection(false)) return false;
    // GetBatchFolder refuses (and logs) a number that is no usable folder name,
    // so an empty or dotted number can never name the batch tree itself.
    const QString folder = GetBatchFolder(batchId);
    // A batch open in a workspace, of this program or another, keeps its rows
    // and pages; held here, no workspace opens it while it goes.
    std::shared_ptr<BatchLock> hold;
    if (!folder.isEmpty()) {
        BatchLock::Outcome outcome = BatchLock::Outcome::Failed;
        QString error;
        hold = BatchLock::forWorkspace(folder, &outcome, &error);
        if (outcome == BatchLock::Outcome::InUse) {
            msgBox(QStringLiteral("档案包【") + batchId + QStringLiteral("】已在扫描窗口中打开，不能删除！"),
                   MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("提醒"));
            return false;
        }
        // Without the lock a workspace could open the batch while it goes.
        if (!hold) {
            msgBox(QStringLiteral("档案包【") + batchId + QStringLiteral("】无法加锁，不能删除：") + error, MsgButtons::Ok,
                   MsgIcon::Critical, QStringLiteral("提醒"));
            return false;
        }
    }
    // The folder is first moved aside, under a name no batch can have (a
    // dotted one), and removed once the rows are gone: a deletion cut short
    // leaves the batch listed (a second deletion finishes it), or its rows gone
    // and nothing under its number that a new batch of that number would take.
    const QString aside = MoveBatchFolderAside(batchId, folder);
    // A folder that cannot be moved aside cannot go either (it is held, or
    // not ours to change): the batch stays whole, for its pages would stay
    // under its number for a batch registered again under it.
    if (aside.isEmpty() && QFileInfo(folder).isDir()) {
        WriteLog(QStringLiteral("DeleteBatch-文件夹无法移开：") + folder, app().title);
        msgBox(QStringLiteral("档案包【") + batchId + QStringLiteral("】的文件夹无法删除，档案没有删除！"), MsgButtons::Ok,
               MsgIcon::Critical, QStringLiteral("提醒"));
        return false;
    }
    deleteStep(1);
    try {
        // A refused write is told once, by the caller's box with its text.
        FailureReport report;
        Transaction t;
        Conn().Execute(QStringLiteral("DELETE FROM T_JNML_Auto WHERE BatchID=?"), {batchId});
        Conn().Execute(QStringLiteral("DELETE FROM T_BatchInfo WHERE BatchID=?"), {batchId});
        Conn().Execute(QStringLiteral("DELETE FROM T_BatchLog WHERE BatchID=?"), {batchId});
        t.Commit();
    } catch (...) {
        // The batch stays, with its pages.
        if (!aside.isEmpty() && !QDir().rename(aside, folder))
            WriteLog(QStringLiteral("DeleteBatch-文件夹无法移回：") + aside, app().title);
        throw;
    }
    deleteStep(2);
    const QString gone = aside.isEmpty() ? folder : aside;
    if (gone.isEmpty() || !QFileInfo::exists(gone)) return true;
    if (!FolderDelete(gone, app().BatchsPath)) FolderDelete(gone, app().BatchsPath);
    return true;
}

QString KeptAfterFailedDeletion(const QString& batchId)
{
    const QString head = QStringLiteral("档案【%1】没有删除：").arg(batchId);
    // The rows go in one transaction: a failed deletion kept them all.
    if (isUsableName(batchId)) {
        if (QFileInfo(GetBatchFolder(batchId)).isDir())
            return head + QStringLiteral("档案信息、目录和扫描页都已保留。");
        const QString aside = BatchFolderAside(batchId);
        if (QFileInfo(aside).isDir())
            return head + QStringLiteral("档案信息和目录都已保留，扫描页在文件夹【%1】中，未能移回原处。").arg(aside);
    }
    return head + QStringLiteral("档案信息和目录都已保留。");
}

}  // namespace kavo
