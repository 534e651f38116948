#pragma once
// CCITT Group 4 (T.6) coding of a 1-bit page, as one strip of a TIFF holds
// it: bits filled from the most significant, 0 white and 1 black (the
// pixels of a 1-bit PIX as they are, written as MinIsWhite), each line coded
// against the line above it (an all-white line above the first), an
// end-of-block code at the end, the last byte padded with 0 bits.
//
// It makes the same bytes libtiff's G4 encoder makes for the same pixels, in
// a fraction of its time: the changes of colour along each line are found a
// word at a time and the modes chosen from those lists, where libtiff looks
// for every change bit by bit.
#include "platform/imaging/pix.h"

#include <QByteArray>

namespace kavo::imaging {

// The G4 stream of a 1-bit PIX; empty for a null PIX, another depth or an
// empty page.
QByteArray g4EncodePix(PIX* pix);

}  // namespace kavo::imaging
