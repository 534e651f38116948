#pragma once
// Small synthetic pages for the quality-check tests: a 1-bit page at 300 dpi
// with a text block, specks, a black strip at the left edge and a slight
// skew; its grey twin; punched holes and a ruled line on demand.
#include "platform/cleanup_pages.h"
#include "platform/imaging/image.h"

namespace kavo::test {

namespace tp = imaging::testpages;

inline imaging::PixPtr smallTextPage(bool defects = true)
{
    imaging::PixPtr p = imaging::adopt(pixCreate(900, 1200, 1));
    pixSetResolution(p.get(), 300, 300);
    L_BMF* bmf = bmfCreate(nullptr, 10);
    l_int32 overflow = 0;
    pixSetTextblock(p.get(), bmf, tp::paragraph(900).c_str(), 1, 150, 200, 600, 0, &overflow);
    bmfDestroy(&bmf);
    if (!defects) return p;
    pixRasterop(p.get(), 0, 0, 20, 1200, PIX_SET, nullptr, 0, 0);  // border strip
    for (int i = 0; i < 12; ++i) pixSetPixel(p.get(), 100 + 60 * i, 1100, 1);  // specks
    imaging::PixPtr t = tp::turned(p.get(), 1.5);
    return t;
}

inline imaging::PixPtr greyOf(PIX* bin) { return tp::asGrey(bin); }

// Discs of about 0.3 inch at 300 dpi near the left edge.
inline imaging::PixPtr punchedPage()
{
    imaging::PixPtr p = smallTextPage(false);
    tp::punch(p.get(), 80, {300, 900}, 45);
    return p;
}

}  // namespace kavo::test
