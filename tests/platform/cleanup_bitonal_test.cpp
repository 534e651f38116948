// Black and white on typed pages: both conversion methods keep every mark
// that lies 65 or more levels below the paper (pencil notes, a light red
// seal, a blue ballpoint signature) beside black typed text and a solid
// black bar, keep the text's weight, and leave the paper of a noisy, shaded
// sheet white.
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
            EXPECT_LE(mk::stray(bw.get(), page), long(mk::kW) * mk::kH / 10000);
            if (!c.recipe.typed) continue;
            for (const mk::Mark& m : page.marks) EXPECT_GE(mk::kept(bw.get(), page, m), 0.90) << m.what;
            const double weight = mk::textWeight(bw.get(), page) / midWeight;
            EXPECT_GE(weight, 0.8);
            EXPECT_LE(weight, 1.3);
        }
    }
}
