// The page toolbar as the operator finds it: each button found by its
// tooltip and pressed does what the tooltip says, and every button shows a
// picture of its own.
#include "view_fixture.h"

#include <QApplication>
#include <QStyle>
#include <QTest>
#include <QToolButton>

namespace kavo::test {
namespace {

class PageToolbar : public ViewFixture {
protected:
    // The toolbar button whose tooltip is `tip`, on whichever bar shows it.
    QToolButton* buttonWithTip(const QString& tip) const
    {
        for (QToolBar* bar : view->findChildren<QToolBar*>())
            for (QAction* a : bar->actions())
                if (a->toolTip() == tip)
                    if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a)); b && b->isVisible()) return b;
        ADD_FAILURE() << "no button says " << tip.toStdString();
        return nullptr;
    }
    void press(const char* tip)
    {
        if (QToolButton* b = buttonWithTip(QString::fromUtf8(tip))) QTest::mouseClick(b, Qt::LeftButton);
    }
    ImageView::ImageViewer* viewer() const { return view->ImgView(view->selectedView()); }
    double zoom() const { return viewer()->ViewZoom(); }
    // Grey level of the shown image at a pixel.
    int grey(int x, int y) const { return int(viewer()->PixelColor(x, y) & 0xFF); }
    void clickOnPage() { QTest::mouseClick(viewer(), Qt::LeftButton, {}, viewer()->rect().center()); }
};

TEST_F(PageToolbar, EachButtonDoesWhatItsTooltipSays)
{
    open(3);
    ASSERT_EQ(view->SelectedPageNum().toInt(), 1);
    press("下一页");
    EXPECT_EQ(view->SelectedPageNum().toInt(), 2);
    press("前一页");
    EXPECT_EQ(view->SelectedPageNum().toInt(), 1);

    double before = zoom();
    press("放大");
    EXPECT_NEAR(zoom(), before * 4 / 3, 1e-9);
    before = zoom();
    press("缩小");
    EXPECT_NEAR(zoom(), before * 3 / 4, 1e-9);

    // The page is 101 x 40: its width fills the viewer, or the whole page fits.
    press("最佳宽度显示");
    EXPECT_NEAR(zoom() * 101, viewer()->width(), 2.0);
    press("最佳显示");
    EXPECT_LE(zoom() * 101, viewer()->width() + 1.0);
    EXPECT_LE(zoom() * 40, viewer()->height() + 1.0);

    // The page grows from black on its left edge to white on its right.
    press("向左旋转90度");
    ASSERT_EQ(viewer()->PixelWidth(), 40);
    EXPECT_LT(grey(20, 100), 20);  // the left edge went to the bottom
    EXPECT_GT(grey(20, 0), 235);
    press("向右旋转90度");
    press("向右旋转90度");
    ASSERT_EQ(viewer()->PixelWidth(), 40);
    EXPECT_LT(grey(20, 0), 20);  // and now to the top
    EXPECT_GT(grey(20, 100), 235);

    // The mouse tools act on a click on the page.
    press("放大操作");
    before = zoom();
    clickOnPage();
    EXPECT_GT(zoom(), before);
    press("缩少操作");
    before = zoom();
    clickOnPage();
    EXPECT_LT(zoom(), before);
    press("鼠标操作");
    before = zoom();
    clickOnPage();
    EXPECT_EQ(zoom(), before);

    press("双页显示文档");
    EXPECT_EQ(view->ViewMode(), 2);
    press("单页显示文档");
    EXPECT_EQ(view->ViewMode(), 1);
}

// No two buttons look alike and none shows one of the style's stock
// pictures (arrows, folders, a stop sign) for something it is not.
TEST_F(PageToolbar, EveryButtonHasAPictureOfItsOwn)
{
    open(2);
    QList<QImage> stock;
    for (int p = QStyle::SP_TitleBarMenuButton; p <= int(QStyle::SP_RestoreDefaultsButton); ++p)
        stock << view->style()->standardIcon(QStyle::StandardPixmap(p)).pixmap(16, 16).toImage();
    QMap<QString, QImage> pictures;
    for (QAction* a : view->button(QStringLiteral("PrePage"))->parent()->findChildren<QAction*>()) {
        if (a->objectName().isEmpty()) continue;
        const QImage picture = a->icon().pixmap(16, 16).toImage();
        SCOPED_TRACE(a->objectName().toStdString());
        EXPECT_FALSE(picture.isNull());
        EXPECT_FALSE(stock.contains(picture));
        for (auto other = pictures.cbegin(); other != pictures.cend(); ++other)
            EXPECT_NE(other.value(), picture) << "looks like " << other.key().toStdString();
        pictures.insert(a->objectName(), picture);
    }
    EXPECT_EQ(pictures.size(), 18);
}

}  // namespace
}  // namespace kavo::test
