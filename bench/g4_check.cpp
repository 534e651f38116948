// The damaged-data check of a G4 page: our code walker against libtiff's
// plain decode of the same strip from a TIFF file that is already open
// (TIFFReadEncodedStrip, every pixel written, any error or warning counted),
// which the export used before. A4 at 300 dpi: the sample text page as a
// 1-bit scan (the goal, <= 0.15 of the decode: archive pages are text and
// white paper) and, for the record, a page of 5 % noise, where nearly every
// code is a short horizontal run. Figure and reference timed in turn, round
// after round; the median ratio with its spread, and one GOAL line.
#include "platform/imaging/g4_check.h"
#include "platform/imaging/tiff_io.h"

#include "interleaved.h"
#include "sample_pages.h"

#include <cstdio>
#include <random>
#include <sys/mman.h>
#include <tiffio.h>
#include <unistd.h>
#include <vector>

using namespace kavo::imaging;
namespace bench = kavo::bench;

namespace {

constexpr int kW = 2480, kH = 3508;

QByteArray textStream() { return encodeG4(Image(bench::textPage(3))); }

QByteArray noiseStream()
{
    PixPtr p = adopt(pixCreate(kW, kH, 1));
    std::mt19937 rng(9);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (rng() % 100 < 5) pixSetPixel(p.get(), x, y, 1);
    return encodeG4(Image(std::move(p)));
}

bool walk(const QByteArray& s)
{
    return g4DecodesCleanly(reinterpret_cast<const unsigned char*>(s.constData()), size_t(s.size()), kW, kH);
}

int noteDamage(TIFF*, void* damaged, const char*, const char*, va_list)
{
    *static_cast<bool*>(damaged) = true;
    return 1;
}

// The stream as the one strip of a TIFF file (in memory), opened once for all decodes.
class OpenStrip {
public:
    explicit OpenStrip(const QByteArray& s)
    {
        const int fd = ::memfd_create("g4-check", MFD_CLOEXEC);
        if (fd < 0) return;
        TIFF* out = TIFFFdOpen(::dup(fd), "g4-check", "w");
        if (!out) return;
        TIFFSetField(out, TIFFTAG_IMAGEWIDTH, uint32_t(kW));
        TIFFSetField(out, TIFFTAG_IMAGELENGTH, uint32_t(kH));
        TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, uint16_t(1));
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, uint32_t(kH));
        TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        std::vector<char> copy(s.begin(), s.end());
        const bool written = TIFFWriteRawStrip(out, 0, copy.data(), tmsize_t(copy.size())) >= 0 && TIFFWriteDirectory(out);
        TIFFClose(out);
        if (!written || ::lseek(fd, 0, SEEK_SET) != 0) {
            ::close(fd);
            return;
        }
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        TIFFOpenOptionsSetErrorHandlerExtR(options, noteDamage, &damaged_);
        TIFFOpenOptionsSetWarningHandlerExtR(options, noteDamage, &damaged_);
        tif_ = TIFFFdOpenExt(fd, "g4-check", "r", options);  // owns fd
        TIFFOpenOptionsFree(options);
        if (tif_) pixels_.resize(size_t(TIFFStripSize(tif_)));
    }
    ~OpenStrip()
    {
        if (tif_) TIFFClose(tif_);
    }
    // One plain decode of the strip: true when clean.
    bool decode()
    {
        damaged_ = false;
        return tif_ && TIFFReadEncodedStrip(tif_, 0, pixels_.data(), tmsize_t(pixels_.size())) >= 0 && !damaged_;
    }

private:
    TIFF* tif_ = nullptr;
    bool damaged_ = false;
    std::vector<unsigned char> pixels_;
};

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    constexpr int kPerRound = 20;
    std::printf("A4 300 dpi, %d rounds, %d checks a round\n", rounds, kPerRound);
    double text = 0;
    for (const auto& [name, stream] : {std::pair{"text page", textStream()}, std::pair{"5% noise", noiseStream()}}) {
        OpenStrip strip(stream);
        if (!walk(stream) || !strip.decode()) std::fprintf(stderr, "%s: not clean\n", name);
        const bench::Comparison c = bench::interleave(
            rounds,
            [&] {
                for (int i = 0; i < kPerRound; ++i) walk(stream);
            },
            [&] {
                for (int i = 0; i < kPerRound; ++i) strip.decode();
            });
        std::printf("%s (%lld bytes): walker %.0f us, libtiff decode %.0f us a page\n", name,
                    static_cast<long long>(stream.size()), c.figure.median() / kPerRound * 1e6,
                    c.reference.median() / kPerRound * 1e6);
        bench::printRatio(name, c);
        if (text == 0) text = c.ratio.median();
    }
    kavo::bench::printLoad();
    bench::printGoal("g4-check-vs-libtiff-decode", text, "<=", 0.15);
    return 0;
}
