// What black and white keeps and what it turns black, page kind by page kind:
// both methods of the conversion beside leptonica's global Otsu threshold
// and Sauvola's (window 25, k 0.2) on the same grey page. For each: the least
// share kept of any mark (away from the text), of a stamp where it crosses
// the text, the most of any fill turned black, the paper turned black, and
// the text's weight against its glyphs. Goals, for each method over every
// page: every mark kept >= 95 %, the stamp across the text >= 93 %, every fill
// <= 5 % black, the paper <= 0.05 % black.
#include "../tests/support/marked_pages.h"
#include "platform/imaging/cleanup/cleanup.h"
#include "interleaved.h"
#include "thresholds.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

using namespace kavo::imaging;
namespace mk = kavo::test::marked;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    setMsgSeverity(L_SEVERITY_WARNING);
    const std::vector<std::pair<const char*, std::function<PixPtr(PIX*)>>> ways = {
        {"method 0", [](PIX* p) { return cleanup::ConvertBitDepth(p, 1, 0, 0); }},
        {"method 1", [](PIX* p) { return cleanup::ConvertBitDepth(p, 1, 1, 0); }},
        {"Otsu", kavo::bench::otsuBitonal},
        {"Sauvola 0.2", [](PIX* p) { return kavo::bench::sauvolaBitonal(p, 0.2f); }},
    };
    const bool verbose = argc > 1 && std::string(argv[1]) == "-v";
    // Over every page, for each method: least mark and stamp across kept, most fill and paper black (per cent).
    double leastMark[2] = {100, 100}, leastAcross[2] = {100, 100}, mostFill[2] = {0, 0}, mostPaper[2] = {0, 0};
    std::printf("%-44s %-12s %8s %8s %8s %9s %7s\n", "page", "way", "marks%", "across%", "fill%", "paper%", "weight");
    for (const mk::Kind& kind : mk::judgedPages()) {
        const mk::Page page = mk::make(kind.recipe);
        for (size_t w = 0; w < ways.size(); ++w) {
            const auto& [name, way] = ways[w];
            PixPtr bw = way(page.scan.get());
            double marks = 1, across = 1, fill = 0;
            std::string worst;
            for (const mk::Mark& m : page.marks) {
                const double k = mk::kept(bw.get(), page, m);
                if (verbose) std::printf("    %-40s kept %.1f\n", m.what.c_str(), 100 * k);
                if (k < marks) marks = k, worst = m.what;
                if (m.what == "blue stamp") across = mk::keptAcrossText(bw.get(), page, m);
            }
            std::string worstFill;
            for (const mk::Mark& f : page.fills) {
                const double b = mk::fillBlack(bw.get(), page, f);
                if (verbose) std::printf("    %-40s black %.1f\n", f.what.c_str(), 100 * b);
                if (b > fill) fill = b, worstFill = f.what;
            }
            const bool typed = kind.recipe.typed;
            const double paper = 100 * mk::falseBlack(bw.get(), page);
            std::printf("%-44s %-12s %8.1f %8.1f %8.1f %9.3f %7.2f  %s | %s\n", kind.what.c_str(), name,
                        page.marks.empty() ? 100.0 : 100 * marks, 100 * across, 100 * fill, paper,
                        typed ? mk::glyphWeight(bw.get(), page) : 0.0, worst.c_str(), worstFill.c_str());
            if (w < 2) {
                leastMark[w] = std::min(leastMark[w], 100 * marks);
                leastAcross[w] = std::min(leastAcross[w], 100 * across);
                mostFill[w] = std::max(mostFill[w], 100 * fill);
                mostPaper[w] = std::max(mostPaper[w], paper);
            }
        }
    }
    for (int m : {0, 1}) {
        const std::string method = "bw-method" + std::to_string(m);
        kavo::bench::printGoal(method + "-least-mark-kept-percent", leastMark[m], ">=", 95);
        kavo::bench::printGoal(method + "-stamp-across-text-kept-percent", leastAcross[m], ">=", 93);
        kavo::bench::printGoal(method + "-most-fill-black-percent", mostFill[m], "<=", 5);
        kavo::bench::printGoal(method + "-paper-black-percent", mostPaper[m], "<=", 0.05);
    }
    return 0;
}
