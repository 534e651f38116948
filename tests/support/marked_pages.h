#pragma once
// Typed A4 pages at 300 dpi with the marks an archive keeps beside the
// typing, as a scanner gives them: text typed in three sizes (drawn with the
// CJK font, with its soft edges), pencil notes in the bottom margin, and on
// colour pages a light red seal and a blue ballpoint signature; paper near
// level 237 with a slow shading and scanner noise. Each mark comes with its
// own mask, so what a conversion keeps of it can be counted. Pages of the
// same recipe differ only in their noise (the seed). Needs a running
// QGuiApplication (the tests' main has one).
#include "platform/imaging/pix.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace kavo::test::marked {

inline constexpr int kW = 2480, kH = 3508, kDpi = 300;
inline constexpr int kPaper = 237;  // the paper's mean level (luminance)

struct Rgb {
    int r, g, b;
};

struct Recipe {
    bool colour = false;
    bool typed = true;             // false: a blank sheet
    std::vector<int> pencil;       // levels of the pencil notes, one note each, left to right
    bool seal = false;             // colour only: a light red seal (220,100,100) over the foot of the text
    bool signature = false;        // colour only: a blue ballpoint signature (60,80,170)
    bool blackBar = false;         // a solid black bar in the bottom left corner, wider than the text's strokes
    double noise = 4.0;            // the scanner's noise, standard deviation in levels
    int shading = 14;              // levels the paper darkens from its brightest to its darkest corner
    unsigned seed = 1;
};

struct Mark {
    std::string what;
    imaging::PixPtr shape;  // 1 bit, page size: the pixels the mark covers
};

struct Page {
    imaging::PixPtr scan;  // 8-bit grey or 32-bit colour, 300 dpi
    imaging::PixPtr text;  // 1 bit: where the typed text is at least half ink
    std::vector<Mark> marks;
};

namespace detail {

// The typed text as ink coverage (0 paper .. 255 ink), drawn once.
inline const QImage& typedCoverage()
{
    static const QImage cover = [] {
        QImage img(kW, kH, QImage::Format_Grayscale8);
        img.fill(0);
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.setPen(QColor(255, 255, 255));
        const auto font = [](int px) {
            QFont f(QStringLiteral("WenQuanYi Micro Hei"));
            f.setPixelSize(px);
            return f;
        };
        p.setFont(font(84));
        p.drawText(QRect(250, 250, kW - 500, 120), Qt::AlignHCenter, QStringLiteral("县档案馆 卷内文件目录"));
        p.setFont(font(46));
        p.drawText(QRect(250, 400, kW - 500, 70), Qt::AlignRight, QStringLiteral("档号 0127-1987-003  第 3 页"));
        static const char16_t* const words[] = {
            u"关于", u"土地", u"测量", u"登记", u"申请", u"的",   u"批复",  u"文件", u"档案",
            u"会议", u"纪要", u"县",   u"人民政府", u"办公室", u"1987年", u"4月", u"第12号", u"，",
            u"。",   u"附件", u"清单", u"Vol.", u"No.37", u"合同",  u"副本", u"存档"};
        std::mt19937 rng(17);
        const auto line = [&](int chars) {
            QString s;
            while (s.size() < chars) s += QString::fromUtf16(words[rng() % (sizeof(words) / sizeof(words[0]))]);
            return s.left(chars);
        };
        // Body text: 11 point lines.
        p.setFont(font(46));
        int y = 560;
        for (int i = 0; i < 24; ++i, y += 74) p.drawText(250 + (i % 6 == 0 ? 92 : 0), y, line(i % 6 == 5 ? 24 : 40));
        // A list in 8 point.
        p.setFont(font(33));
        y += 40;
        for (int i = 0; i < 12; ++i, y += 52) {
            p.drawText(250, y, QString::number(i + 1) + QStringLiteral("."));
            p.drawText(330, y, line(28));
            p.drawText(1500, y, QStringLiteral("1987-0%1-%2").arg(1 + i % 9).arg(10 + i));
            p.drawText(1950, y, QString::number(3 + 7 * i) + QStringLiteral(" 页"));
        }
        p.setFont(font(46));
        p.drawText(1500, y + 110, QStringLiteral("经办人："));
        p.setFont(font(33));
        p.drawText(QRect(0, kH - 200, kW, 60), Qt::AlignHCenter, QStringLiteral("- 3 -"));
        return img;
    }();
    return cover;
}

// A 1-bit page of the page's size from a grey mask: set where the mask is light.
inline imaging::PixPtr fromMask(const QImage& mask)
{
    imaging::PixPtr s = imaging::adopt(pixCreate(kW, kH, 1));
    for (int yy = 0; yy < kH; ++yy) {
        const uchar* src = mask.constScanLine(yy);
        l_uint32* line = pixGetData(s.get()) + size_t(yy) * size_t(pixGetWpl(s.get()));
        for (int xx = 0; xx < kW; ++xx)
            if (src[xx] > 127) SET_DATA_BIT(line, xx);
    }
    return s;
}

// A line written by hand: loops along a wavy base, `width` pixels thick.
inline imaging::PixPtr handwriting(int x, int y, int length, int height, double width, unsigned seed)
{
    QImage img(kW, kH, QImage::Format_Grayscale8);
    img.fill(0);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(QColor(255, 255, 255), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> U(0.7, 1.3);
        QPainterPath path(QPointF(x, y));
        double wob = U(rng);
        for (int i = 1; i <= length; i += 3) {
            const double t = i / 16.0;
            if (i % 60 == 1) wob = U(rng);
            path.lineTo(x + i + 13 * std::sin(t * 2.2),
                        y + height * wob * std::sin(t) * (0.6 + 0.4 * std::sin(t / 5.0)));
        }
        p.drawPath(path);
    }
    return fromMask(img);
}

// A seal: a ring `ring` pixels wide and two characters inside it.
inline imaging::PixPtr seal(int cx, int cy, int radius, int ring)
{
    QImage img(kW, kH, QImage::Format_Grayscale8);
    img.fill(0);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(QColor(255, 255, 255), ring));
        p.drawEllipse(QPointF(cx, cy), radius - ring / 2.0, radius - ring / 2.0);
        QFont f(QStringLiteral("WenQuanYi Micro Hei"));
        f.setPixelSize(radius * 2 / 3);
        p.setFont(f);
        p.drawText(QRect(cx - radius, cy - radius, 2 * radius, 2 * radius), Qt::AlignCenter, QStringLiteral("存档"));
    }
    return fromMask(img);
}

}  // namespace detail

