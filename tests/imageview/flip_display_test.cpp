// The pictures of flipped pages: each viewer shows its page at the viewer's
// scale; a page is decoded once to be shown (its check included); a page
// flipped past before it was painted never reaches a viewer; a busy machine
// does not keep the view waiting.
#include "view_fixture.h"

#include "support/damaged_pages.h"

#include "platform/cleanup_pages.h"
#include "platform/imaging/image_save.h"
#include "platform/imaging/jpeg_codec.h"

#include <QPixmap>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QToolBar>

#include <cmath>

namespace kavo::test {
namespace {

using imaging::PixPtr;
using imaging::adopt;
using imaging::ImageViewer;

namespace tp = imaging::testpages;

constexpr int kPageW = tp::kWidth / 2, kPageH = tp::kHeight / 2;  // A4 at 150 dpi
constexpr int kMarkSide = 70;

// Where the block that tells page k (1..24) lies on the page.
QRect markOf(int k) { return {80 + 110 * ((k - 1) % 8), 1460 + 95 * ((k - 1) / 8), kMarkSide, kMarkSide}; }

enum class Kind { G4, ColourJpeg, GreyJpeg };

const char* nameOf(Kind kind)
{
    return kind == Kind::G4 ? "1-bit G4" : kind == Kind::ColourJpeg ? "colour JPEG" : "grey JPEG";
}

// An archive page at A4 150 dpi without its page block: lines of text, a
// ruled table, a round stamp, specks and a slight skew.
PixPtr archivePage()
{
    PixPtr big = tp::textPage(2600, false);
    tp::sprinkle(big.get(), 80);
    PixPtr p = adopt(pixReduceRankBinary2(tp::turned(big.get(), 0.3).get(), 1, nullptr));
    const auto set = [&](int x, int y, int w, int h) { pixRasterop(p.get(), x, y, w, h, PIX_SET, nullptr, 0, 0); };
    for (int r = 0; r <= 5; ++r) set(150, 1000 + 70 * r, 650, 2);  // the table
    for (int c = 0; c <= 4; ++c) set(150 + 162 * c, 1000, 2, 352);
    for (int y = -95; y <= 95; ++y)  // the stamp: a ring
        for (int x = -95; x <= 95; ++x) {
            const int d2 = x * x + y * y;
            if (d2 <= 95 * 95 && d2 >= 88 * 88) pixSetPixel(p.get(), 1000 + x, 1175 + y, 1);
        }
    pixSetResolution(p.get(), 150, 150);
    return p;
}

// The page as painted: 1-bit black on white, the others as the scan made them.
QImage asQImage(PIX* pix)
{
    PixPtr rgb = pixGetDepth(pix) == 32 ? adopt(pixClone(pix)) : adopt(pixConvertTo32(pix));
    QImage out(pixGetWidth(rgb.get()), pixGetHeight(rgb.get()), QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        const l_uint32* line = pixGetData(rgb.get()) + y * pixGetWpl(rgb.get());
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) dst[x] = 0xFF000000u | (line[x] >> 8);
    }
    return out;
}

// Keeps every thread screen copies are made on busy until released, as on a
// machine whose cores are all taken. Code that waited for those threads
// would wait here; they give up after 10 s so that such code cannot hang.
class BusyPool {
public:
    BusyPool() : count_(pool().maxThreadCount())
    {
        for (int i = 0; i < count_; ++i)
            pool().start([this] {
                started_.release();
                release_.tryAcquire(1, 10000);
            });
        started_.acquire(count_);
    }
    ~BusyPool() { release(); }
    void release()
    {
        if (released_) return;
        released_ = true;
        release_.release(count_);
        pool().waitForDone();
    }

private:
    static QThreadPool& pool() { return ImageViewer::displayPool(); }
    int count_;
    bool released_ = false;
    QSemaphore started_, release_;
};

class FlipDisplay : public ViewFixture {
protected:
    // A document of n pages of one kind, page k carrying its block.
    void makePages(const QString& doc, int n, Kind kind)
    {
        static const PixPtr base = archivePage();
        Document d;
        ASSERT_TRUE(d.CreateDocument(doc));
        QDir().mkpath(GetDocumentFolder(doc));
        pages_.clear();
        for (int k = 1; k <= n; ++k) {
            PixPtr bin = adopt(pixCopy(nullptr, base.get()));
            const QRect m = markOf(k);
            pixRasterop(bin.get(), m.x(), m.y(), m.width(), m.height(), PIX_SET, nullptr, 0, 0);
            PixPtr page = kind == Kind::G4           ? std::move(bin)
                          : kind == Kind::GreyJpeg ? tp::asGrey(bin.get())
                                                   : tp::asColour(bin.get());
            const QString name = GeneratePageName(GetDocumentFolder(doc));
            imaging::SaveSettings s;
            s.fileName = GetPageImagePath(doc, name);
            s.format = kind == Kind::G4 ? imaging::SaveCode::FormatTiffBitonal : imaging::SaveCode::FormatTiffColor;
            s.tiffCompression = kind == Kind::G4 ? imaging::SaveCode::TiffG4 : imaging::SaveCode::TiffJpeg;
            s.durable = false;
            ASSERT_EQ(imaging::saveImageFile(imaging::Image(adopt(pixClone(page.get()))), s), 0);
            ASSERT_TRUE(d.AddPage(name));
            pages_.push_back(asQImage(page.get()));
        }
        ASSERT_TRUE(d.SaveDocument());
    }

