// Page operations on typed pages keep the text the operator did not choose
// to remove: turns come back to the same pixels, split parts merge back into
// the page, deskew and border removal keep the text near the edges, and the
// paper canvases never crop.
#include "../../bench/sample_pages.h"
#include "imageview/frm_blob_removal.h"
#include "imageview/frm_merge_setting.h"
#include "imageview/frm_page_area.h"
#include "imageview/frm_split_num.h"
#include "ops_view_fixture.h"
#include "support/marked_pages.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

using namespace kavo;
using namespace kavo::test;

namespace {

// Ink of a page: dark pixels (1-bit: black; grey and colour: luminance below 128).
long inkOf(PIX* p)
{
    imaging::PixPtr bin;
    if (pixGetDepth(p) == 1) {
        bin = imaging::adopt(pixCopy(nullptr, p));
    } else {
        imaging::PixPtr g = imaging::adopt(pixGetDepth(p) == 32 ? pixConvertRGBToLuminance(p) : pixClone(p));
        bin = imaging::adopt(pixThresholdToBinary(g.get(), 128));
    }
    l_int32 n = 0;
    pixCountPixels(bin.get(), &n, nullptr);
    return n;
}

imaging::PixPtr cropped(PIX* p, int x, int y, int w, int h)
{
    BOX* b = boxCreate(x, y, w, h);
    imaging::PixPtr c = imaging::adopt(pixClipRectangle(p, b, nullptr));
    boxDestroy(&b);
    return c;
}

bool samePixels(PIX* a, PIX* b)
{
    l_int32 same = 0;
    pixEqual(a, b, &same);
    return same != 0;
}

class PageContent : public OpsViewFixture {
protected:
    // A copy of the selected viewer's image, kept until the next call.
    PIX* shown()
    {
        shown_ = selected().CopyDIB();
        return shown_.pix();
    }
    imaging::Image shown_;
};

}  // namespace

TEST_F(PageContent, FourQuarterTurnsGiveBackTheSamePixels)
{
    for (int depth : {1, 8, 32}) {
        SCOPED_TRACE(depth);
        imaging::PixPtr full = depth == 1 ? bench::textPage(3) : depth == 8 ? bench::greyPage(3) : bench::colourPage(3);
        const imaging::Image page(cropped(full.get(), 101, 57, 1237, 1753));
        openPages({page});
        imaging::PixPtr before = imaging::adopt(pixCopy(nullptr, shown()));
        for (int turn : {90, 90, 90, 90}) view->IO_Rotate(int16_t(turn), false);
        EXPECT_TRUE(samePixels(shown(), before.get()));
        for (int turn : {-90, 180, -90}) view->IO_Rotate(int16_t(turn), false);
        EXPECT_TRUE(samePixels(shown(), before.get()));
    }
}

TEST_F(PageContent, DeskewKeepsTextNearTheEdges)
{
    for (int depth : {1, 8, 32}) {
        SCOPED_TRACE(depth);
        imaging::PixPtr full = depth == 1 ? bench::textPage(4) : depth == 8 ? bench::greyPage(4) : bench::colourPage(4);
        // The text area with a thin margin: lines reach close to the page's edges.
        imaging::PixPtr tight = cropped(full.get(), 230, 200, 2480 - 460, 3508 - 400);
        // The same page on wide paper, where nothing can be turned off the page.
        imaging::PixPtr wide = imaging::adopt(pixAddBorder(tight.get(), 200, depth == 1 ? 0 : depth == 8 ? 255 : 0xffffff00));
        pixCopyResolution(wide.get(), tight.get());
        openPages({imaging::Image(std::move(tight)), imaging::Image(std::move(wide))});
        const QSize size(pixGetWidth(shown()), pixGetHeight(shown()));
        view->IO_Deskew(false);
        EXPECT_EQ(QSize(pixGetWidth(shown()), pixGetHeight(shown())), size);
        const long kept = inkOf(shown());
        view->SelectPage(2);
        view->IO_Deskew(false);
        const long whole = inkOf(shown());
        EXPECT_GE(kept, whole * 998 / 1000) << kept << " of " << whole;
    }
}

