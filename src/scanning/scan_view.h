#pragma once
// ScanView: the scan screen. It binds the screen to one document of the batch
// in work and shows it in the page view ImageView1, scans pages into it (new
// document, append, insert) through the scanner session TwainPRO1 and the
// scan runs of ScanRunner, imports image files, and carries the scan buttons,
// the scanner choice and the scan options. The host calls only the public
// members below and listens to the five events.
//
// A scan run reads on a worker thread and hands each page to the page handler
// on this thread; while it runs the window keeps painting, no user input is
// processed but a click on 停止, and the six scan buttons (and their F-keys,
// which call the click handlers) cannot start a second run.
#include "imageview/image_view.h"
#include "platform/scanner/scanner_session.h"
#include "platform/viewer/image_viewer.h"
#include "scanning/scan_runner.h"

#include <QWidget>

#include <QHash>

#include <array>
#include <cstdint>
#include <memory>

class QCheckBox;
class QComboBox;
class QRadioButton;
class QTabWidget;
class QGroupBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace kavo {

namespace keys {
class KeyPreview;
}
class GreyWhileBusy;

class ScanView : public QWidget {
    Q_OBJECT
public:
    // backend: where the scanners come from (SANE in the program, a fake in tests).
    explicit ScanView(QWidget* parent = nullptr,
                      std::shared_ptr<scanner::ScannerBackend> backend = scanner::saneBackend());
    ~ScanView() override;

    // ---- Binding to a document -------------------------------------------------
    // Pages of a scan run into the document that ended without its Doc.dat
    // (the program was killed) are offered back first.
    void LoadImage(const QString& sDocumentName, int16_t iSelectedPageNum = 1);
    QString DocumentID() const { return runner_->DocumentID; }
    void setDocumentID(const QString& value);
    QString RootPath() const;
    void setRootPath(const QString& value);
    void ClearAll();
    void Terminate();
    void Refresh();

    // ---- Passed on to the page view ----------------------------------------------
    int16_t PageCount() const;
    int16_t SelectedPageNum() const;
    void DeletePage();
    void DeletePageNoShow();
    void PrePage();
    void NextPage();
    void ZoomToFit(int32_t eType);
    QString SelectImageProString();
    bool IsAppendAllPage() const;
    void setIsAppendAllPage(bool value);
    bool IsInsertAllPage() const;
    void setIsInsertAllPage(bool value);

    // ---- Panels ----------------------------------------------------------------------
    // The scan panel; set True it also marks a scanner group without a source
    // ("请选择扫描仪" in red, its three scan buttons disabled).
    bool ShowScan_面板() const { return mShowScan; }
    void setShowScan_面板(bool value);
    // The image-operation panel (its contents come with the panel itself);
    // True gives the page view the mouse tool 5, False none.
    bool Show面板_IO() const { return mShowIO; }
    void setShow面板_IO(bool value);

    // ---- Scanning -------------------------------------------------------------------
    void btnScanNewDoc_Click();
    void btnScanAppendPage_Click();
    void btnScanInsertPage_Click();
    void btnDoubleScanNewDoc_Click();
    void btnDoubleScanAppendPage_Click();
    void btnDoubleScanInsertPage_Click();
    bool ScanNewDocument(int16_t iType);
    void AppendPageFromScan(int16_t iType);
    void InsertPageFromScan(int16_t iType);
    void StartScan(int16_t iType);
    void CloseScan();
    void btnSettingScanner_Click(int Index);
    // The last scanner failure of a run (jam, cover open, ...), as the status
    // line shows it; empty when the last run had none.
    QString LastScanError() const { return runner_->lastScanError; }

    // ---- Imports ----------------------------------------------------------------------
    bool ImportDocumentEX(const QString& sFileName, const QString& sDocName = QString());
    bool AppendPageFromFileEx(const QString& sFileName);
    void AppendPageFromFile();
    void InsertPageFromFile();
    // A folder dialog opening at StartFolder, whose trailing "/" is removed in
    // the caller's variable; the chosen folder, or "" on cancel.
    QString BrowseForFolderFrom(QWidget* hwndOwner, const QString& Title, QString& StartFolder);

    // ---- State for the other members of the scan screen ------------------------------
    int ScaningType() const { return runner_->ScaningType; }
    QString PingBanScannerName;
    QString GaoSuScannerName;

