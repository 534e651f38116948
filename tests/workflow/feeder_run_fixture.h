#pragma once
// The workspace of one batch with one entry, shown, its entry scanned new from
// a feeder (SANE's test backend unless another is given), with the programs'
// own message boxes and event pump: for tests of what the operator does while
// a run goes on.
#include "../foundation/database_fixture.h"
#include "foundation/core/event_pump.h"
#include "foundation/core/paths.h"
#include "foundation/document/document.h"
#include "foundation/widgets/file_dialogs.h"
#include "foundation/widgets/message_box_notifier.h"
#include "platform/scanner/device_settings.h"
#include "support/fake_scanner.h"
#include "support/sane_test_backend.h"
#include "support/window_system_input.h"
#include "workflow/frm_scan_main.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace kavo::test {

inline const QString kEntry = QStringLiteral("E1");
inline constexpr int kSheets = 10;  // the test backend's feeder

class FeederRunFixture : public DatabaseTest {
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

}  // namespace kavo::test
