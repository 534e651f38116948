// ImageView: page membership — move, drop, insert, append, delete. Each
// changes the document in memory, writes Doc.dat at once and brings the
// viewers and the page box up to date.
#include "imageview/image_view.h"

#include "foundation/core/app_context.h"
#include "foundation/core/failure_report.h"
#include "foundation/core/files.h"
#include "foundation/core/notifier.h"
#include "foundation/core/paths.h"
#include "foundation/images/document_helper.h"

#include <QComboBox>
#include <QFile>

namespace kavo {
namespace {

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Takes back pages added to the document whose list could not be written: the
// document is as before, and the page files written for it go, so that the
// folder holds only pages the list on disk names.
void takeBack(kavo::Document& doc, const kavo::Document& before)
{
    for (int p = 1; p <= doc.PageCount(); ++p) {
        const QString name = doc.GetPage(p);
        if (!before.ListsPage(name)) QFile::remove(GetPageImagePath(doc.DocName(), name));
    }
    doc = before;
}

// What stayed of a file whose pages were only partly taken in: `added` pages
// of it are in the document ("插入" or "追加").
QString keptOfFile(int added, const QString& how)
{
    return added > 0 ? QStringLiteral("该文件的前%1页已%2，其余页没有%2。").arg(added).arg(how) : QString();
}

}  // namespace

bool ImageView::CheckPageNumber(int16_t iPage, bool bShowMsg)
{
    if (iPage >= 0 && iPage <= PageCount()) return true;
    if (bShowMsg) msgBox(QStringLiteral("页码不存在！"), MsgButtons::Ok, MsgIcon::Critical, logSource());
    return false;
}

void ImageView::MovePage(int16_t InsertBefore)
{
    OperationScope scope(*this);
    if (!scope.entered() || !mDocument) return;
    try {
        ClearTempImages();
        const kavo::Document before = *mDocument;
        if (!mDocument->MovePage(mCurrentPage, InsertBefore)) {
            msgBox(QStringLiteral("移动第") + QString::number(InsertBefore) + QStringLiteral("页图片出错."),
                   MsgButtons::Ok, MsgIcon::Critical);
            return;
        }
        if (!mDocument->SaveDocument()) {
            // The list on disk is the old one: show that one again.
            *mDocument = before;
            msgBox(QStringLiteral("移动图像位置时时出错！"), MsgButtons::Ok, MsgIcon::Critical);
        }
        SelectPage(int16_t(InsertBefore - 1));
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("移动图像位置时时出错！"), MsgButtons::Ok, MsgIcon::Critical);
        logError(QStringLiteral("MovePage-Err:") + errorText(e));
    }
}

void ImageView::ImgView_DragDrop(int Index, ImageViewer* Source)
{
    OperationScope scope(*this);
    if (!scope.entered() || !mDocument || !Source) return;
    ImageViewer* target = ImgView(Index);
    if (!target) return;
    try {
        ClearTempImages();
        const QString title = QStringLiteral("移动页");
        if (target->Tag.isEmpty()) {
            msgBox(QStringLiteral("目标页码有错或不存在，请检查后再试."), MsgButtons::Ok, MsgIcon::Critical, title);
            return;
        }
        if (Source->Tag.isEmpty()) {
            msgBox(QStringLiteral("源页码有错或不存在，请检查后再试."), MsgButtons::Ok, MsgIcon::Critical, title);
            return;
        }
        const int to = pageOfTag(target->Tag), from = pageOfTag(Source->Tag);
        if (to == from) return;
        WaitCursor wait;
        if (from > PageCount() || from < 0) {
            msgBox(QStringLiteral("页码【") + QString::number(from) + QStringLiteral("】超出范围，请检查后再试."),
                   MsgButtons::Ok, MsgIcon::Critical, title);
        } else if (to > PageCount() || to < 0) {
            msgBox(QStringLiteral("目标页码【") + QString::number(to) + QStringLiteral("】页码超出范围，请检查后再试."),
                   MsgButtons::Ok, MsgIcon::Critical, title);
        } else {
            const kavo::Document before = *mDocument;
            if (mDocument->MovePage(from, to)) {
                if (!mDocument->SaveDocument()) {
                    *mDocument = before;
                    msgBox(QStringLiteral("移动图像位置时时出错！"), MsgButtons::Ok, MsgIcon::Critical);
                }
            } else {
                msgBox(QStringLiteral("移动第") + QString::number(from) + QStringLiteral("页图片出错."), MsgButtons::Ok,
                       MsgIcon::Critical);
            }
            SelectPage(int16_t(pageOfTag(mImgView[0]->Tag)));
        }
        ClearTempImages();
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("移动图像位置时时出错！"), MsgButtons::Ok, MsgIcon::Critical);
        logError(QStringLiteral("ImgView_DragDrop-Err:") + errorText(e));
    }
}

