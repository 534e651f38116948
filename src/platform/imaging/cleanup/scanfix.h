#pragma once
// ScanFix: the clean-up component of the quality-check window. It holds its
// own copy of a page (InputDIB), cleans it with an options object per call,
// and hands back a new copy (ResultDIB); the image controls are never touched.
// The settings of each options object are numbered as the window sets them.
#include "platform/imaging/pix.h"

#include <cstdint>

namespace kavo::imaging::cleanup {

struct TextDarknessOptions {
    int32_t level = 170;        // 1: darkness level, 170 neutral (see AdjustTextDarkness)
    int32_t greyLevel = 175;    // 2: on grey pages, the pixels darker than this are text
    bool fillHoles = false;     // 3: must stay off
    bool withPictures = false;  // 4: must stay off
};

struct BlobCleanOptions {
    int32_t left = 0, top = 0, width = 0, height = 0;  // 1-4: area, all 0 for the whole page
    int32_t minDiameter = 200;   // 5: thousandths of an inch
    int32_t maxDiameter = 1000;  // 6: thousandths of an inch
    int32_t roundness = 50;      // 7: % of the disc a blob fills
};

struct LineCleanOptions {
    int32_t minLength = 50;     // 1: millimetres
    int32_t maxThickness = 20;  // 2: pixels
    int32_t directions = 1;     // 3: 1 both, 2 horizontal, 3 vertical
    int32_t maxGap = 20;        // 4: pixels
    double minRatio = 10.0;     // 5: length to thickness
};

class ScanFix {
public:
    // Takes over the page (callers pass a copy).
    void InputDIB(PixPtr page) { page_ = std::move(page); }
    int InputWidth() const { return page_ ? pixGetWidth(page_.get()) : 0; }
    int InputHeight() const { return page_ ? pixGetHeight(page_.get()) : 0; }
    // Each returns false, leaving the page as it was, when there is no page
    // or the options are refused.
    bool MakeBitonal();
    bool AdjustTextDarkness(const TextDarknessOptions& o);
    bool CleanBlobs(const BlobCleanOptions& o);
    bool CleanLines(const LineCleanOptions& o);
    // A new copy of the processed page (null when none). The flag of the
    // window's call (False) has no use here.
    PixPtr ResultDIB(bool = false) const { return clonePixels(page_.get()); }

private:
    bool replace(PixPtr result);
    PixPtr page_;
};

}  // namespace kavo::imaging::cleanup
