// The page view after a resize (a window resized, the workspace laying
// itself out, a panel switched on or off): in every layout the page on
// screen is the page that a delete, a band edit or a page drag acts on, and
// after each of them the viewers show the list as saved.
#include "page_fixture.h"
#include "qc_pages.h"
#include "support/real_boxes.h"
#include "view_fixture.h"


#include <QApplication>
#include <QCheckBox>
#include <QTest>

namespace kavo::test {
namespace {

class AfterResize : public ViewFixture {
protected:
    // A document "D" of n text pages (1 bit, G4); page k is 700 + k pixels
    // wide, so a viewer's width tells which page it shows. Opened in the
    // layout at page p.
    void openText(int n, int mode, int p)
    {
        const imaging::PixPtr text = smallTextPage();
        QList<imaging::Image> pages;
        for (int k = 1; k <= n; ++k) {
            BOX* box = boxCreate(0, 0, 700 + k, 900);
            imaging::Image page(imaging::adopt(pixClipRectangle(text.get(), box, nullptr)));
            boxDestroy(&box);
            page.setResolution(300, 300);
            pages << page;
        }
        Document d;
        ASSERT_TRUE(d.CreateDocument(QStringLiteral("D")));
        QDir().mkpath(GetDocumentFolder(QStringLiteral("D")));
        for (const imaging::Image& page : pages) {
            const QString name = GeneratePageName(GetDocumentFolder(QStringLiteral("D")));
            imaging::SaveSettings s;
            s.fileName = GetPageImagePath(QStringLiteral("D"), name);
            s.format = imaging::SaveCode::FormatTiffBitonal;
            s.tiffCompression = imaging::SaveCode::TiffG4;
            ASSERT_EQ(imaging::saveImageFile(page, s), 0);
            ASSERT_TRUE(d.AddPage(name));
        }
        ASSERT_TRUE(d.SaveDocument());
        view->LoadImage(QStringLiteral("D"), 1);
        view->setViewMode(mode);
        view->SelectPage(int16_t(p));
    }
    // The page a viewer shows (0 for none).
    int onScreen(int viewer) const
    {
        const auto* v = view->ImgView(viewer);
        return v->hasImage() ? v->PixelWidth() - 700 : 0;
    }
    // The pages Doc.dat lists, in order.
    static std::vector<int> listed()
    {
        std::vector<int> out;
        for (int w : widthsOf(QStringLiteral("D"))) out.push_back(w < 0 ? -1 : w - 700);
        return out;
    }
    QString pageFile(int number) const { return GetPageImagePath(QStringLiteral("D"), view->Document()->GetPage(number)); }
    // As the workspace does when a panel is switched on and off again.
    void togglePanel()
    {
        view->resize(760, 640);
        QApplication::processEvents();
        view->resize(1000, 700);
        QApplication::processEvents();
    }
    // Every viewer of the layout shows the group of the current page as
    // Doc.dat lists it, and knows the number of the page it shows.
    void expectScreenShowsTheList(int mode)
    {
        const std::vector<int> list = listed();
        const int current = view->currentPage();
        const int start = (current - 1) / mode * mode + 1;
        for (int i = 0; i < mode; ++i) {
            const int number = start + i;
            const bool has = number <= int(list.size());
            EXPECT_EQ(onScreen(i), has ? list[size_t(number - 1)] : 0) << "viewer " << i;
            EXPECT_EQ(view->ImgView(i)->Tag, has ? QString::number(number) : QString()) << "viewer " << i;
        }
        EXPECT_EQ(view->selectedView(), current - start);
        EXPECT_EQ(view->cboPage->count(), int(list.size()));
    }
    // Black pixels of a page file inside (or, with outside, beyond) an area.
    static int ink(const QString& file, const QRect& area, bool outside = false)
    {
        const imaging::Image img = load(file);
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                if (area.contains(x, y) == outside) continue;
                l_uint32 v = 0;
                pixGetPixel(img.pix(), x, y, &v);
                n += v != 0;
            }
        return n;
    }
    // Screen point of an image pixel of a viewer.
    QPoint at(int viewer, QPoint image) const
    {
        return view->ImgView(viewer)->imageToWidget(QPointF(image) + QPointF(0.5, 0.5)).toPoint();
    }
};

// The real Delete key and the real Yes button, twice, with the panel
// switched between: the question names the page on screen, that page leaves
// Doc.dat and the disk, and the viewers show the list as saved.
TEST_F(AfterResize, DeleteRemovesThePageOnScreenInEveryLayout)
{
    for (const int mode : {1, 2, 4, 8}) {
        SCOPED_TRACE(testing::Message() << mode << " pages");
        FolderDelete(GetDocumentFolder(QStringLiteral("D")));
        openText(10, mode, 3);
        togglePanel();
        RealBoxes real;
        boxes = nullptr;
        for (int round = 0; round < 2; ++round) {
            const int current = view->currentPage();
            const int seen = onScreen(view->selectedView());
            ASSERT_EQ(listed()[size_t(current - 1)], seen);
            const QString file = pageFile(current);
            real.press(QMessageBox::Yes);
            view->setFocus();
            QTest::keyClick(view.get(), Qt::Key_Delete);
            ASSERT_TRUE(real.done());
            EXPECT_EQ(real.shown.last().text, QStringLiteral("确认删除第【%1】页?").arg(current));
            const std::vector<int> list = listed();
            EXPECT_EQ(std::count(list.begin(), list.end(), seen), 0);
            EXPECT_EQ(int(list.size()), 9 - round);
            EXPECT_FALSE(QFile::exists(file));
            expectScreenShowsTheList(mode);
            togglePanel();
        }
    }
}

// A band drawn with the mouse on a page after a resize edits that page, which
// becomes the selected one, and saving writes it over that page's file only.
TEST_F(AfterResize, ABandEditsThePageUnderItAndItIsSavedInEveryLayout)
{
    const QRect area(180, 220, 300, 240);  // on the text block, in image pixels
    for (const int mode : {1, 2, 4, 8}) {
        SCOPED_TRACE(testing::Message() << mode << " pages");
        FolderDelete(GetDocumentFolder(QStringLiteral("D")));
        openText(mode, mode, 1);
        togglePanel();
        const int target = mode - 1;  // the last viewer, page `mode`
        std::vector<QByteArray> before;
        for (int k = 1; k <= mode; ++k) before.push_back(bytes(pageFile(k)));
        const int outsideBefore = ink(pageFile(mode), area.adjusted(-4, -4, 4, 4), true);
        ASSERT_GT(ink(pageFile(mode), area), 1000);
        view->setMouseOpType(5);  // erase to white
        auto* v = view->ImgView(target);
        QTest::mousePress(v, Qt::RightButton, {}, at(target, area.topLeft()));
        QTest::mouseMove(v, at(target, area.center()));
        QTest::mouseMove(v, at(target, area.bottomRight()));
        QTest::mouseRelease(v, Qt::RightButton, {}, at(target, area.bottomRight()));
        EXPECT_EQ(view->selectedView(), target);
        EXPECT_EQ(view->currentPage(), mode);
        view->IO_SaveCurrentPage();  // the host's Ctrl+S
        EXPECT_TRUE(boxes->shown.isEmpty());
        EXPECT_EQ(ink(pageFile(mode), area.adjusted(4, 4, -4, -4)), 0);
        EXPECT_EQ(ink(pageFile(mode), area.adjusted(-4, -4, 4, 4), true), outsideBefore);
        for (int k = 1; k < mode; ++k) EXPECT_EQ(bytes(pageFile(k)), before[size_t(k - 1)]) << "page " << k;
        expectScreenShowsTheList(mode);
    }
}

// A page dragged with the mouse onto another after a resize moves the page
// on screen before the page on screen, and the viewers show the new order.
TEST_F(AfterResize, ADraggedPageMovesBeforeThePageItIsDroppedOnInEveryLayout)
{
    struct Case {
        int mode;
        std::vector<int> order;
    } cases[] = {
        {1, {1, 2, 3, 4, 5, 6, 7, 8, 9}},  // dropped on itself: nothing moves
        {2, {2, 1, 3, 4, 5, 6, 7, 8, 9}},
        {4, {2, 3, 1, 4, 5, 6, 7, 8, 9}},
        {8, {2, 3, 4, 5, 6, 7, 1, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " pages");
        FolderDelete(GetDocumentFolder(QStringLiteral("D")));
        openText(9, c.mode, 1);
        togglePanel();
        RealBoxes real;
        boxes = nullptr;
        if (!view->chkMovePage->isChecked()) QTest::mouseClick(view->chkMovePage, Qt::LeftButton);
        ASSERT_TRUE(view->chkMovePage->isChecked());
        auto* from = view->ImgView(0);
        const int target = c.mode - 1;
        const QPoint start = from->rect().center();
        view->dragged = nullptr;
        QTest::mousePress(from, Qt::LeftButton, {}, start);
        QTest::mouseMove(from, start + QPoint(30, 30));
        ASSERT_EQ(view->dragged, from);  // the page drag of viewer 0 began
        // The offscreen platform runs no drag loop: the drop over the target
        // viewer reaches the view's drop handler as the platform delivers it.
        view->ImgView_DragDrop(target, view->dragged);
        QTest::mouseClick(view->chkMovePage, Qt::LeftButton);
        EXPECT_TRUE(real.done());
        EXPECT_TRUE(real.shown.isEmpty());
        EXPECT_EQ(listed(), c.order);
        expectScreenShowsTheList(c.mode);
    }
}

// Pages appended while the last group has room, after a resize: they take
// their places in the group as far as it reaches, else the group of the new
// last page is shown; the new last page is current.
TEST_F(AfterResize, AppendedPagesShowInTheirPlaces)
{
    for (const int added : {1, 2, 3}) {
        SCOPED_TRACE(testing::Message() << added << " appended");
        FolderDelete(GetDocumentFolder(QStringLiteral("D")));
        openText(6, 4, 5);  // the group 5..8 shows 5 and 6
        togglePanel();
        std::vector<int> widths;
        for (int k = 1; k <= added; ++k) widths.push_back(700 + 6 + k);
        view->IsAppendAllPage = true;
        EXPECT_TRUE(view->AppendPage(multiPageFile(QStringLiteral("more%1.tif").arg(added), widths, 1)));
        EXPECT_TRUE(boxes->shown.isEmpty());
        EXPECT_EQ(int(listed().size()), 6 + added);
        EXPECT_EQ(view->currentPage(), 6 + added);
        expectScreenShowsTheList(4);
    }
}

}  // namespace
}  // namespace kavo::test
