// Keys and clicks the operator makes while the workspace is busy (a feeder
// run of the SANE test backend, a page import) are dropped: nothing of them
// happens after the work, neither a second run nor a page command.
#include "../foundation/database_fixture.h"
#include "foundation/core/event_pump.h"
#include "foundation/core/paths.h"
#include "foundation/document/document.h"
#include "foundation/widgets/file_dialogs.h"
#include "foundation/widgets/message_box_notifier.h"
#include "platform/imaging/image_save.h"
#include "platform/scanner/device_settings.h"
#include "support/fake_scanner.h"
#include "support/modal_answers.h"
#include "support/real_boxes.h"
#include "support/sane_test_backend.h"
#include "support/window_system_input.h"
#include "workflow/frm_scan_main.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolBar>

namespace kavo::test {
namespace {

const QString kEntry = QStringLiteral("E1");
constexpr int kSheets = 10;  // the test backend's feeder

class InputDuringRuns : public DatabaseTest {
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        useSaneTestBackend();
        scanner::forgetAllSettings();
        QVariantMap feeder = saneTestDefaults();
        feeder[QStringLiteral("source")] = QStringLiteral("Automatic Document Feeder");
        scanner::keepSettings(QStringLiteral("test:0"), feeder);
        // The programs' own message boxes and event pump.
        installWidgetServices();
        app().RootPath = path(QStringLiteral("Batchs/B-1"));
        ASSERT_TRUE(QDir().mkpath(app().RootPath));
        ASSERT_TRUE(AddBatchInfo(QStringLiteral("B-1")));
        ASSERT_TRUE(CheckConnection());
        Conn().Execute(QStringLiteral("INSERT INTO T_JNML_Auto(BatchID,XH,Field1,Field2) VALUES(?,?,?,?)"),
                       {QStringLiteral("B-1"), 1, kEntry, QStringLiteral("40")});
    }
    void TearDown() override
    {
        w.reset();
        setFileChooser(nullptr);
        setEventPump(nullptr);
        scanner::forgetAllSettings();
        DatabaseTest::TearDown();
    }
    // The workspace on the batch, shown, its first entry scanned new from the
    // feeder (of the SANE test backend unless another is given).
    void openWorkspace(std::shared_ptr<scanner::ScannerBackend> backend = scanner::saneBackend(),
                       const QString& source = QStringLiteral("test:0"))
    {
        w = std::make_unique<FrmScanMain>(nullptr, std::move(backend));
        w->showModal = [](QDialog&) {};
        w->DNPageNums = 40;
        ASSERT_TRUE(w->OpenBatchEx(QStringLiteral("B-1")));
        ScanView& scan = *w->ScanView1;
        scan.lblCurrentScannerName[1]->setText(source);
        scan.chkShowScanDlg->setChecked(false);
        scan.setShowScan_面板(true);
        w->resize(1024, 740);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        QTest::mouseClick(scan.btnDoubleScanNewDoc, Qt::LeftButton);
        ASSERT_EQ(pages(), sheets);
        ASSERT_TRUE(scan.btnDoubleScanAppendPage->isEnabled());
    }
    static int pages()
    {
        Document d;
        return d.LoadDocument(kEntry, false) ? d.PageCount() : 0;
    }
    // What the operator may do to the workspace, queued as the window system queues it.
    enum class Input { F7, ClickAppend, Q, M };
    void make(Input input)
    {
        ScanView& scan = *w->ScanView1;
        switch (input) {
        case Input::F7: queueKeyClick(w.get(), Qt::Key_F7); break;
        case Input::ClickAppend: queueMouseClick(scan.btnDoubleScanAppendPage); break;
        case Input::Q: queueKeyClick(w.get(), Qt::Key_Q); break;
        case Input::M: queueKeyClick(w.get(), Qt::Key_M); break;
        }
    }
    static const char* name(Input input)
    {
        switch (input) {
        case Input::F7: return "F7";
        case Input::ClickAppend: return "click on 追加页 F7";
        case Input::Q: return "Q";
        case Input::M: return "M";
        }
        return "";
    }
    // The program back in its event loop after the work.
    static void idle()
    {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    std::unique_ptr<FrmScanMain> w;
    int sheets = kSheets;  // what the first run brings
};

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