    // The viewer as it paints itself.
    static QImage painted(const ImageViewer* v) { return const_cast<ImageViewer*>(v)->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // The page whose block the painted viewer shows (0: none, -1: several).
    int pageShown(const ImageViewer* v, const QImage& shot) const
    {
        int found = 0;
        for (int k = 1; k <= int(pages_.size()); ++k) {
            const QPointF c = v->imageToWidget(QRectF(markOf(k)).center());
            if (qGray(shot.pixel(int(c.x()), int(c.y()))) < 110) found = found ? -1 : k;
        }
        return found;
    }

    // Mean difference of grey levels between the painted viewer and page k
    // drawn at `zoom`, centred in the viewer as a whole page is.
    double differenceTo(const QImage& shot, int k, double zoom) const
    {
        const QImage& page = pages_[size_t(k - 1)];
        const QSize size(int(std::lround(page.width() * zoom)), int(std::lround(page.height() * zoom)));
        const QImage expected = page.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const int ox = int(std::floor((shot.width() - page.width() * zoom) / 2.0));
        const int oy = int(std::floor((shot.height() - page.height() * zoom) / 2.0));
        double sum = 0;
        long n = 0;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                if (ox + x < 0 || oy + y < 0 || ox + x >= shot.width() || oy + y >= shot.height()) continue;
                sum += std::abs(qGray(shot.pixel(ox + x, oy + y)) - qGray(expected.pixel(x, y)));
                ++n;
            }
        return n ? sum / double(n) : 255.0;
    }

    // Clicks the page toolbar's button for an action, on whichever bar holds it.
    void clickToolButton(const char* key)
    {
        QAction* action = view->button(QString::fromUtf8(key));
        ASSERT_TRUE(action);
        for (QToolBar* bar : view->findChildren<QToolBar*>())
            if (QWidget* w = bar->widgetForAction(action); w && w->isVisible()) {
                QTest::mouseClick(w, Qt::LeftButton);
                return;
            }
        FAIL() << "no visible button for " << key;
    }

