// The blank-page deletion of a feeder run (去白页) on A4 sheets at 300 dpi as
// a scanner gives them: a page with any mark of content is stored (a page
// number in a corner, a faint pencil note), a sheet with nothing but paper,
// dust, punched holes with their shadow, shadows, show-through, a fold, or
// yellowed paper under a lamp's fall-off is dropped. Grey and colour sheets go through the real scan run; 1-bit sheets,
// which the run refuses before the test, through IsBlankPage.
#include "runner_fixture.h"

#include "../../bench/sample_pages.h"
#include "platform/cleanup_pages.h"
#include "foundation/images/image_process.h"

#include <cmath>
#include <array>
#include <functional>
#include <random>

using namespace kavo;
using namespace kavo::test;
using imaging::PixPtr;
using imaging::adopt;

namespace {

constexpr int W = bench::kPageW, H = bench::kPageH;

struct Rgb {
    int r, g, b;
};

// A mark on the sheet: its shape (1 bit, page size), its ink colour and how
// far each ink pixel's level strays from it (pencil is grainy).
struct Mark {
    PixPtr shape;
    Rgb ink;
    int grain = 0;
};

PixPtr blankShape() { return adopt(pixCreate(W, H, 1)); }

PixPtr textShape(const std::string& text, int points, double scale, int x, int y, int width = 1600)
{
    PixPtr s = blankShape();
    bench::detail::textBlock(s.get(), text, points, scale, x, y, width);
    return s;
}

// A handwritten-looking line: a row of loops along a wavy base, `width` pixels thick.
PixPtr scrawl(int x, int y, int length, int height, int width, unsigned seed)
{
    PixPtr s = blankShape();
    std::mt19937 rng(seed);
    double px = x, py = y;
    for (int i = 1; i <= length; i += 3) {
        const double t = i / 18.0;
        const double nx = x + i + 14 * std::sin(t * 2.1), ny = y + height * std::sin(t) * (0.6 + 0.4 * std::sin(t / 7.0));
        pixRenderLine(s.get(), int(px), int(py), int(nx), int(ny), width, L_SET_PIXELS);
        px = nx, py = ny;
    }
    return s;
}

PixPtr disc(std::initializer_list<std::pair<int, int>> centres, int radius)
{
    PixPtr s = blankShape();
    for (auto [cx, cy] : centres)
        for (int y = cy - radius; y <= cy + radius; ++y)
            for (int x = cx - radius; x <= cx + radius; ++x)
                if (std::hypot(x - cx, y - cy) <= radius) pixSetPixel(s.get(), x, y, 1);
    return s;
}

PixPtr rects(std::initializer_list<std::array<int, 4>> boxes)
{
    PixPtr s = blankShape();
    for (auto [x, y, w, h] : boxes) pixRasterop(s.get(), x, y, w, h, PIX_SET, nullptr, 0, 0);
    return s;
}

// How much of the lamp's light reaches the sheet at a place (1: all of it).
using Light = std::function<double(int x, int y)>;

// The sheet in colour before the scanner's noise: paper with a slow texture,
// the marks, the light, one pixel of blur.
PixPtr sheetOf(const std::vector<Mark>& marks, unsigned seed, Rgb paper = {246, 241, 228}, const Light& light = {})
{
    std::mt19937 rng(seed);
    // Texture: a level of -4..4 on a coarse grid, smoothed.
    PixPtr coarse = adopt(pixCreate(W / 32, H / 32, 8));
    for (int y = 0; y < H / 32; ++y)
        for (int x = 0; x < W / 32; ++x) pixSetPixel(coarse.get(), x, y, 124 + rng() % 9);
    PixPtr tex = adopt(pixScaleGrayLI(coarse.get(), 32.0f, 32.0f));
    PixPtr page = adopt(pixCreate(W, H, 32));
    std::uniform_int_distribution<int> grainOf(-1000, 1000);
    l_uint32* d = pixGetData(page.get());
    const int wpl = pixGetWpl(page.get());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            l_uint32 t = 128;
            pixGetPixel(tex.get(), std::min(x, pixGetWidth(tex.get()) - 1), std::min(y, pixGetHeight(tex.get()) - 1), &t);
            Rgb c{paper.r + int(t) - 128, paper.g + int(t) - 128, paper.b + int(t) - 128};
            for (const Mark& m : marks) {
                l_uint32 on = 0;
                pixGetPixel(m.shape.get(), x, y, &on);
                if (!on) continue;
                const int j = m.grain ? grainOf(rng) * m.grain / 1000 : 0;
                c = {m.ink.r + j, m.ink.g + j, m.ink.b + j};
            }
            if (light) {
                const double f = light(x, y);
                c = {int(c.r * f), int(c.g * f), int(c.b * f)};
            }
            composeRGBPixel(std::clamp(c.r, 0, 255), std::clamp(c.g, 0, 255), std::clamp(c.b, 0, 255),
                            d + y * wpl + x);
        }
    return adopt(pixBlockconv(page.get(), 1, 1));
}

