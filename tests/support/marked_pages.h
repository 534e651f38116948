#pragma once
// A4 pages at 300 dpi with the marks an archive keeps and the tones it does
// not, as a scanner gives them: text typed in three sizes (drawn with the CJK
// font, with its soft edges), pencil notes in the bottom margin, on colour
// pages a light red seal and a blue ballpoint signature; on request a blue
// stamp across the text, highlighter over lines of text, a form whose header
// row and some cells are shaded, a dark photo and a faint carbon copy,
// punched holes on the scanner's black backing (with the soft shadow of their
// rim), a fold, yellowed paper and a lamp whose light falls off towards one
// edge. Every ink is multiplied into the paper, as real ink is; the scanner
// blurs and adds noise. Each mark comes with its own mask, so what a
// conversion keeps of it can be counted, and so does each fill (paper of
// another tone), so what it turns black can be counted. Pages of the same
// recipe differ only in their noise (the seed). Needs a running
// QGuiApplication (the tests' main has one).
#include "platform/imaging/pix.h"

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QStringList>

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

// The share of the light an ink lets through, channel by channel.
struct Tint {
    double r, g, b;
    // Levels below paper of level `paper` that the ink takes away (luminance 0.3 R + 0.5 G + 0.2 B).
    int depth(int paper = kPaper) const { return int(std::lround(paper * (1 - (0.3 * r + 0.5 * g + 0.2 * b)))); }
};

// Highlighter inks, each 37 to 54 levels below the paper, and the grey of a
// form's shaded cells: 15 % (36 below) and 25 % (59 below).
inline const Tint kYellowMarker{1.0, 0.93, 0.35}, kGreenMarker{0.65, 0.95, 0.55}, kPinkMarker{1.0, 0.68, 0.80},
    kOrangeMarker{1.0, 0.75, 0.45}, kBlueMarker{0.55, 0.82, 1.0}, kGrey15{0.85, 0.85, 0.85}, kGrey25{0.75, 0.75, 0.75};

enum class Holes { None, Plain, Shadowed };

struct Recipe {
    bool colour = false;
    bool typed = true;             // false: a blank sheet
    bool form = false;             // typed as a form: a ruled table, a dark photo and a carbon copy below it
    std::vector<int> pencil;       // levels of the pencil notes, one note each, left to right
    bool seal = false;             // colour only: a light red seal (220,100,100) over the foot of the text
    bool signature = false;        // colour only: a blue ballpoint signature (60,80,170)
    bool blackBar = false;         // a solid black bar in the bottom left corner, wider than the text's strokes
    bool stamp = false;            // a blue stamp (grey on grey pages) across lines of the body text
    std::vector<Tint> highlights;  // highlighter over every third line of the body text, one ink each
    std::vector<Tint> shades;      // form only: the header row's shade, then that of every third row's cells
    Holes holes = Holes::None;     // two punched holes near the left edge, on the black backing
    int fold = 0;                  // levels a soft fold across the middle takes away (0: none)
    bool yellowed = false;         // yellowed paper (level 219)
    bool lamp = false;             // the light falls off towards the right edge, the paper there down to 137
    double noise = 4.0;            // the scanner's noise, standard deviation in levels
    double blur = 0.0;             // the scanner's blur, standard deviation in pixels
    int shading = 14;              // levels the paper darkens from its brightest to its darkest corner
    unsigned seed = 1;
};

struct Mark {
    std::string what;
    imaging::PixPtr shape;  // 1 bit, page size: the pixels the mark (or fill) covers
};

struct Page {
    imaging::PixPtr scan;  // 8-bit grey or 32-bit colour, 300 dpi
    imaging::PixPtr text;  // 1 bit: where the typed text (and a form's rules) is at least half ink
    std::vector<Mark> marks;
    std::vector<Mark> fills;  // paper of another tone: highlighter, shaded cells, a hole's shadow, a fold
};

