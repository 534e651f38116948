// Tone, text, background, bit depth and line operations, and what every
// operation owes its caller: the resolution kept, the input untouched, bad
// arguments refused.
#include "cleanup_pages.h"
#include "platform/imaging/cleanup/cleanup.h"
#include "platform/imaging/cleanup/scanfix.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace kavo::imaging;
using namespace kavo::imaging::cleanup;
namespace tp = kavo::imaging::testpages;

namespace {

// A smaller text page (a quarter of A4) keeps the per-value loops quick.
PixPtr smallText()
{
    PixPtr full = tp::textPage(1500);
    BOX* b = boxCreate(0, 0, 2480, 1000);
    PixPtr p = adopt(pixClipRectangle(full.get(), b, nullptr));
    boxDestroy(&b);
    pixSetResolution(p.get(), 300, 300);
    return p;
}

double mean(PIX* p, PIX* mask = nullptr)
{
    PixPtr g = pixGetDepth(p) == 32 ? adopt(pixConvertRGBToLuminance(p)) : adopt(pixClone(p));
    l_float32 v = 0;
    pixGetAverageMasked(g.get(), mask, 0, 0, 1, L_MEAN_ABSVAL, &v);
    return v;
}

int maxLevel(PIX* p)
{
    PixPtr g = pixGetDepth(p) == 32 ? adopt(pixConvertRGBToLuminance(p)) : adopt(pixClone(p));
    l_int32 lo = 0, hi = 0;
    pixGetExtremeValue(g.get(), 1, L_SELECT_MAX, nullptr, nullptr, nullptr, &hi);
    (void)lo;
    return hi;
}

bool same(PIX* a, PIX* b)
{
    l_int32 eq = 0;
    pixEqual(a, b, &eq);
    return eq;
}

}  // namespace

TEST(CleanupTone, BrightnessContrastAndDarknessAreMonotoneAndKeepWhite)
{
    PixPtr bin = smallText();
    PixPtr ink = adopt(pixCopy(nullptr, bin.get()));
    PixPtr paper = adopt(pixInvert(nullptr, bin.get()));
    PixPtr pages[] = {tp::asGrey(bin.get(), 200, 60), tp::asColour(bin.get())};
    for (PixPtr& page : pages) {
        // Brightness: the mean level grows with the value; white stays white when brightening.
        double last = -1;
        for (int v : {-100, -50, -2, 0, 2, 50, 100}) {
            PixPtr out = ChangeBrightness(page.get(), int16_t(v));
            ASSERT_TRUE(out) << v;
            const double m = mean(out.get());
            EXPECT_GT(m, last) << "brightness " << v;
            last = m;
        }
        // Contrast: paper and ink move apart as the value grows.
        double spread = -1;
        for (int v : {-100, -50, -2, 0, 2, 50, 99}) {
            PixPtr out = ChangeContrast(page.get(), int16_t(v));
            ASSERT_TRUE(out) << v;
            const double s = mean(out.get(), paper.get()) - mean(out.get(), ink.get());
            EXPECT_GE(s, spread) << "contrast " << v;
            if (v > -100) { EXPECT_GT(s, spread) << "contrast " << v; }
            spread = s;
        }
        // Text darkness: ink darker as the factor grows, paper white stays white.
        double inkLevel = 256;
        for (float f : {0.01f, 0.5f, 1.0f, 1.7f, 2.55f}) {
            PixPtr out = ChangeTextDarkness(page.get(), f);
            ASSERT_TRUE(out) << f;
            const double m = mean(out.get(), ink.get());
            EXPECT_LT(m, inkLevel) << "darkness " << f;
            inkLevel = m;
        }
    }
    // White stays white: brightening, more contrast, any text darkness.
    PixPtr white = adopt(pixCreate(300, 300, 8));
    pixSetAll(white.get());
    PixPtr outs[] = {ChangeBrightness(white.get(), 30), ChangeContrast(white.get(), 40),
                     ChangeTextDarkness(white.get(), 2.55f), ChangeTextDarkness(white.get(), 0.3f)};
    for (PixPtr& out : outs) EXPECT_EQ(maxLevel(out.get()), 255);
}

