// ImageView: mouse tools, the selection band, the page drag and the region
// edits a band applies (all in image pixels).
#include "imageview/image_view.h"

#include "foundation/core/app_context.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "imageview/frm_draw_text_string.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QMenu>

#include <cmath>

namespace kavo {
namespace {

// No paste area, no paste mode, pasting off: the merge control's resting state.
void clearPaste(imaging::ImageControl& c)
{
    // Area, mode and enable flag are reset together; the merge routines below call this before
    // handing back a result and again in their error paths.
    c.SetPasteArea(false, 0, 0, 0, 0);
    c.SetPasteMode(false, 0, 0, false, 0, 0, 0);
    c.PasteEnabled = false;
}

// Region edits of a band, by MouseOpType.
enum MouseOp {
    // These values are compared with mMouseOpType; mouse down and move accept only 1 to 10, the
    // span of this list.
    OpCrop = 1,
    OpMarkRed = 2,
    OpDespeckleArea = 3,
    OpDrawText = 4,
    OpEraseWhite = 5,
    OpEraseOutsideWhite = 6,
    OpFillLeftMargin = 7,
    OpFillRightMargin = 8,
    OpFillTopMargin = 9,
    OpFillBottomMargin = 10,
};

// Twips to screen pixels, halves to even.
int toPixels(float twips, double twipsPerPixel) { return int(std::nearbyint(double(twips) / twipsPerPixel)); }

// Strip width of the margin fills; a ReplaceType outside 0..2 takes the
// middle width, so a fill always steps forward.
int stripWidth(int replaceType)
{
    // Example: ReplaceType 0 gives 15-pixel strips, 2 gives 5, and 7 falls to the default of 10.
    switch (replaceType) {
    case 0: return 15;
    case 1: return 10;
    case 2: return 5;
    default: return 10;
    }
}

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

}  // namespace

void ImageView::ImgView_MouseDown(int Index, int Button, int, float X, float Y)
{
    ImageViewer* v = ImgView(Index);
    if (!v) return;
    try {
        // In move-page mode only a left press arms the drag, but the start point is stored for any
        // button; MouseMove measures from it.
        if (chkMovePage->isChecked()) {
            if (Button == 1) mPageDragPending = true;
            mDragStartX = X;
            mDragStartY = Y;
            return;
        }
        // Only the ten region edits start a band, and a press is ignored while a band is already
        // started or moved.
        if (mMouseOpType < 1 || mMouseOpType > 10) return;
        if (mBandMoved || mBandStarted) return;
        // The right button (2) always starts a band; any other button needs mAllowDrawing.
        if (Button != 2 && !mAllowDrawing) return;
        // The call with false turns any earlier band off. The new band then starts at the press
        // point in pixels: X = 1500 twips at 15 twips per pixel starts at pixel 100.
        v->StartRubberBand(false, int(std::nearbyint(X)), int(std::nearbyint(Y)), false);
        v->StartRubberBand(true, toPixels(X, v->twipsPerPixelX()), toPixels(Y, v->twipsPerPixelY()), false);
        mBandMoved = false;
        mBandStarted = true;
    } catch (const std::exception& e) {
        logError(QStringLiteral("ImgView_MouseDown-Err:") + errorText(e));
    }
}

void ImageView::ImgView_MouseMove(int Index, int Button, int, float X, float Y)
{
    ImageViewer* v = ImgView(Index);
    if (!v) return;
    try {
        if (chkMovePage->isChecked()) {
            // The drag starts once the pointer moves more than 200 units from the press on either
            // axis. A press at 1000 moving to 1250 starts it; moving to 1150 does not.
            if (Button == 1 && mPageDragPending) {
                if (std::abs(X - mDragStartX) > 200.0f || std::abs(Y - mDragStartY) > 200.0f) beginPageDrag(*v);
            }
            return;
        }
        // The same conditions as the press, plus a started band. A move with no press in front of
        // it leaves the band alone.
        if (mMouseOpType >= 1 && mMouseOpType <= 10 && (Button == 2 || mAllowDrawing) && mBandStarted) {
            mBandMoved = true;
            v->UpdateRubberBand(toPixels(X, v->twipsPerPixelX()), toPixels(Y, v->twipsPerPixelY()));
        }
    } catch (...) {
    }
}

void ImageView::beginPageDrag(ImageViewer& viewer)
{
    // The drag runs its own event loop until the drop; the press that armed
    // it is spent, so the drag is not started twice.
    mPageDragPending = false;
    viewer.startPageDrag();
}

void ImageView::ImgView_MouseUp(int Index, int, int, float, float)
{
    ImageViewer* v = ImgView(Index);
    if (!v) return;
    // The viewer becomes the selected one together with its page (an empty
    // viewer selects nothing); a band edits that page only, so a viewer
    // without a page takes no edit.
    ImgView_Click(Index);
    try {
        if (!chkMovePage->isChecked()) {
            // A band under 3 pixels in width or height counts as a click and edits nothing. The
            // edit also needs no running operation and needs the released viewer to be the
            // selected one.
            QRect band(v->RubberBandLeft(), v->RubberBandTop(), v->RubberBandWidth(), v->RubberBandHeight());
            // The band is clipped to the page on all four sides by the viewer.
            if (band.width() >= 3 && band.height() >= 3 && !mOperationRunning && mSelectedView == Index &&
                !v->Tag.isEmpty())
                applyRegionEdit(*v, band);
            // The band goes off whether or not an edit ran.
            v->StartRubberBand(false, 0, 0, false);
        } else {
            // Releasing in move mode disarms the drag and zeroes the start point.
            mPageDragPending = false;
            mDragStartX = 0;
            mDragStartY = 0;
        }
    } catch (const std::exception& e) {
        logError(QStringLiteral("ImgView_MouseUp-Err:") + errorText(e));
        // After an error, the band is still turned off, before the flags below are cleared.
        v->StartRubberBand(false, 0, 0, false);
    }
    // The band flags are cleared on every release, also after an error, so
    // that the page operations are not left blocked.
    mBandMoved = false;
    mBandStarted = false;
}

void ImageView::applyRegionEdit(ImageViewer& v, const QRect& b)
{
    const int L = b.left(), T = b.top(), W = b.width(), H = b.height();
    // bandOff turns the rubber band off; most cases call it first, but crop and erase-outside use
    // the band area before it.
    const auto bandOff = [&] { v.StartRubberBand(false, 0, 0, false); };
    switch (mMouseOpType) {
    case OpCrop: {
        // The band's image is read before the band goes off; a null result leaves the page as it
        // was.
        imaging::Image area = v.RubberBandDIB();
        bandOff();
        if (!area.isNull()) v.replaceImage(std::move(area));
        break;
    }
    case OpMarkRed:
        bandOff();
        // Red needs colour: a 1-bit or grey page becomes a colour page.
        if (v.BitsPerPixel() != 24) v.ConvertBitDepth(24, 0, 0);
        // The paste area is the band only for the PaintArea call and is reset right after it.
        v.SetPasteArea(true, L, T, W, H);
        v.PaintArea(1, 255, 0, 0);
        v.SetPasteArea(false, 0, 0, 0, 0);
        break;
    case OpDespeckleArea: {
        bandOff();
        // The depth is noted before cleaning. If CleanArea leaves a 1-bit page at another depth,
        // it is converted back to 1 bit.
        const bool bitonal = v.BitsPerPixel() == 1;
        v.SetPasteArea(true, L, T, W, H);
        // If CleanArea throws, the paste area is reset first, and the error then goes on to
        // MouseUp's handler.
        try {
            v.CleanArea(40, 0, 90, 1);
        } catch (...) {
            v.SetPasteArea(false, 0, 0, 0, 0);
            throw;
        }
        v.SetPasteArea(false, 0, 0, 0, 0);
        if (bitonal && v.BitsPerPixel() != 1) v.ConvertBitDepth(1, 0, 0);
        break;
    }
    case OpDrawText: {
        bandOff();
        // The text is drawn at the band's top-left corner, cast to int16_t, and only when the
        // dialog is confirmed. The band's size plays no part.
        frmDrawTextString dialog(this);
        dialog.exec();
        if (dialog.IsOK) DrawString(v, int16_t(L), int16_t(T), dialog.TextSize, dialog.TextString);
        break;
    }
    case OpEraseWhite:
        bandOff();
        v.SetPasteArea(true, L, T, W, H);
        v.PaintArea(1, 255, 255, 255);
        v.SetPasteArea(false, 0, 0, 0, 0);
        break;
    case OpEraseOutsideWhite:
        // The page keeps only the band's pixels on a blank canvas; the band goes off afterwards.
        RevDeleteSelectBlobFromImage_White(v, L, T, W, H);
        bandOff();
        break;
    case OpFillLeftMargin:
    case OpFillRightMargin:
    case OpFillTopMargin:
    case OpFillBottomMargin:
        bandOff();
        // All four margin cases share one fill, which fillMargin tells apart by mMouseOpType.
        fillMargin(v, b, stripWidth(mReplaceType));
        break;
    default: break;
    }
}

void ImageView::fillMargin(ImageViewer& v, const QRect& b, int S)
{
    const int L = b.left(), T = b.top(), W = b.width(), H = b.height();
    // All strips are painted on one copy, and the page is replaced once at the end.
    imaging::Image work = v.CopyDIB();
    const int maxX = work.width() - 1, maxY = work.height() - 1;
    // A sample beyond the page takes the nearest pixel inside.
    const auto sample = [&](int x, int y) {
        uint32_t c = 0xFFFFFF;
        // For a band reaching the right edge, x = L + W is one past maxX and reads column maxX
        // instead.
        imaging::pixelColor(work, std::min(x, maxX), std::min(y, maxY), c);
        return c;
    };
    // Only whole strips are filled; the whole fill is one undo step.
    if (mMouseOpType == OpFillLeftMargin || mMouseOpType == OpFillRightMargin) {
        // Example: H = 35 and S = 10 give i = 0, 10, 20, so the band's last 5 rows stay unfilled.
        // A band shorter than S gets no strip at all.
        for (int i = 0; i <= H - S; i += S) {
            // A left fill takes each strip's colour from the column just right of the band (L +
            // W); a right fill takes it from the band's own left column, at the strip's top row.
            const uint32_t c = mMouseOpType == OpFillLeftMargin ? sample(L + W, T + i) : sample(L, T + i);
            imaging::fillRect(work, QRect(L, T + i, W, S), c);
        }
    } else {
        for (int i = 0; i <= W - S; i += S) {
            // A top fill samples the row just below the band (T + H); a bottom fill samples the
            // band's top row, each at the strip's left column.
            const uint32_t c = mMouseOpType == OpFillTopMargin ? sample(L + i, T + H) : sample(L + i, T);
            imaging::fillRect(work, QRect(L + i, T, S, H), c);
        }
    }
    v.replaceImage(std::move(work));
}

bool ImageView::DrawString(ImageControl& Img, int16_t iLeft, int16_t iTop, int16_t FontSize,
                           const QString& sTextString)
{
    try {
        // A CJK face, sized in points at the page's own resolution.
        QFont font = Img.Font;
        // The first of these families that the font database lists is used. If none is found, the
        // control's own family stays.
        const QStringList cjk = {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                                 QStringLiteral("Droid Sans Fallback")};
        const QStringList families = QFontDatabase::families();
        for (const QString& f : cjk)
            if (families.contains(f)) {
                font.setFamily(f);
                break;
            }
        // A page without a positive DpiY is sized as if at 96 dpi.
        const double dpi = Img.DpiY() > 0 ? Img.DpiY() : 96.0;
        // Example: 12 points at 300 dpi gives 12 × 300 / 72 = 50 pixels; a result below 1 becomes
        // 1.
        font.setPixelSize(std::max(1, int(std::nearbyint(FontSize * dpi / 72.0))));
        Img.Font = font;
        Img.DrawTextAt(iLeft, iTop, sTextString, 0);
        // Success is read from the control's error code after drawing, not only from the absence
        // of an exception.
        return Img.ImagError() == 0;
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("mdlImageProcess-DrawString Err:") + errorText(e) + QStringLiteral(" Img.hDIB=0"),
                 app().title);
        return false;
    }
}

