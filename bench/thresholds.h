#pragma once
// Leptonica's thresholds that black and white is read beside: the global
// Otsu threshold (one tile over the whole page), a bare histogram Otsu, and
// Sauvola's (window 25), each on the page's luminance.
#include "platform/imaging/pix.h"

namespace kavo::bench {

inline imaging::PixPtr luminanceOf(PIX* page)
{
    return imaging::adopt(pixGetDepth(page) == 32 ? pixConvertRGBToLuminance(page) : pixClone(page));
}

inline imaging::PixPtr otsuBitonal(PIX* page)
{
    imaging::PixPtr grey = luminanceOf(page);
    PIX* bin = nullptr;
    pixOtsuAdaptiveThreshold(grey.get(), pixGetWidth(grey.get()), pixGetHeight(grey.get()), 0, 0, 0.1f, nullptr, &bin);
    return imaging::adopt(bin);
}

// Otsu's split of the page's histogram, then one threshold.
inline imaging::PixPtr bareOtsuBitonal(PIX* page)
{
    imaging::PixPtr grey = luminanceOf(page);
    NUMA* hist = pixGetGrayHistogram(grey.get(), 1);
    l_int32 split = 128;
    numaSplitDistribution(hist, 0.1f, &split, nullptr, nullptr, nullptr, nullptr, nullptr);
    numaDestroy(&hist);
    return imaging::adopt(pixThresholdToBinary(grey.get(), split + 1));
}

inline imaging::PixPtr sauvolaBitonal(PIX* page, float k)
{
    imaging::PixPtr grey = luminanceOf(page);
    PIX* bin = nullptr;
    pixSauvolaBinarize(grey.get(), 12, k, 1, nullptr, nullptr, nullptr, &bin);
    return imaging::adopt(bin);
}

}  // namespace kavo::bench
