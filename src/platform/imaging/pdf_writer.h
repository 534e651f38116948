#pragma once
// A small writer of image-only PDF files: each page shows one image at its
// full size, the page measuring pixels / resolution inches (72 dpi taken
// when the image has none).
//
// A further page is added by an incremental update: the new image and page,
// the changed page-list nodes and a new cross-reference section are written
// behind the old end of the file, which stays byte for byte as it was. The
// page list is a two-level tree (leaves of 64 pages), so adding a page costs
// the same in a file of 2 pages as in one of 200. A crash during an append
// leaves the old file followed by an incomplete update that readers skip;
// a failed append is cut off again. Only files this writer made can take
// further pages; another PDF is refused (NotAppendable) and left untouched.
//
// Encodings: Flate (lossless, any depth), CCITT G4 (1 bit), DCT (8 or 24 bit).
// G4 or JPEG data that the image kept from its file is embedded as it is when
// the same encoding is asked for.
#include "platform/imaging/image.h"

#include <QString>

namespace kavo::imaging {

enum class PdfCodec { Flate, G4, Dct };

// Writes a new one-page PDF at path (replacing it), or with append adds a
// page to a PDF this writer made (a missing file is created). The caller has
// brought the depth to one the codec takes. Returns an ImagErr code.
// Without durable nothing is flushed to disk (see SaveSettings::durable).
int writePdf(const Image& img, const QString& path, PdfCodec codec, int jpegQuality, bool append,
             bool durable = true);

}  // namespace kavo::imaging