TEST(CleanupTone, BitonalPages)
{
    PixPtr bin = smallText();
    // Brightness and contrast cannot change black and white: the page stays as it is.
    EXPECT_TRUE(same(ChangeBrightness(bin.get(), 50).get(), bin.get()));
    EXPECT_TRUE(same(ChangeContrast(bin.get(), -50).get(), bin.get()));
    EXPECT_TRUE(same(FadeBackground(bin.get(), 1, 100, 100, 100).get(), bin.get()));
    // Text darkness grows or thins the strokes, monotone in the factor; so do
    // the quality window's levels (170 neutral).
    int last = -1;
    for (float f : {0.4f, 1.0f, 1.7f, 2.55f}) {
        const int n = tp::countInk(ChangeTextDarkness(bin.get(), f).get());
        EXPECT_GT(n, last) << f;
        last = n;
    }
    EXPECT_TRUE(same(ChangeTextDarkness(bin.get(), 1.2f).get(), bin.get()));
    const int base = tp::countInk(bin.get());
    EXPECT_EQ(tp::countInk(AdjustTextDarkness(bin.get(), 170, 175, false, false).get()), base);
    const int darker = tp::countInk(AdjustTextDarkness(bin.get(), 180, 185, false, false).get());
    const int darker2 = tp::countInk(AdjustTextDarkness(bin.get(), 190, 195, false, false).get());
    const int lighter = tp::countInk(AdjustTextDarkness(bin.get(), 160, 165, false, false).get());
    EXPECT_LT(lighter, base);
    EXPECT_GT(darker, base);
    EXPECT_GT(darker2, darker);
}

TEST(CleanupTone, FadeBackgroundWhitensThePaperAndKeepsTheText)
{
    PixPtr bin = smallText();
    PixPtr ink = adopt(pixCopy(nullptr, bin.get()));
    PixPtr paperMask = adopt(pixErodeBrick(nullptr, adopt(pixInvert(nullptr, bin.get())).get(), 5, 5));
    PixPtr page = tp::asColour(bin.get());
    double last = 0;
    for (int pct : {0, 30, 60, 100}) {
        PixPtr out = FadeBackground(page.get(), 1, int16_t(pct), int16_t(pct), int16_t(pct));
        ASSERT_TRUE(out);
        const double paper = mean(out.get(), paperMask.get());
        EXPECT_GE(paper, last) << pct;
        last = paper;
        EXPECT_LT(mean(out.get(), ink.get()), 110) << pct;
    }
    EXPECT_GT(last, 250);
    // Estimated once for the page it does the same on even paper.
    EXPECT_GT(mean(FadeBackground(page.get(), 0, 100, 100, 100).get(), paperMask.get()), 250);
}

namespace {
// Clean: no black away from the text (its 5-pixel surround) and at least
// 70 % of the text's ink kept.
void expectClean(PIX* out, PIX* text, const char* what)
{
    ASSERT_TRUE(out) << what;
    ASSERT_EQ(pixGetDepth(out), 1) << what;
    PixPtr near = adopt(pixDilateBrick(nullptr, text, 11, 11));
    PixPtr stray = adopt(pixSubtract(nullptr, out, near.get()));
    l_int32 strayCount = 0, kept = 0, ink = 0;
    pixCountPixels(stray.get(), &strayCount, nullptr);
    PixPtr both = adopt(pixAnd(nullptr, out, text));
    pixCountPixels(both.get(), &kept, nullptr);
    pixCountPixels(text, &ink, nullptr);
    EXPECT_EQ(strayCount, 0) << what;
    EXPECT_GT(kept, 0.7 * ink) << what;
}
}  // namespace

