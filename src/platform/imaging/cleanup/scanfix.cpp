/*
 * Each clean-up call runs the matching cleanup function on the held page and passes its result to
 * replace, which keeps it only when a page came back. Calls can be chained, each working on the
 * previous call's result.
 */
#include "platform/imaging/cleanup/scanfix.h"

#include "platform/imaging/cleanup/cleanup.h"

namespace kavo::imaging::cleanup {

bool ScanFix::replace(PixPtr result)
{
    // A null result means the cleanup function refused the options or failed, so the old page
    // stays in place.
    if (!result) return false;
    page_ = std::move(result);
    return true;
}

bool ScanFix::MakeBitonal() { return page_ && replace(cleanup::MakeBitonal(page_.get())); }

bool ScanFix::AdjustTextDarkness(const TextDarknessOptions& o)
{
    return page_ && replace(cleanup::AdjustTextDarkness(page_.get(), o.level, o.greyLevel, o.fillHoles, o.withPictures));
}

bool ScanFix::CleanBlobs(const BlobCleanOptions& o)
{
    return page_ && replace(cleanup::CleanBlobs(page_.get(), o.left, o.top, o.width, o.height, o.minDiameter,
                                                o.maxDiameter, o.roundness));
}

bool ScanFix::CleanLines(const LineCleanOptions& o)
{
    return page_ && replace(cleanup::CleanLines(page_.get(), o.minLength, o.maxThickness, o.directions, o.maxGap,
                                                o.minRatio));
}

}  // namespace kavo::imaging::cleanup