TEST_F(PageContent, BorderRemovalKeepsTextNearTheEdges)
{
    for (int depth : {1, 8, 32}) {
        SCOPED_TRACE(depth);
        imaging::PixPtr full = depth == 1 ? bench::textPage(5) : depth == 8 ? bench::greyPage(5) : bench::colourPage(5);
        const imaging::Image page(cropped(full.get(), 250, 210, 2480 - 500, 3508 - 420));
        openPages({page});
        const long before = inkOf(shown());
        view->IO_BackClear(false);
        const long after = inkOf(shown());
        EXPECT_GE(after, before * 98 / 100) << before << " " << after;
    }
}

TEST_F(PageContent, SplitPartsMergeBackIntoThePage)
{
    for (int depth : {1, 8})
        for (bool stacked : {false, true})
        for (int parts : {2, 3}) {
            SCOPED_TRACE(testing::Message() << depth << " bits, " << parts << (stacked ? " stacked" : " side by side"));
            imaging::PixPtr full = depth == 1 ? bench::textPage(6) : bench::greyPage(6);
            const imaging::Image page(cropped(full.get(), 0, 0, 2479, 1201));
            openPages({page});
            imaging::PixPtr before = imaging::adopt(pixCopy(nullptr, shown()));
            script.then<frmSplitNum>([parts, stacked](frmSplitNum& d) {
                QTest::mouseClick(stacked ? d.opt_0 : d.opt_1, Qt::LeftButton);
                d.txtSplitNum->clear();
                QTest::keyClicks(d.txtSplitNum, QString::number(parts));
                QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
            });
            view->IO_SplitPage();
            ASSERT_EQ(ops().cboPage->count(), parts);
            for (int i = 1; i < parts; ++i)
                script.then<frmMergeSetting>([stacked](frmMergeSetting& d) {
                    QTest::mouseClick(stacked ? d.optType_0 : d.optType_1, Qt::LeftButton);
                    QTest::mouseClick(d.btnOpNext, Qt::LeftButton);
                });
            for (int i = 1; i < parts; ++i) view->IO_MergePage();
            ASSERT_EQ(ops().cboPage->count(), 1);
            imaging::PixPtr now_ = imaging::adopt(pixCopy(nullptr, shown()));
            PIX* now = now_.get();
            EXPECT_EQ(pixGetWidth(now), pixGetWidth(before.get()));
            EXPECT_EQ(pixGetHeight(now), pixGetHeight(before.get()));
            // 1-bit parts are written losslessly; grey ones as JPEG, whose small changes are no loss.
            if (depth == 1) {
                EXPECT_TRUE(samePixels(now, before.get()));
            }
            const long ink = inkOf(before.get());
            EXPECT_NEAR(double(inkOf(now)), double(ink), ink * 0.01);
        }
}

TEST_F(PageContent, PaperCanvasNeverCropsThePage)
{
    // A page that does not fit the paper is refused with a box and kept as it was.
    struct Case { int dpi, w, h; QSize a4, a3; };
    for (const Case c : {Case{200, 1600, 2300, {1654, 2339}, {2339, 3307}},
                         Case{600, 4000, 6000, {4961, 7016}, {7016, 9921}},
                         Case{300, 3000, 2000, {3000, 2000}, {3508, 4961}}}) {
        SCOPED_TRACE(testing::Message() << c.dpi << " dpi " << c.w << "x" << c.h);
        imaging::PixPtr full = bench::textPage(7);
        if (c.w > pixGetWidth(full.get())) full = imaging::adopt(pixExpandBinaryReplicate(full.get(), 2, 2));
        imaging::PixPtr p = cropped(full.get(), 0, 0, c.w, c.h);
        pixSetResolution(p.get(), c.dpi, c.dpi);
        openPages({imaging::Image(std::move(p))});
        const long before = inkOf(shown());
        RealBoxes real;
        if (c.a4.width() == c.w) real.press(QMessageBox::Ok);
        view->IO_ChangeToA4(false);
        EXPECT_EQ(QSize(pixGetWidth(shown()), pixGetHeight(shown())), c.a4);
        EXPECT_EQ(inkOf(shown()), before);
        view->IO_ChangeToA3(false);
        EXPECT_EQ(QSize(pixGetWidth(shown()), pixGetHeight(shown())), c.a3);
        EXPECT_EQ(inkOf(shown()), before);
        EXPECT_EQ(selected().DpiX(), c.dpi);
        EXPECT_TRUE(real.done());
    }
}