TEST(CleanupBitDepth, TextOnTintedOrUnevenPaperComesOutClean)
{
    PixPtr bin = smallText();
    // Even tinted paper: both methods give the text back.
    PixPtr tinted = tp::asColour(bin.get());
    PixPtr grey = tp::asGrey(bin.get(), 190, 30);
    expectClean(ConvertBitDepth(tinted.get(), 1, 0, 0).get(), bin.get(), "tinted, adaptive");
    expectClean(ConvertBitDepth(tinted.get(), 1, 1, 0).get(), bin.get(), "tinted, one threshold");
    expectClean(ConvertBitDepth(grey.get(), 1, 0, 0).get(), bin.get(), "grey, adaptive");
    expectClean(ConvertBitDepth(grey.get(), 1, 1, 0).get(), bin.get(), "grey, one threshold");
    // Paper running from light to dark grey, darker than mid grey at the
    // right edge: both methods follow the paper around each pixel.
    PixPtr uneven = tp::asGrey(bin.get(), 255, 0);
    const int w = pixGetWidth(uneven.get()), h = pixGetHeight(uneven.get());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            l_uint32 v = 0;
            pixGetPixel(uneven.get(), x, y, &v);
            const double paper = 245 - 140.0 * x / w;  // 245 .. 105
            pixSetPixel(uneven.get(), x, y, l_uint32(v * paper / 255.0 * 0.85 + 5));
        }
    expectClean(ConvertBitDepth(uneven.get(), 1, 0, 0).get(), bin.get(), "uneven, adaptive");
    expectClean(ConvertBitDepth(uneven.get(), 1, 1, 0).get(), bin.get(), "uneven, method 1");
    // Scanner noise: a noisy text page stays clean, a noisy empty page stays empty.
    PixPtr noisy = tp::asColour(bin.get());
    tp::addNoise(noisy.get(), 8);
    PixPtr empty = tp::asGrey(adopt(pixCreateTemplate(bin.get())).get());
    tp::addNoise(empty.get(), 8);
    for (int method : {0, 1}) {
        expectClean(ConvertBitDepth(noisy.get(), 1, method, 0).get(), bin.get(), method ? "noisy, one threshold" : "noisy, adaptive");
        EXPECT_EQ(tp::countInk(ConvertBitDepth(empty.get(), 1, method, 0).get()), 0) << method;
    }
    // Other depths.
    EXPECT_EQ(pixGetDepth(ConvertBitDepth(bin.get(), 8, 0, 0).get()), 8);
    EXPECT_EQ(pixGetDepth(ConvertBitDepth(bin.get(), 24, 0, 0).get()), 32);
    EXPECT_TRUE(same(ConvertBitDepth(bin.get(), 1, 0, 0).get(), bin.get()));
    EXPECT_EQ(pixGetDepth(MakeBitonal(tinted.get()).get()), 1);
}

