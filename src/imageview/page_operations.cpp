/*
 * Translates each page operation into calls on an imaging control. One table gives the member
 * name, failure text and icon for every operation. applyOperation first applies the bit-depth
 * test, then picks the grey or 1-bit variant of the clean-up call. The paper-size operations build
 * a white canvas in a second control, paste the page centred onto it, and copy the result back.
 * Rotation and deskew hold the control's background colour at white only for the duration of the
 * call.
 */
#include "imageview/page_operations.h"

#include "foundation/core/app_context.h"
#include "foundation/core/numbers.h"

#include <exception>

namespace kavo::pageops {

namespace {

using imaging::ImageControl;

QString describe(const std::exception& e) { return QString::fromStdString(e.what()); }

constexpr uint32_t kWhite = 0xFFFFFF;

// Turns with white corners; the control's own BackColor comes back after.
struct WhiteCorners {
    explicit WhiteCorners(ImageControl& c) : control(c), kept(c.BackColor) { c.BackColor = kWhite; }
    // Being a destructor, this also runs when the imaging call throws, so the kept BackColor is
    // restored on errors too.
    ~WhiteCorners() { control.BackColor = kept; }
    ImageControl& control;
    uint32_t kept;
};

struct OperationFacts {
    const char* member;
    const char* lead;
    MsgIcon icon;
};

// memberName, failureLead and failureIcon all read this one switch; a value outside the enum falls
// through to empty texts with the Critical icon.
OperationFacts facts(PageOperation op)
{
    switch (op) {
    case PageOperation::Rotate: return {"IO_Rotate", "旋转图像时失败 [错误-", MsgIcon::Critical};
    case PageOperation::BackClear: return {"IO_BackClear", "自动去黑边时失败 [错误-", MsgIcon::Critical};
    case PageOperation::Despeckle: return {"IO_Despeckle", "自动去噪点时失败 [错误-", MsgIcon::Critical};
    case PageOperation::Deskew: return {"IO_Deskew", "自动去歪斜时失败 [错误-", MsgIcon::Critical};
    case PageOperation::RemovalBlob: return {"IO_RemovalBlob", "自动去装订孔时失败 [错误-", MsgIcon::Critical};
    case PageOperation::Brightness: return {"IO_Brightness", "调整亮度时失败 [错误-", MsgIcon::Critical};
    case PageOperation::BackgroundColor: return {"IO_Background_Color", "调整背景时失败 [错误-", MsgIcon::Critical};
    case PageOperation::BackgroundAuto: return {"IO_Background_Auto", "淡化背景时失败 [错误-", MsgIcon::Critical};
    case PageOperation::AdjustFont: return {"IO_AdjustFont", "调整字体颜色时失败 [错误-", MsgIcon::Information};
    case PageOperation::RemoveBWBackground:
        return {"IO_Remove_BW_Background", "去背景时出错 [错误-", MsgIcon::Information};
    case PageOperation::SharpenFont: return {"IO_SharpenFont", "文字清晰化时失败 [错误-", MsgIcon::Critical};
    case PageOperation::SoftenFont: return {"IO_SoftenFont", "平滑文字时失败 [错误-", MsgIcon::Critical};
    case PageOperation::ToBW: return {"IO_ToBW", "自动转黑白时失败 [错误-", MsgIcon::Critical};
    case PageOperation::ChangeToA3: return {"IO_ChangeToA3", "转换成A3尺寸时失败 [错误-", MsgIcon::Critical};
    case PageOperation::ChangeToA4: return {"IO_ChangeToA4", "转换成A4尺寸时失败 [错误-", MsgIcon::Critical};
    }
    return {"", "", MsgIcon::Critical};
}

bool padToPaper(ImageControl& img, ImageControl& work, bool a3)
{
    // The paste area and mode are cleared before and after pasting, and again on an error, so no
    // paste setting stays on work for its next use.
    const auto clearPaste = [&work] {
        work.SetPasteArea(false, 0, 0, 0, 0);
        work.SetPasteMode(false, 0, 0, false, 0, 0, 0);
    };
    try {
        img.DpiUnit = 2;
        int W = 0, H = 0;
        if (!paperCanvas(a3, img.DpiX(), img.DpiY(), W, H))
            throw imaging::ImagingError(imaging::ImagErr::BadArgument, QStringLiteral("CreateBlankImage"));
        work.setImageFile(QString());
        work.Refresh();
        work.setPicture(imaging::Image());
        const int w = img.PixelWidth(), h = img.PixelHeight();
        // The size check comes before anything is written to img, so a page larger than the paper
        // leaves its image untouched.
        if (!(h <= H && w <= W)) {
            msgBox(a3 ? QStringLiteral("当前图像尺寸超过A3，请通过剪切方式来处理！")
                      : QStringLiteral("当前图像尺寸超过A4，请通过剪切方式来处理！"),
                   MsgButtons::Ok, MsgIcon::Information, QStringLiteral("提醒"));
            return false;
        }
        work.DpiUnit = img.DpiUnit;
        work.CreateBlankImage(W, H, img.BitsPerPixel(), kWhite);
        work.setDpiX(img.DpiX());
        work.setDpiY(img.DpiY());
        // With W = 2480 and w = 2000 the margin is 240; with an odd difference such as 481, 240.5
        // rounds half-even to 240.
        const int x = int(roundHalfEven((W - w) / 2.0));
        const int y = int(roundHalfEven((H - h) / 2.0));
        clearPaste();
        work.SetPasteArea(true, x, y, w, h);
        work.SetPasteMode(true, 3, 0, false, 0, 100, 0);
        work.PasteEnabled = true;
        // With pasting enabled and the area set, the copied page goes into the centred area of the
        // blank canvas.
        work.sethDIB(img.CopyDIB());
        clearPaste();
        work.PasteEnabled = false;
        // img takes the whole canvas, so its size becomes the paper size in pixels.
        img.sethDIB(work.CopyDIB());
        return true;
    } catch (const std::exception& e) {
        clearPaste();
        work.PasteEnabled = false;
        msgBox(QStringLiteral("ImageView Err:") + describe(e) + QStringLiteral(" Img.hDIB=") +
                   QString::number(quintptr(img.Picture().pix())),
               MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("提醒"));
        return false;
    }
}

}  // namespace

QString memberName(PageOperation op) { return QString::fromUtf8(facts(op).member); }
QString failureLead(PageOperation op) { return QString::fromUtf8(facts(op).lead); }
MsgIcon failureIcon(PageOperation op) { return facts(op).icon; }

int adjustMode(PageOperation op)
{
    switch (op) {
    case PageOperation::BackgroundColor: return 1;
    case PageOperation::Brightness: return 2;
    case PageOperation::AdjustFont: return 3;
    default: return 0;
    }
}

bool bitonalOnly(PageOperation op, bool batch)
{
    // Binding-hole removal needs 1-bit pages in both modes; background removal needs them only in
    // batch mode.
    return op == PageOperation::RemovalBlob || (batch && op == PageOperation::RemoveBWBackground);
}

PageOutcome applyOperation(PageOperation op, ImageControl& img, ImageControl& work, const OperationArgs& args,
                           bool batch)
{
    const bool grey = img.BitsPerPixel() > 1;
    // The skip happens before any imaging call, so a skipped page is left exactly as it was
    // loaded.
    if (bitonalOnly(op, batch) && img.BitsPerPixel() != 1) return PageOutcome::Skipped;
    switch (op) {
    case PageOperation::Rotate: {
        WhiteCorners white(img);
        img.RotateBy(double(args.rotate));
        break;
    }
    case PageOperation::BackClear:
        // grey was read before the switch: any depth above 1 takes the grey variant, and 1-bit
        // pages take the bitonal call.
        if (grey)
            img.RemoveBlackBorder(0.9f, 2);
        else
            img.RemoveBlackBorderBitonal();
        break;
    case PageOperation::Despeckle:
        if (grey)
            img.RemoveSpecks();
        else
            img.RemoveSpecksBitonal(2, 2);
        break;
    case PageOperation::Deskew: {
        WhiteCorners white(img);
        if (grey)
            img.StraightenImage(0);
        else
            img.StraightenBitonal(0.2, 50, kWhite, false, 80);
        break;
    }
    case PageOperation::RemovalBlob: RemoveBlobInArea(img, args.blobIndex); break;
    case PageOperation::Brightness: img.ChangeBrightness(args.adjustValue); break;
    case PageOperation::BackgroundColor: img.ChangeContrast(args.adjustValue); break;
    case PageOperation::BackgroundAuto: img.FadeBackground(1, 100, 100, 100); break;
    case PageOperation::AdjustFont: img.ChangeTextDarkness(float(args.adjustValue) / 100.0f); break;
    case PageOperation::RemoveBWBackground: RemoveImageBackground(img); break;
    case PageOperation::SharpenFont: img.SharpenText(4, 0); break;
    case PageOperation::SoftenFont: img.SmoothText(4, 0); break;
    case PageOperation::ToBW:
        // Only a reported depth of 0 is skipped; every other depth, 1-bit included, goes to the
        // conversion.
        if (img.BitsPerPixel() == 0) return PageOutcome::Skipped;
        img.ConvertBitDepth(1, 0, 0);
        break;
    // The result of the padding is not checked: when it is refused or fails, which its own box
    // reports, the outcome is still Processed.
    case PageOperation::ChangeToA3: PadImageToA3(img, work); break;
    case PageOperation::ChangeToA4: PadImageToA4(img, work); break;
    }
    return PageOutcome::Processed;
}

QRect blobArea(int w, int h, int index)
{
    // For a 1200x1700 page the sixths are 200 and 283. Position 2 starts at x = 1000, and position
    // 4 starts at y = round(1416.67) = 1417.
    const int sixthW = int(roundHalfEven(w / 6.0));
    const int sixthH = int(roundHalfEven(h / 6.0));
    switch (index) {
    case 1: return {0, 0, sixthW, h};
    case 2: return {int(roundHalfEven(w - w / 6.0)), 0, sixthW, h};
    case 3: return {0, 0, w, sixthH};
    case 4: return {0, int(roundHalfEven(h - h / 6.0)), w, sixthH};
    default: return {0, 0, 0, 0};
    }
}

void RemoveBlobInArea(ImageControl& img, int16_t iSelectIndex)
{
    // The wait cursor lasts for the whole call, and errors are boxed here rather than raised, so
    // applyOperation still returns Processed.
    WaitCursor wait;
    try {
        const QRect a = blobArea(img.PixelWidth(), img.PixelHeight(), iSelectIndex);
        img.RemoveHoles(a.x(), a.y(), a.width(), a.height(), 100, 10000, 80);
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("去装订孔时出错,错误：") + describe(e), MsgButtons::Ok, MsgIcon::Critical,
               QStringLiteral("错误"));
    }
}