bool ImageView::RevDeleteSelectBlobFromImage_White(ImageControl& Img, int32_t RubberBandL, int32_t RubberBandT,
                                                   int32_t RubberBandW, int32_t RubberBandH)
{
    try {
        // A merge control left in an error state is emptied of its file and picture before reuse.
        if (ImgMerge.ImagError() != 0) {
            ImgMerge.setImageFile(QString());
            ImgMerge.Refresh();
            ImgMerge.setPicture(imaging::Image());
        }
        // The resolutions are rounded (299.7 becomes 300) and written back to both controls after
        // the merge.
        const double dpiX = std::nearbyint(Img.DpiX()), dpiY = std::nearbyint(Img.DpiY());
        ImgMerge.DpiUnit = Img.DpiUnit;
        // The canvas has the page's pixel size and depth, filled with 0xFFFFFF.
        ImgMerge.CreateBlankImage(Img.PixelWidth(), Img.PixelHeight(), Img.BitsPerPixel(), 0xFFFFFF);
        clearPaste(ImgMerge);
        imaging::Image area = Img.CopyDIB();
        // The band is cut from a copy of the page; any nonzero result from cropImage throws the
        // out-of-page error.
        if (imaging::cropImage(area, RubberBandL, RubberBandT, RubberBandW, RubberBandH) != 0)
            throw std::runtime_error("选定的区域超出页面");
        // The cut-out is handed to the merge control while pasting is enabled at the band, and
        // pasting is switched off right after.
        ImgMerge.SetPasteArea(true, RubberBandL, RubberBandT, RubberBandW, RubberBandH);
        ImgMerge.SetPasteMode(true, 3, 0, false, 0, 100, 0);
        ImgMerge.PasteEnabled = true;
        ImgMerge.sethDIB(std::move(area));
        ImgMerge.PasteEnabled = false;
        ImgMerge.setDpiX(dpiX);
        ImgMerge.setDpiY(dpiY);
        clearPaste(ImgMerge);
        Img.replaceImage(ImgMerge.CopyDIB());
        Img.setDpiX(dpiX);
        Img.setDpiY(dpiY);
        return true;
    } catch (const std::exception& e) {
        clearPaste(ImgMerge);
        WriteLog(QStringLiteral("ImgView-RevDeleteSelectBlobFromImage_White Err:") + errorText(e) +
                     QStringLiteral(" Img.hDIB=0"),
                 app().title);
        return false;
    }
}