TEST(CleanupText, SharpenSmoothBackgroundAndArea)
{
    PixPtr bin = smallText();
    PixPtr grey = tp::asGrey(bin.get());
    PixPtr ink = adopt(pixCopy(nullptr, bin.get()));
    // Sharpening darkens the ink of a blurred page; a threshold limits it.
    PixPtr sharp = SharpenText(grey.get(), 4, 0);
    EXPECT_LT(mean(sharp.get(), ink.get()), mean(grey.get(), ink.get()) - 3);
    PixPtr limited = SharpenText(grey.get(), 4, 200);
    EXPECT_TRUE(same(limited.get(), grey.get()));
    // Smoothing blurs: the ink gets lighter.
    EXPECT_GT(mean(SmoothText(grey.get(), 4, 0).get(), ink.get()), mean(grey.get(), ink.get()) + 3);
    // 1-bit smoothing: one-pixel bumps on a stroke edge go, notches fill.
    PixPtr block = adopt(pixCreate(200, 200, 1));
    pixRasterop(block.get(), 50, 50, 100, 100, PIX_SET, nullptr, 0, 0);
    PixPtr rough = adopt(pixCopy(nullptr, block.get()));
    for (int y = 60; y < 140; y += 10) pixSetPixel(rough.get(), 150, y, 1);    // bumps right of the edge
    for (int x = 60; x < 140; x += 10) pixSetPixel(rough.get(), x, 50, 0);     // notches in the top edge
    EXPECT_TRUE(same(SmoothText(rough.get(), 4, 0).get(), block.get()));
    EXPECT_LT(tp::inkChanged(SmoothText(bin.get(), 4, 0).get(), bin.get()), tp::countInk(bin.get()) / 20);
    EXPECT_TRUE(same(SharpenText(bin.get(), 4, 0).get(), bin.get()));

    // Background removal: the paper goes white, the text stays dark.
    PixPtr paperMask = adopt(pixErodeBrick(nullptr, adopt(pixInvert(nullptr, bin.get())).get(), 5, 5));
    PixPtr colour = tp::asColour(bin.get());
    PixPtr nobg = RemoveBackground(colour.get(), 1, 0, 0, 0, 1, 255, 163, 2);
    ASSERT_TRUE(nobg);
    EXPECT_GT(mean(nobg.get(), paperMask.get()), 254);
    EXPECT_LT(mean(nobg.get(), ink.get()), 110);
    PixPtr dotted = adopt(pixCopy(nullptr, bin.get()));
    tp::sprinkle(dotted.get(), 200);
    PixPtr nodots = RemoveBackground(dotted.get(), 0, 86, 126, 0, 3, 48, 163, 1);
    ASSERT_TRUE(nodots);
    EXPECT_LT(tp::inkChanged(nodots.get(), bin.get()), tp::countInk(bin.get()) / 50);

    // Area cleaning: dirt inside the band goes, nothing outside it changes.
    PixPtr dirty = adopt(pixCopy(nullptr, bin.get()));
    pixRasterop(dirty.get(), 2300, 100, 12, 9, PIX_SET, nullptr, 0, 0);
    pixRasterop(dirty.get(), 2350, 200, 30, 30, PIX_SET, nullptr, 0, 0);
    pixRasterop(dirty.get(), 100, 100, 12, 12, PIX_SET, nullptr, 0, 0);  // outside the band
    PixPtr dirtyPages[] = {adopt(pixCopy(nullptr, dirty.get())), tp::asGrey(dirty.get())};
    for (PixPtr& page : dirtyPages) {
        PixPtr out = CleanArea(page.get(), 2250, 50, 200, 300, 40, 0, 90, 1);
        ASSERT_TRUE(out);
        BOX* band = boxCreate(2250, 50, 200, 300);
        EXPECT_EQ(tp::countInk(out.get(), band), 0) << pixGetDepth(page.get());
        boxDestroy(&band);
        EXPECT_NEAR(tp::inkChanged(out.get(), page.get()), 12 * 9 + 30 * 30, 60) << pixGetDepth(page.get());
    }
}

TEST(CleanupLines, LongRulesGoTheTextStays)
{
    PixPtr text = tp::textPage(2500);
    PixPtr ruled = adopt(pixCopy(nullptr, text.get()));
    pixRasterop(ruled.get(), 200, 2200, 2000, 3, PIX_SET, nullptr, 0, 0);   // horizontal rule
    pixRasterop(ruled.get(), 200, 2400, 900, 2, PIX_SET, nullptr, 0, 0);    // with a gap
    pixRasterop(ruled.get(), 1120, 2400, 900, 2, PIX_SET, nullptr, 0, 0);
    pixRasterop(ruled.get(), 150, 1800, 4, 1500, PIX_SET, nullptr, 0, 0);   // vertical rule
    pixRasterop(ruled.get(), 600, 3000, 300, 3, PIX_SET, nullptr, 0, 0);    // too short to be a line (25 mm)
    PixPtr out = CleanLines(ruled.get(), 50, 20, 1, 20, 10.0);
    ASSERT_TRUE(out);
    EXPECT_EQ(tp::inkChanged(out.get(), text.get()), 300 * 3);
    PixPtr onlyH = CleanLines(ruled.get(), 50, 20, 2, 20, 10.0);
    EXPECT_EQ(tp::inkChanged(onlyH.get(), text.get()), 300 * 3 + 4 * 1500);
}