TEST_F(PageContent, BlackAndWhiteKeepsFaintMarks)
{
    // A pencil note on the grey scan and a light stamp on the colour scan, some tens of levels below the paper.
    struct Case { bool colour; l_uint32 ink; };
    for (const Case c : {Case{false, 190}, Case{false, 175}, Case{false, 160}, Case{true, 0xE0969600},
                         Case{true, 0xB4B4C800}}) {
        SCOPED_TRACE(testing::Message() << std::hex << c.ink);
        imaging::PixPtr g = c.colour ? bench::colourPage(8) : bench::greyPage(8);
        imaging::PixPtr note = imaging::adopt(pixCreate(700, 60, 1));
        for (int k = 0; k < 6; ++k) pixRasterop(note.get(), k * 110, 10 + (k % 2) * 8, 80, 4, PIX_SET, nullptr, 0, 0);
        pixRasterop(note.get(), 0, 40, 650, 3, PIX_SET, nullptr, 0, 0);
        pixPaintThroughMask(g.get(), note.get(), 1500, 120, c.ink);
        // Where the page holds marks: clear ink and the note, with their blurred edges.
        imaging::PixPtr lum = imaging::adopt(c.colour ? pixConvertRGBToLuminance(g.get()) : pixClone(g.get()));
        imaging::PixPtr marks = imaging::adopt(pixThresholdToBinary(lum.get(), 200));
        marks = imaging::adopt(pixDilateBrick(nullptr, marks.get(), 7, 7));
        openPages({imaging::Image(std::move(g))});
        view->IO_ToBW(false);
        // The paper stays paper: no noise comes through as specks.
        imaging::PixPtr stray = imaging::adopt(pixSubtract(nullptr, shown(), marks.get()));
        l_int32 specks = 0;
        pixCountPixels(stray.get(), &specks, nullptr);
        EXPECT_LT(specks, 50);
        imaging::PixPtr area = cropped(shown(), 1500, 120, 700, 60);
        l_int32 n = 0;
        pixCountPixels(area.get(), &n, nullptr);
        l_int32 want = 0;
        pixCountPixels(note.get(), &want, nullptr);
        EXPECT_GE(n, want * 8 / 10) << n << " of " << want;
    }
}