// When no viewer is selected, an empty image is returned.
imaging::Image ImageView::CopyRubberbandDib()
{
    const ImageViewer* v = selectedViewer();
    return v ? v->RubberBandDIB() : imaging::Image();
}

// The stored image serves both blob deletions below; a failure is only logged.
void ImageView::SetSelectReplaceImage(ImageControl& Img)
{
    try {
        ImgReplace.sethDIB(Img.CopyDIB());
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("ImgView-SetSelectReplaceImage Err:") + errorText(e), app().title);
    }
}

bool ImageView::DeleteSelectBlobFromImage(ImageControl& Img, int32_t RubberBandL, int32_t RubberBandT,
                                          int32_t RubberBandW, int32_t RubberBandH)
{
    try {
        clearPaste(ImgMerge);
        // The page goes into the merge control first; the replacement follows at the band with
        // pasting enabled. The result comes back through sethDIB, not replaceImage.
        ImgMerge.sethDIB(Img.CopyDIB());
        ImgMerge.SetPasteArea(true, RubberBandL, RubberBandT, RubberBandW, RubberBandH);
        ImgMerge.PasteEnabled = true;
        ImgMerge.SetPasteMode(true, 3, 0, false, 0, 100, 0);
        ImgMerge.sethDIB(ImgReplace.CopyDIB());
        clearPaste(ImgMerge);
        Img.sethDIB(ImgMerge.CopyDIB());
        return true;
    } catch (const std::exception& e) {
        clearPaste(ImgMerge);
        WriteLog(QStringLiteral("ImgView-DeleteSelectBlobFromImage Err:") + errorText(e), app().title);
        return false;
    }
}