// What every operation owes its caller, over one table.
TEST(CleanupContract, ResolutionKeptInputUntouchedBadArgumentsRefused)
{
    PixPtr bin = tp::textPage(1500);
    pixSetResolution(bin.get(), 300, 200);
    PixPtr grey = tp::asGrey(bin.get());
    PixPtr colour = tp::asColour(bin.get());
    using Op = std::function<PixPtr(PIX*)>;
    struct Case { std::string name; Op op; bool grey, bitonal; };
    const std::vector<Case> ops = {
        {"StraightenImage", [](PIX* p) { return StraightenImage(p, 0); }, true, false},
        {"StraightenBitonal", [](PIX* p) { return StraightenBitonal(p, 0.2, 50, 0xFFFFFF, false, 80); }, false, true},
        {"RemoveBlackBorder", [](PIX* p) { return RemoveBlackBorder(p, 0.9f, 2); }, true, false},
        {"RemoveBlackBorderBitonal", [](PIX* p) { return RemoveBlackBorderBitonal(p); }, false, true},
        {"RemoveSpecks", [](PIX* p) { return RemoveSpecks(p); }, true, false},
        {"RemoveSpecksBitonal", [](PIX* p) { return RemoveSpecksBitonal(p, 2, 2); }, false, true},
        {"RemoveHoles", [](PIX* p) { return RemoveHoles(p, 0, 0, 413, 3508, 100, 10000, 80); }, false, true},
        {"RemoveBackground", [](PIX* p) { return pixGetDepth(p) == 1 ? RemoveBackground(p, 0, 86, 126, 0, 3, 48, 163, 1) : RemoveBackground(p, 1, 0, 0, 0, 1, 255, 163, 2); }, true, true},
        {"CleanArea", [](PIX* p) { return CleanArea(p, 100, 100, 500, 500, 40, 0, 90, 1); }, true, true},
        {"FadeBackground", [](PIX* p) { return FadeBackground(p, 1, 100, 100, 100); }, true, true},
        {"SharpenText", [](PIX* p) { return SharpenText(p, 4, 0); }, true, true},
        {"SmoothText", [](PIX* p) { return SmoothText(p, 4, 0); }, true, true},
        {"ChangeBrightness", [](PIX* p) { return ChangeBrightness(p, -20); }, true, true},
        {"ChangeContrast", [](PIX* p) { return ChangeContrast(p, 20); }, true, true},
        {"ChangeTextDarkness", [](PIX* p) { return ChangeTextDarkness(p, 1.7f); }, true, true},
        {"ConvertBitDepth", [](PIX* p) { return ConvertBitDepth(p, 1, 0, 0); }, true, true},
        {"AdjustTextDarkness", [](PIX* p) { return AdjustTextDarkness(p, 180, 185, false, false); }, true, true},
        {"CleanBlobs", [](PIX* p) { return CleanBlobs(p, 0, 0, 620, 3508, 200, 1000, 50); }, false, true},
        {"CleanLines", [](PIX* p) { return CleanLines(p, 50, 20, 1, 20, 10.0); }, false, true},
    };
    for (const Case& c : ops)
        for (PIX* page : {bin.get(), grey.get(), colour.get()}) {
            const bool fits = pixGetDepth(page) == 1 ? c.bitonal : c.grey;
            if (!fits) continue;
            PixPtr before = adopt(pixCopy(nullptr, page));
            PixPtr out = c.op(page);
            ASSERT_TRUE(out) << c.name << " depth " << pixGetDepth(page);
            EXPECT_EQ(pixGetXRes(out.get()), 300) << c.name;
            EXPECT_EQ(pixGetYRes(out.get()), 200) << c.name;
            EXPECT_TRUE(same(before.get(), page)) << c.name << " changed its input";
        }
    // Refused: no image, a bitonal operation on grey, arguments out of range.
    const std::vector<std::pair<std::string, PixPtr>> refused = [&] {
        std::vector<std::pair<std::string, PixPtr>> r;
        r.emplace_back("null", RemoveSpecks(nullptr));
        r.emplace_back("holes on grey", RemoveHoles(grey.get(), 0, 0, 0, 0, 100, 10000, 80));
        r.emplace_back("holes, negative area", RemoveHoles(bin.get(), -1, 0, 10, 10, 100, 10000, 80));
        r.emplace_back("holes, max below min", RemoveHoles(bin.get(), 0, 0, 0, 0, 100, 50, 80));
        r.emplace_back("specks on grey", RemoveSpecksBitonal(grey.get(), 2, 2));
        r.emplace_back("brightness 101", ChangeBrightness(grey.get(), 101));
        r.emplace_back("contrast -101", ChangeContrast(grey.get(), -101));
        r.emplace_back("darkness 0", ChangeTextDarkness(grey.get(), 0.0f));
        r.emplace_back("border tolerance 0", RemoveBlackBorder(grey.get(), 0.0f, 1));
        r.emplace_back("border mode 3", RemoveBlackBorder(grey.get(), 0.3f, 3));
        r.emplace_back("straighten -1", StraightenImage(grey.get(), -1));
        r.emplace_back("bit depth 4", ConvertBitDepth(grey.get(), 4, 0, 0));
        r.emplace_back("fade 101 %", FadeBackground(grey.get(), 1, 101, 0, 0));
        r.emplace_back("background method for another depth", RemoveBackground(grey.get(), 0, 86, 126, 0, 3, 48, 163, 1));
        r.emplace_back("text darkness switches on", AdjustTextDarkness(bin.get(), 180, 185, true, false));
        r.emplace_back("clean area, empty band", CleanArea(grey.get(), 10, 10, 0, 5, 40, 0, 90, 1));
        return r;
    }();
    for (const auto& [what, out] : refused) EXPECT_FALSE(out) << what;
    EXPECT_FALSE(DetectBlankPage(bin.get(), 500, 20, 5, false).has_value());  // a margin of half the page
}