bool ImageView::InsertIntoPage(const QString& sSourceFile)
{
    OperationScope scope(*this);
    if (!scope.entered()) return false;
    // The host that asked for the pages tells a failure in its own box when
    // it has one open; this box then stays away, and only the cause goes up.
    FailureReport report;
    try {
        if (PageCount() <= 0 || !CheckPageNumber(mCurrentPage, false) || mCurrentPage < 1) {
            noteFailureCause(QStringLiteral("没有选中的页，不能插入页"));
            report.passOn();
            return false;
        }
        const kavo::Document old = *mDocument;
        const bool ok = IsInsertAllPage
                            ? InsertAllPageToDocument(ImgMerge, ImgControl, sSourceFile, *mDocument, mCurrentPage)
                            : InsertPageToDocument(ImgControl, sSourceFile, *mDocument, mCurrentPage, 1);
        int added = 0;
        if (ok || mDocument->PageCount() > old.PageCount()) {
            // What went in is kept once the list names it: the list is saved
            // and shown before a failure is told. A list that cannot be saved
            // takes nothing in, and the view goes on showing the list on disk.
            if (!mDocument->SaveDocument()) {
                takeBack(*mDocument, old);
            } else {
                added = mDocument->PageCount() - old.PageCount();
                FailureReportPause shown;  // the view's own failures are its own boxes
                LoadImage(mDocument->DocName(), mCurrentPage);
                if (ok) return true;
            }
        }
        report.tell(Message{QStringLiteral("插入页失败!"), QStringLiteral("错误"), MsgIcon::Critical, MsgButtons::Ok},
                    keptOfFile(added, QStringLiteral("插入")));
        return false;
    } catch (const std::exception& e) {
        logError(QStringLiteral("InsertIntoPage-Err:") + errorText(e));
        noteFailureCause(errorText(e));
        report.passOn();
        return false;
    }
}

bool ImageView::AppendPage(const QString& sSourceFile)
{
    OperationScope scope(*this);
    if (!scope.entered()) return false;
    FailureReport report;  // as for an insert
    try {
        if (PageCount() <= 0) {
            noteFailureCause(QStringLiteral("显示的文档没有页，不能追加页"));
            report.passOn();
            return false;
        }
        const kavo::Document old = *mDocument;
        const bool ok = IsAppendAllPage ? InsertAllPageToDocument(ImgMerge, ImgControl, sSourceFile, *mDocument, -1)
                                        : InsertPageToDocument(ImgControl, sSourceFile, *mDocument, -1, 1);
        int added = 0;
        if (ok || mDocument->PageCount() > old.PageCount()) {
            // As for an insert: shown once the list on disk names it.
            if (!mDocument->SaveDocument()) {
                takeBack(*mDocument, old);
            } else {
                added = mDocument->PageCount() - old.PageCount();
                FailureReportPause shown;  // the view's own failures are its own boxes
                fillPageBox();
                RefreshAppendedPage();
                if (ok) return true;
            }
        }
        report.tell(Message{QStringLiteral("追加页失败!"), QStringLiteral("提示"), MsgIcon::Critical, MsgButtons::Ok},
                    keptOfFile(added, QStringLiteral("追加")));
        return false;
    } catch (const std::exception& e) {
        logError(QStringLiteral("AppendPage-Err:") + errorText(e));
        noteFailureCause(errorText(e));
        report.passOn();
        return false;
    }
}