namespace detail {

inline QFont cjkFont(int px)
{
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPixelSize(px);
    return f;
}

// Random words of an archive's typing, `chars` characters long.
inline QString typedLine(std::mt19937& rng, int chars)
{
    static const char16_t* const words[] = {
        u"关于", u"土地", u"测量", u"登记", u"申请", u"的",   u"批复",  u"文件", u"档案",
        u"会议", u"纪要", u"县",   u"人民政府", u"办公室", u"1987年", u"4月", u"第12号", u"，",
        u"。",   u"附件", u"清单", u"Vol.", u"No.37", u"合同",  u"副本", u"存档"};
    QString s;
    while (s.size() < chars) s += QString::fromUtf16(words[rng() % (sizeof(words) / sizeof(words[0]))]);
    return s.left(chars);
}

// Where the body's lines lie: line i's baseline.
inline int bodyBaseline(int i) { return 560 + 74 * i; }

// Typing drawn once: its ink coverage (0 paper .. 255 ink) and the lines it
// typed in the body of the page (the body text, or a form's table), for
// reading back.
struct Typing {
    QImage cover;
    QStringList lines;
};

inline Typing blankTyping()
{
    Typing t{QImage(kW, kH, QImage::Format_Grayscale8), {}};
    t.cover.fill(0);
    return t;
}

// A typed page: a heading, 24 lines of body text, a list in a smaller size,
// a signature line and the page number.
inline const Typing& typedPage()
{
    static const Typing typing = [] {
        Typing t = blankTyping();
        QPainter p(&t.cover);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.setPen(QColor(255, 255, 255));
        p.setFont(cjkFont(84));
        p.drawText(QRect(250, 250, kW - 500, 120), Qt::AlignHCenter, QStringLiteral("县档案馆 卷内文件目录"));
        p.setFont(cjkFont(46));
        p.drawText(QRect(250, 400, kW - 500, 70), Qt::AlignRight, QStringLiteral("档号 0127-1987-003  第 3 页"));
        std::mt19937 rng(17);
        // Body text: 11 point lines.
        p.setFont(cjkFont(46));
        for (int i = 0; i < 24; ++i) {
            t.lines << typedLine(rng, i % 6 == 5 ? 24 : 40);
            p.drawText(250 + (i % 6 == 0 ? 92 : 0), bodyBaseline(i), t.lines.back());
        }
        // A list in 8 point.
        p.setFont(cjkFont(33));
        int y = bodyBaseline(24) + 40;
        for (int i = 0; i < 12; ++i, y += 52) {
            p.drawText(250, y, QString::number(i + 1) + QStringLiteral("."));
            p.drawText(330, y, typedLine(rng, 28));
            p.drawText(1500, y, QStringLiteral("1987-0%1-%2").arg(1 + i % 9).arg(10 + i));
            p.drawText(1950, y, QString::number(3 + 7 * i) + QStringLiteral(" 页"));
        }
        p.setFont(cjkFont(46));
        p.drawText(1500, y + 110, QStringLiteral("经办人："));
        p.setFont(cjkFont(33));
        p.drawText(QRect(0, kH - 200, kW, 60), Qt::AlignHCenter, QStringLiteral("- 3 -"));
        return t;
    }();
    return typing;
}

// The form: its table's grid and where its rows lie.
inline constexpr int kFormTop = 560, kFormRow = 90, kFormRows = 14, kFormRule = 3;
inline constexpr int kFormCols[] = {250, 450, 1350, 1830, 2230};  // the vertical rules

// A form typed on the page: a heading, a ruled table with a header row and
// 13 rows of entries (its lines), and the page number.
inline const Typing& formPage()
{
    static const Typing typing = [] {
        Typing t = blankTyping();
        QPainter p(&t.cover);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.setPen(QColor(255, 255, 255));
        p.setFont(cjkFont(84));
        p.drawText(QRect(250, 250, kW - 500, 120), Qt::AlignHCenter, QStringLiteral("卷内文件目录"));
        const int bottom = kFormTop + kFormRows * kFormRow;
        for (int r = 0; r <= kFormRows; ++r) p.fillRect(250, kFormTop + r * kFormRow, 1980 + kFormRule, kFormRule, Qt::white);
        for (int x : kFormCols) p.fillRect(x, kFormTop, kFormRule, bottom - kFormTop, Qt::white);
        std::mt19937 rng(23);
        p.setFont(cjkFont(44));
        const char16_t* const heads[] = {u"序号", u"文件题名", u"日期", u"页数"};
        t.lines << QStringLiteral("序号 文件题名 日期 页数");
        for (int c = 0; c < 4; ++c)
            p.drawText(QRect(kFormCols[c], kFormTop, kFormCols[c + 1] - kFormCols[c], kFormRow), Qt::AlignCenter,
                       QString::fromUtf16(heads[c]));
        p.setFont(cjkFont(40));
        for (int r = 1; r < kFormRows; ++r) {
            const int top = kFormTop + r * kFormRow;
            const auto cell = [&](int c, const QString& s, int align) {
                p.drawText(QRect(kFormCols[c] + 16, top, kFormCols[c + 1] - kFormCols[c] - 32, kFormRow),
                           align | Qt::AlignVCenter, s);
            };
            const QStringList row = {QString::number(r), typedLine(rng, 19),
                                     QStringLiteral("1987-0%1-%2").arg(1 + r % 9).arg(10 + r), QString::number(2 + 5 * r)};
            t.lines << row.join(QLatin1Char(' '));
            cell(0, row[0], Qt::AlignHCenter);
            cell(1, row[1], Qt::AlignLeft);
            cell(2, row[2], Qt::AlignHCenter);
            cell(3, row[3], Qt::AlignHCenter);
        }
        p.setFont(cjkFont(33));
        p.drawText(QRect(0, kH - 200, kW, 60), Qt::AlignHCenter, QStringLiteral("- 4 -"));
        return t;
    }();
    return typing;
}

// The inside of a form's row (or of one of its cells, 0-based), within the rules.
inline QRect formCell(int row, int col = -1)
{
    const int top = kFormTop + row * kFormRow + kFormRule;
    const int left = col < 0 ? kFormCols[0] : kFormCols[col];
    const int right = col < 0 ? kFormCols[4] : kFormCols[col + 1];
    return QRect(left + kFormRule, top, right - left - kFormRule, kFormRow - kFormRule);
}

// Where a faint carbon copy and a dark photo lie on a form.
inline const QRect kCarbonPlace(1300, 1960, 930, 560), kPhotoPlace(250, 1960, 900, 640);

// The carbon copy's lines as ink coverage: 8 point typing, softened as a
// carbon's imprint is.
inline QImage carbonCoverage()
{
    QImage img(kW, kH, QImage::Format_Grayscale8);
    img.fill(0);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.setPen(QColor(255, 255, 255));
        p.setFont(cjkFont(36));
        std::mt19937 rng(29);
        for (int i = 0; i < 9; ++i)
            p.drawText(kCarbonPlace.x(), kCarbonPlace.y() + 50 + 60 * i, typedLine(rng, 24));
    }
    return img;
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

inline imaging::PixPtr rectMask(const QRect& r)
{
    imaging::PixPtr s = imaging::adopt(pixCreate(kW, kH, 1));
    pixRasterop(s.get(), r.x(), r.y(), r.width(), r.height(), PIX_SET, nullptr, 0, 0);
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

// A dark photo: soft shapes between levels 15 and 150, made at an eighth of
// the size and scaled up; 0 outside its place.
inline QImage darkPhoto()
{
    const QRect& at = kPhotoPlace;
    const int w = at.width() / 8, h = at.height() / 8;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> U(0, 1);
    struct Blob {
        double x, y, r, v;
    };
    std::vector<Blob> blobs;
    for (int i = 0; i < 14; ++i) blobs.push_back({U(rng) * w, U(rng) * h, 4 + U(rng) * 18, -60 + U(rng) * 110});
    QImage small(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = 70;
            for (const Blob& b : blobs) {
                const double d2 = ((x - b.x) * (x - b.x) + (y - b.y) * (y - b.y)) / (b.r * b.r);
                if (d2 < 9) v += b.v * std::exp(-d2);
            }
            small.scanLine(y)[x] = uchar(std::clamp(int(v), 15, 150));
        }
    QImage img(kW, kH, QImage::Format_Grayscale8);
    img.fill(0);
    QPainter p(&img);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(at, small);
    return img;
}

// Blurs an 8-bit or 32-bit page with a Gaussian of `sigma` pixels.
inline imaging::PixPtr blurred(PIX* page, double sigma)
{
    const int half = std::max(1, int(std::ceil(3 * sigma)));
    L_KERNEL* kx = nullptr;
    L_KERNEL* ky = nullptr;
    makeGaussianKernelSep(half, half, float(sigma), 1.0f, &kx, &ky);
    imaging::PixPtr out = imaging::adopt(pixGetDepth(page) == 32 ? pixConvolveRGBSep(page, kx, ky)
                                                                 : pixConvolveSep(page, kx, ky, 8, 1));
    kernelDestroy(&kx);
    kernelDestroy(&ky);
    return out;
}

}  // namespace detail

// Where the pencil notes go: side by side in the bottom margin, `count` of them.
inline QRect pencilPlace(int k, int count)
{
    const int w = (kW - 500) / std::max(count, 1);
    return QRect(250 + k * w, 3080, w - 60, 120);
}

// Where the highlighter strokes go: over body lines 2, 5, 8, ... (one per ink).
inline QRect highlightPlace(int k)
{
    const int base = detail::bodyBaseline(2 + 3 * k);
    return QRect(236, base - 48, 1990, 62);
}

// Where the punched holes are (centre x, centre y) and their radius: 6 mm
// holes 80 mm apart, 12 mm from the left edge.
inline constexpr int kHoleX = 142, kHoleR = 36;
inline constexpr int kHoleY[2] = {kH / 2 - 472, kH / 2 + 472};

inline Page make(const Recipe& r)
{
    Page page;
    // Marks and fills with their inks; all multiply into the paper.
    struct Inked {
        PIX* shape;
        Tint tint;
        double grain;  // the share of the light that an ink's grain varies by
    };
    std::vector<Inked> inks;
    // The paper: level 237 on average (luminance), or yellowed to 219.
    const Rgb paper = r.colour ? (r.yellowed ? Rgb{238, 224, 178} : Rgb{243, 238, 221})
                               : (r.yellowed ? Rgb{219, 219, 219} : Rgb{kPaper, kPaper, kPaper});
    const double paperLevel = r.yellowed ? 219.0 : double(kPaper);
    const auto tintOf = [&](Rgb ink) {
        return Tint{double(ink.r) / paper.r, double(ink.g) / paper.g, double(ink.b) / paper.b};
    };
    const auto greyTint = [&](int level) { return Tint{level / paperLevel, level / paperLevel, level / paperLevel}; };
    // A colour ink on a grey page: its luminance.
    const auto onPage = [&](Tint t) {
        if (r.colour) return t;
        const double l = 0.3 * t.r + 0.5 * t.g + 0.2 * t.b;
        return Tint{l, l, l};
    };
    const auto add = [&](std::vector<Mark>& to, std::string what, imaging::PixPtr shape, Tint tint, double grain = 0) {
        to.push_back({std::move(what), std::move(shape)});
        inks.push_back({to.back().shape.get(), tint, grain});
    };
    for (size_t k = 0; k < r.pencil.size(); ++k) {
        const QRect at = pencilPlace(int(k), int(r.pencil.size()));
        const double width = 3.0 + double(k % 2);  // 3 or 4 pixels
        add(page.marks, "pencil at " + std::to_string(r.pencil[k]),
            detail::handwriting(at.x() + 20, at.center().y(), at.width() - 60, 40, width, 31 + unsigned(k)),
            greyTint(r.pencil[k]), 8.0 / paperLevel);
    }
    if (r.colour && r.signature) add(page.marks, "blue signature", detail::handwriting(1720, 2020, 480, 55, 3.0, 7), tintOf({60, 80, 170}));
    if (r.colour && r.seal) add(page.marks, "red seal", detail::seal(1900, 1960, 170, 8), tintOf({220, 100, 100}));
    if (r.stamp) add(page.marks, "blue stamp", detail::seal(1150, 1250, 190, 7), onPage({0.5, 0.6, 0.9}));
    if (r.blackBar) add(page.marks, "black bar", detail::rectMask(QRect(250, 3250, 420, 160)), greyTint(25));
    for (size_t k = 0; k < r.highlights.size(); ++k) {
        const Tint t = onPage(r.highlights[k]);
        add(page.fills, "highlighter " + std::to_string(t.depth(int(paperLevel))) + " below the paper",
            detail::rectMask(highlightPlace(int(k))), t);
    }
    QImage carbon, photo;  // on a form: the carbon's ink coverage, the photo's levels (0 outside it)
    if (r.form) {
        for (size_t k = 0; k < r.shades.size(); ++k) {
            const Tint t = onPage(r.shades[k]);
            const std::string depth = std::to_string(t.depth(int(paperLevel))) + " below the paper";
            if (k == 0) {
                add(page.fills, "shaded header row " + depth, detail::rectMask(detail::formCell(0)), t);
                continue;
            }
            // Rows k, k + n + 1, ... of the entries (n shades of rows).
            imaging::PixPtr cells = imaging::adopt(pixCreate(kW, kH, 1));
            for (int row = int(k); row < detail::kFormRows; row += int(r.shades.size())) {
                const QRect c = detail::formCell(row);
                pixRasterop(cells.get(), c.x(), c.y(), c.width(), c.height(), PIX_SET, nullptr, 0, 0);
            }
            add(page.fills, "shaded rows " + depth, std::move(cells), t);
        }
        // The carbon's imprint is soft: its strokes spread over 1.2 pixels.
        const QImage sharp = detail::carbonCoverage();
        imaging::PixPtr pix = imaging::adopt(pixCreate(kW, kH, 8));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) SET_DATA_BYTE(pixGetData(pix.get()) + y * pixGetWpl(pix.get()), x, sharp.constScanLine(y)[x]);
        imaging::PixPtr soft = detail::blurred(pix.get(), 1.2);
        carbon = QImage(kW, kH, QImage::Format_Grayscale8);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) carbon.scanLine(y)[x] = uchar(GET_DATA_BYTE(pixGetData(soft.get()) + y * pixGetWpl(soft.get()), x));
        page.marks.push_back({"faint carbon copy", detail::fromMask(carbon)});
        photo = detail::darkPhoto();
        page.marks.push_back({"dark photo", detail::rectMask(detail::kPhotoPlace)});
    }
    // A carbon's ink: a faint blue-grey.
    const Tint carbonInk = onPage({0.55, 0.58, 0.75});
    imaging::PixPtr holeDiscs;
    if (r.holes != Holes::None) {
        holeDiscs = imaging::adopt(pixCreate(kW, kH, 1));
        for (int cy : kHoleY)
            for (int y = cy - kHoleR; y <= cy + kHoleR; ++y)
                for (int x = kHoleX - kHoleR; x <= kHoleX + kHoleR; ++x)
                    if (std::hypot(x - kHoleX, y - cy) <= kHoleR) pixSetPixel(holeDiscs.get(), x, y, 1);
        page.marks.push_back({"punched holes", imaging::adopt(pixCopy(nullptr, holeDiscs.get()))});
        if (r.holes == Holes::Shadowed) {
            imaging::PixPtr ring = imaging::adopt(pixDilateBrick(nullptr, holeDiscs.get(), 2 * 18 + 1, 2 * 18 + 1));
            pixSubtract(ring.get(), ring.get(), holeDiscs.get());
            page.fills.push_back({"shadow around the holes", std::move(ring)});
        }
    }
    if (r.fold) page.fills.push_back({"fold " + std::to_string(r.fold) + " below the paper", detail::rectMask(QRect(0, kH / 2 - 12, kW, 24))});

    const QImage& cover = (r.form ? detail::formPage() : detail::typedPage()).cover;
    const Rgb ink{30, 30, 38};
    const double textTint[3] = {double(ink.r) / paper.r, double(ink.g) / paper.g, double(ink.b) / paper.b};
    const double carbonTint[3] = {carbonInk.r, carbonInk.g, carbonInk.b};
    std::mt19937 rng(r.seed * 7919u + 13u);
    std::uniform_int_distribution<int> G(-1000, 1000);
    imaging::PixPtr clean = imaging::adopt(pixCreate(kW, kH, r.colour ? 32 : 8));
    page.text = imaging::adopt(pixCreate(kW, kH, 1));
    PIX* out = clean.get();
    const int wpl = pixGetWpl(out);
    std::vector<const l_uint32*> markLines(inks.size());
    for (int y = 0; y < kH; ++y) {
        l_uint32* line = pixGetData(out) + size_t(y) * size_t(wpl);
        l_uint32* textLine = pixGetData(page.text.get()) + size_t(y) * size_t(pixGetWpl(page.text.get()));
        const l_uint32* holeLine = holeDiscs ? pixGetData(holeDiscs.get()) + size_t(y) * size_t(pixGetWpl(holeDiscs.get())) : nullptr;
        const uchar* cov = cover.constScanLine(y);
        for (size_t m = 0; m < inks.size(); ++m)
            markLines[m] = pixGetData(inks[m].shape) + size_t(y) * size_t(pixGetWpl(inks[m].shape));
        const double foldShade = r.fold ? 1 - r.fold / paperLevel * std::exp(-0.5 * std::pow((y - kH / 2) / 5.0, 2)) : 1.0;
        for (int x = 0; x < kW; ++x) {
            // The light: a slow shading towards one corner, and a lamp's fall-off towards the right edge.
            double light = 1 + r.shading * (0.5 - 0.6 * x / kW - 0.4 * y / kH) / paperLevel;
            if (r.lamp) light *= 1 - 0.42 * std::exp(-(kW - 1 - x) / (kW / 6.0));
            light *= foldShade;
            const int c = r.typed ? cov[x] : 0;
            if (c >= 128) SET_DATA_BIT(textLine, x);
            double t[3] = {1, 1, 1};
            for (int k = 0; k < 3; ++k) t[k] *= 1 - c / 255.0 * (1 - textTint[k]);
            if (!carbon.isNull())
                for (int k = 0; k < 3; ++k) t[k] *= 1 - carbon.constScanLine(y)[x] / 255.0 * (1 - carbonTint[k]);
            if (!photo.isNull() && photo.constScanLine(y)[x])
                for (double& v : t) v *= photo.constScanLine(y)[x] / paperLevel;
            for (size_t m = 0; m < inks.size(); ++m) {
                if (!GET_DATA_BIT(markLines[m], x)) continue;
                const double grain = inks[m].grain ? G(rng) * inks[m].grain / 1000.0 : 0.0;
                t[0] *= std::clamp(inks[m].tint.r + grain, 0.0, 1.0);
                t[1] *= std::clamp(inks[m].tint.g + grain, 0.0, 1.0);
                t[2] *= std::clamp(inks[m].tint.b + grain, 0.0, 1.0);
            }
            if (r.holes == Holes::Shadowed) {
                // The rim of a hole throws a soft shadow onto the paper beside it.
                for (int cy : kHoleY) {
                    const double d = std::hypot(x - kHoleX, y - cy) - kHoleR;
                    if (d > 0 && d < 30) for (double& v : t) v *= 1 - 0.19 * std::exp(-0.5 * std::pow((d - 4) / 5.0, 2));
                }
            }
            double v[3] = {paper.r * light * t[0], paper.g * light * t[1], paper.b * light * t[2]};
            // Through a hole the scanner sees its black backing.
            if (holeLine && GET_DATA_BIT(holeLine, x)) v[0] = v[1] = v[2] = 20;
            const auto level = [&](int k) { return std::clamp(int(std::lround(v[k])), 0, 255); };
            if (r.colour)
                composeRGBPixel(level(0), level(1), level(2), &line[x]);
            else
                SET_DATA_BYTE(line, x, level(0));
        }
    }
    // The scanner: its optics blur, its sensor adds noise.
    page.scan = r.blur > 0 ? detail::blurred(clean.get(), r.blur) : std::move(clean);
    std::normal_distribution<double> N(0, r.noise);
    PIX* scan = page.scan.get();
    for (int y = 0; y < kH; ++y) {
        l_uint32* line = pixGetData(scan) + size_t(y) * size_t(pixGetWpl(scan));
        for (int x = 0; x < kW; ++x) {
            const int n = int(std::lround(N(rng)));
            if (r.colour) {
                l_int32 cr, cg, cb;
                extractRGBValues(line[x], &cr, &cg, &cb);
                composeRGBPixel(std::clamp(cr + n, 0, 255), std::clamp(cg + n, 0, 255), std::clamp(cb + n, 0, 255), &line[x]);
            } else {
                SET_DATA_BYTE(line, x, std::clamp(int(GET_DATA_BYTE(line, x)) + n, 0, 255));
            }
        }
    }
    pixSetResolution(scan, kDpi, kDpi);
    pixSetResolution(page.text.get(), kDpi, kDpi);
    return page;
}