bool ImageView::RevDeleteSelectBlobFromImage(ImageControl& Img, int32_t RubberBandL, int32_t RubberBandT,
                                             int32_t RubberBandW, int32_t RubberBandH)
{
    try {
        if (ImgMerge.ImagError() != 0) {
            ImgMerge.setImageFile(QString());
            ImgMerge.Refresh();
            ImgMerge.setPicture(imaging::Image());
        }
        ImgMerge.sethDIB(ImgReplace.CopyDIB());
        // The stored replacement, resized to the page's pixel size, is the canvas in place of the
        // blank one of the _White variant.
        ImgMerge.ResizeImage(0, Img.PixelWidth(), Img.PixelHeight());
        clearPaste(ImgMerge);
        imaging::Image area = Img.CopyDIB();
        if (imaging::cropImage(area, RubberBandL, RubberBandT, RubberBandW, RubberBandH) != 0)
            throw std::runtime_error("选定的区域超出页面");
        ImgMerge.SetPasteArea(true, RubberBandL, RubberBandT, RubberBandW, RubberBandH);
        ImgMerge.SetPasteMode(true, 3, 0, false, 0, 100, 0);
        ImgMerge.PasteEnabled = true;
        ImgMerge.sethDIB(std::move(area));
        clearPaste(ImgMerge);
        Img.sethDIB(ImgMerge.CopyDIB());
        return true;
    } catch (const std::exception& e) {
        clearPaste(ImgMerge);
        WriteLog(QStringLiteral("ImgView-RevDeleteSelectBlobFromImage Err:") + errorText(e), app().title);
        return false;
    }
}

void ImageView::ShowPageMenu(int Button, int, float X, float Y)
{
    // Only the right button opens the menu. The barcode item is enabled only with a current page,
    // and X and Y are truncated before mapping to global coordinates.
    if (Button != 2) return;
    mnuRemarkerBarcode->setEnabled(mCurrentPage > 0);
    mnuPageAction->popup(mapToGlobal(QPoint(int(X), int(Y))));
}

}  // namespace kavo