void ImageView::RefreshAppendedPage()
{
    try {
        const int count = cboPage->count();
        const int n = (mViewMode == 2 || mViewMode == 4 || mViewMode == 8) ? mViewMode : 1;
        int free = -1;
        for (int i = 0; i < n; ++i)
            if (mImgView[size_t(i)]->Tag.isEmpty()) {
                free = i;
                break;
            }
        // The shown group has room for every appended page (the new last page
        // belongs to it): they go to its free viewers in order. Otherwise the
        // group of the new last page is shown.
        const int first = pageOfTag(mImgView[0]->Tag);
        if (free < 0 || first < 1 || first + free > count || count > first + n - 1) {
            LoadImage(mDocument->DocName(), int16_t(count));
            return;
        }
        for (int i = free; i < n; ++i) {
            if (first + i <= count)
                LoadImagePage(*mImgView[size_t(i)], first + i);
        }
        mSelectedView = int16_t(count - first);
        mCurrentPage = int16_t(count);
        setPageBoxText(count);
        HighlightSelectedView();
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("追加页后，刷新显示界面时失败！"), MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("提醒"));
        logError(QStringLiteral("RefreshAppendedPage-Err:") + errorText(e));
    }
}

bool ImageView::DeletePage()
{
    if (mOperationRunning) return false;
    const QString title = QStringLiteral("删除页");
    if (msgBox(QStringLiteral("确认删除第【") + QString::number(mCurrentPage) + QStringLiteral("】页?"),
               MsgButtons::YesNo, MsgIcon::None, title) != MsgAnswer::Yes)
        return false;
    if (PageCount() == 1) {
        msgBox(QStringLiteral("文档只有一页，因此不能删除!"), MsgButtons::Ok, MsgIcon::Critical, title);
        return false;
    }
    return DeletePageNoShow();
}

bool ImageView::DeletePageNoShow()
{
    OperationScope scope(*this);
    if (!scope.entered()) return false;
    try {
        if (mCurrentPage < 1 || !mDocument || mCurrentPage > PageCount()) return false;
        const kavo::Document before = *mDocument;
        const QString name = mDocument->GetPage(mCurrentPage);
        const QString path = pageFilePath(mCurrentPage);
        if (!mDocument->RemovePage(mCurrentPage)) {
            msgBox(QStringLiteral("删除页数据时操作失败！"), MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("提醒"));
            return false;
        }
        // The file goes only once the list without it is saved.
        if (!mDocument->SaveDocument()) {
            *mDocument = before;
            msgBox(QStringLiteral("删除页失败！"), MsgButtons::Ok, MsgIcon::Critical);
            return false;
        }
        // A page the list names again elsewhere keeps its file.
        if (!mDocument->ListsPage(name)) FileDelete(path, false);
        fillPageBox();
        RefreshDeletedPage();
        return true;
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("删除页失败！"), MsgButtons::Ok, MsgIcon::Critical);
        logError(QStringLiteral("DeletePage-Err:") + errorText(e));
        return false;
    }
}

