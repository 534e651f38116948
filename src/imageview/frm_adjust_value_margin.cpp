/*
 * A dialog that adds blank margins to a page image, or takes pixels away, per edge. btnView_Click
 * reads the four boxes, checks that the page keeps at least one pixel each way, and runs up to two
 * steps. ResizeLeftTop grows the canvas by the left and top values and pastes the page at that
 * offset; ResizeRightBottom grows it by the right and bottom values and pastes the page at the
 * origin. ImgMerge is the scratch canvas of each step, Img holds the running result, and OK copies
 * that result into AdjusttedHDIB.
 */
#include "imageview/frm_adjust_value_margin.h"

#include "foundation/core/app_context.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/core/numbers.h"
#include "imageview/dialog_controls.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>

namespace kavo {

namespace {

const QString kRemind = QStringLiteral("提醒");

QString describe(const std::exception& e) { return QString::fromStdString(e.what()); }

// A box's value: its leading number as a 16-bit whole number.
int16_t marginValue(const QLineEdit* box)
{
    // leadingNumber takes the number at the start of the box's text; when toInt16 yields no value,
    // the text is refused with an exception that the caller's handler shows.
    const auto v = toInt16(leadingNumber(box->text()));
    if (!v) throw std::overflow_error("溢出");
    return *v;
}

void emptyControl(imaging::ImageControl& c)
{
    c.setImageFile(QString());
    c.Refresh();
    c.setPicture(imaging::Image());
}

void clearPaste(imaging::ImageControl& c)
{
    // Turns off the paste area, the paste mode and pasting, so a later image assignment replaces
    // the whole image instead of pasting into it.
    c.SetPasteArea(false, 0, 0, 0, 0);
    c.SetPasteMode(false, 0, 0, false, 0, 0, 0);
    c.PasteEnabled = false;
}

}  // namespace

frmAdjustValue_边距::frmAdjustValue_边距(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmAdjustValue_边距"));
    setWindowTitle(QStringLiteral("调整"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    Img = pagePreview(this, QStringLiteral("Img"));
    Img->setMinimumSize(360, 420);

    auto* frame = new QGroupBox(QStringLiteral("调整值的单位是像素"), this);
    frame->setObjectName(QStringLiteral("Frame1"));
    auto* values = new QGridLayout(frame);
    // Each box gets a label named from the box's name without its first three letters: txtLeft
    // gives lblLeft.
    const auto box = [&](const QString& name, const QString& caption, int column) {
        auto* edit = new QLineEdit(QStringLiteral("0"), frame);
        edit->setObjectName(name);
        values->addWidget(namedControl<QLabel>(frame, QStringLiteral("lbl") + name.mid(3), caption), 0, column);
        values->addWidget(edit, 1, column);
        return edit;
    };
    txtLeft = box(QStringLiteral("txtLeft"), QStringLiteral("左边"), 0);
    txtRight = box(QStringLiteral("txtRight"), QStringLiteral("右边"), 1);
    txtTop = box(QStringLiteral("txtTop"), QStringLiteral("顶部"), 2);
    txtBottom = box(QStringLiteral("txtBottom"), QStringLiteral("底部"), 3);
    auto* btnView = dialogButton(this, QStringLiteral("btnView"), QStringLiteral("调整"));
    values->addWidget(btnView, 1, 4);

    lblImg厘米 = namedControl<QLabel>(this, QStringLiteral("lblImg厘米"), QStringLiteral("当前图像尺寸："));
    auto* cmdOK = dialogButton(this, QStringLiteral("cmdOK"), QStringLiteral("保留调整"));
    auto* cmdCancel = dialogButton(this, QStringLiteral("cmdCancel"), QStringLiteral("取消"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblImg厘米, 1);
    bottom->addWidget(cmdOK);
    bottom->addWidget(cmdCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Img, 1);
    layout->addWidget(frame);
    layout->addLayout(bottom);
    connect(btnView, &QPushButton::clicked, this, &frmAdjustValue_边距::btnView_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmAdjustValue_边距::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmAdjustValue_边距::cmdCancel_Click);
}

void frmAdjustValue_边距::InitForm()
{
    try {
        Img->FitToWindow(2);
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("初始化窗体时失败 [错误-") + describe(e) + QStringLiteral("]"));
    }
}

void frmAdjustValue_边距::btnView_Click()
{
    try {
        const int L = marginValue(txtLeft), T = marginValue(txtTop);
        const int R = marginValue(txtRight), B = marginValue(txtBottom);
        // All four at 0 would change nothing, so the step is refused before any work is done.
        if (L == 0 && T == 0 && R == 0 && B == 0) {
            msgBox(QStringLiteral("调整值不能全为0！"), MsgButtons::Ok, MsgIcon::Information, kRemind);
            return;
        }
        // The size after each step is checked before either runs: a page
        // keeps at least one pixel each way, so no step can fail half-way.
        const imaging::ImageControl& img = *Img;
        const long long w = img.PixelWidth(), h = img.PixelHeight();
        // The sums L + R and T + B must not be negative, so a trim on one edge needs at least as
        // much added on the opposite edge. On a 100-wide page, L = -10 with R = 10 passes (90
        // after the first step, 100 after the second), while L = -10 alone is refused.
        if (L + R < 0 || T + B < 0 || w + L < 1 || h + T < 1 || w + L + R < 1 || h + T + B < 1) {
            msgBox(QStringLiteral("当前调整值超出合理范围，请重新输入！"), MsgButtons::Ok, MsgIcon::Information, kRemind);
            return;
        }
        bool ok = true;
        // The right-bottom step runs only if the left-top step succeeded; a failed step has
        // already been logged by resizeStep.
        if (L != 0 || T != 0) ok = ResizeLeftTop();
        if (ok && (R != 0 || B != 0)) ResizeRightBottom();
        // Example: 600 pixels at 300 dpi shows as 5.08 cm.
        const double dpiX = img.DpiX(), dpiY = img.DpiY();
        if (dpiX > 0 && dpiY > 0) {
            lblImg厘米->setText(QStringLiteral("当前图像尺寸（厘米）：宽") +
                                 QString::number(img.PixelWidth() * 2.54 / dpiX, 'g', 15) + QStringLiteral(" X 高") +
                                 QString::number(img.PixelHeight() * 2.54 / dpiY, 'g', 15));
        } else {
            // Without a resolution the size can only be told in pixels.
            lblImg厘米->setText(QStringLiteral("当前图像尺寸（像素）：宽") + QString::number(img.PixelWidth()) +
                                 QStringLiteral(" X 高") + QString::number(img.PixelHeight()));
        }
        // Refits because the page's size may have changed.
        Img->FitToWindow(2);
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("清除选择/剪取的内容,错误：") + describe(e), MsgButtons::Ok, MsgIcon::Critical,
               QStringLiteral("错误"));
    }
}

bool frmAdjustValue_边距::resizeStep(int dw, int dh, int x, int y)
{
    imaging::ImageControl& img = *Img;
    try {
        // A scratch control left in error is emptied before it is used again.
        if (ImgMerge.ImagError() != 0) emptyControl(ImgMerge);
        // The resolutions are rounded half to even to whole numbers, so 299.5 becomes 300, and
        // then set again on both controls after each image assignment.
        const int dpiX = int(roundHalfEven(img.DpiX()));
        const int dpiY = int(roundHalfEven(img.DpiY()));
        // The canvas is the current size plus the step's deltas, in the page's colour depth,
        // filled with kSystemWindowColor; negative deltas make it smaller than the page.
        ImgMerge.CreateBlankImage(img.PixelWidth() + dw, img.PixelHeight() + dh, img.BitsPerPixel(),
                                  kSystemWindowColor);
        clearPaste(ImgMerge);
        // The whole page goes at (x, y): at (L, T) for the left-top step, so the added room lies
        // before the page, and at (0, 0) for the right-bottom step, so it lies after.
        ImgMerge.SetPasteArea(true, x, y, img.PixelWidth(), img.PixelHeight());
        ImgMerge.PasteEnabled = true;
        ImgMerge.SetPasteMode(true, 3, 0, false, 0, 100, 0);
        // With pasting enabled, this assignment puts the page into the paste area of the canvas.
        ImgMerge.sethDIB(img.CopyDIB());
        ImgMerge.setDpiX(dpiX);
        ImgMerge.setDpiY(dpiY);
        // Pasting is turned off before the merged image is copied back, so the next step starts
        // with a plain control.
        clearPaste(ImgMerge);
        img.sethDIB(ImgMerge.CopyDIB());
        img.setDpiX(dpiX);
        img.setDpiY(dpiY);
        return true;
    } catch (const std::exception& e) {
        // Pasting is turned off again, and the log records the preview's image handle. Img keeps
        // its old image when the failure comes before the copy back.
        clearPaste(ImgMerge);
        WriteLog(QStringLiteral("frmMain-frmAdjustValue Err:") + describe(e) + QStringLiteral(" Img.hDIB=") +
                     QString::number(quintptr(img.Picture().pix())),
                 app().title, true);
        return false;
    }
}

bool frmAdjustValue_边距::ResizeLeftTop()
{
    // Reads the boxes again; btnView_Click has checked the same values just before.
    const int L = marginValue(txtLeft), T = marginValue(txtTop);
    return resizeStep(L, T, L, T);
}

bool frmAdjustValue_边距::ResizeRightBottom()
{
    const int R = marginValue(txtRight), B = marginValue(txtBottom);
    return resizeStep(R, B, 0, 0);
}

void frmAdjustValue_边距::cmdOK_Click()
{
    try {
        imaging::Image copy = Img->CopyDIB();
        // The flag is set only after the copy succeeds, so a failed copy leaves bAdjustted and the
        // old result as they were.
        AdjusttedHDIB = std::move(copy);
        bAdjustted = true;
        accept();
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("保存调整结果时失败 [错误-") + describe(e) + QStringLiteral("]"));
    }
}

void frmAdjustValue_边距::cmdCancel_Click()
{
    bAdjustted = false;
    reject();
}

void frmAdjustValue_边距::done(int result)
{
    QDialog::done(result);
    // ImgMerge is not emptied here; ClearTmpImageControl also empties it.
    emptyControl(ImgSource);
    emptyControl(*Img);
}

void frmAdjustValue_边距::ClearTmpImageControl()
{
    emptyControl(ImgSource);
    emptyControl(*Img);
    emptyControl(ImgMerge);
}

}  // namespace kavo
