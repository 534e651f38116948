// ImageView: the page image operations on the current page (single mode, in
// the selected viewer's memory) or on chosen pages (batch mode, each page
// file rewritten in place), black and white, and the A3/A4 canvases.
#include "imageview/frm_adjust_value.h"
#include "imageview/frm_blob_removal.h"
#include "imageview/frm_page_area.h"
#include "imageview/image_view.h"
#include "imageview/page_batch.h"
#include "imageview/page_operations.h"

#include "foundation/core/event_pump.h"
#include "foundation/core/notifier.h"

#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>

#include <exception>
#include <optional>
#include <stdexcept>

namespace kavo {

namespace {

using pageops::PageOperation;

const QString kEditTitle = QStringLiteral("修图");

// The operations whose single mode shows the whole page afterwards.
bool refitsAfter(PageOperation op)
{
    return op != PageOperation::ToBW && op != PageOperation::ChangeToA3 && op != PageOperation::ChangeToA4;
}

}  // namespace

void ImageView::runImageOperation(PageOperation op, bool bBatch, int16_t rotate)
{
    if (bandInProgress()) return;
    OperationScope scope(*this);
    if (!scope.entered()) return;
    pageops::OperationArgs args;
    args.rotate = rotate;
    std::optional<WaitCursor> wait;
    try {
        // The operation's own dialog comes first, in both modes.
        if (const int mode = pageops::adjustMode(op)) {
            frmAdjustValue dlg(this);
            if (ImageViewer* v = selectedViewer()) dlg.ImgSource->sethDIB(v->CopyDIB());
            dlg.InitForm(int16_t(mode));
            dlg.exec();
            if (!dlg.bAdjustted) return;
            args.adjustValue = dlg.AdjustValue;
        } else if (op == PageOperation::RemovalBlob) {
            frmBlobRemoval dlg(this);
            dlg.exec();
            if (!dlg.IsSuccess) return;
            args.blobIndex = dlg.iSelectIndex;
        }

        if (!bBatch) {
            ImageViewer* viewer = selectedViewer();
            if (!viewer || !viewer->hasImage()) throw std::runtime_error("没有显示的页面");
            if (pageops::bitonalOnly(op, false) && viewer->BitsPerPixel() != 1) {
                msgBox(QStringLiteral("该功能只支持黑白图像!"), MsgButtons::Ok, MsgIcon::Information,
                       QStringLiteral("提醒"));
                return;
            }
            pageops::applyOperation(op, *viewer, ImgMerge, args, false);
            if (refitsAfter(op)) viewer->FitToWindow(2);
            return;
        }

        if (!mDocument) throw std::runtime_error("没有打开的文档");
        frmPageArea choice(this);
        choice.InitFrom(mDocument->PageCount());
        choice.exec();
        wait.emplace();
        if (!choice.IsSelectted || choice.SelectPages.isEmpty()) return;
        frameProccess->setVisible(true);
        ProBar->setMinimum(0);
        ProBar->setMaximum(int(choice.SelectPages.size()));
        QElapsedTimer sincePaint;
        const auto progress = [this, &sincePaint](int i, int n) {
            // The progress is painted and the window kept painted, with no
            // user input taken. A paint costs about as much as a page, so the
            // bar and its text move and the window is painted about ten times
            // a second (and for the first and the last page): the bar paints
            // itself when its value changes, the event pump paints the rest.
            if (i == 1 || i == n || !sincePaint.isValid() || sincePaint.elapsed() >= 100) {
                lblProValue->setText(QString::number(i) + QStringLiteral("/") + QString::number(n));
                ProBar->setValue(i);
                doEvents();
                sincePaint.start();
            }
        };
        const pageops::BatchReport report = pageops::runBatch(
            ImgControl, *mDocument, choice.SelectPages,
            [&](ImageControl& img) { return pageops::applyOperation(op, img, ImgMerge, args, true); }, progress,
            pageops::memberName(op));
        frameProccess->setVisible(false);
        wait.reset();
        if (!report.failed.isEmpty())
            msgBox(pageops::failedPagesText(pageops::failureLead(op), report.failed), MsgButtons::Ok,
                   pageops::failureIcon(op), kEditTitle);
        SelectPage(mCurrentPage);
    } catch (const std::exception& e) {
        wait.reset();
        frameProccess->setVisible(false);
        msgBox(pageops::failureLead(op) + QString::fromUtf8(e.what()) + QStringLiteral("]"), MsgButtons::Ok,
               pageops::failureIcon(op), kEditTitle);
    }
}

void ImageView::IO_Rotate(int16_t iRotate, bool bBatch) { runImageOperation(PageOperation::Rotate, bBatch, iRotate); }
void ImageView::IO_BackClear(bool bBatch) { runImageOperation(PageOperation::BackClear, bBatch); }
void ImageView::IO_Despeckle(bool bBatch) { runImageOperation(PageOperation::Despeckle, bBatch); }
void ImageView::IO_Deskew(bool bBatch) { runImageOperation(PageOperation::Deskew, bBatch); }
void ImageView::IO_RemovalBlob(bool bBatch) { runImageOperation(PageOperation::RemovalBlob, bBatch); }
void ImageView::IO_Brightness(bool bBatch) { runImageOperation(PageOperation::Brightness, bBatch); }
void ImageView::IO_Background_Color(bool bBatch) { runImageOperation(PageOperation::BackgroundColor, bBatch); }
void ImageView::IO_Background_Auto(bool bBatch) { runImageOperation(PageOperation::BackgroundAuto, bBatch); }
void ImageView::IO_AdjustFont(bool bBatch) { runImageOperation(PageOperation::AdjustFont, bBatch); }
void ImageView::IO_Remove_BW_Background(bool bBatch) { runImageOperation(PageOperation::RemoveBWBackground, bBatch); }
void ImageView::IO_SharpenFont(bool bBatch) { runImageOperation(PageOperation::SharpenFont, bBatch); }
void ImageView::IO_SoftenFont(bool bBatch) { runImageOperation(PageOperation::SoftenFont, bBatch); }
void ImageView::IO_ToBW(bool bBatch) { runImageOperation(PageOperation::ToBW, bBatch); }
void ImageView::IO_ChangeToA3(bool bBatch) { runImageOperation(PageOperation::ChangeToA3, bBatch); }
void ImageView::IO_ChangeToA4(bool bBatch) { runImageOperation(PageOperation::ChangeToA4, bBatch); }

}  // namespace kavo