void ImageView::RefreshDeletedPage()
{
    try {
        const int L = cboPage->count();
        const int n = (mViewMode == 2 || mViewMode == 4 || mViewMode == 8) ? mViewMode : 1;
        if (mSelectedView == 0 && mCurrentPage > L) {
            // The deleted page stood alone: show the page before it. With no
            // page left the viewer shows none.
            if (L == 0) {
                mImgView[0]->setImageFile(QString());
                mImgView[0]->Tag.clear();
                return;
            }
            if (n == 1)
                SelectPage(int16_t(L));
            else
                PrePage();
            return;
        }
        for (int i = mSelectedView; i < n; ++i) {
            ImageViewer& v = *mImgView[size_t(i)];
            if (v.Tag.isEmpty()) break;
            const int p = pageOfTag(v.Tag);
            if (p > L) {
                v.setImageFile(QString());
                v.Tag.clear();
                break;
            }
            if (i == n - 1) {
                LoadImagePage(v, p);
            } else {
                ImageViewer& next = *mImgView[size_t(i) + 1];
                if (next.Tag.isEmpty()) {
                    // Nothing to take over: the page now at p comes from its file.
                    LoadImagePage(v, p);
                } else {
                    v.copyPageFrom(next);
                }
            }
        }
        if (mCurrentPage > L) {
            --mCurrentPage;
            --mSelectedView;
        }
        setPageBoxText(mCurrentPage);
        HighlightSelectedView();
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("删除页后，刷新显示界面时失败！"), MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("提醒"));
        logError(QStringLiteral("RefreshDeletedPage-Err:") + errorText(e));
    }
}

void ImageView::RefreshMovedPage(int16_t Index, ImageViewer& Source)
{
    try {
        const int s = Source.Index();
        ImageViewer* target = ImgView(Index);
        if (!target || s == Index) return;
        if (s > Index) {
            imgTemp.sethDIB(target->CopyDIB());
            const QString tempFile = target->SaveFileName;
            const FileStamp tempStamp = target->LoadedFileStamp();
            target->sethDIB(Source.CopyDIB());
            target->SaveFileName = Source.SaveFileName;
            target->setLoadedFileStamp(Source.LoadedFileStamp());
            for (int i = s; i >= Index + 1; --i) {
                ImageViewer& v = *mImgView[size_t(i)];
                if (v.Tag.isEmpty()) break;
                if (i == Index + 1) {
                    v.sethDIB(imgTemp.CopyDIB());
                    v.SaveFileName = tempFile;
                    v.setLoadedFileStamp(tempStamp);
                } else {
                    v.sethDIB(mImgView[size_t(i) - 1]->CopyDIB());
                    v.SaveFileName = mImgView[size_t(i) - 1]->SaveFileName;
                    v.setLoadedFileStamp(mImgView[size_t(i) - 1]->LoadedFileStamp());
                }
                v.FitToWindow(2);
            }
        } else {
            ImageViewer* before = ImgView(Index - 1);
            if (!before) return;
            imgTemp.sethDIB(before->CopyDIB());
            const QString tempFile = before->SaveFileName;
            const FileStamp tempStamp = before->LoadedFileStamp();
            before->sethDIB(Source.CopyDIB());
            before->SaveFileName = Source.SaveFileName;
            before->setLoadedFileStamp(Source.LoadedFileStamp());
            for (int i = s; i <= Index - 2; ++i) {
                ImageViewer& v = *mImgView[size_t(i)];
                if (v.Tag.isEmpty()) break;
                if (i == Index - 2) {
                    v.sethDIB(imgTemp.CopyDIB());
                    v.SaveFileName = tempFile;
                    v.setLoadedFileStamp(tempStamp);
                } else {
                    v.sethDIB(mImgView[size_t(i) + 1]->CopyDIB());
                    v.SaveFileName = mImgView[size_t(i) + 1]->SaveFileName;
                    v.setLoadedFileStamp(mImgView[size_t(i) + 1]->LoadedFileStamp());
                }
                v.FitToWindow(2);
            }
        }
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("移动页后，刷新显示界面时失败！"), MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("提醒"));
        logError(QStringLiteral("RefreshMovedPage-Err:") + errorText(e));
    }
}

}  // namespace kavo
