#pragma once
// frmMain, the batch list: the main window of the main program. It lists the
// batches found by the search (finished or not, part of the archive number,
// day of creation), shows how many batches are unfinished and finished, and
// carries the actions on a batch: new batch, catalogue, scan, delete, and the
// export tool, field settings, help and exit. Every window an action opens is
// modal.
#include <QWidget>
#include <functional>

class QCheckBox;
class QDateEdit;
class QDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QToolButton;
class QTableView;
class QUrl;

namespace kavo {

class BatchListModel;
struct BatchQuery;

// Label of the program's version in the window's caption.
inline const QString kVersionLabel = QStringLiteral("V1.0");
// The help page in the program folder.
inline const QString kHelpPage = QStringLiteral("help/index.html");

class frmMain : public QWidget {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // Runs once, when the window is first shown: caption, export tool, search.
    void Form_Load();
    // Each time the window becomes active: focus and column widths.
    void Form_Activate();
    // The widths the list's columns share out of its inner width (fitColumns
    // widens a column its texts would not fit).
    QList<int> columnWidths(int width) const;

    // The search and the list.
    void cmdSearch_Click();
    void LoadBatchList(const BatchQuery& sSelectSql);
    void RefreshBatchCounts();

    // Actions.
    void btnAdd_Click();
    void btnOutput_Click();
    void btnJLMLSetting_Click();
    void btnHelp_Click();
    void btnExit_Click();
    void btnDelete_Click();
    void btnEditJLML_Click();
    void cmdScan_Click();

    // Row of the list that is current, -1 when none.
    int selectedRow() const;
    BatchListModel* batches() const { return model_; }

    // How a modal window opened by an action is shown (exec() in the program;
    // tests answer the window instead).
    std::function<void(QDialog&)> showModal;
    // Opens the scanning workspace of a batch (RootPath already set). Empty
    // while the workspace is not part of the program: the scan action is then
    // unavailable and the new-batch sequence ends after the catalogue.
    std::function<void(const QString& batchId)> openScanWorkspace;
    // Shows or starts the export tool; the program folder's Orvend by default.
    std::function<void()> startExportTool;
    // Opens the help page; the desktop's browser by default.
    std::function<void(const QUrl&)> openHelpPage;

    // Controls.
    QToolButton *btnAdd, *btnOutput, *btnJLMLSetting, *btnHelp, *btnExit;
    QGroupBox* FrameTask;
    QLabel* Label5;
    QLineEdit* txtBatchID;
    QCheckBox* chkScanTime;
    QDateEdit* dtCreateDate;
    QCheckBox* chkViewFinishState;
    QPushButton *cmdSearch, *btnDelete, *btnEditJLML, *cmdScan;
    QTableView* lstBatchView;
    QStatusBar* StatusBar1;
    QLabel *lblStartCaption, *lblStartCount, *lblFinishCaption, *lblFinishCount, *lblService;

    // Enables the scan action when a workspace can be opened.
    void updateScanAvailability();

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    // Shared steps of the actions; N is an archive number.
    bool confirmFinishedBatch(const QString& N);  // false: the action ends
    void catalogueStep(const QString& N);
    bool workspaceStep(const QString& N);         // false: the batch has no catalogue
    QString selectedText(int column) const;
    // The batch of list row `row` as stored now: its number and state. The
    // row is the last search's: false, after a box and a new search, when the
    // batch was deleted or its number registered again since; false too when
    // it could not be read (reported).
    bool storedBatchOfRow(int row, QString& N, QString& state);

    BatchListModel* model_;
    bool loaded_ = false;
};

}  // namespace kavo
