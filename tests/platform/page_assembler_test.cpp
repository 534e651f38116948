// The page a scanner's frame makes, whether it arrives in chunks that split
// its lines anywhere (written straight into the page as it comes, when its
// height is announced) or is held whole (height not announced): the same
// pixels either way, lines padded by the scanner or not, and a frame cut short
// keeps its whole lines.
#include "platform/scanner/page_assembler.h"

#include <gtest/gtest.h>

#include <random>

using namespace kavo;
using namespace kavo::scanner;
using kavo::imaging::Image;

namespace {

struct Layout {
    const char* name;
    FrameKind kind;
    int depth;
    int padding;  // bytes the scanner adds to each line
};

FrameFormat formatOf(const Layout& l, int width, int lines)
{
    FrameFormat f;
    f.kind = l.kind;
    f.depth = l.depth;
    f.pixelsPerLine = width;
    const int samples = l.kind == FrameKind::Rgb ? 3 : 1;
    f.bytesPerLine = (width * samples * l.depth + 7) / 8 + l.padding;
    f.lines = lines;
    return f;
}

QByteArray noise(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    QByteArray bytes(qsizetype(size), '\0');
    for (char& b : bytes) b = char(random() & 0xFF);
    return bytes;
}

// The page of one frame of `data`, given `announced` lines, in chunks of `chunk` bytes.
Image assemble(const FrameFormat& format, const QByteArray& data, size_t chunk)
{
    PageAssembler a;
    if (!a.beginFrame(format)) return {};
    for (size_t at = 0; at < size_t(data.size()); at += chunk)
        a.append(data.constData() + at, std::min(chunk, size_t(data.size()) - at));
    if (!a.endFrame() || !a.complete()) return {};
    return a.takeImage(300, 300);
}

bool samePixels(const Image& a, const Image& b)
{
    l_int32 same = 0;
    return a.pix() && b.pix() && pixEqual(a.pix(), b.pix(), &same) == 0 && same;
}

const Layout kLayouts[] = {
    {"grey 8", FrameKind::Gray, 8, 0},   {"grey 8 padded", FrameKind::Gray, 8, 3},
    {"grey 1", FrameKind::Gray, 1, 0},   {"grey 1 padded", FrameKind::Gray, 1, 2},
    {"grey 16", FrameKind::Gray, 16, 0}, {"colour 8", FrameKind::Rgb, 8, 1},
    {"colour 16", FrameKind::Rgb, 16, 0}, {"colour 1", FrameKind::Rgb, 1, 0},
};

}  // namespace

TEST(PageAssembler, AnnouncedFramesInAnyChunksGiveThePixelsOfHeldFrames)
{
    const int width = 37, lines = 23;  // no line a whole number of 32-bit words
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.name);
        const FrameFormat announced = formatOf(l, width, lines);
        const QByteArray data = noise(size_t(announced.bytesPerLine) * lines, unsigned(l.depth * 10 + l.padding));
        const Image held = assemble(formatOf(l, width, -1), data, data.size());
        ASSERT_TRUE(held.pix());
        EXPECT_EQ(held.width(), width);
        EXPECT_EQ(held.height(), lines);
        for (size_t chunk : {size_t(1), size_t(7), size_t(announced.bytesPerLine), size_t(announced.bytesPerLine + 5),
                             size_t(data.size())}) {
            SCOPED_TRACE(chunk);
            const Image page = assemble(announced, data, chunk);
            EXPECT_TRUE(samePixels(page, held));
            EXPECT_EQ(page.dpiX(), 300);
        }
    }
}

// Grey 8 bit as the scanner sends it: the first sample of each line is the
// first pixel, the last sample before the padding the last pixel.
TEST(PageAssembler, GreySamplesLandOnTheirPixels)
{
    const FrameFormat f = formatOf({"grey 8 padded", FrameKind::Gray, 8, 3}, 37, 5);
    const QByteArray data = noise(size_t(f.bytesPerLine) * 5, 7);
    const Image page = assemble(f, data, 11);
    ASSERT_TRUE(page.pix());
    for (int y = 0; y < 5; ++y)
        for (int x : {0, 1, 2, 3, 4, 35, 36}) {
            l_uint32 v = 0;
            pixGetPixel(page.pix(), x, y, &v);
            EXPECT_EQ(v, uint8_t(data[y * f.bytesPerLine + x])) << x << "," << y;
        }
}

// A frame that ends before its announced height (the feeder's sheet was
// shorter) keeps its whole lines; the piece of a line at its end is dropped;
// data past the announced height is not taken.
TEST(PageAssembler, AShortFrameKeepsItsWholeLinesAndALongOneItsAnnouncedLines)
{
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.name);
        const FrameFormat announced = formatOf(l, 29, 12);
        const QByteArray data = noise(size_t(announced.bytesPerLine) * 20, 3);
        const qsizetype short7 = qsizetype(announced.bytesPerLine) * 7 + announced.bytesPerLine / 2;
        const Image shortPage = assemble(announced, data.left(short7), 5);
        const Image shortHeld = assemble(formatOf(l, 29, -1), data.left(qsizetype(announced.bytesPerLine) * 7), 1000);
        EXPECT_EQ(shortPage.height(), 7);
        EXPECT_TRUE(samePixels(shortPage, shortHeld));

        const Image longPage = assemble(announced, data, 64);
        const Image longHeld = assemble(formatOf(l, 29, -1), data.left(qsizetype(announced.bytesPerLine) * 12), 1000);
        EXPECT_EQ(longPage.height(), 12);
        EXPECT_TRUE(samePixels(longPage, longHeld));
    }
}