// Where the pencil notes go: side by side in the bottom margin, `count` of them.
inline QRect pencilPlace(int k, int count)
{
    const int w = (kW - 500) / std::max(count, 1);
    return QRect(250 + k * w, 3080, w - 60, 120);
}

inline Page make(const Recipe& r)
{
    Page page;
    const QImage& cover = detail::typedCoverage();
    // Marks and their inks; drawn in this order, the later over the earlier.
    struct Inked {
        PIX* shape;
        Rgb ink;
        int grain;
    };
    std::vector<Inked> inks;
    for (size_t k = 0; k < r.pencil.size(); ++k) {
        const QRect at = pencilPlace(int(k), int(r.pencil.size()));
        const double width = 3.0 + double(k % 2);  // 3 or 4 pixels
        page.marks.push_back({"pencil at " + std::to_string(r.pencil[k]),
                              detail::handwriting(at.x() + 20, at.center().y(), at.width() - 60, 40, width,
                                                  31 + unsigned(k))});
        inks.push_back({page.marks.back().shape.get(), {r.pencil[k], r.pencil[k], r.pencil[k]}, 8});
    }
    if (r.colour && r.signature) {
        page.marks.push_back({"blue signature", detail::handwriting(1720, 2020, 480, 55, 3.0, 7)});
        inks.push_back({page.marks.back().shape.get(), {60, 80, 170}, 0});
    }
    if (r.colour && r.seal) {
        page.marks.push_back({"red seal", detail::seal(1900, 1960, 170, 8)});
        inks.push_back({page.marks.back().shape.get(), {220, 100, 100}, 0});
    }
    if (r.blackBar) {
        imaging::PixPtr bar = imaging::adopt(pixCreate(kW, kH, 1));
        pixRasterop(bar.get(), 250, 3250, 420, 160, PIX_SET, nullptr, 0, 0);
        page.marks.push_back({"black bar", std::move(bar)});
        inks.push_back({page.marks.back().shape.get(), {25, 25, 25}, 0});
    }
    // The paper: level 237 on average (luminance 0.3 R + 0.5 G + 0.2 B for
    // colour), darkening slowly towards one corner, as a lamp falls off.
    const Rgb paper = r.colour ? Rgb{243, 238, 221} : Rgb{kPaper, kPaper, kPaper};
    const Rgb ink{30, 30, 38};
    std::mt19937 rng(r.seed * 7919u + 13u);
    std::normal_distribution<double> N(0, r.noise);
    std::uniform_int_distribution<int> G(-1000, 1000);
    page.scan = imaging::adopt(pixCreate(kW, kH, r.colour ? 32 : 8));
    page.text = imaging::adopt(pixCreate(kW, kH, 1));
    PIX* out = page.scan.get();
    const int wpl = pixGetWpl(out);
    std::vector<const l_uint32*> markLines(inks.size());
    for (int y = 0; y < kH; ++y) {
        l_uint32* line = pixGetData(out) + size_t(y) * size_t(wpl);
        l_uint32* textLine = pixGetData(page.text.get()) + size_t(y) * size_t(pixGetWpl(page.text.get()));
        const uchar* cov = cover.constScanLine(y);
        for (size_t m = 0; m < inks.size(); ++m)
            markLines[m] = pixGetData(inks[m].shape) + size_t(y) * size_t(pixGetWpl(inks[m].shape));
        for (int x = 0; x < kW; ++x) {
            const double shade = r.shading * (0.5 - 0.6 * x / kW - 0.4 * y / kH);
            const int c = r.typed ? cov[x] : 0;
            if (c >= 128) SET_DATA_BIT(textLine, x);
            double v[3] = {paper.r + shade, paper.g + shade, paper.b + shade};
            const int inkRgb[3] = {ink.r, ink.g, ink.b};
            for (int k = 0; k < 3; ++k) v[k] = (v[k] * (255 - c) + inkRgb[k] * c) / 255.0;
            for (size_t m = 0; m < inks.size(); ++m) {
                if (!GET_DATA_BIT(markLines[m], x)) continue;
                const double grain = inks[m].grain ? G(rng) * inks[m].grain / 1000.0 : 0.0;
                const int markRgb[3] = {inks[m].ink.r, inks[m].ink.g, inks[m].ink.b};
                // Ink over ink: the darker of the two in each channel.
                for (int k = 0; k < 3; ++k) v[k] = std::min(v[k], markRgb[k] + grain + shade);
            }
            const double n = N(rng);
            const auto level = [&](int k) { return std::clamp(int(std::lround(v[k] + n)), 0, 255); };
            if (r.colour)
                composeRGBPixel(level(0), level(1), level(2), &line[x]);
            else
                SET_DATA_BYTE(line, x, level(0));
        }
    }
    pixSetResolution(out, kDpi, kDpi);
    pixSetResolution(page.text.get(), kDpi, kDpi);
    return page;
}