// The sheet as a colour (32) or grey (8) scan: with the scanner's noise.
PixPtr scanOf(PIX* sheet, int depth, unsigned seed)
{
    PixPtr out = depth == 8 ? adopt(pixConvertRGBToLuminance(sheet)) : adopt(pixCopy(nullptr, sheet));
    imaging::testpages::addNoise(out.get(), 3.0, seed);
    pixSetResolution(out.get(), bench::kPageDpi, bench::kPageDpi);
    return out;
}

// The grey scan as a scanner's own black-and-white mode gives it: one threshold.
PixPtr bitonalOf(PIX* grey) { return adopt(pixThresholdToBinary(grey, 140)); }

struct Sheet {
    const char* what;
    std::function<std::vector<Mark>()> marks;
    bool blank;
    bool lostInBitonal = false;  // the scanner's own threshold leaves nothing of the marks
    Rgb paper{246, 241, 228};
    Light light{};
};

// Paper yellowed with age.
const Rgb kYellowed{236, 222, 178};

// A lamp's light falling off towards the right edge, to 58 % there (a book's
// gutter, a camera's lamp), and slowly towards the foot.
double lampFallOff(int x, int y) { return (1 - 0.42 * std::exp(-(W - 1 - x) / (W / 6.0))) * (1 - 0.06 * y / H); }

// The soft shadow the rim of a punched hole throws around it: up to 45
// levels deep a few pixels out, gone some 15 pixels out.
double holeShadows(int x, int y)
{
    double f = 1;
    for (int cy : {H / 2 - 472, H / 2 + 472}) {
        const double d = std::hypot(x - 140, y - cy) - 36;
        if (d > 0 && d < 30) f *= 1 - 0.19 * std::exp(-0.5 * std::pow((d - 4) / 5.0, 2));
    }
    return f;
}

// A fold across the middle, 37 levels deep at its crease, soft on both sides.
double softFold(int, int y) { return 1 - 0.15 * std::exp(-0.5 * std::pow((y - H / 2) / 5.0, 2)); }

const Rgb kBlack{40, 38, 45}, kRed{200, 45, 40}, kBlue{30, 45, 120};

