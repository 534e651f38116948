// ImageView: saving, discarding and undoing the edits of the selected viewer.
#include "imageview/image_view.h"

#include "foundation/core/app_context.h"
#include "foundation/core/failure_report.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/images/image_process.h"

namespace kavo {
namespace {

constexpr uint32_t kSavedColor = 0x8080FF;  // red 255, green 128, blue 128

// Shows a critical message box whose text joins the fixed lead with the cause that savePage
// reported.
void saveFailed(const QString& why)
{
    msgBox(withCause(QStringLiteral("保存失败，请重试!"), why), MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("提醒"));
}

}  // namespace

void ImageView::IO_SaveGotoNextPage()
{
    if (bandInProgress()) return;
    OperationScope scope(*this);
    // When the scope is not entered, the command ends without saving; the scope's destructor runs
    // on every later return path, the exception path included.
    if (!scope.entered()) return;
    try {
        if (mViewMode == 1) {
            // Only the page the viewer shows is written, and only over its own file.
            QString why;
            // Any result other than Saved stops the command before paging; only Failed is
            // reported, so other results end it silently.
            if (const PageSave saved = savePage(&why); saved != PageSave::Saved) {
                if (saved == PageSave::Failed) saveFailed(why);
                return;
            }
        }
        const int count = PageCount();
        // For example, with 5 pages, page 3 moves to page 4 and page 5 shows the last-page notice;
        // page 0, or any page when count is 0, does nothing.
        if (mCurrentPage >= 1 && mCurrentPage < count) {
            NextPage();
        } else if (mCurrentPage == count && count > 0) {
            msgBox(QStringLiteral("已经是最后一页!"), MsgButtons::Ok, MsgIcon::Information, QStringLiteral("提醒"));
        }
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("保存失败!原因：") + QString::fromUtf8(e.what()), MsgButtons::Ok, MsgIcon::Critical,
               QStringLiteral("提醒[IO_SaveGotoNextPage]"));
    }
}

void ImageView::IO_SaveCurrentPage()
{
    if (bandInProgress()) return;
    OperationScope scope(*this);
    if (!scope.entered()) return;
    try {
        QString why;
        if (const PageSave saved = savePage(&why); saved != PageSave::Saved) {
            if (saved == PageSave::Failed) saveFailed(why);
            return;
        }
        ImageViewer& v = *selectedViewer();
        // Tag and SaveFileName are read before setImageFile reloads the saved file and written
        // back after it, so the viewer keeps its page number and target path whatever the reload
        // sets.
        const int n = v.Tag.isEmpty() ? mCurrentPage : pageOfTag(v.Tag);
        const QString path = v.SaveFileName;
        v.setImageFile(path);
        v.SaveFileName = path;
        v.Tag = QString::number(n);
        v.BackColor = kSavedColor;
        v.FitToWindow(2);
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("IO_SaveCurrentPage Err:") + QString::fromUtf8(e.what()), QStringLiteral("ImageView"));
    }
}

void ImageView::IO_CancleProcess()
{
    if (bandInProgress()) return;
    OperationScope scope(*this);
    if (!scope.entered()) return;
    try {
        // Discarding edits reloads the selected viewer from the current page's file; with no
        // viewer selected, nothing happens.
        if (ImageViewer* v = selectedViewer()) ReloadViewFromFile(*v, mCurrentPage);
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("ImgView-IO_CancleProcess Err:") + QString::fromUtf8(e.what()), app().title);
    }
}

void ImageView::IO_UndoProcess()
{
    // Unlike the other commands, undo opens no OperationScope; only a band in progress stops it.
    if (bandInProgress()) return;
    try {
        ImageViewer* v = selectedViewer();
        if (v && v->UndoEnabled()) v->UndoLast();
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("ImgView-IO_UndoProcess Err:") + QString::fromUtf8(e.what()), app().title, true);
    }
}

void ImageView::IO_FlagSelectColor()
{
    // The flag is set even when no viewer is selected; focus moves only when one exists.
    IsSelectColor = true;
    if (ImageViewer* v = selectedViewer()) v->setFocus();
}

}  // namespace kavo