// The quality window's component: works on its own copy, as the window
// drives it (a colour page made bitonal first, blobs on the left quarter).
TEST(CleanupScanFix, WorksOnItsOwnCopy)
{
    PixPtr text = tp::textPage(2500);
    PixPtr punched = adopt(pixCopy(nullptr, text.get()));
    tp::punch(punched.get(), 120, {877, 1754, 2631}, 36);
    PixPtr colour = tp::asColour(punched.get());
    PixPtr before = adopt(pixCopy(nullptr, colour.get()));
    ScanFix sf;
    EXPECT_FALSE(sf.CleanBlobs({}));  // nothing loaded
    sf.InputDIB(clonePixels(colour.get()));
    ASSERT_TRUE(sf.MakeBitonal());
    const int W = sf.InputWidth(), H = sf.InputHeight();
    BlobCleanOptions o;
    o.width = int(std::nearbyint(W / 4.0));
    o.height = H;
    ASSERT_TRUE(sf.CleanBlobs(o));
    PixPtr out = sf.ResultDIB(false);
    ASSERT_EQ(pixGetDepth(out.get()), 1);
    BOX* strip = boxCreate(0, 0, tp::kTextLeft, H);  // holes gone; nothing else lies there
    EXPECT_EQ(tp::countInk(out.get(), strip), 0);
    boxDestroy(&strip);
    EXPECT_TRUE(same(before.get(), colour.get()));
    TextDarknessOptions on;
    on.fillHoles = true;
    EXPECT_FALSE(sf.AdjustTextDarkness(on));
    EXPECT_TRUE(sf.CleanLines({}));
}
