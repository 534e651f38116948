/*
 * Opens, reads and deletes a scanning batch's storage. OpenBatchFolder clears and then anchors the
 * shared RootPath on the batch folder, and LoadML turns the batch's T_JNML_Auto rows into
 * workspace entries. DeleteBatchFolder asks its questions, then renames the folder to the name
 * BatchFolderAside gives, through MoveBatchFolderAside, before removing anything. Because that
 * name is fixed per batch id, the next move of the same batch clears what a deletion cut short
 * left there.
 */
#include "workflow/workspace_batch.h"

#include "foundation/core/app_context.h"
#include "foundation/core/files.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/core/paths.h"
#include "foundation/database/database.h"
#include "platform/fs/atomic_file.h"

#include <QDir>
#include <QFileInfo>

namespace kavo {

QString OpenBatchFolder(const QString& batchId)
{
    // Cleared before any check, so a refused id or a failed creation leaves RootPath empty rather
    // than still naming the previous batch's folder.
    app().RootPath.clear();
    const QString folder = GetBatchFolder(batchId);
    if (folder.isEmpty()) {
        msgBox(QStringLiteral("档案号【") + batchId + QStringLiteral("】不能作为文件夹名称，不能打开档案包！"),
               MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("提醒"));
        return {};
    }
    if (!FolderExist(folder) && !CreateFolderPath(folder)) return {};  // CreateFolderPath has said why
    app().RootPath = folder;
    return folder;
}

WorkspaceEntries LoadML(const QString& batchId)
{
    WorkspaceEntries entries;
    RecordSet rs;
    if (!OpenRecordset(rs, QStringLiteral("SELECT * FROM T_JNML_Auto WHERE BatchID=? ORDER BY XH"), {batchId}))
        return entries;
    try {
        // Looked up once for all rows. When it is empty, every entry gets an empty count text,
        // which EntryPageCount reads as 0.
        const QString pageField = GetField_PageCount();
        for (const Row& row : rs)
            entries.push_back({row.text(QStringLiteral("Field1")), pageField.isEmpty() ? QString() : row.text(pageField)});
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what());
        msgBox(QStringLiteral("加载档案目录时出错：") + text, MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("提醒"));
        WriteLog(QStringLiteral("FrmScanMain-LoadML-") + text, app().title);
    }
    return entries;
}

bool DeleteBatchFolder(const QString& batchId, bool IsShowAwoke)
{
    try {
        const QString folder = GetBatchFolder(batchId);  // refuses (and logs) an id that is no single folder name
        if (folder.isEmpty()) return false;
        if (IsShowAwoke && msgBox(QStringLiteral("确认删除档案包[") + batchId + QStringLiteral("]?"), MsgButtons::YesNo) !=
                               MsgAnswer::Yes)
            return false;
        RecordSet rs;
        if (OpenRecordset(rs, QStringLiteral("SELECT BatchState FROM T_BatchInfo WHERE BatchID=?"), {batchId}) &&
            !rs.isEmpty() && rs[0].text(QStringLiteral("BatchState")) == kStateScanned &&
            msgBox(QStringLiteral("档案包[") + batchId +
                       QStringLiteral("]已扫描完成并提交，删除后成果导出程序将报告其扫描页缺失。仍要删除吗?"),
                   MsgButtons::YesNo, MsgIcon::Exclamation) != MsgAnswer::Yes)
            return false;
        // Moved aside in one step, the batch's pages are gone from under its
        // number at once; the removal of what was moved may then stop anywhere.
        const QString aside = MoveBatchFolderAside(batchId, folder);
        // When the move aside is refused (no folder there, a leftover that could not be cleared,
        // or a failed rename), the folder is removed where it stands.
        if (aside.isEmpty()) return FolderDelete(folder, app().BatchsPath);
        // One retry. Even if both removals fail, the deletion reports success because the pages
        // have already left the batch's name; the leftover is logged and cleared by the next
        // MoveBatchFolderAside for this id.
        if (!FolderDelete(aside, app().BatchsPath) && !FolderDelete(aside, app().BatchsPath))
            WriteLog(QStringLiteral("DeleteBatchFolder-文件夹没有删完，留待下次删除：") + aside, app().title);
        return true;
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("删除档案包出错 [错误-") + QString::fromUtf8(e.what()) + u']', MsgButtons::Ok);
        return false;
    }
}

QString BatchFolderAside(const QString& batchId)
{
    return app().BatchsPath + QStringLiteral("/.") + batchId + QStringLiteral(".deleted");
}

QString MoveBatchFolderAside(const QString& batchId, const QString& folder)
{
    if (folder.isEmpty()) return {};
    const QString aside = BatchFolderAside(batchId);
    if (QFileInfo::exists(aside)) FolderDelete(aside, app().BatchsPath);  // left by a deletion cut short
    // A leftover that survived its removal blocks the rename, so the rename never lands on an
    // existing path.
    if (!QFileInfo(folder).isDir() || QFileInfo::exists(aside) || !QDir().rename(folder, aside)) return {};
    syncFolderOf(folder);
    return aside;
}

}  // namespace kavo