std::vector<Sheet> sheets()
{
    std::vector<Sheet> s;
    // Content.
    s.push_back({"only a page number, 3 cm above the foot", [] {
                     std::vector<Mark> m;
                     m.push_back({textShape("- 12 -", 12, 1.2, W / 2 - 60, H - 360), kBlack});
                     return m;
                 }, false});
    s.push_back({"a small red stamp", [] {
                     std::mt19937 rng(4);
                     PixPtr st = bench::detail::stamp(rng);
                     PixPtr small = adopt(pixScaleToGray2(st.get()));
                     PixPtr bin = adopt(pixThresholdToBinary(small.get(), 160));
                     PixPtr shape = blankShape();
                     pixRasterop(shape.get(), 1500, 2500, pixGetWidth(bin.get()), pixGetHeight(bin.get()), PIX_SRC,
                                 bin.get(), 0, 0);
                     std::vector<Mark> m;
                     m.push_back({std::move(shape), kRed});
                     return m;
                 }, false});
    s.push_back({"a short note in faint pencil", [] {
                     std::vector<Mark> m;
                     m.push_back({scrawl(700, 1400, 520, 22, 2, 1), {190, 190, 190}, 20});
                     return m;
                 }, false, true});
    s.push_back({"a signature in blue ink", [] {
                     std::vector<Mark> m;
                     m.push_back({scrawl(1400, 2700, 500, 45, 3, 2), kBlue});
                     return m;
                 }, false});
    s.push_back({"a line in light blue ballpoint", [] {
                     std::vector<Mark> m;
                     m.push_back({scrawl(500, 1800, 900, 18, 2, 3), {120, 160, 235}});
                     return m;
                 }, false, true});
    s.push_back({"a photo of low contrast", [] {
                     PixPtr photo = imaging::testpages::photoPage();
                     std::vector<Mark> m;
                     // Five bands of the photo's levels, squeezed into 185..235.
                     for (int band = 0; band < 5; ++band) {
                         const int lo = 40 + 40 * band, hi = lo + 40;
                         PixPtr in = adopt(pixThresholdToBinary(photo.get(), hi));
                         PixPtr below = adopt(pixThresholdToBinary(photo.get(), lo));
                         pixSubtract(in.get(), in.get(), below.get());
                         PixPtr shape = blankShape();
                         pixRasterop(shape.get(), 600, 1000, 1200, 900, PIX_SRC, in.get(), 600, 1000);
                         const int v = 185 + 10 * band;
                         m.push_back({std::move(shape), {v, v, v - 8}});
                     }
                     return m;
                 }, false, true});
    s.push_back({"only a heading 1 cm below the top", [] {
                     std::vector<Mark> m;
                     m.push_back({textShape("ARCHIVE 1987", 12, 1.2, 900, 110), kBlack});
                     return m;
                 }, false});
    s.push_back({"only a line 1.5 cm from the left edge", [] {
                     std::vector<Mark> m;
                     m.push_back({textShape("Vol. 3 file 12", 12, 1.2, 170, 1700, 800), kBlack});
                     return m;
                 }, false});
    // Blank sheets.
    s.push_back({"plain paper with texture and noise", [] { return std::vector<Mark>{}; }, true});
    s.push_back({"dust specks", [] {
                     PixPtr sh = blankShape();
                     std::mt19937 rng(9);
                     for (int i = 0; i < 80; ++i) {
                         const int k = 1 + int(rng() % 3);
                         pixRasterop(sh.get(), 100 + int(rng() % (W - 200)), 100 + int(rng() % (H - 200)), k, k, PIX_SET,
                                     nullptr, 0, 0);
                     }
                     std::vector<Mark> m;
                     m.push_back({std::move(sh), {70, 70, 70}});
                     return m;
                 }, true});
    s.push_back({"two punched holes on the black backing", [] {
                     std::vector<Mark> m;
                     m.push_back({disc({{140, H / 2 - 472}, {140, H / 2 + 472}}, 36), {20, 20, 20}});
                     return m;
                 }, true});
    s.push_back({"a dark edge shadow on two sides", [] {
                     std::vector<Mark> m;
                     m.push_back({rects({{0, 0, 70, H}, {0, 0, W, 60}}), {25, 25, 25}});
                     m.push_back({rects({{70, 0, 30, H}, {0, 60, W, 25}}), {150, 150, 150}});
                     return m;
                 }, true});
    s.push_back({"a dark border all round", [] {
                     std::vector<Mark> m;
                     m.push_back({rects({{0, 0, 90, H}, {0, 0, W, 90}, {W - 90, 0, 90, H}, {0, H - 90, W, 90}}),
                                  {15, 15, 15}});
                     return m;
                 }, true});
    s.push_back({"show-through of the back page's text", [] {
                     std::mt19937 rng(5);
                     PixPtr text = textShape(bench::detail::words(rng, 1500), 12, 1.2, 260, 300, W - 520);
                     PixPtr mirrored = adopt(pixFlipLR(nullptr, text.get()));
                     std::vector<Mark> m;
                     m.push_back({std::move(mirrored), {226, 222, 212}, 5});
                     return m;
                 }, true});
    s.push_back({"only a page number near the bottom right corner", [] {
                     std::vector<Mark> m;
                     m.push_back({textShape("12", 12, 1.2, W - 420, H - 330), kBlack});
                     return m;
                 }, false});
    s.push_back({"only a short pencil note 45 levels below the paper", [] {
                     std::vector<Mark> m;
                     m.push_back({scrawl(900, 2200, 420, 30, 3, 4), {201, 196, 183}, 8});
                     return m;
                 }, false, true});
    s.push_back({"two punched holes with their soft shadow", [] {
                     std::vector<Mark> m;
                     m.push_back({disc({{140, H / 2 - 472}, {140, H / 2 + 472}}, 36), {20, 20, 20}});
                     return m;
                 }, true, false, {246, 241, 228}, holeShadows});
    s.push_back({"yellowed paper under a lamp's fall-off", [] { return std::vector<Mark>{}; }, true, false, kYellowed,
                 lampFallOff});
    s.push_back({"yellowed paper with dust under a lamp's fall-off", [] {
                     PixPtr sh = blankShape();
                     std::mt19937 rng(11);
                     for (int i = 0; i < 60; ++i) {
                         const int k = 1 + int(rng() % 3);
                         pixRasterop(sh.get(), 100 + int(rng() % (W - 200)), 100 + int(rng() % (H - 200)), k, k, PIX_SET,
                                     nullptr, 0, 0);
                     }
                     std::vector<Mark> m;
                     m.push_back({std::move(sh), {70, 66, 55}});
                     return m;
                 }, true, false, kYellowed, lampFallOff});
    s.push_back({"a soft fold 37 levels deep", [] { return std::vector<Mark>{}; }, true, false, {246, 241, 228}, softFold});
    s.push_back({"a fold line across the middle", [] {
                     std::vector<Mark> m;
                     m.push_back({rects({{0, H / 2 - 4, W, 8}}), {230, 226, 214}});
                     m.push_back({rects({{0, H / 2 - 1, W, 2}}), {222, 218, 206}});
                     m.push_back({rects({{0, H / 2 + 4, W, 3}}), {252, 250, 244}});
                     return m;
                 }, true});
    return s;
}

