// libFuzzer target: any bytes given to the page image loader must give an
// image or an error code, never a crash, a hang or a memory fault. A page
// that loads is also written again as G4/JPEG TIFF in memory. Bytes that
// start like a PDF are given to the PDF appender, which must refuse what it
// did not write without touching it.
#include "platform/imaging/image_file.h"
#include "platform/imaging/image_save.h"
#include "platform/imaging/tiff_io.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

using namespace kavo::imaging;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = [] {
        setMaxImageBytes(size_t(64) << 20);  // keeps each run well inside the fuzzer's memory limit
        quietImageLibraries();
        return true;
    }();
    (void)once;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    if (bytes.startsWith("%PDF-")) {
        static const QString pdf = QDir::tempPath() + QStringLiteral("/kavo_fuzz_append.pdf");
        QFile f(pdf);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            f.write(bytes);
            f.close();
            static const Image dot = Image::blank(3, 2, 1, 0);
            const int error = saveImageFile(dot, {pdf, SaveCode::FormatPdf, 0, SaveCode::PdfG4, 10, 10, true});
            QFile back(pdf);
            if (error != 0 && back.open(QIODevice::ReadOnly) && !back.readAll().startsWith(bytes)) __builtin_trap();
        }
        return 0;
    }
    tiffPageCountMemory(bytes);
    for (int page : {1, 2}) {
        int error = 0;
        const Image img = loadImageMemory(bytes, page, error);
        if (img.isNull()) continue;
        if (img.width() <= 0 || img.height() <= 0) __builtin_trap();
        if (img.depth() == 1)
            encodeTiff(img, TiffCodec::G4, 80);
        else
            encodeTiff(img, TiffCodec::Jpeg, 80);
    }
    return 0;
}