TEST_F(PageContent, BlackAndWhiteKeepsSealSignatureAndPencilBesideTypedTextAndLeavesHighlighterWhite)
{
    // Typed pages with pencil notes in the margin, the colour one also with a
    // light red seal and a blue ballpoint signature, under two noise seeds;
    // then a colour page with highlighter over its lines and a blue stamp
    // across them.
    namespace mk = kavo::test::marked;
    std::vector<mk::Page> pages;
    QList<imaging::Image> images;
    for (unsigned seed : {5u, 6u, 7u}) {
        mk::Recipe r;
        r.colour = seed != 5;
        r.pencil = {170, 150, 120};
        r.seal = r.signature = seed == 6;
        if (seed == 7) {
            r.highlights = {mk::kYellowMarker, mk::kGreenMarker, mk::kPinkMarker, mk::kOrangeMarker, mk::kBlueMarker};
            r.stamp = true;
            r.blur = 0.7;
        }
        r.seed = seed;
        pages.push_back(mk::make(r));
        images << imaging::Image(imaging::clonePixels(pages.back().scan.get()));
    }
    const QStringList names = openPages(images);
    const auto expectKept = [](PIX* bw, const mk::Page& page) {
        ASSERT_EQ(pixGetDepth(bw), 1);
        for (const mk::Mark& m : page.marks) EXPECT_GE(mk::kept(bw, page, m), 0.90) << m.what;
        for (const mk::Mark& m : page.marks)
            if (m.what == "blue stamp") { EXPECT_GE(mk::keptAcrossText(bw, page, m), 0.93); }
        for (const mk::Mark& f : page.fills) EXPECT_LE(mk::fillBlack(bw, page, f), 0.05) << f.what;
        imaging::PixPtr mid = mk::atMidGrey(page.scan.get());
        const double weight = double(mk::textWeight(bw, page)) / double(mk::textWeight(mid.get(), page));
        EXPECT_GE(weight, 0.8);
        EXPECT_LE(weight, 1.3);
    };
    // The page on show, then the edit dropped.
    view->IO_ToBW(false);
    {
        SCOPED_TRACE("page on show");
        expectKept(shown(), pages[0]);
    }
    view->IO_CancleProcess();
    // Every page over the page choice, written to its file.
    script.then<frmPageArea>([](frmPageArea& d) { d.btnOK_Click(); });
    view->IO_ToBW(true);
    EXPECT_TRUE(script.done());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(testing::Message() << "page file " << i + 1);
        const imaging::Image written = load(file(names[i]));
        expectKept(written.pix(), pages[size_t(i)]);
    }
}

TEST_F(PageContent, SpeckAndHoleRemovalKeepTheText)
{
    // Ink of marks at least four pixels across, outside the punched holes.
    const auto textInk = [](PIX* p) {
        imaging::PixPtr marks = imaging::adopt(pixSelectBySize(p, 4, 4, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GTE, nullptr));
        pixRasterop(marks.get(), 40, 0, 140, pixGetHeight(p), PIX_CLR, nullptr, 0, 0);
        l_int32 n = 0;
        pixCountPixels(marks.get(), &n, nullptr);
        return long(n);
    };
    struct Case { const char* what; int position; };  // position: -1 despeckle, else the hole dialog's choice
    for (const Case c : {Case{"specks", -1}, Case{"holes, whole page", 0}, Case{"holes, left", 1}}) {
        SCOPED_TRACE(c.what);
        imaging::PixPtr p = bench::textPage(9);
        // Three punched holes in the left margin.
        for (int y : {900, 1750, 2600}) {
            imaging::PixPtr disc = imaging::adopt(pixCreate(90, 90, 1));
            for (int j = 0; j < 90; ++j)
                for (int i = 0; i < 90; ++i)
                    if ((i - 45) * (i - 45) + (j - 45) * (j - 45) <= 40 * 40) pixSetPixel(disc.get(), i, j, 1);
            pixRasterop(p.get(), 65, y, 90, 90, PIX_PAINT, disc.get(), 0, 0);
        }
        openPages({imaging::Image(std::move(p))});
        const long before = textInk(shown());
        if (c.position < 0) {
            view->IO_Despeckle(false);
        } else {
            script.then<frmBlobRemoval>([&c](frmBlobRemoval& d) {
                d.optLocation[c.position]->setChecked(true);
                QTest::mouseClick(d.findChild<QPushButton*>(QStringLiteral("btnOK")), Qt::LeftButton);
            });
            view->IO_RemovalBlob(false);
            l_int32 left = 0;
            imaging::PixPtr margin = cropped(shown(), 40, 0, 140, pixGetHeight(shown()));
            pixCountPixels(margin.get(), &left, nullptr);
            EXPECT_LT(left, 200);  // the holes are gone
        }
        EXPECT_GE(textInk(shown()), before * 999 / 1000) << before;
    }
}
