#pragma once
// Owned Leptonica images: every PIX* the imaging layer creates is held in a
// PixPtr, so it is released in one place.
#include <leptonica/allheaders.h>
#include <memory>

namespace kavo::imaging {

struct PixDeleter {
    void operator()(PIX* p) const
    {
        if (p) pixDestroy(&p);
    }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

// Takes over a PIX* returned by a Leptonica call (which may be null).
inline PixPtr adopt(PIX* p) { return PixPtr(p); }
// A new reference-free copy of the pixels, resolution and colormap.
inline PixPtr clonePixels(const PIX* p) { return PixPtr(p ? pixCopy(nullptr, const_cast<PIX*>(p)) : nullptr); }

}  // namespace kavo::imaging
