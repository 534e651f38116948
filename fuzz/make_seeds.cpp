// Writes the seed corpus of the loader fuzz target into the folder given.
#include "platform/imaging/image.h"
#include "platform/imaging/image_save.h"
#include "platform/imaging/tiff_io.h"

#include <QDir>
#include <QFile>

using namespace kavo::imaging;

namespace {

PixPtr page(int w, int h, int depth)
{
    PixPtr p = adopt(pixCreate(w, h, depth));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixSetPixel(p.get(), x, y, depth == 1 ? ((x / 4 + y / 4) & 1) : depth == 8 ? l_uint32(x * 7 + y) : l_uint32((x * 9) << 24 | (y * 5) << 16 | 0x8000));
    if (depth == 32) pixSetSpp(p.get(), 3);
    pixSetResolution(p.get(), 200, 200);
    return p;
}

void put(const QString& dir, const QString& name, const QByteArray& data)
{
    QFile f(dir + "/" + name);
    if (f.open(QIODevice::WriteOnly)) f.write(data);
}

QByteArray lept(PIX* pix, int format)
{
    l_uint8* d = nullptr;
    size_t n = 0;
    pixWriteMem(&d, &n, pix, format);
    QByteArray out(reinterpret_cast<const char*>(d), qsizetype(n));
    lept_free(d);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(dir);
    const Image bw(page(33, 17, 1)), grey(page(20, 9, 8)), colour(page(16, 16, 32));
    put(dir, "g4.tif", encodeTiff(bw, TiffCodec::G4, 0));
    put(dir, "bw_none.tif", encodeTiff(bw, TiffCodec::None, 0));
    put(dir, "grey_lzw.tif", encodeTiff(grey, TiffCodec::Lzw, 0));
    put(dir, "grey_jpeg.tif", encodeTiff(grey, TiffCodec::Jpeg, 75));
    put(dir, "rgb_jpeg.tif", encodeTiff(colour, TiffCodec::Jpeg, 75));
    put(dir, "rgb_lzw.tif", encodeTiff(colour, TiffCodec::Lzw, 0));
    put(dir, "photo.jpg", encodeJpeg(colour, 70));
    put(dir, "grey.jpg", encodeJpeg(grey, 70));
    put(dir, "colour.png", lept(colour.pix(), IFF_PNG));
    put(dir, "bw.png", lept(bw.pix(), IFF_PNG));
    put(dir, "colour.bmp", lept(colour.pix(), IFF_BMP));
    put(dir, "grey.gif", lept(grey.pix(), IFF_GIF));
    // Two pages in one TIFF.
    QByteArray two = encodeTiff(grey, TiffCodec::None, 0);
    put(dir, "two.tif", two);
    SaveSettings s{dir + "/two.tif", SaveCode::FormatTiff, SaveCode::TiffG4, 0, 10, 10, true};
    saveImageFile(bw, s);
    // A PDF of ours with two pages, for the appender.
    SaveSettings p{dir + "/two.pdf", SaveCode::FormatPdf, 0, SaveCode::PdfG4, 10, 10, true};
    saveImageFile(bw, p);
    saveImageFile(bw, p);
    return 0;
}
