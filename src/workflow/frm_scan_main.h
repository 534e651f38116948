#pragma once
// FrmScanMain "档案扫描": the working window of one batch. It lists the batch's
// catalogue entries, hosts the scan control on the document of the selected
// entry, shows counts and the current page in its status bar, and carries the
// toolbar tlMain with the workspace actions. While an action runs the whole
// window is busy: the list, the keys, the toolbar and the close box start
// nothing and cannot switch the entry.
#include "scanning/scan_view.h"
#include "workflow/workspace_entry.h"

#include <QDialog>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QProgressBar;
class QStatusBar;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace kavo {

class BatchLock;
class BusyWorkWatch;
class GreyWhileBusy;

class FrmScanMain : public QDialog {
    Q_OBJECT
public:
    explicit FrmScanMain(QWidget* parent = nullptr,
                         std::shared_ptr<scanner::ScannerBackend> backend = scanner::saneBackend());
    ~FrmScanMain() override;

    // Expected page total of the batch (its PaperNum); set before OpenBatchEx.
    int DNPageNums = 0;

    // Opens the batch the batch list passed: its id must be one path component
    // (RootPath is anchored on BatchsPath/<id>, the folder made when missing)
    // and no other workspace, of this or another process, may have the batch
    // open (the window holds the batch's lock until it closes); then the list
    // is filled and the first entry shown. False (with a box) when refused;
    // the window is then not to be shown, and it writes nothing.
    bool OpenBatchEx(const QString& batchId);
    QString batchId() const { return batchId_; }

    void RefreshBatch();
    void lstView_ItemClick();
    void ShowStatus(const QString& message);
    void UpdateToolbar();
    int GetBatchPageCount() const;
    // Entry index (1-based) or -1 for the selected one; empty when none.
    QString GetDocName(int index) const;
    const WorkspaceEntries& entries() const { return entries_; }

    // The toolbar's one click handler, by button key.
    void tlMain_ButtonClick(const QString& key);
    // A toolbar button by key, whichever row shows it.
    QAction* button(const QString& key) const;
    // True while an action of the window or a scan run of the scan control is
    // going on: nothing else may start and the entry may not change.
    bool isBusy() const;

    // Actions of the toolbar.
    bool CommitBatch();
    void DeleteBatch(bool IsShowAwoke);
    void MovePageToEntry();
    void ClearEntryPages();
    // "扫描面板" pressed: shows the scan panel.
    void StartScanMode();
    // "导入文件夹": the image files of a folder named like the batch become one
    // document of that name, listed as an entry of its own.
    void ImportFolder();
    // "导入目录页": chosen image files replace the selected entry's pages.
    // The import stops at the first file that fails.
    void ImportPages();

    // Key preview: Page Up / Page Down page through the document; every other
    // key goes to the scan screen's shortcuts. A used key comes back as 0.
    void Form_KeyDown(int& keyCode, int shift);

    // How a modal window opened by an action is shown (exec() in the program).
    std::function<void(QDialog&)> showModal;

    // Controls.
    QTreeWidget* lstView;
    ScanView* ScanView1;
    // The toolbar: one row of buttons with their captions under their icons
    // where the window is wide enough, else two rows (tlMain and tlMainRow2,
    // from "导入追加页" on) with the captions beside smaller icons.
    QToolBar* tlMain;
    QToolBar* tlMainRow2;
    QStatusBar* sBarMain;
    QGroupBox* FramePageCount;
    QCheckBox* chkCommit;
    QLabel *lblPageCount, *Label1, *lblScanedPageCount;
    QGroupBox* frameProccess;
    QLabel *Label2, *lblProValue;
    QProgressBar* ProBar;
    QList<QLabel*> panels;  // status bar panels 1..15 at index 0..14

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Esc does not close the workspace (a dialog's default): only the close
    // box, "退出扫描", a commit or the batch's deletion do.
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    // How the toolbar lies beside the page counts: one row of captions under
    // the icons; two rows of captions beside smaller icons with the counts
    // beside both rows, or with the first row over the whole width.
    enum class ToolbarRows { None, One, Two, TwoCountsBelow };
    void buildToolbar();
    // The width the toolbar's first row and the page counts beside it take.
    int toolbarWidth(ToolbarRows rows);
    void arrangeToolbar(ToolbarRows rows);
    void setToolbarEnabled(bool enabled);
    // The toolbar, the entry list and 匹配扫描页数 are grey while long work
    // runs: an action of the toolbar, a scan run or a page operation started
    // on the scan screen. The list gets back the focus that greying took.
    void greyWhileBusy(bool grey);
    std::unique_ptr<BusyWorkWatch> busyWatch_;
    std::unique_ptr<GreyWhileBusy> greyControls_;
    ToolbarRows toolbarRows_ = ToolbarRows::None;
    int oneRowWidth_ = 0, firstRowWidth_ = 0;  // measured once
    QList<QAction*> secondRow_;                 // the actions that go to the second row
    QGridLayout* topRows_ = nullptr;
    class Busy;
    void Form_Load();
    void Form_Unload();
    void buildControls();
    void selectEntry(int row);
    void ScanView1_ScanedNewDocumentEvent();
    void closeWorkspace();
    void lstView_CurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);

    QString batchId_;
    std::shared_ptr<BatchLock> batchLock_;  // held while the batch is open here
    QString OpenPath;
    WorkspaceEntries entries_;
    bool busy_ = false;
    bool filling_ = false;
    bool closing_ = false;
    bool unloaded_ = false;
    // The close box was pressed during a scan run: the run was asked to stop,
    // and the window closes once it has ended.
    bool closeAfterRun_ = false;
};

// The batch list's way into the workspace: a new window on batchId with the
// batch's page total, shown through showModal when the batch could be opened;
// RootPath is empty again afterwards.
void RunScanWorkspace(QWidget* owner, const QString& batchId, const std::function<void(QDialog&)>& showModal);

}  // namespace kavo