// The pages the black and white is judged on, each with its name: typed
// pages with pencil from 46 to 117 levels below the paper, a seal, a blue
// signature and a black bar; a blue stamp across the text; highlighter in
// five inks (grey pages: their luminance, and a grey 60 levels below the
// paper); a form with shaded rows, a dark photo and a carbon copy; a typed
// page under a lamp's fall-off; blank sheets yellowed under uneven light,
// punched with or without a shadow, or folded. All with a scanner's blur of
// 0.7 pixels and noise of 3 levels, in grey and in colour.
struct Kind {
    std::string what;
    Recipe recipe;
};

inline std::vector<Kind> judgedPages(unsigned seed = 1)
{
    std::vector<Kind> k;
    for (bool colour : {false, true}) {
        const std::string depth = colour ? "colour" : "grey";
        Recipe base;
        base.colour = colour;
        base.blur = 0.7;
        base.noise = 3;
        base.seed = seed;
        Recipe typed = base;
        typed.pencil = {191, 170, 150, 120};
        typed.seal = typed.signature = typed.blackBar = true;
        k.push_back({depth + " typed page", typed});
        Recipe stamped = base;
        stamped.stamp = true;
        k.push_back({depth + " stamp across the text", stamped});
        Recipe marked = base;
        marked.highlights = {kYellowMarker, kGreenMarker, kPinkMarker, kOrangeMarker, kBlueMarker};
        if (!colour) marked.highlights.push_back({0.746, 0.746, 0.746});
        marked.pencil = {191, 150};
        k.push_back({depth + " highlighted text", marked});
        Recipe form = base;
        form.form = true;
        form.shades = {kGrey15, kGrey25, {0.746, 0.746, 0.746}};
        form.pencil = {191};
        k.push_back({depth + " shaded form", form});
        Recipe lamp = typed;
        lamp.lamp = true;
        k.push_back({depth + " typed page under a lamp's fall-off", lamp});
        Recipe blank = base;
        blank.typed = false;
        Recipe yellowed = blank;
        yellowed.yellowed = yellowed.lamp = true;
        k.push_back({depth + " yellowed blank under uneven light", yellowed});
        Recipe punched = blank;
        punched.holes = Holes::Plain;
        k.push_back({depth + " blank with punched holes", punched});
        punched.holes = Holes::Shadowed;
        k.push_back({depth + " blank with shadowed punched holes", punched});
        Recipe folded = blank;
        folded.fold = 37;
        k.push_back({depth + " blank with a fold", folded});
        Recipe noisy = blank;
        noisy.noise = 6;
        k.push_back({depth + " blank with strong noise", noisy});
    }
    return k;
}

