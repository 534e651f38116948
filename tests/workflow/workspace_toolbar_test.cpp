// The workspace toolbar as the operator finds it: on the operators' screens
// every button shows its caption, every button shows a picture of its own,
// and the toolbar is grey while long work runs.
#include "scan_main_fixture.h"

#include "foundation/core/event_pump.h"
#include "foundation/widgets/file_dialogs.h"
#include "imageview/frm_page_area.h"
#include "imageview/image_view.h"
#include "platform/imaging/image_save.h"
#include "support/modal_answers.h"
#include "support/operator_screens.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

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
    if (screen.width() >= 1366) { EXPECT_EQ(bars.size(), 1); }
}

// No two buttons look alike and none shows one of the style's stock
// pictures (arrows, bins) for something it is not.
TEST_F(WorkspaceToolbar, EveryButtonHasAPictureOfItsOwn)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("1"));
    auto w = open(1);
    QList<QImage> stock;
    for (int p = QStyle::SP_TitleBarMenuButton; p <= int(QStyle::SP_RestoreDefaultsButton); ++p)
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

// The controls that start something, as the operator sees them: the two
// rows of the workspace toolbar, the entry list, the page view's toolbar,
// the buttons of the scan panel and of the image-operation panel (any of
// them live), the page box, the zoom box, 拖动页, 保存 and 匹配扫描页数; and
// 停止 above the page being scanned, shown and live during a scan run only.
struct Look {
    bool toolbar, secondRow, list, pageToolbar;
    bool scanPanel = true, ioPanel = true, pageBox = true, zoomBox = true, movePage = true, save = true, match = true;
    bool stop = false;
    bool operator==(const Look&) const = default;
};

void PrintTo(const Look& l, std::ostream* os)
{
    *os << "{toolbar " << l.toolbar << ", second row " << l.secondRow << ", list " << l.list << ", page toolbar "
        << l.pageToolbar << ", scan panel " << l.scanPanel << ", image-operation panel " << l.ioPanel << ", page box "
        << l.pageBox << ", zoom box " << l.zoomBox << ", 拖动页 " << l.movePage << ", 保存 " << l.save
        << ", 匹配扫描页数 " << l.match << ", 停止 " << l.stop << "}";
}

bool anyButtonLive(const QWidget* panel)
{
    const QList<QAbstractButton*> buttons = panel->findChildren<QAbstractButton*>();
    return std::any_of(buttons.begin(), buttons.end(), [](const QAbstractButton* b) { return b->isEnabled(); });
}

Look lookOf(FrmScanMain& w)
{
    const ImageView& view = *w.ScanView1->ImageView1;
    const auto live = [&](const char* name) {
        const QWidget* c = view.findChild<QWidget*>(QLatin1String(name));
        return c && c->isEnabled();
    };
    const QPushButton* stop = w.ScanView1->findChild<QPushButton*>(QStringLiteral("btnStopScan"));
    return {w.tlMain->isEnabled(),
            w.tlMainRow2->isEnabled(),
            w.lstView->isEnabled(),
            live("tlPage"),
            anyButtonLive(w.ScanView1->Frame面板_Scan),
            anyButtonLive(w.ScanView1->Frame面板_IO),
            live("cboPage"),
            live("cboZoom"),
            live("chkMovePage"),
            live("chkRotateSave"),
            w.chkCommit->isEnabled(),
            stop && stop->isVisible() && stop->isEnabled()};
}

