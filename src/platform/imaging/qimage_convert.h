#pragma once
// Pixels of an Image as a QImage and back: for drawing text onto a page and
// for showing a page in a widget.
#include "platform/imaging/image.h"

#include <QImage>

namespace kavo::imaging {

// RGB32 for a colour page, Grayscale8 for grey and 1-bit pages (black 0,
// white 255); a null QImage for an empty image.
QImage toQImage(const Image& img);
// Writes q (of img's size, in the format toQImage gives for img's depth)
// into img's pixels; a 1-bit page takes levels below 128 as black.
void fromQImage(const QImage& q, Image& img);

}  // namespace kavo::imaging
