#pragma once
// The image work of the page operations on one page, without any window:
// which clean-up call each operation makes, with which arguments, after
// which bit-depth test; the paper-size canvas; the binding-hole areas. The
// page view runs them on the selected viewer (single mode) or on each chosen
// page loaded into a worker (batch mode).
#include "foundation/core/notifier.h"
#include "platform/imaging/image_control.h"

#include <QRect>
#include <QString>

namespace kavo::pageops {

enum class PageOperation {
    Rotate,
    BackClear,
    Despeckle,
    Deskew,
    RemovalBlob,
    Brightness,
    BackgroundColor,  // contrast, offered as "调整背景"
    BackgroundAuto,
    AdjustFont,
    RemoveBWBackground,
    SharpenFont,
    SoftenFont,
    ToBW,
    ChangeToA3,
    ChangeToA4,
};

struct OperationArgs {
    int16_t rotate = 0;       // degrees, positive counter-clockwise
    int16_t adjustValue = 0;  // the value of the adjustment dialog
    int16_t blobIndex = 0;    // binding-hole position 0..4
};

enum class PageOutcome {
    Processed,  // the operation ran: the page is to be written
    Skipped,    // the page's depth does not take the operation: not written
};

// The member that runs the operation ("IO_Rotate", ...), for log lines.
QString memberName(PageOperation op);
// The lead text of the failure box ("旋转图像时失败 [错误-") and its icon.
QString failureLead(PageOperation op);
MsgIcon failureIcon(PageOperation op);
// Whether the operation asks the adjustment dialog first, and in which mode
// (1 background, 2 brightness, 3 text darkness); 0 for none.
int adjustMode(PageOperation op);
// True for the operations that only take 1-bit pages (single mode refuses,
// batch mode skips any other depth).
bool bitonalOnly(PageOperation op, bool batch);

// Runs the operation on the image img holds, with the bit-depth test of
// its mode. Rotation and deskew turn with white corners, whatever img's
// BackColor, which they leave as it was. `work` is the canvas of the
// paper-size operations. Errors of the imaging calls are raised
// (imaging::ImagingError); the binding-hole and background routines report
// their own errors in a box and return normally.
PageOutcome applyOperation(PageOperation op, imaging::ImageControl& img, imaging::ImageControl& work,
                           const OperationArgs& args, bool batch);

// The binding-hole area of a page of w x h pixels for a position; the
// whole page (all 0) for 0 and any value outside 1..4.
QRect blobArea(int w, int h, int index);
void RemoveBlobInArea(imaging::ImageControl& img, int16_t iSelectIndex);
void RemoveImageBackground(imaging::ImageControl& img);

// The canvas of A3 (a3 true) or A4 portrait paper at a resolution, in
// pixels; false when a side does not fit a 16-bit integer.
bool paperCanvas(bool a3, double dpiX, double dpiY, int& width, int& height);
// Puts the image of img, unscaled and centred, on a white canvas of the
// paper size at its own resolution (work is the canvas). A page larger than
// the paper is refused with a box and left as it was. False when refused or
// failed.
bool PadImageToA3(imaging::ImageControl& img, imaging::ImageControl& work);
bool PadImageToA4(imaging::ImageControl& img, imaging::ImageControl& work);

}  // namespace kavo::pageops