void RemoveImageBackground(ImageControl& img)
{
    WaitCursor wait;
    try {
        // The argument set is chosen by depth: one set for 1-bit pages and another for every other
        // depth.
        if (img.BitsPerPixel() == 1)
            img.RemoveBackground(0, 86, 126, 0, 3, 48, 163, 1);
        else
            img.RemoveBackground(1, 0, 0, 0, 1, 255, 163, 2);
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("去背景时出错,错误：") + describe(e), MsgButtons::Ok, MsgIcon::Critical,
               QStringLiteral("错误"));
    }
}

bool paperCanvas(bool a3, double dpiX, double dpiY, int& width, int& height)
{
    const double wCm = a3 ? 29.7 : 21.0;
    const double hCm = a3 ? 42.0 : 29.7;
    // At 300 dpi the A4 width is 300 / 2.54 * 21.0 ≈ 2480.3 before the conversion. If either side
    // is refused by toInt16, the function returns false and leaves width and height unchanged.
    const auto w = toInt16(dpiX / 2.54 * wCm);
    const auto h = toInt16(dpiY / 2.54 * hCm);
    if (!w || !h) return false;
    width = *w;
    height = *h;
    return true;
}

bool PadImageToA3(ImageControl& img, ImageControl& work) { return padToPaper(img, work, true); }
bool PadImageToA4(ImageControl& img, ImageControl& work) { return padToPaper(img, work, false); }

}  // namespace kavo::pageops