// Share (0..1) of a mark's pixels that are black on a 1-bit page, leaving
// out where the mark lies within `clear` pixels of the typed text.
inline double kept(PIX* bitonal, const Page& page, const Mark& mark, int clear = 6)
{
    imaging::PixPtr near = imaging::adopt(pixDilateBrick(nullptr, page.text.get(), 2 * clear + 1, 2 * clear + 1));
    imaging::PixPtr own = imaging::adopt(pixSubtract(nullptr, mark.shape.get(), near.get()));
    imaging::PixPtr on = imaging::adopt(pixAnd(nullptr, own.get(), bitonal));
    l_int32 all = 0, black = 0;
    pixCountPixels(own.get(), &all, nullptr);
    pixCountPixels(on.get(), &black, nullptr);
    return all ? double(black) / all : 0.0;
}

// Black pixels of a 1-bit page within `reach` pixels of the typed text and
// away from the marks: the weight of the text.
inline long textWeight(PIX* bitonal, const Page& page, int reach = 6)
{
    imaging::PixPtr area = imaging::adopt(pixDilateBrick(nullptr, page.text.get(), 2 * reach + 1, 2 * reach + 1));
    for (const Mark& m : page.marks) {
        imaging::PixPtr wide = imaging::adopt(pixDilateBrick(nullptr, m.shape.get(), 2 * reach + 1, 2 * reach + 1));
        pixSubtract(area.get(), area.get(), wide.get());
    }
    imaging::PixPtr on = imaging::adopt(pixAnd(nullptr, area.get(), bitonal));
    l_int32 n = 0;
    pixCountPixels(on.get(), &n, nullptr);
    return n;
}

// The page thresholded at mid grey (128), the yardstick of the text's weight.
inline imaging::PixPtr atMidGrey(PIX* scan)
{
    imaging::PixPtr grey = imaging::adopt(pixGetDepth(scan) == 32 ? pixConvertRGBToLuminance(scan) : pixClone(scan));
    return imaging::adopt(pixThresholdToBinary(grey.get(), 128));
}

// Black pixels of a 1-bit page further than `reach` pixels from the text and every mark: specks on the paper.
inline long stray(PIX* bitonal, const Page& page, int reach = 6)
{
    imaging::PixPtr any = imaging::adopt(pixCopy(nullptr, page.text.get()));
    for (const Mark& m : page.marks) pixOr(any.get(), any.get(), m.shape.get());
    imaging::PixPtr near = imaging::adopt(pixDilateBrick(nullptr, any.get(), 2 * reach + 1, 2 * reach + 1));
    imaging::PixPtr off = imaging::adopt(pixSubtract(nullptr, bitonal, near.get()));
    l_int32 n = 0;
    pixCountPixels(off.get(), &n, nullptr);
    return n;
}

}  // namespace kavo::test::marked
