// The damaged-data check of a G4 page: our code walker against libtiff's
// strict decode of the same strip (every pixel written, any error or warning
// counted), which the export used before. A4 at 300 dpi: the sample text
// page as a 1-bit scan (the goal, <= 0.15 of the decode: archive pages are
// text and white paper) and, for the record, a page of 5 % noise, where
// nearly every code is a short horizontal run. Figure and reference timed in
// turn, round after round; the median ratio with its spread, and one GOAL line.
#include "platform/imaging/g4_check.h"
#include "platform/imaging/tiff_io.h"

#include "../tests/platform/g4_reference.h"
#include "interleaved.h"
#include "sample_pages.h"

#include <cstdio>
#include <random>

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

bool decode(const QByteArray& s)
{
    return testutil::libtiffDecodesG4Cleanly(reinterpret_cast<const unsigned char*>(s.constData()), size_t(s.size()),
                                             kW, kH);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    constexpr int kPerRound = 20;
    std::printf("A4 300 dpi, %d rounds, %d checks a round\n", rounds, kPerRound);
    double text = 0;
    for (const auto& [name, stream] : {std::pair{"text page", textStream()}, std::pair{"5% noise", noiseStream()}}) {
        if (!walk(stream) || !decode(stream)) std::fprintf(stderr, "%s: not clean\n", name);
        const bench::Comparison c = bench::interleave(
            rounds,
            [&] {
                for (int i = 0; i < kPerRound; ++i) walk(stream);
            },
            [&] {
                for (int i = 0; i < kPerRound; ++i) decode(stream);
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
