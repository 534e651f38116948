/*
 * Test fixture that opens the scanning workspace on the shared batch, scanning from a fake source
 * named "feeder". SetUp stores the batch row and registers that source; tests add catalogue rows
 * with addEntry before calling open, because opening reads the entries. Dialogs the window opens
 * are handed to onModal.
 */
#pragma once
// The scanning workspace window on a batch with catalogue entries, scanning
// from a fake scanner; modal windows the actions open go to onModal.
#include "support/fake_scanner.h"
#include "workflow/frm_scan_main.h"
#include "workspace_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>

namespace kavo::test {

class ScanMainTest : public WorkspaceTest {
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        ASSERT_TRUE(AddBatchInfo(batch));
        feeder = backend->add(QStringLiteral("feeder"));
    }
    void addEntry(int xh, const QString& name, const QString& pages)
    {
        ASSERT_TRUE(CheckConnection());
        // Field1 takes the entry name and Field2 its pages as text, so addEntry(1, "E1", "5")
        // lists E1 with "5".
        Conn().Execute(QStringLiteral("INSERT INTO T_JNML_Auto(BatchID,XH,Field1,Field2) VALUES(?,?,?,?)"),
                       {batch, xh, name, pages});
    }
    std::unique_ptr<FrmScanMain> open(int total)
    {
        auto w = std::make_unique<FrmScanMain>(nullptr, backend);
        // Each dialog goes through onModal instead of blocking; with onModal empty nothing is done
        // with it.
        w->showModal = [this](QDialog& d) { if (onModal) onModal(d); };
        w->DNPageNums = total;
        EXPECT_TRUE(w->OpenBatchEx(batch));
        // This label names the source to scan from; it must match the name given to backend->add
        // in SetUp.
        w->ScanView1->lblCurrentScannerName[0]->setText(QStringLiteral("feeder"));
        w->ScanView1->chkShowScanDlg->setChecked(false);  // no driver dialog during the runs
        return w;
    }
    static bool on(FrmScanMain& w, const char* key) { return w.button(QString::fromLatin1(key))->isEnabled(); }
    static std::vector<bool> pageButtons(FrmScanMain& w)
    {
        // Tests compare against a five-element vector, so this order is fixed.
        return {on(w, "AppendPageFromFile"), on(w, "InsertPageFromFile"), on(w, "MovePage"), on(w, "MoveMLPage"),
                on(w, "DeletePage")};
    }

    std::shared_ptr<FakeScannerBackend> backend = std::make_shared<FakeScannerBackend>();
    std::shared_ptr<FakeSource> feeder;
    std::function<void(QDialog&)> onModal;
};

}  // namespace kavo::test
