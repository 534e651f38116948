/*
 * Checks and commits a scanned batch. CheckCommit loads each entry's page list, compares its page
 * count with the entry's catalogue count, requires every listed page image to exist as a file, and
 * sums the pages. CommitBatch asks the operator, runs that check, then stores the state
 * kStateScanned through UpdateBatchInfo, ending with a box for each way it stops.
 */
#include "workflow/commit_batch.h"

#include "foundation/core/failure_report.h"
#include "foundation/core/notifier.h"
#include "foundation/core/paths.h"
#include "foundation/database/database.h"
#include "foundation/document/document.h"

#include <QFileInfo>

namespace kavo {
namespace {

const QString kRemind = QStringLiteral("提醒");

}  // namespace

QString CheckCommit(const WorkspaceEntries& entries, bool matchTotal, int dnPageNums)
{
    long long total = 0;
    for (const WorkspaceEntry& e : entries) {
        Document doc;
        // A document with no page list counts 0 pages, so it passes only when its catalogue count
        // is 0 too.
        const int pages = doc.LoadPageList(e.name, false) ? doc.PageCount() : 0;  // no page list: 0 pages
        if (pages != EntryPageCount(e))
            return QStringLiteral("件【") + e.name + QStringLiteral("】的扫描页数与档案页数不匹配，请仔细检查！");
        // A listed page whose file is gone would only fail later, in the export.
        for (int p = 1; p <= pages; ++p) {
            if (!QFileInfo(GetPageImagePath(e.name, doc.GetPage(p))).isFile())
                return QStringLiteral("件【") + e.name + QStringLiteral("】第%1页的图像文件【").arg(p) + doc.GetPage(p) +
                       QStringLiteral("】不存在，请重新扫描或导入后再提交！");
        }
        total += pages;
    }
    // Per-entry mismatches return first, so this text means every entry matched but the sum did
    // not, for example entries of 10 and 12 pages against a batch total of 20; with matchTotal
    // false the sum is never compared.
    if (matchTotal && total != dnPageNums) return QStringLiteral("扫描页数与档案页数不匹配，是仔细检查！");
    return {};
}

bool CommitBatch(const QString& batchId, const WorkspaceEntries& entries, bool matchTotal, int dnPageNums,
                 const std::function<void()>& confirmed)
{
    try {
        if (msgBox(QStringLiteral("确认提交档案包【") + batchId + QStringLiteral("】？"), MsgButtons::YesNo,
                   MsgIcon::None, QStringLiteral("提交")) != MsgAnswer::Yes)
            return false;
        // The callback runs after the yes but before the check, so it runs even when the check
        // then refuses the commit.
        if (confirmed) confirmed();
        const QString problem = CheckCommit(entries, matchTotal, dnPageNums);
        if (!problem.isEmpty()) {
            msgBox(problem, MsgButtons::Ok, MsgIcon::Information, kRemind);
            return false;
        }
        // One box for a state that cannot be stored, with the cause.
        FailureReport report;
        if (!UpdateBatchInfo(batchId, kStateScanned)) {
            msgBox(report.text(QStringLiteral("提交本地档案包【") + batchId + QStringLiteral("】至服务器时失败！")),
                   MsgButtons::Ok, MsgIcon::None, kRemind);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("提交档案包出错[错误-") + QString::fromUtf8(e.what()) + u']', MsgButtons::Ok);
        return false;
    }
}

}  // namespace kavo
