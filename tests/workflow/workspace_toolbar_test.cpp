// The workspace toolbar as the operator finds it: on the operators' screens
// every button shows its caption, and every button shows a picture of its own.
#include "scan_main_fixture.h"

#include "support/operator_screens.h"

#include <QApplication>
#include <QScreen>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

namespace kavo::test {
namespace {

using WorkspaceToolbar = ScanMainTest;

// Captions of the buttons, left to right.
const char* const kCaptions[] = {"扫描面板", "修图面板", "扫描完成", "备注", "删除档案包", "导入文件夹",
                                 "导入目录页", "清除目录页", "目录拆件", "拆件检查", "导入追加页", "导入插入页",
                                 "移动档案页", "移动至目录", "删除档案页", "退出扫描"};

// The window opens at the size it takes itself on the screen.
TEST_F(WorkspaceToolbar, CaptionsStayVisibleOnTheOperatorsScreens)
{
    if (!onOperatorScreen()) return;
    addEntry(1, QStringLiteral("E1"), QStringLiteral("1"));
    auto w = open(1);
    expectInsideScreen(*w);
    const QSize screen = w->screen()->size();
    QStringList shown;
    QList<QToolBar*> bars;
    for (QToolBar* bar : w->findChildren<QToolBar*>())
        if (bar->isVisible() && !w->ScanView1->isAncestorOf(bar)) bars << bar;
    for (QToolBar* bar : bars) {
        for (QAction* a : bar->actions()) {
            if (a->isSeparator()) continue;
            auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a));
            ASSERT_TRUE(b && b->isVisible()) << a->objectName().toStdString();
            EXPECT_NE(b->toolButtonStyle(), Qt::ToolButtonIconOnly) << a->objectName().toStdString();
            EXPECT_FALSE(b->icon().isNull()) << a->objectName().toStdString();
            shown << b->text();
        }
    }
    QStringList captions;
    for (const char* c : kCaptions) captions << QString::fromUtf8(c);
    EXPECT_EQ(shown, captions);
    // From 1366 wide on, one row of buttons.
    if (screen.width() >= 1366) EXPECT_EQ(bars.size(), 1);
}

// No two buttons look alike and none shows one of the style's stock
// pictures (arrows, bins) for something it is not.
TEST_F(WorkspaceToolbar, EveryButtonHasAPictureOfItsOwn)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("1"));
    auto w = open(1);
    QList<QImage> stock;
    for (int p = QStyle::SP_TitleBarMenuButton; p <= QStyle::SP_RestoreDefaultsButton; ++p)
        stock << w->style()->standardIcon(QStyle::StandardPixmap(p)).pixmap(24, 24).toImage();
    QMap<QString, QImage> pictures;
    for (QAction* a : w->tlMain->findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (a->objectName().isEmpty()) continue;
        const QImage picture = a->icon().pixmap(24, 24).toImage();
        SCOPED_TRACE(a->objectName().toStdString());
        EXPECT_FALSE(picture.isNull());
        EXPECT_FALSE(stock.contains(picture));
        for (auto other = pictures.cbegin(); other != pictures.cend(); ++other)
            EXPECT_NE(other.value(), picture) << "looks like " << other.key().toStdString();
        pictures.insert(a->objectName(), picture);
    }
    EXPECT_EQ(pictures.size(), 16);
}

}  // namespace
}  // namespace kavo::test