namespace detail {
inline l_int32 count(PIX* p)
{
    l_int32 n = 0;
    pixCountPixels(p, &n, nullptr);
    return n;
}
inline imaging::PixPtr grown(PIX* p, int reach)
{
    return imaging::adopt(pixDilateBrick(nullptr, p, 2 * reach + 1, 2 * reach + 1));
}
}  // namespace detail

// Share (0..1) of a mark's pixels that are black on a 1-bit page, leaving
// out where the mark lies within `clear` pixels of the typed text.
inline double kept(PIX* bitonal, const Page& page, const Mark& mark, int clear = 6)
{
    imaging::PixPtr near = detail::grown(page.text.get(), clear);
    imaging::PixPtr own = imaging::adopt(pixSubtract(nullptr, mark.shape.get(), near.get()));
    imaging::PixPtr on = imaging::adopt(pixAnd(nullptr, own.get(), bitonal));
    const l_int32 all = detail::count(own.get());
    return all ? double(detail::count(on.get())) / all : 0.0;
}

// Share (0..1) of a mark's pixels within `reach` pixels of the typed text
// (but not on it) that are black: the mark where it crosses the text.
inline double keptAcrossText(PIX* bitonal, const Page& page, const Mark& mark, int reach = 4)
{
    imaging::PixPtr near = detail::grown(page.text.get(), reach);
    imaging::PixPtr own = imaging::adopt(pixAnd(nullptr, mark.shape.get(), near.get()));
    pixSubtract(own.get(), own.get(), page.text.get());
    imaging::PixPtr on = imaging::adopt(pixAnd(nullptr, own.get(), bitonal));
    const l_int32 all = detail::count(own.get());
    return all ? double(detail::count(on.get())) / all : 0.0;
}

