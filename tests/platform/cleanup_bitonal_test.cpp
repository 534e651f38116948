// Black and white on typed pages: both conversion methods keep every mark
// (pencil notes, a light red seal, a blue ballpoint signature, a stamp also
// where it crosses the text, a solid black bar, a dark photo, a faint carbon
// copy) beside black typed text, keep the text's weight, leave fills white
// (highlighter over text, the shaded rows of a form) and the paper of a
// noisy, shaded, yellowed or unevenly lit sheet white, punched holes' shadows
// and folds included.
#include "support/marked_pages.h"
#include "platform/imaging/cleanup/cleanup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kavo;
using namespace kavo::imaging;
namespace mk = kavo::test::marked;

namespace {

struct Case {
    std::string what;
    mk::Recipe recipe;
    std::vector<int> methods;
};

std::vector<Case> cases()
{
    std::vector<Case> c;
    // The same typed page under several noise seeds: what survives must not
    // depend on the noise.
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        mk::Recipe grey;
        grey.pencil = {190, 170, 150, 120};
        grey.blackBar = true;
        grey.seed = seed;
        c.push_back({"grey typed page, seed " + std::to_string(seed), grey, {0, 1}});
        mk::Recipe colour;
        colour.colour = true;
        colour.pencil = {170, 150};
        colour.seal = colour.signature = true;
        colour.seed = seed;
        c.push_back({"colour typed page, seed " + std::to_string(seed), colour, {0, 1}});
    }
    // A document camera's lamp falls off strongly towards one corner: only
    // the paper around each pixel tells ink from shade.
    mk::Recipe camera;
    camera.colour = true;
    camera.pencil = {170, 150};
    camera.seal = camera.signature = true;
    camera.shading = 45;
    camera.noise = 5;
    c.push_back({"colour typed page under a strong lamp falloff", camera, {0}});
    // Blank sheets: scanner noise and a slow shading only.
    for (bool colour : {false, true})
        for (double noise : {3.0, 6.0}) {
            mk::Recipe blank;
            blank.typed = false;
            blank.colour = colour;
            blank.noise = noise;
            blank.seed = 40 + unsigned(noise);
            c.push_back({std::string(colour ? "colour" : "grey") + " blank sheet, noise " + std::to_string(int(noise)),
                         blank, {0, 1}});
        }
    mk::Recipe cameraBlank = camera;
    cameraBlank.typed = false;
    cameraBlank.pencil.clear();
    cameraBlank.seal = cameraBlank.signature = false;
    c.push_back({"colour blank sheet under a strong lamp falloff", cameraBlank, {0}});
    return c;
}

}  // namespace

TEST(CleanupBlackAndWhite, TypedPagesKeepEveryMarkAndTheirTextWeightBlankSheetsStayBlank)
{
    for (const Case& c : cases()) {
        const mk::Page page = mk::make(c.recipe);
        PixPtr mid = mk::atMidGrey(page.scan.get());
        const double midWeight = double(mk::textWeight(mid.get(), page));
        for (int method : c.methods) {
            SCOPED_TRACE(c.what + ", method " + std::to_string(method));
            PixPtr bw = cleanup::ConvertBitDepth(page.scan.get(), 1, method, 0);
            ASSERT_TRUE(bw);
            ASSERT_EQ(pixGetDepth(bw.get()), 1);
            EXPECT_EQ(pixGetXRes(bw.get()), mk::kDpi);
            // The paper stays paper: at most one pixel in 10 000 black away from text and marks.
            EXPECT_LE(mk::falseBlack(bw.get(), page), 0.0001);
            if (!c.recipe.typed) continue;
            for (const mk::Mark& m : page.marks) EXPECT_GE(mk::kept(bw.get(), page, m), 0.90) << m.what;
            const double weight = mk::textWeight(bw.get(), page) / midWeight;
            EXPECT_GE(weight, 0.8);
            EXPECT_LE(weight, 1.3);
        }
    }
}

// The pages of every kind a workshop meets, at the scanner's blur and noise:
// what each method keeps of each mark and turns black of each fill.
TEST(CleanupBlackAndWhite, EveryMarkIsKeptAndEveryFillStaysWhiteOnEveryKindOfPage)
{
    for (const mk::Kind& kind : mk::judgedPages()) {
        const mk::Page page = mk::make(kind.recipe);
        for (int method : {0, 1}) {
            SCOPED_TRACE(kind.what + ", method " + std::to_string(method));
            PixPtr bw = cleanup::ConvertBitDepth(page.scan.get(), 1, method, 0);
            ASSERT_TRUE(bw);
            // At most one pixel in 2 000 of the paper black.
            EXPECT_LE(mk::falseBlack(bw.get(), page), 0.0005);
            for (const mk::Mark& m : page.marks) {
                // Pencil 46 levels below the paper and darker at least 97 %,
                // a stamp 93 % also where it crosses the text, the rest 95 %.
                const bool pencil = m.what.rfind("pencil", 0) == 0, stamp = m.what == "blue stamp";
                EXPECT_GE(mk::kept(bw.get(), page, m), pencil ? 0.97 : stamp ? 0.93 : 0.95) << m.what;
                if (stamp) {
                    EXPECT_GE(mk::keptAcrossText(bw.get(), page, m), 0.93) << "where it crosses the text";
                }
            }
            // Highlighter, shaded rows, a hole's shadow, a fold: at most 5 % black beside the text on them.
            for (const mk::Mark& f : page.fills) EXPECT_LE(mk::fillBlack(bw.get(), page, f), 0.05) << f.what;
            if (!kind.recipe.typed) continue;
            const double weight = mk::glyphWeight(bw.get(), page);
            EXPECT_GE(weight, 0.98);
            EXPECT_LE(weight, 1.07);
        }
    }
}

// A grey fill broader than the background's reach is paper of another tone
// however dark up to 60 levels below the paper; from 65 levels below it is a
// mark, and so is a broad stroke of that tone.
TEST(CleanupBlackAndWhite, ABroadFillIsPaperUpTo60LevelsBelowThePaperAndInkFrom65)
{
    struct Case {
        int depth;
        bool ink;
    };
    for (const Case c : {Case{40, false}, Case{60, false}, Case{65, true}, Case{90, true}}) {
        mk::Recipe r;
        r.typed = false;
        r.blur = 0.7;
        r.noise = 3;
        const double t = 1 - c.depth / double(mk::kPaper);
        r.highlights = {{t, t, t}};
        const mk::Page page = mk::make(r);
        for (int method : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.depth << " below the paper, method " << method);
            PixPtr bw = cleanup::ConvertBitDepth(page.scan.get(), 1, method, 0);
            const double black = mk::fillBlack(bw.get(), page, page.fills[0]);
            if (c.ink) {
                EXPECT_GE(black, 0.95);
            } else {
                EXPECT_LE(black, 0.05);
            }
        }
    }
}