class BlankPageRuns : public RunnerFixture {
protected:
    void SetUp() override
    {
        RunnerFixture::SetUp();
        source = backend->add(QStringLiteral("fake"));
        screen.labels[0] = QStringLiteral("fake");
        ScannerKind = ScannerKindGaoSu;
        runner.options.chkDeleteBlankPage = true;
    }
    // Feeds the one sheet with 去白页 ticked; true when the run dropped it.
    bool droppedByRun(PixPtr sheet)
    {
        source->pages = {imaging::Image(std::move(sheet))};
        source->read = 0;
        const QString doc = QStringLiteral("d%1").arg(++runs);
        runner.DocumentID = doc;
        runner.ScanNewDocument(ScannerKindGaoSu);
        return filesIn(doc) == 0;
    }
    std::shared_ptr<FakeScannerBackend> backend = std::make_shared<FakeScannerBackend>();
    std::shared_ptr<FakeSource> source;
    scanner::ScannerSession session{backend};
    ScanRunner runner{screen, session};
    int runs = 0;
};

}  // namespace

TEST_F(BlankPageRuns, PagesWithAnyContentAreKeptAndBlankSheetsDropped)
{
    unsigned seed = 0;
    for (const Sheet& s : sheets()) {
        const std::vector<Mark> marks = s.marks();
        ++seed;
        PixPtr sheet = sheetOf(marks, seed, s.paper, s.light);
        PixPtr colour = scanOf(sheet.get(), 32, seed);
        PixPtr grey = scanOf(sheet.get(), 8, seed);
        PixPtr bitonal = bitonalOf(grey.get());
        EXPECT_EQ(droppedByRun(std::move(colour)), s.blank) << s.what << ", colour";
        EXPECT_EQ(droppedByRun(std::move(grey)), s.blank) << s.what << ", grey";
        imaging::ImageControl img;
        img.sethDIB(imaging::Image(std::move(bitonal)));
        EXPECT_EQ(IsBlankPage(img), s.blank || s.lostInBitonal) << s.what << ", 1-bit";
    }
}
