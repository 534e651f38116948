// Region editing of the quality-check window: crop and erase bands on the
// page, the fill sample, and the single-page/batch switch.
#include "imageview/frm_image_process.h"

#include "foundation/core/app_context.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/images/image_process.h"
#include "imageview/frm_image_process_parts.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

namespace kavo {

using namespace qcwindow;

// Identical to optDelete_Click: the sample button is usable only while the erase option is
// checked, and focus goes back to the page.
void frmImageProcess::optCur_Click()
{
    btnChangeColor->setEnabled(optDelete->isChecked());
    Img.setFocus();
}

void frmImageProcess::optDelete_Click()
{
    btnChangeColor->setEnabled(optDelete->isChecked());
    Img.setFocus();
}

// Arms a single pick, so the next band of at least 3×3 becomes the fill sample. This applies only
// while the crop option is not checked, because crop is tested first on mouse-up.
void frmImageProcess::btnChangeColor_Click()
{
    mPickSample = true;
    Img.setFocus();
}

// The index is ignored; only opIPType[0] decides. Cancel takes whatever state save-and-next has
// just been given.
void frmImageProcess::opIPType_Click(int)
{
    const bool v = opIPType[0]->isChecked();
    FrameDrop->setEnabled(v);
    btnAddBlack->setEnabled(v);
    btnSubBlack->setEnabled(v);
    btnSaveGotoNextPage->setEnabled(v);
    btnCancle->setEnabled(btnSaveGotoNextPage->isEnabled());
}

// Dividing by the twips-per-pixel ratio gives screen pixels; for example, 1500 twips at 15 per
// pixel is 100.
void frmImageProcess::Img_MouseDown(int, int, float X, float Y)
{
    // Twips to screen pixels; the band keeps image pixels.
    Img.StartRubberBand(true, int(X / Img.twipsPerPixelX()), int(Y / Img.twipsPerPixelY()), false);
    mBandStarted = true;
}

void frmImageProcess::Img_MouseMove(int, int, float X, float Y)
{
    if (mBandStarted) Img.UpdateRubberBand(int(X / Img.twipsPerPixelX()), int(Y / Img.twipsPerPixelY()));
}

// Bands narrower or shorter than 3 pixels do nothing but the band reset and refit. The order of
// tests is crop, then sample pick, then erase. A failed sample save is only logged, and the sample
// stays in ImgReplace. The pick flag is cleared after one pick and also on any error.
void frmImageProcess::Img_MouseUp(int, int, float, float)
{
    mBandStarted = false;
    try {
        if (Img.RubberBandWidth() >= 3 && Img.RubberBandHeight() >= 3) {
            if (optCur->isChecked()) {
                Img.sethDIB(Img.RubberBandDIB());
            } else if (mPickSample) {
                ImgReplace.sethDIB(Img.RubberBandDIB());
                if (!SaveImageEx2(ImgReplace, sampleFile(), true, false))
                    WriteLog(QStringLiteral("frmImageProcess-底色样本保存失败：") + sampleFile(), app().title);
                mPickSample = false;
            } else {
                DeleteSelectBlobFromImage();
            }
        }
        Img.StartRubberBand(false, 0, 0, false);
        Img.FitToWindow(2);
    } catch (const std::exception& e) {
        mPickSample = false;
        msgBox(QStringLiteral("清除选择/剪取的内容,错误：") + describe(e), MsgButtons::Ok, MsgIcon::Critical, kError);
    }
}

// A copy of the page goes into ImgMerge, with paste turned on over the band. The sample is then
// set into ImgMerge, and the result replaces the page. Paste is turned off before, after and on
// error, so ImgMerge, which merging also uses, is never left in paste mode.
bool frmImageProcess::DeleteSelectBlobFromImage()
{
    const auto pasteOff = [this] {
        ImgMerge.SetPasteArea(false, 0, 0, 0, 0);
        ImgMerge.SetPasteMode(false, 0, 0, false, 0, 0, 0);
        ImgMerge.PasteEnabled = false;
    };
    if (!ImgReplace.hasImage()) {
        // Without a sample there is nothing to cover the band with.
        msgBox(QStringLiteral("还没有底色样本：请先按“更换”，再在页面上画选一块底色。"), MsgButtons::Ok,
               MsgIcon::Information, kRemind);
        return false;
    }
    try {
        pasteOff();
        ImgMerge.sethDIB(Img.CopyDIB());
        const int L = Img.RubberBandLeft(), T = Img.RubberBandTop();
        const int W = Img.RubberBandWidth(), H = Img.RubberBandHeight();
        ImgMerge.SetPasteArea(true, L, T, W, H);
        ImgMerge.PasteEnabled = true;
        ImgMerge.SetPasteMode(true, 3, 0, false, 0, 100, 0);
        ImgMerge.sethDIB(ImgReplace.CopyDIB());
        pasteOff();
        Img.sethDIB(ImgMerge.CopyDIB());
        emptyControl(ImgMerge);
        return true;
    } catch (const std::exception& e) {
        pasteOff();
        WriteLog(QStringLiteral("frmMain-DeleteSelectBlobFromImage Err:") + describe(e) + QStringLiteral(" Img.hDIB=") +
                     QString::number(quintptr(Img.Picture().pix())),
                 app().title);
        return false;
    }
}

}  // namespace kavo
