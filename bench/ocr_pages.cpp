// Whether black and white leaves text readable: the highlighted and the
// shaded-form test pages (grey and colour) turned to 1 bit by both methods of
// the conversion, by leptonica's global Otsu threshold and by Sauvola's
// (window 25, k 0.35 and 0.2), and read back by tesseract (chi_sim). Only the
// typed body is read (the lines under the highlighter, the form's table), and
// the reading is scored against the typed characters: 1 - edit distance /
// characters, spaces and stray rules ('|') left out. Goal: each method
// reads no more than 3 points below the lesser of Otsu and Sauvola 0.35.
// Needs the tesseract-ocr and tesseract-ocr-chi-sim packages (scripts/ocr_check.sh).
#include "../tests/support/marked_pages.h"
#include "platform/imaging/cleanup/cleanup.h"
#include "thresholds.h"

#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

using namespace kavo::imaging;
namespace mk = kavo::test::marked;

namespace {

// The characters that count: no spaces, no table rules.
QString counted(const QString& text)
{
    QString out;
    for (const QChar c : text)
        if (!c.isSpace() && c != QLatin1Char('|')) out += c;
    return out;
}

int editDistance(const QString& a, const QString& b)
{
    std::vector<int> prev(size_t(b.size()) + 1), cur(prev.size());
    for (size_t j = 0; j < prev.size(); ++j) prev[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        cur[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j)
            cur[size_t(j)] = std::min({prev[size_t(j)] + 1, cur[size_t(j - 1)] + 1,
                                       prev[size_t(j - 1)] + (a[i - 1] == b[j - 1] ? 0 : 1)});
        std::swap(prev, cur);
    }
    return prev[size_t(b.size())];
}

// A form's table without its rules: each cell's inside, the cells of a row
// side by side, the rows one under the other (tesseract does not read a
// ruled table line by line).
PixPtr tableCells(PIX* bitonal)
{
    namespace d = mk::detail;
    PixPtr out = adopt(pixCreate(mk::kW, d::kFormRows * d::kFormRow, 1));
    for (int r = 0; r < d::kFormRows; ++r) {
        int x = 0;
        for (int c = 0; c < 4; ++c) {
            const QRect cell = d::formCell(r, c).adjusted(3, 3, -3, -3);
            pixRasterop(out.get(), x, r * d::kFormRow, cell.width(), cell.height(), PIX_SRC, bitonal, cell.x(), cell.y());
            x += cell.width() + 40;
        }
    }
    return out;
}

// Tesseract's reading of a 1-bit image, or a null string when it cannot run.
QString readBack(PIX* bitonal, const QString& dir)
{
    const QString png = dir + QStringLiteral("/page.png");
    pixSetResolution(bitonal, mk::kDpi, mk::kDpi);
    if (pixWrite(png.toLocal8Bit().constData(), bitonal, IFF_PNG) != 0) return {};
    QProcess ocr;
    ocr.start(QStringLiteral("tesseract"), {png, QStringLiteral("stdout"), QStringLiteral("-l"), QStringLiteral("chi_sim"),
                                            QStringLiteral("--psm"), QStringLiteral("6"), QStringLiteral("--dpi"),
                                            QString::number(mk::kDpi)});
    if (!ocr.waitForFinished(300000) || ocr.exitStatus() != QProcess::NormalExit || ocr.exitCode() != 0) return {};
    return QString::fromUtf8(ocr.readAllStandardOutput());
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    setMsgSeverity(L_SEVERITY_WARNING);
    QTemporaryDir dir;
    const std::vector<std::pair<const char*, std::function<PixPtr(PIX*)>>> ways = {
        {"method 0", [](PIX* p) { return cleanup::ConvertBitDepth(p, 1, 0, 0); }},
        {"method 1", [](PIX* p) { return cleanup::ConvertBitDepth(p, 1, 1, 0); }},
        {"Otsu", kavo::bench::otsuBitonal},
        {"Sauvola 0.35", [](PIX* p) { return kavo::bench::sauvolaBitonal(p, 0.35f); }},
        {"Sauvola 0.2", [](PIX* p) { return kavo::bench::sauvolaBitonal(p, 0.2f); }},
    };
    std::vector<std::pair<std::string, double>> goals;  // name, points below the lesser of Otsu and Sauvola 0.35
    std::printf("%-32s %-13s %8s\n", "page", "way", "read %");
    for (const mk::Kind& kind : mk::judgedPages()) {
        const bool highlighted = !kind.recipe.highlights.empty(), form = kind.recipe.form;
        if (!highlighted && !form) continue;
        const mk::Page page = mk::make(kind.recipe);
        const mk::detail::Typing& typing = form ? mk::detail::formPage() : mk::detail::typedPage();
        const QString truth = counted(typing.lines.join(QString()));
        // The typed body only: the table's cells, or the 24 lines of body text.
        const int top = mk::detail::bodyBaseline(0) - 60, bottom = mk::detail::bodyBaseline(23) + 24;
        BOX* body = boxCreate(200, top, mk::kW - 400, bottom - top);
        std::vector<double> read;
        for (const auto& [name, way] : ways) {
            PixPtr bw = way(page.scan.get());
            PixPtr crop = form ? tableCells(bw.get()) : adopt(pixClipRectangle(bw.get(), body, nullptr));
            const QString text = readBack(crop.get(), dir.path());
            if (text.isNull()) {
                std::fprintf(stderr, "tesseract with chi_sim did not run: install tesseract-ocr and tesseract-ocr-chi-sim\n");
                return 2;
            }
            const double score = std::max(0.0, 1.0 - double(editDistance(counted(text), truth)) / double(truth.size()));
            read.push_back(100 * score);
            std::printf("%-32s %-13s %8.1f\n", kind.what.c_str(), name, 100 * score);
        }
        boxDestroy(&body);
        const double floor = std::min(read[2], read[3]);
        for (int m : {0, 1}) goals.emplace_back("ocr-method" + std::to_string(m) + "-" + kind.what, floor - read[size_t(m)]);
    }
    for (auto& [name, below] : goals) {
        for (char& c : name)
            if (c == ' ') c = '-';
        std::printf("GOAL %s-points-below-otsu-sauvola %.1f <= 3\n", name.c_str(), below);
    }
    return 0;
}
