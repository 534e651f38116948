// Keys and clicks the operator makes while the workspace is busy (a feeder
// run of the SANE test backend, a page import) are dropped: nothing of them
// happens after the work, neither a second run nor a page command.
#include "feeder_run_fixture.h"

#include "platform/imaging/image_save.h"
#include "support/modal_answers.h"
#include "support/real_boxes.h"

#include <QAction>
#include <QTreeWidget>
#include <QSignalSpy>
#include <QTimer>
#include <QToolBar>

namespace kavo::test {
namespace {

class InputDuringRuns : public FeederRunFixture {};

// During a feeder append run (after its third page, or as the run ends): F7,
// a click on the greyed 追加页 F7, Q (turn the page) and M (move the page)
// do nothing, then or afterwards; the document grows by the feeder's sheets once.
TEST_F(InputDuringRuns, KeysAndClicksDuringAFeederRunAreDropped)
{
    RealBoxes realBoxes;  // no box may come up
    ModalAnswers dialogs;  // records (and cancels) any dialog
    openWorkspace();
    ScanView& scan = *w->ScanView1;
    QSignalSpy operations(&scan, &ScanView::operationPressed);
    int runs = 0;
    QObject::connect(&scan, &ScanView::AppendPageScanedEvent, [&] { ++runs; });

    for (Input input : {Input::F7, Input::ClickAppend, Input::Q, Input::M}) {
        for (bool atTheEnd : {false, true}) {
            SCOPED_TRACE(std::string(name(input)) + (atTheEnd ? " as the run ends" : " after page 3"));
            const int before = pages();
            runs = 0;
            int stored = 0;
            QMetaObject::Connection during = QObject::connect(&scan, &ScanView::AddScanPageScanedEvent, [&] {
                if (++stored == 3 && !atTheEnd) make(input);
            });
            QMetaObject::Connection ending =
                QObject::connect(&scan, &ScanView::AppendPageScanedEvent, [&] { if (atTheEnd) make(input); });
            QTest::mouseClick(scan.btnDoubleScanAppendPage, Qt::LeftButton);
            QObject::disconnect(during);
            QObject::disconnect(ending);
            idle();
            EXPECT_EQ(runs, 1);
            EXPECT_EQ(pages(), before + kSheets);
            EXPECT_EQ(scan.SelectedPageNum(), before + kSheets);
            EXPECT_EQ(operations.count(), 0);
            EXPECT_TRUE(dialogs.seen.isEmpty()) << dialogs.seen.join(u',').toStdString();
            EXPECT_TRUE(scan.btnDoubleScanAppendPage->isEnabled());
        }
    }
    // F7 pressed after the run starts the next one.
    const int before = pages();
    runs = 0;
    make(Input::F7);
    idle();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(pages(), before + kSheets);
    EXPECT_TRUE(realBoxes.shown.isEmpty());
}

// What could reach the scanner session from the window during a feeder run
// (the scanner choice, which closes the session; the driver dialog's switch;
// the other scan keys; the keys a dialog takes; the entry list; the page
// being scanned), made from the run's start (queued before it, so the run's
// first pass through the events meets it) or after its first page: all
// dropped, the run brings every sheet, and nothing of it happens afterwards.
TEST_F(InputDuringRuns, InputThatCouldReachTheScannerDuringARunIsDropped)
{
    RealBoxes realBoxes;
    ModalAnswers dialogs;
    openWorkspace();
    ScanView& scan = *w->ScanView1;
    QSignalSpy operations(&scan, &ScanView::operationPressed);
    const QString source = scan.lblCurrentScannerName[1]->text();
    int runs = 0;
    QObject::connect(&scan, &ScanView::AppendPageScanedEvent, [&] { ++runs; });
    const std::pair<const char*, std::function<void()>> inputs[] = {
        {"click on 选择高速扫描仪", [&] { queueMouseClick(scan.btnSettingScanner[1]); }},
        {"click on 显示扫描设置界面", [&] { queueMouseClick(scan.chkShowScanDlg); }},
        {"F6", [&] { queueKeyClick(w.get(), Qt::Key_F6); }},
        {"F8", [&] { queueKeyClick(w.get(), Qt::Key_F8); }},
        {"Esc", [&] { queueKeyClick(w.get(), Qt::Key_Escape); }},
        {"Enter", [&] { queueKeyClick(w.get(), Qt::Key_Return); }},
        {"Space", [&] { queueKeyClick(w.get(), Qt::Key_Space); }},
        {"click on the entry list", [&] { queueMouseClick(w->lstView); }},
        {"click on the page being scanned", [&] { queueMouseClick(scan.scanImgView); }},
    };
    for (const auto& [name, make] : inputs) {
        for (bool fromTheStart : {true, false}) {
            SCOPED_TRACE(std::string(name) + (fromTheStart ? " from the run's start" : " after page 1"));
            const int before = pages();
            runs = 0;
            int stored = 0;
            QMetaObject::Connection during = QObject::connect(&scan, &ScanView::AddScanPageScanedEvent, [&] {
                if (++stored == 1 && !fromTheStart) make();
            });
            if (fromTheStart) make();
            QTest::mouseClick(scan.btnDoubleScanAppendPage, Qt::LeftButton);
            QObject::disconnect(during);
            idle();
            EXPECT_EQ(runs, 1);
            EXPECT_EQ(pages(), before + kSheets);
            EXPECT_EQ(scan.lblCurrentScannerName[1]->text(), source);
            EXPECT_FALSE(scan.chkShowScanDlg->isChecked());
            EXPECT_TRUE(scan.lblScanStatus->text().isEmpty()) << scan.lblScanStatus->text().toStdString();
            EXPECT_EQ(operations.count(), 0);
            EXPECT_TRUE(w->isVisible());
            EXPECT_TRUE(dialogs.seen.isEmpty()) << dialogs.seen.join(u',').toStdString();
        }
    }
    EXPECT_TRUE(realBoxes.shown.isEmpty());
}

// While 导入目录页 imports files as the entry's pages, M and F7 are dropped too.
TEST_F(InputDuringRuns, KeysDuringAPageImportAreDropped)
{
    RealBoxes realBoxes;
    ModalAnswers dialogs;
    openWorkspace();
    ScanView& scan = *w->ScanView1;
    QSignalSpy operations(&scan, &ScanView::operationPressed);
    const QString folder = path(QStringLiteral("in"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        imaging::SaveSettings s;
        s.fileName = folder + QStringLiteral("/p%1.tif").arg(i);
        ASSERT_EQ(imaging::saveImageFile(fakePage(120 + i, 160, 8, 200), s), 0);
        files << s.fileName;
    }
    setFileChooser([&](const FileDialogRequest&) { return files; });
    int runs = 0;
    QObject::connect(&scan, &ScanView::AppendPageScanedEvent, [&] { ++runs; });
    // The keys come while the import lets the window paint (the first time it does).
    bool made = false;
    QTimer::singleShot(0, [&] {
        made = true;
        make(Input::M);
        make(Input::F7);
    });

    QWidget* import = w->tlMain->widgetForAction(w->button(QStringLiteral("ImportDocument")));
    ASSERT_NE(import, nullptr);
    QTest::mouseClick(import, Qt::LeftButton);
    idle();
    EXPECT_TRUE(made);
    EXPECT_EQ(pages(), 3);  // the files are the entry's document now
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(operations.count(), 0);
    EXPECT_TRUE(dialogs.seen.isEmpty()) << dialogs.seen.join(u',').toStdString();
    EXPECT_TRUE(realBoxes.shown.isEmpty());
}

// A box raised from an event that the busy pump delivers (a queued call,
// as a timer or a message from elsewhere raises one) during a feeder run is
// the operator's to answer: a click on its 否 button and Enter on the next one
// reach them, and the run goes on to its end.
TEST_F(InputDuringRuns, ABoxRaisedFromAnEventDuringARunTakesAClickAndEnter)
{
    RealBoxes realBoxes;
    ModalAnswers dialogs;
    openWorkspace();
    ScanView& scan = *w->ScanView1;
    int runs = 0;
    QObject::connect(&scan, &ScanView::AppendPageScanedEvent, [&] { ++runs; });
    realBoxes.press(QMessageBox::No).pressKey(Qt::Key_Return);
    QList<MsgAnswer> answers;
    bool duringTheRun = false;
    int stored = 0;
    QObject::connect(&scan, &ScanView::AddScanPageScanedEvent, [&] {
        if (++stored != 3) return;
        // Delivered by the pump while the run waits for its next sheet.
        QTimer::singleShot(0, &scan, [&] {
            duringTheRun = runs == 0 && !scan.btnDoubleScanAppendPage->isEnabled();
            answers << msgBox(QStringLiteral("第一个问题"), MsgButtons::YesNo, MsgIcon::Question);
            answers << msgBox(QStringLiteral("第二个问题"), MsgButtons::YesNo, MsgIcon::Question);
        });
    });
    const int before = pages();
    QTest::mouseClick(scan.btnDoubleScanAppendPage, Qt::LeftButton);
    idle();
    EXPECT_TRUE(duringTheRun);
    EXPECT_EQ(answers, (QList<MsgAnswer>{MsgAnswer::No, MsgAnswer::Yes}));
    EXPECT_TRUE(realBoxes.done());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(pages(), before + kSheets);
    EXPECT_TRUE(dialogs.seen.isEmpty()) << dialogs.seen.join(u',').toStdString();
}

// The box the run itself shows (a black-and-white sheet in the feeder, here
// of the in-memory scanner) takes Enter: the run stops at that sheet and the
// sheets before it are the entry's pages.
TEST_F(InputDuringRuns, TheRunsOwnBoxTakesEnter)
{
    RealBoxes realBoxes;
    ModalAnswers dialogs;
    auto backend = std::make_shared<FakeScannerBackend>();
    std::shared_ptr<FakeSource> feeder = backend->add(QStringLiteral("fake"));
    for (int i = 0; i < 4; ++i) feeder->pages.push_back(fakePage(200, 280, 8, 100, 200 + i));
    sheets = 4;
    openWorkspace(backend, QStringLiteral("fake"));
    ScanView& scan = *w->ScanView1;
    feeder->pages = {fakePage(200, 280, 8, 100, 210), fakePage(200, 280, 8, 100, 220), fakePage(200, 280, 1, 100),
                     fakePage(200, 280, 8, 100, 230)};
    feeder->read = 0;
    realBoxes.pressKey(Qt::Key_Return);
    QTest::mouseClick(scan.btnDoubleScanAppendPage, Qt::LeftButton);
    idle();
    ASSERT_EQ(realBoxes.shown.size(), 1);
    EXPECT_EQ(realBoxes.shown[0].text, QStringLiteral("扫描出来的图像是黑白图像！因此保存失败！"));
    EXPECT_TRUE(realBoxes.done());
    EXPECT_EQ(pages(), 4 + 2);
    EXPECT_TRUE(scan.btnDoubleScanAppendPage->isEnabled());
    EXPECT_TRUE(dialogs.seen.isEmpty()) << dialogs.seen.join(u',').toStdString();
}

}  // namespace
}  // namespace kavo::test