// Share (0..1) of a fill that is black on a 1-bit page, leaving out 2 pixels
// around the text and the marks on it.
inline double fillBlack(PIX* bitonal, const Page& page, const Mark& fill, int clear = 2)
{
    imaging::PixPtr any = imaging::adopt(pixCopy(nullptr, page.text.get()));
    for (const Mark& m : page.marks) pixOr(any.get(), any.get(), m.shape.get());
    imaging::PixPtr near = detail::grown(any.get(), clear);
    imaging::PixPtr own = imaging::adopt(pixSubtract(nullptr, fill.shape.get(), near.get()));
    imaging::PixPtr on = imaging::adopt(pixAnd(nullptr, own.get(), bitonal));
    const l_int32 all = detail::count(own.get());
    return all ? double(detail::count(on.get())) / all : 0.0;
}

// Black pixels of a 1-bit page within `reach` pixels of the typed text and
// away from the marks: the weight of the text.
inline long textWeight(PIX* bitonal, const Page& page, int reach = 6)
{
    imaging::PixPtr area = detail::grown(page.text.get(), reach);
    for (const Mark& m : page.marks) {
        imaging::PixPtr wide = detail::grown(m.shape.get(), reach);
        pixSubtract(area.get(), area.get(), wide.get());
    }
    imaging::PixPtr on = imaging::adopt(pixAnd(nullptr, area.get(), bitonal));
    return detail::count(on.get());
}

