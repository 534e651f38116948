// Saving and moving on, undo, leaving, and the page-file commands of the
// quality-check window.
#include "imageview/frm_image_process.h"

#include "foundation/core/files.h"
#include "foundation/core/notifier.h"
#include "foundation/images/image_process.h"
#include "imageview/frm_image_process_parts.h"
#include "imageview/page_structure.h"

#include <QLabel>
#include <QLineEdit>

namespace kavo {

using namespace qcwindow;

void frmImageProcess::btnSaveGotoNextPage_Click()
{
    if (mDocument.PageCount() < 1) return;
    if (!Img.hasImage() || !pageInRange(mCurPage)) {
        // The page did not load: the file keeps what it holds.
        msgBox(QStringLiteral("当前页图像没有读出，不能保存！"), MsgButtons::Ok, MsgIcon::Critical, kRemind);
        return;
    }
    if (PageFileChangedSinceRead(Img, pagePath(mCurPage))) return;
    // A page only looked at keeps its file as it is (a colour page written
    // again would be encoded as JPEG once more).
    const bool write = Img.Edited();
    if (!write || SaveImageEx2(Img, pagePath(mCurPage), true, false)) {
        if (write) {
            Img.setLoadedFileStamp(fileStamp(pagePath(mCurPage)));  // the file holds what is on show
            Img.markWritten();
        }
        if (mCurPage < mDocument.PageCount()) {
            ShowPage(mCurPage + 1);
            ++mCurPage;
            UpdatePageButtons(mCurPage);
        } else {
            msgBox(QStringLiteral("已经是最后一页!"), MsgButtons::Ok, MsgIcon::Information, kRemind);
        }
    } else {
        msgBox(QStringLiteral("保存失败，请重试!"), MsgButtons::Ok, MsgIcon::Critical, kRemind);
    }
    ImagSF.sethDIB(imaging::Image());
}

void frmImageProcess::btnCancle_Click()
{
    if (pageInRange(mCurPage)) ShowPage(mCurPage);
    ImagSF.sethDIB(imaging::Image());
}

void frmImageProcess::btnExit_Click()
{
    if (msgBox(QStringLiteral("确认退出图像处理界面？"), MsgButtons::OkCancel, MsgIcon::Information, kRemind) ==
        MsgAnswer::Ok)
        close();
}

// ------------------------------------------------------------ page files

void frmImageProcess::btnDeletePage_Click()
{
    if (mDocument.PageCount() < 1) return;
    try {
        if (mDocument.PageCount() < 2) {
            msgBox(QStringLiteral("只有一页，不能删除！"), MsgButtons::Ok, MsgIcon::Information, kRemind);
            return;
        }
        if (msgBox(QStringLiteral("确认删除当前选定的页?"), MsgButtons::YesNo, MsgIcon::None, QStringLiteral("删除页")) !=
            MsgAnswer::Yes)
            return;
        WaitCursor wait;
        const QString path = pagePath(mCurPage);
        const QString name = mDocument.GetPage(mCurPage);
        if (mDocument.RemovePage(mCurPage)) {
            // The list is saved first: a file is deleted only once no saved list names it.
            if (mDocument.SaveDocument()) {
                if (!mDocument.ListsPage(name)) FileDelete(path, true);
            } else {
                mDocument.AddPage(name, mCurPage <= mDocument.PageCount() ? mCurPage : -1);
                msgBox(QStringLiteral("删除页时出错"), MsgButtons::Ok, MsgIcon::Critical, kError);
            }
        } else {
            msgBox(QStringLiteral("删除页时出错"), MsgButtons::Ok, MsgIcon::Critical, kError);
        }
        updatePageCount();
        int show = 1;
        if (mCurPage > mDocument.PageCount())
            show = mDocument.PageCount();
        else if (mCurPage >= 2)
            show = mCurPage - 1;
        mCurPage = int16_t(show);
        ShowPage(mCurPage);
        UpdatePageButtons(mCurPage);
    } catch (const std::exception& e) {
        failureBox(QStringLiteral("删除页时出错,错误："), e);
    }
}

void frmImageProcess::btnMergePage_Click()
{
    if (mDocument.PageCount() < 1) return;
    try {
        if (mDocument.PageCount() < 2) {
            msgBox(QStringLiteral("只有一页，不能合并！"), MsgButtons::Ok, MsgIcon::Information, kRemind);
            return;
        }
        const QString prevPath = mCurPage > 1 ? pagePath(mCurPage - 1) : QString();
        const QString nextPath = mCurPage < mDocument.PageCount() ? pagePath(mCurPage + 1) : QString();
        const std::optional<MergeChoice> choice = askMergeSetting ? askMergeSetting(prevPath, nextPath) : std::nullopt;
        if (!choice) return;
        WaitCursor wait;
        emptyControl(ImgInsert);
        if (choice->iMergeType == 1 || choice->iMergeType == -1) {
            // The merged page is written as a new page file and listed before
            // it takes the earlier page's file; only then do old files go.
            int newCurrent = mCurPage;
            const pageops::MergeFailure failure =
                Img.hasImage() ? pageops::mergePage(mDocument, mCurPage, Img.CopyDIB(), choice->iMergeType == -1,
                                                    choice->bUpDownMerge, ImgInsert, ImgMerge, newCurrent)
                               : pageops::MergeFailure::Merge;
            if (failure == pageops::MergeFailure::None)
                mCurPage = int16_t(newCurrent);
            else
                msgBox(pageops::mergeFailureText(failure), MsgButtons::Ok, MsgIcon::Critical, kError);
        }
        updatePageCount();
        ShowPage(mCurPage);
        UpdatePageButtons(mCurPage);
    } catch (const std::exception& e) {
        failureBox(QStringLiteral("合并页时出错,错误："), e);
    }
}

void frmImageProcess::btnSplitPage_Click()
{
    if (mDocument.PageCount() < 1) return;
    try {
        const std::optional<SplitChoice> choice = askSplitNum ? askSplitNum() : std::nullopt;
        if (!choice) return;
        WaitCursor wait;
        // Every part is written before the list changes: a failed part loses nothing.
        const QString error = Img.hasImage() ? pageops::splitPage(mDocument, mCurPage, Img.CopyDIB(),
                                                                  choice->SplitPageNum, choice->iSplitType, ImgCrop)
                                             : QStringLiteral("没有显示的页面");
        if (!error.isEmpty()) msgBox(QStringLiteral("分割页时出错,错误：") + error, MsgButtons::Ok, MsgIcon::Critical, kError);
        updatePageCount();
        ShowPage(mCurPage);
    } catch (const std::exception& e) {
        failureBox(QStringLiteral("分割页时出错,错误："), e);
    }
}

}  // namespace kavo