    std::vector<QImage> pages_;
};

// Each kind of page in each layout is painted whole, at the viewer's zoom,
// where the view places it.
TEST_F(FlipDisplay, ShowsEveryKindOfPageAtTheViewersScale)
{
    for (Kind kind : {Kind::G4, Kind::ColourJpeg, Kind::GreyJpeg}) {
        const QString doc = QStringLiteral("K%1").arg(int(kind));
        makePages(doc, 11, kind);
        view->LoadImage(doc, 1);
        for (int mode : {1, 8}) {
            view->setViewMode(mode);
            QTest::keyClick(view.get(), Qt::Key_Period);  // next page or group
            const int first = mode == 1 ? 2 : 9;
            for (int i = 0; i < (mode == 1 ? 1 : 3); ++i) {
                SCOPED_TRACE(std::string(nameOf(kind)) + ", layout " + std::to_string(mode) + ", viewer " +
                             std::to_string(i));
                const ImageViewer* v = view->ImgView(i);
                const QImage shot = painted(v);
                EXPECT_EQ(pageShown(v, shot), first + i);
                const double z = v->ViewZoom();
                ASSERT_LT(z, 0.5);
                const double right = differenceTo(shot, first + i, z);
                EXPECT_LT(right, 10.0);
                // The measure tells a page drawn a little too small or too large.
                EXPECT_GT(differenceTo(shot, first + i, z * 0.95), right * 2);
                EXPECT_GT(differenceTo(shot, first + i, z * 1.05), right * 2);
            }
        }
        view->setViewMode(1);
    }
}

// Flips made before the view was painted: keys typed faster than it
// paints, or a layout chosen at once. Each starts in the eight-page layout
// at pages 1-8, painted, and ends with `pages` shown in the first viewers.
struct QuickFlips {
    const char* name;
    std::vector<Qt::Key> keys;
    const char* layoutButton;  // clicked after the keys, or null
    std::vector<int> pages;
};

const QuickFlips kQuickFlips[] = {
    {"two groups on", {Qt::Key_Period, Qt::Key_Period}, nullptr, {17, 18, 19, 20, 21, 22, 23, 24}},
    {"one group on, then one page a view", {Qt::Key_Period}, "OnePageView", {9}},
};

// Only the pages shown in the end get their pictures shown.
TEST_F(FlipDisplay, PagesFlippedPastNeverReachAViewer)
{
    makePages(QStringLiteral("F"), 24, Kind::ColourJpeg);
    for (const QuickFlips& c : kQuickFlips) {
        SCOPED_TRACE(c.name);
        view->LoadImage(QStringLiteral("F"), 1);
        clickToolButton("EightPageView");
        for (int i = 0; i < 8; ++i) painted(view->ImgView(i));

        const ImageViewer::DisplayCounts before = ImageViewer::displayCounts();
        for (Qt::Key key : c.keys) QTest::keyClick(view.get(), key);
        if (c.layoutButton) clickToolButton(c.layoutButton);
        for (size_t i = 0; i < c.pages.size(); ++i) {
            const ImageViewer* v = view->ImgView(int(i));
            EXPECT_EQ(pageShown(v, painted(v)), c.pages[i]) << "viewer " << i;
        }
        EXPECT_EQ(ImageViewer::displayCounts().shown - before.shown, (long long)c.pages.size());
        clickToolButton("OnePageView");
    }
}

// A JPEG page is decoded once to be shown: the decode that makes its
// screen copy is also the one that finds damaged data, and a page flipped
// past before it was painted costs no more than that one decode.
TEST_F(FlipDisplay, EachJpegPageShownIsDecodedOnce)
{
    struct Case {
        const char* name;
        Kind kind;
        int layout;
        std::vector<Qt::Key> keys;
        int pagesLoaded;
    };
    const Case cases[] = {
        {"colour, one page a view", Kind::ColourJpeg, 1, {Qt::Key_Period}, 1},
        {"grey, eight pages a view", Kind::GreyJpeg, 8, {Qt::Key_Period}, 8},
        {"colour, eight pages a view, two groups on", Kind::ColourJpeg, 8, {Qt::Key_Period, Qt::Key_Period}, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString doc = QStringLiteral("J%1").arg(int(c.kind));
        makePages(doc, 24, c.kind);
        view->LoadImage(doc, 1);
        view->setViewMode(c.layout);
        for (int i = 0; i < c.layout; ++i) painted(view->ImgView(i));

        const long long before = imaging::jpegDecodesBegun();
        for (Qt::Key key : c.keys) QTest::keyClick(view.get(), key);
        const int first = 1 + c.layout * int(c.keys.size());
        for (int i = 0; i < c.layout; ++i) {
            const ImageViewer* v = view->ImgView(i);
            EXPECT_EQ(pageShown(v, painted(v)), first + i) << "viewer " << i;
        }
        EXPECT_EQ(imaging::jpegDecodesBegun() - before, c.pagesLoaded);
        view->setViewMode(1);
    }
}

QByteArray readBytes(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The decode that makes the copy finds damage as loading's own check does:
// a damaged page in a group leaves its viewer empty, and is never written.
TEST_F(FlipDisplay, ADamagedPageInAGroupIsShownAsUnreadable)
{
    for (const DamageCase& c : damageCases()) {
        if (c.damage == Damage::CutChain) continue;  // a file of several pages
        SCOPED_TRACE(c.name);
        const QString doc = QStringLiteral("D%1").arg(int(c.damage));
        makePages(doc, 16, c.damage == Damage::G4Codes ? Kind::G4 : Kind::ColourJpeg);
        view->LoadImage(doc, 1);
        view->setViewMode(8);
        const QString damaged = GetPageImagePath(doc, view->Document()->GetPage(11));
        writeDamagedPage(damaged, c.damage);
        const QByteArray before = readBytes(damaged);
        QTest::keyClick(view.get(), Qt::Key_Period);
        for (int i = 0; i < 8; ++i) {
            const ImageViewer* v = view->ImgView(i);
            if (i != 2) { EXPECT_EQ(pageShown(v, painted(v)), 9 + i) << "viewer " << i; }
        }
        EXPECT_FALSE(view->ImgView(2)->hasImage());
        EXPECT_EQ(view->ImgView(2)->displayBytes(), 0u);
        view->ImgView_Click(2);
        boxes->answers = {MsgAnswer::Ok};
        view->IO_SaveCurrentPage();
        EXPECT_EQ(boxes->shown.last().text, QStringLiteral("保存失败，请重试!"));
        EXPECT_EQ(readBytes(damaged), before);
        view->setViewMode(1);
    }
}

// With every thread of the display pool taken, as on a machine whose cores
// are all busy, the view does not wait for them: the pages are decoded with
// their check, and each viewer paints its own page.
TEST_F(FlipDisplay, WhileTheMachineIsBusyTheViewPaintsWithoutWaiting)
{
    makePages(QStringLiteral("F"), 24, Kind::G4);
    for (const QuickFlips& c : kQuickFlips) {
        SCOPED_TRACE(c.name);
        view->LoadImage(QStringLiteral("F"), 1);
        clickToolButton("EightPageView");
        for (int i = 0; i < 8; ++i) painted(view->ImgView(i));

        BusyPool busy;
        const ImageViewer::DisplayCounts before = ImageViewer::displayCounts();
        for (Qt::Key key : c.keys) QTest::keyClick(view.get(), key);
        if (c.layoutButton) clickToolButton(c.layoutButton);
        for (size_t i = 0; i < c.pages.size(); ++i) {
            const ImageViewer* v = view->ImgView(int(i));
            EXPECT_EQ(pageShown(v, painted(v)), c.pages[i]) << "viewer " << i;
        }
        EXPECT_EQ(ImageViewer::displayCounts().shown - before.shown, (long long)c.pages.size());
        busy.release();
        clickToolButton("OnePageView");
    }
}

}  // namespace
}  // namespace kavo::test