    // ---- Child controls ------------------------------------------------------------------
    ImageView* ImageView1 = nullptr;
    imaging::ImageViewer* scanImgView = nullptr;
    scanner::ScannerSession TwainPRO1;
    QGroupBox* Frame面板_Scan = nullptr;
    QGroupBox* Frame面板_IO = nullptr;
    QPushButton* btnScanNewDoc = nullptr;
    QPushButton* btnScanAppendPage = nullptr;
    QPushButton* btnScanInsertPage = nullptr;
    QPushButton* btnDoubleScanNewDoc = nullptr;
    QPushButton* btnDoubleScanAppendPage = nullptr;
    QPushButton* btnDoubleScanInsertPage = nullptr;
    std::array<QLabel*, 2> lblCurrentScannerName{};
    std::array<QPushButton*, 2> btnSettingScanner{};
    QCheckBox* chkShowScanDlg = nullptr;
    QCheckBox* chkDeleteBlankPage = nullptr;
    QCheckBox* chkBackClear = nullptr;
    QCheckBox* chkAutoDeskew = nullptr;
    QCheckBox* chkLeft90 = nullptr;
    QCheckBox* chkSplitPage = nullptr;
    QLabel* lblScanStatus = nullptr;  // the outcome of the last run's scanner
    // Shown above the page being scanned during a run: what the run does, and
    // 停止, which ends the run (whatever the scanner does) keeping the pages
    // stored; the only control that takes a click during a run.
    QWidget* frameScanning = nullptr;
    QLabel* lblScanning = nullptr;
    QPushButton* btnStopScan = nullptr;
    void btnStopScan_Click();

    // The enabling rule of the six scan buttons.
    void RefreshScanButtons();

    // ---- Settings (scan_view_settings.cpp) ---------------------------------------------
    // Section ScanView and the scan-screen letters of section kuaijiejian.
    void LoadSetting();
    bool SaveSetting();  // false at the first key the settings file did not take
    void LoadSetting_KJJ();
    int16_t ScanPixel = 200;
    int16_t ScanResolution = 1;

    // ---- Image-operation panel (scan_view_panels.cpp) --------------------------------------
    // Presses the operation button of that object name (btnLeft90, btnB_Left90, ...):
    // refused while an outside editor is open, nothing while a run or an
    // operation is going on.
    void operationButton_Click(const QString& name);
    QPushButton* operationButton(const QString& name) const { return ioButtons_.value(name); }
    void btnModifyPage_Click();
    void btnSelectEXE_Click();
    void btnKJJ_Click();
    void tabIO_Click();
    void optMouseSelect_Click(int Index);
    void cboReplaceType_Click();
    bool IsExternalEditing = false;
    QTabWidget* tabIO = nullptr;
    std::array<QWidget*, 3> FrameIO{};
    QPushButton* btnKJJ = nullptr;
    QPushButton* btnSplitPage = nullptr;
    QPushButton* btnMergePage = nullptr;
    QPushButton* btnModifyPage = nullptr;
    QPushButton* btnSelectEXE = nullptr;
    QGroupBox* FrameDrop = nullptr;
    QGroupBox* Frame3 = nullptr;
    std::array<QRadioButton*, 10> optMouseSelect{};
    QComboBox* cboReplaceType = nullptr;
    QLabel* Label2 = nullptr;

    // ---- Keys and the page move (scan_view_keys.cpp) ---------------------------------------
    // The shortcut dispatcher: KeyCode is a Windows key code, Shift the mask
    // (1 Shift, 2 Ctrl, 4 Alt); a handled key comes back as 0, any other goes
    // on to the page view's keys.
    void UserControl_KeyDown(int16_t& KeyCode, int16_t& Shift);
    // Asks for the page number and moves the current page before it.
    void MovePage();
    // True while a scan run or a page operation is going on: no button or key
    // starts another.
    bool busy() const;

signals:
    void SelectedPageNumEvent();
    void ScanedNewDocumentEvent();
    void AppendPageScanedEvent();
    void InsertPageScanedEvent();
    void AddScanPageScanedEvent();
    // An operation button of the image-operation panel was pressed (by the
    // mouse or by its key), before it runs or is refused.
    void operationPressed(const QString& name);
    // A run started by a scan button has ended, however it ended (also
    // without any of the events above, when its page list could not be saved).
    void scanRunEnded();

private:
    class Screen;
    void buildControls();
    void showStopBar(bool scanning);
    void scanButton(QPushButton* button, int kind, int run);
    void syncRunOptions();
    // AppendPageFromFile (false) and InsertPageFromFile (true).
    void pageFromChosenFile(bool insert);
    QString ScannerName();
    // Offers back the pages of scan runs into the document that ended without
    // saving its Doc.dat (the program was killed): scan_recovery.cpp.
    void offerInterruptedScans(const QString& docName);
    void ImageView1_SelectedPageNumEvent();
    void logError(const QString& message, const QString& source = QString());

    void buildIOPanel();
    void renewCaptions();
    void SaveCurrentPageCommand();
    QHash<QString, QPushButton*> ioButtons_;
    keys::KeyPreview* keyPreview_ = nullptr;  // a child of this control
    bool mShowScan = false;
    bool mShowIO = false;
    QStackedWidget* viewStack_ = nullptr;
    std::unique_ptr<Screen> screen_;
    std::unique_ptr<ScanRunner> runner_;
    // The scan panel's scanner groups and options and the image-operation
    // panel are grey for the length of long work (their input is dropped).
    std::unique_ptr<GreyWhileBusy> greyPanels_;
};

}  // namespace kavo