// The text's weight on a 1-bit page against its glyphs (where the typing is
// at least half ink): 1 when the text is exactly as heavy as typed.
inline double glyphWeight(PIX* bitonal, const Page& page) { return double(textWeight(bitonal, page)) / double(textWeight(page.text.get(), page)); }

// The page thresholded at mid grey (128), the yardstick of the text's weight.
inline imaging::PixPtr atMidGrey(PIX* scan)
{
    imaging::PixPtr grey = imaging::adopt(pixGetDepth(scan) == 32 ? pixConvertRGBToLuminance(scan) : pixClone(scan));
    return imaging::adopt(pixThresholdToBinary(grey.get(), 128));
}

// Share (0..1) of the paper that is black on a 1-bit page: the pixels
// further than `reach` pixels from the text, every mark and every fill.
inline double falseBlack(PIX* bitonal, const Page& page, int reach = 6)
{
    imaging::PixPtr any = imaging::adopt(pixCopy(nullptr, page.text.get()));
    for (const auto* list : {&page.marks, &page.fills})
        for (const Mark& m : *list) pixOr(any.get(), any.get(), m.shape.get());
    imaging::PixPtr near = detail::grown(any.get(), reach);
    imaging::PixPtr off = imaging::adopt(pixSubtract(nullptr, bitonal, near.get()));
    return double(detail::count(off.get())) / (double(kW) * kH - detail::count(near.get()));
}

}  // namespace kavo::test::marked
