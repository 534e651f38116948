#pragma once
// The window of the export tool: the export options, the start, stop and exit
// buttons and the progress list. The options are kept in data.ini (sections
// Setting and Commit); a run exports the committed batches oldest first.
#include <QElapsedTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace kavo::imaging {
class ImageControl;
}

namespace kavo::orvend {

class frmMain : public QWidget {
    Q_OBJECT
public:
    explicit frmMain(QWidget* parent = nullptr);
    ~frmMain() override;

    // Export options (filled by LoadSetting, written by the option controls).
    int SaveFileType = 0;
    bool IsMutiPage = false;
    int CompressionType = 0;
    int CompressionRatios = 0;
    QString ReNameSp1;
    QString ReNameSp2;
    QString ReNameFormatString;
    QString SavePath;
    bool IsCreateBatchFolder = false;
    bool IsCreateDocFolder = false;

    // Controls, named as the window's parts.
    QGroupBox* Frame6 = nullptr;
    QPushButton* cmdSelectPath = nullptr;
    QLineEdit* txtSavePath = nullptr;
    QGroupBox* Frame1 = nullptr;
    std::array<QRadioButton*, 3> optSaveFileType{};
    QGroupBox* Frame2 = nullptr;
    std::array<QRadioButton*, 2> optMutiPage{};
    QGroupBox* Frame3 = nullptr;
    std::array<QRadioButton*, 2> optCompressionType{};
    QGroupBox* Frame31 = nullptr;
    std::array<QRadioButton*, 3> optCompressionRatios{};
    QGroupBox* Frame4 = nullptr;
    QComboBox* cboRenameType = nullptr;
    QGroupBox* Frame41 = nullptr;
    QLabel* lblBatch = nullptr;
    QLineEdit* txtSp1 = nullptr;
    QLabel* lblDoc = nullptr;
    QLineEdit* txtSp2 = nullptr;
    QLabel* lblPage = nullptr;
    QLineEdit* txtLiuShui = nullptr;
    QGroupBox* Frame5 = nullptr;
    QCheckBox* chkCreateBatchFolder = nullptr;
    QCheckBox* chkCreateDocFolder = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* btnRun = nullptr;
    QPushButton* btnStop = nullptr;
    QPushButton* btnExit = nullptr;
    QListWidget* listProcessLog = nullptr;
    QGroupBox* Frame7 = nullptr;

    // Handlers.
    void btnRun_Click();
    void btnStop_Click();
    void btnExit_Click();
    void cmdSelectPath_Click();
    void optSaveFileType_Click(int index);
    void optMutiPage_Click(int index);
    void optCompressionType_Click(int index);
    void optCompressionRatios_Click(int index);
    void cboRenameType_Click();
    void txtSp1_Change();
    void txtSp2_Change();
    void chkCreateBatchFolder_Click();
    void chkCreateDocFolder_Click();

    void StopProcess();
    // Empties the working image control.
    void ResetImageControls();
    void UpdateButtonState();
    void LoadSetting();
    bool SaveSetting();  // false at the first key the settings file did not take
    // The export run; returns when no committed batch is left or a stop was asked.
    void RunOutPutBatch();

    bool isRunning() const { return running_; }
    bool stopRequested() const { return StopRequested; }

    // The folder dialog; tests replace it (an empty answer is a cancel).
    std::function<QString(QWidget* owner, const QString& title)> browseForFolder;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void fillRenameList(const QStringList& rules);
    void showUnloadedOptions();
    void setFramesEnabled(bool enabled);
    void addLine(const QString& line, bool repaint);
    // Brings the progress list to its last line and draws it.
    void showListEnd(bool repaint);

    bool StopRequested = false;
    bool running_ = false;
    bool closePending_ = false;  // the window was closed during a run
    QElapsedTimer lastShown_;  // when the list was last brought to its end and drawn
    bool showPending_ = false;
    // The hidden image control of Frame7, the page writers' working control.
    std::unique_ptr<imaging::ImageControl> ImgControl_;
};

}  // namespace kavo::orvend