// Long work greys the toolbar for the whole of it, however it was started:
// from the scan screen (its buttons and keys) as from the toolbar itself, and
// the controls come back after it, also after a run that failed. Work started
// by a key typed in the entry list leaves the focus there (the list loses it
// while grey). Each look is taken from inside the work: as a scanned page is
// stored, as the progress of a page operation over chosen pages moves, as the
// work lets window events through; the last pass of events, after the work,
// paints the controls live again. During a scan run 停止 alone stays live.
TEST_F(WorkspaceToolbar, LongWorkGreysTheToolbarForItsLength)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("2"));
    addEntry(2, QStringLiteral("E2"), QStringLiteral("2"));
    auto w = open(4);
    w->show();
    ModalAnswers dialogs;
    ScanView& scan = *w->ScanView1;
    auto* progress = scan.ImageView1->findChild<QProgressBar*>(QStringLiteral("ProBar"));
    ASSERT_NE(progress, nullptr);
    const Look grey{false, false, false, false, false, false, false, false, false, false, false};
    const QString in = path(QStringLiteral("in"));
    ASSERT_TRUE(QDir().mkpath(in));
    QStringList files;  // to import
    for (int i = 0; i < 3; ++i) {
        imaging::SaveSettings s;
        s.fileName = in + QStringLiteral("/p%1.tif").arg(i);
        ASSERT_EQ(imaging::saveImageFile(fakePage(80 + i, 40, 8, 300), s), 0);
        files << s.fileName;
    }
    const auto toolbarButton = [&](const char* key) {
        return w->tlMain->widgetForAction(w->button(QString::fromLatin1(key)));
    };

    enum class Seen { PageStored, Progress, Events };
    const struct {
        const char* name;
        std::function<void()> start;
        Seen seen;
        bool byKey;  // typed in the entry list, which has the focus
        bool pages;  // the entry shows pages afterwards (the page toolbar is live)
    } works[] = {
        {"scan run started by its button",
         [&] {
             for (int i = 0; i < 3; ++i) feeder->pages.push_back(fakePage(60 + i, 40, 8, 300));
             QTest::mouseClick(scan.btnScanNewDoc, Qt::LeftButton);
         },
         Seen::PageStored, false, true},
        {"append run by F3 that jams at its second sheet",
         [&] {
             feeder->failAtPage = feeder->read + 1;
             for (int i = 0; i < 3; ++i) feeder->pages.push_back(fakePage(70 + i, 40, 8, 300));
             QTest::keyClick(w->lstView, Qt::Key_F3);
         },
         Seen::PageStored, true, true},
        {"turn of chosen pages by Ctrl+Q",
         [&] {
             dialogs.then([](QWidget* d) {
                 auto* choice = qobject_cast<frmPageArea*>(d);
                 ASSERT_NE(choice, nullptr);
                 choice->btnOK_Click();  // every page
             });
             QTest::keyClick(w->lstView, Qt::Key_Q, Qt::ControlModifier);
         },
         Seen::Progress, true, true},
        {"split of the stack from the toolbar",
         [&] {
             boxes->answers = {MsgAnswer::Yes, MsgAnswer::Ok};
             QTest::mouseClick(toolbarButton("SplitDocument"), Qt::LeftButton);
         },
         Seen::Events, false, true},
        {"clearing the entry's pages from the toolbar",
         [&] {
             boxes->answers = {MsgAnswer::Yes};
             QTest::mouseClick(toolbarButton("DeleteDocument"), Qt::LeftButton);
         },
         Seen::Events, false, false},
        {"import of three files as the entry's pages from the toolbar",
         [&] {
             setFileChooser([&](const FileDialogRequest&) { return files; });
             QTest::mouseClick(toolbarButton("ImportDocument"), Qt::LeftButton);
             setFileChooser({});
         },
         Seen::Events, false, true},
    };
    for (const auto& work : works) {
        SCOPED_TRACE(work.name);
        QApplication::setActiveWindow(w.get());
        w->lstView->setFocus();
        std::vector<Look> looks;
        const auto look = [&] { looks.push_back(lookOf(*w)); };
        QMetaObject::Connection seen;
        if (work.seen == Seen::PageStored) seen = QObject::connect(&scan, &ScanView::AddScanPageScanedEvent, look);
        if (work.seen == Seen::Progress) seen = QObject::connect(progress, &QProgressBar::valueChanged, look);
        if (work.seen == Seen::Events) setEventPump(look);
        work.start();
        QObject::disconnect(seen);
        setEventPump(nullptr);
        const Look live{true, true, true, work.pages};
        if (work.seen == Seen::Events) {
            ASSERT_GE(looks.size(), 2u);
            EXPECT_EQ(looks.back(), live);
            looks.pop_back();
        }
        ASSERT_FALSE(looks.empty());
        // A scan run (its looks are taken as its pages are stored) keeps 停止
        // live in the midst of the grey controls.
        Look busy = grey;
        busy.stop = work.seen == Seen::PageStored;
        EXPECT_EQ(looks, std::vector<Look>(looks.size(), busy));
        EXPECT_EQ(lookOf(*w), live);
        if (work.byKey) { EXPECT_EQ(w->focusWidget(), w->lstView); }
        EXPECT_TRUE(boxes->answers.empty());
    }
    EXPECT_EQ(dialogs.seen, QStringList{QStringLiteral("frmPageArea")});
    // Three pages, one more before the jam, split two and two, the first two
    // cleared, then three imported.
    EXPECT_EQ(scan.PageCount(), 3);
    EXPECT_EQ(listOf(QStringLiteral("E2")).count(u'$'), 2);
}

}  // namespace
}  // namespace kavo::test
