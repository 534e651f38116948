/*
 * Implements the scan screen widget. The constructor builds the scan panel, a stack that switches
 * between the document's page view and the live scan viewer, and a stop bar. It then creates a
 * ScanRunner, which reaches the widgets only through the nested Screen adapter. The runner holds
 * the state shared by binding, scanning and imports: DocumentID, ScaningType and the options. Each
 * scan button goes through scanButton, which disables all six buttons, copies the panel's options
 * into the runner, runs one scan under BusyWork and then reapplies the enabling rule. File imports
 * append or insert into ImageView1 and, on failure, report how many pages were kept.
 */
#include "scanning/scan_view.h"

#include "foundation/core/app_context.h"
#include "foundation/core/failure_report.h"
#include "foundation/core/event_pump.h"
#include "foundation/core/files.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/widgets/file_dialogs.h"
#include "foundation/widgets/grey_while_busy.h"
#include "foundation/widgets/input_dropping_pump.h"
#include "platform/scanner_dialogs/scanner_dialogs.h"
#include "scanning/scanner_kind.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kavo {

// What the scan runs ask of the screen.
class ScanView::Screen : public ScanScreen {
public:
    // Adapter handed to ScanRunner: each override forwards to a ScanView control or re-emits one
    // of its signals.
    explicit Screen(ScanView& v) : v_(v) {}
    void ClearAll() override { v_.ImageView1->ClearAll(); }
    DocumentPtr Document() override { return v_.ImageView1->Document(); }
    void LoadImage(const QString& doc, int page) override { v_.ImageView1->LoadImage(doc, int16_t(page)); }
    int PageCount() override { return v_.ImageView1->PageCount(); }
    int SelectedPageNum() override { return v_.SelectedPageNum(); }
    void showScanning(bool scanning) override
    {
        // During a run the stack shows the live scanner viewer, and afterwards it goes back to the
        // document's page view. The stop bar follows the same flag.
        v_.viewStack_->setCurrentWidget(scanning ? static_cast<QWidget*>(v_.scanImgView)
                                                 : static_cast<QWidget*>(v_.ImageView1));
        v_.showStopBar(scanning);
    }
    void pageShown() override { v_.scanImgView->FitToWindow(2); }
    void RefreshScanButtons() override { v_.RefreshScanButtons(); }
    // Kind 1 reads the label of the feeder group; any other kind falls back to the flatbed label
    // at index 0.
    QString scannerLabel(int kind) override { return v_.lblCurrentScannerName[kind == 1 ? 1 : 0]->text(); }
    void showScanStatus(const QString& text) override { v_.lblScanStatus->setText(text); }
    void ScanedNewDocumentEvent() override { emit v_.ScanedNewDocumentEvent(); }
    void AppendPageScanedEvent() override { emit v_.AppendPageScanedEvent(); }
    void InsertPageScanedEvent() override { emit v_.InsertPageScanedEvent(); }
    void AddScanPageScanedEvent() override { emit v_.AddScanPageScanedEvent(); }

private:
    // A plain reference. It holds because screen_ is declared before runner_ and is therefore
    // destroyed after the runner that uses it.
    ScanView& v_;
};

namespace {
QPushButton* button(const QString& name, const QString& caption, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}
QCheckBox* checkBox(const QString& name, const QString& caption, QWidget* parent)
{
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    return c;
}
// A label whose long text wraps inside the panel instead of widening it.
QSizePolicy wrapsInPanel()
{
    // The Ignored horizontal policy lets the layout shrink the label below its text width, and
    // height-for-width makes wrapped lines grow it taller instead.
    QSizePolicy wraps(QSizePolicy::Ignored, QSizePolicy::Preferred);
    wraps.setHeightForWidth(true);
    return wraps;
}
}  // namespace

ScanView::ScanView(QWidget* parent, std::shared_ptr<scanner::ScannerBackend> backend)
    : QWidget(parent), TwainPRO1(std::move(backend))
{
    // Installed before any widget exists, so messages from the scanner dialogs already have a box
    // to appear in.
    scanner::installScannerDialogs([](const QString& text) {
        msgBox(text, MsgButtons::Ok, MsgIcon::Exclamation, QStringLiteral("提醒"));
    });
    buildControls();
    buildIOPanel();
    // The runner needs screen_, TwainPRO1 and scanImgView, so it is created only after
    // buildControls has made the viewers.
    screen_ = std::make_unique<Screen>(*this);
    runner_ = std::make_unique<ScanRunner>(*screen_, TwainPRO1, scanImgView);
    // Re-emitted as this widget's own SelectedPageNumEvent through
    // ImageView1_SelectedPageNumEvent.
    connect(ImageView1, &ImageView::SelectedPageNumEvent, this, &ScanView::ImageView1_SelectedPageNumEvent);
    // UserControl_Initialize
    RefreshScanButtons();
    ImageView1->setAllowDrawing(true);
}

ScanView::~ScanView() = default;

void ScanView::buildControls()
{
    Frame面板_Scan = new QGroupBox(this);
    Frame面板_Scan->setObjectName(QStringLiteral("Frame面板_Scan"));
    Frame面板_IO = new QGroupBox(this);
    Frame面板_IO->setObjectName(QStringLiteral("Frame面板_IO"));
    // Both panels start hidden; setShowScan_面板 and setShow面板_IO reveal them.
    Frame面板_Scan->setVisible(false);
    Frame面板_IO->setVisible(false);

    // Builds one scanner group. Index i picks the label slot and the choose-button slot (0
    // flatbed, 1 feeder). The three run buttons already exist with this widget as their parent and
    // are reparented into the group.
    auto scannerGroup = [&](int i, const QString& title, const QString& choose, std::array<QPushButton*, 3> runs) {
        auto* frame = new QGroupBox(title, Frame面板_Scan);
        auto* layout = new QVBoxLayout(frame);
        lblCurrentScannerName[i] = new QLabel(frame);
        lblCurrentScannerName[i]->setObjectName(QStringLiteral("lblCurrentScannerName_%1").arg(i));
        lblCurrentScannerName[i]->setWordWrap(true);
        lblCurrentScannerName[i]->setSizePolicy(wrapsInPanel());
        btnSettingScanner[i] = button(QStringLiteral("btnSettingScanner_%1").arg(i), choose, frame);
        // Captures i by value, so each choose-button reports its own group index.
        connect(btnSettingScanner[i], &QPushButton::clicked, this, [this, i] { btnSettingScanner_Click(i); });
        layout->addWidget(lblCurrentScannerName[i]);
        layout->addWidget(btnSettingScanner[i]);
        for (QPushButton* b : runs) {
            b->setParent(frame);
            layout->addWidget(b);
        }
        return frame;
    };
    // The run buttons are created before the groups because scannerGroup takes them as arguments
    // and moves them into its layout.
    btnScanNewDoc = button(QStringLiteral("btnScanNewDoc"), QStringLiteral("扫描 F2"), this);
    btnScanAppendPage = button(QStringLiteral("btnScanAppendPage"), QStringLiteral("追加页 F3"), this);
    btnScanInsertPage = button(QStringLiteral("btnScanInsertPage"), QStringLiteral("插入页 F5"), this);
    btnDoubleScanNewDoc = button(QStringLiteral("btnDoubleScanNewDoc"), QStringLiteral("扫描 F6"), this);
    btnDoubleScanAppendPage = button(QStringLiteral("btnDoubleScanAppendPage"), QStringLiteral("追加页 F7"), this);
    btnDoubleScanInsertPage = button(QStringLiteral("btnDoubleScanInsertPage"), QStringLiteral("插入页 F8"), this);
    QGroupBox* flatbed = scannerGroup(0, QStringLiteral("平板/高拍仪扫描 "), QStringLiteral("选择平板/高拍仪"),
                                      {btnScanNewDoc, btnScanAppendPage, btnScanInsertPage});
    QGroupBox* feeder = scannerGroup(1, QStringLiteral("高速扫描 "), QStringLiteral("选择高速扫描仪"),
                                     {btnDoubleScanNewDoc, btnDoubleScanAppendPage, btnDoubleScanInsertPage});
    btnSettingScanner[1]->setToolTip(QStringLiteral("设置默认扫描仪"));
    connect(btnScanNewDoc, &QPushButton::clicked, this, &ScanView::btnScanNewDoc_Click);
    connect(btnScanAppendPage, &QPushButton::clicked, this, &ScanView::btnScanAppendPage_Click);
    connect(btnScanInsertPage, &QPushButton::clicked, this, &ScanView::btnScanInsertPage_Click);
    connect(btnDoubleScanNewDoc, &QPushButton::clicked, this, &ScanView::btnDoubleScanNewDoc_Click);
    connect(btnDoubleScanAppendPage, &QPushButton::clicked, this, &ScanView::btnDoubleScanAppendPage_Click);
    connect(btnDoubleScanInsertPage, &QPushButton::clicked, this, &ScanView::btnDoubleScanInsertPage_Click);

    auto* processing = new QGroupBox(QStringLiteral("扫描时处理"), Frame面板_Scan);
    auto* pl = new QVBoxLayout(processing);
    chkDeleteBlankPage = checkBox(QStringLiteral("chkDeleteBlankPage"), QStringLiteral("去白页"), processing);
    chkLeft90 = checkBox(QStringLiteral("chkLeft90"), QStringLiteral("A4横向"), processing);
    chkBackClear = checkBox(QStringLiteral("chkBackClear"), QStringLiteral("去黑边"), processing);
    chkAutoDeskew = checkBox(QStringLiteral("chkAutoDeskew"), QStringLiteral("纠偏"), processing);
    chkSplitPage = checkBox(QStringLiteral("chkSplitPage"), QStringLiteral("A3平板连页拆分"), processing);
    chkSplitPage->setToolTip(QStringLiteral("A3平板连页扫描拆分"));
    for (QCheckBox* c : {chkDeleteBlankPage, chkLeft90, chkBackClear, chkAutoDeskew, chkSplitPage}) pl->addWidget(c);
    chkShowScanDlg = checkBox(QStringLiteral("chkShowScanDlg"), QStringLiteral("显示扫描设置界面"), Frame面板_Scan);
    lblScanStatus = new QLabel(Frame面板_Scan);
    lblScanStatus->setObjectName(QStringLiteral("lblScanStatus"));
    lblScanStatus->setWordWrap(true);
    lblScanStatus->setSizePolicy(wrapsInPanel());

    // The panel's contents scroll where the screen is too low for them.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("scanPanelBody"));
    auto* scanLayout = new QVBoxLayout(body);
    scanLayout->setContentsMargins(0, 0, 0, 0);
    scanLayout->addWidget(flatbed);
    scanLayout->addWidget(feeder);
    scanLayout->addWidget(processing);
    scanLayout->addWidget(chkShowScanDlg);
    scanLayout->addWidget(lblScanStatus);
    scanLayout->addStretch();
    auto* scroll = new QScrollArea(Frame面板_Scan);
    scroll->setObjectName(QStringLiteral("scrollScan"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);
    // The minimum width is the body's hint plus a vertical scrollbar, so the scrollbar appearing
    // never clips the contents sideways; horizontal scrolling is off.
    scroll->setMinimumWidth(body->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
    auto* panel = new QVBoxLayout(Frame面板_Scan);
    panel->setContentsMargins(2, 2, 2, 2);
    panel->addWidget(scroll);
    // The groups, not their buttons: the run buttons keep their own state.
    greyPanels_ = std::make_unique<GreyWhileBusy>(
        QList<QWidget*>{flatbed, feeder, processing, chkShowScanDlg, Frame面板_IO});

    viewStack_ = new QStackedWidget(this);
    ImageView1 = new ImageView(viewStack_);
    ImageView1->setObjectName(QStringLiteral("ImageView1"));
    scanImgView = new imaging::ImageViewer(0, viewStack_);
    scanImgView->setObjectName(QStringLiteral("scanImgView"));
    viewStack_->addWidget(ImageView1);
    viewStack_->addWidget(scanImgView);
    // The page view is the default face. Screen::showScanning switches to scanImgView for the
    // length of a run.
    viewStack_->setCurrentWidget(ImageView1);

    // Above the page being scanned, for as long as a run shows it: what the
    // run is doing, and 停止, the one control that takes a click meanwhile.
    frameScanning = new QWidget(this);
    frameScanning->setObjectName(QStringLiteral("frameScanning"));
    lblScanning = new QLabel(frameScanning);
    lblScanning->setObjectName(QStringLiteral("lblScanning"));
    btnStopScan = button(QStringLiteral("btnStopScan"), QStringLiteral("停止"), frameScanning);
    btnStopScan->setToolTip(QStringLiteral("停止扫描，已扫描的页保留"));
    // Starts disabled; showStopBar enables it only while a run is showing.
    btnStopScan->setEnabled(false);
    // Lets this button's clicks pass while BusyWork drops every other input during a run.
    letClicksThroughDuringWork(btnStopScan);
    connect(btnStopScan, &QPushButton::clicked, this, &ScanView::btnStopScan_Click);
    auto* bar = new QHBoxLayout(frameScanning);
    bar->setContentsMargins(4, 2, 4, 2);
    bar->addWidget(lblScanning, 1);
    bar->addWidget(btnStopScan);
    frameScanning->setVisible(false);

    auto* pageColumn = new QVBoxLayout;
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);
    pageColumn->addWidget(frameScanning);
    pageColumn->addWidget(viewStack_, 1);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Frame面板_Scan);
    layout->addWidget(Frame面板_IO);
    // Stretch 1 gives all spare width to the page column; the two panels keep their own sizes.
    layout->addLayout(pageColumn, 1);
}

void ScanView::showStopBar(bool scanning)
{
    // Reset on each call so that the stopping text set by btnStopScan_Click does not carry over
    // into the next run.
    lblScanning->setText(QStringLiteral("正在扫描……"));
    btnStopScan->setEnabled(scanning);
    frameScanning->setVisible(scanning);
}

void ScanView::btnStopScan_Click()
{
    // ScaningType 0 means no run is active, and a click then does nothing. The button is disabled
    // before requestStop so that a second click cannot ask again.
    if (runner_->ScaningType == 0) return;
    btnStopScan->setEnabled(false);
    lblScanning->setText(QStringLiteral("正在停止扫描……"));
    runner_->requestStop();
}

void ScanView::logError(const QString& message, const QString& source)
{
    // An empty source falls back to the application title with a ScanView tag.
    WriteLog(message, source.isEmpty() ? app().title + QStringLiteral("[ScanView]") : source);
}

// ---- Binding ---------------------------------------------------------------------

void ScanView::RefreshScanButtons()
{
    // Example: a bound document with 0 pages enables only the two new-document buttons; with 3
    // pages it enables only the four append and insert buttons; with no DocumentID all six are
    // off.
    const bool bound = !runner_->DocumentID.isEmpty();
    const bool shown = bound && ImageView1->PageCount() >= 1;
    for (QPushButton* b : {btnScanNewDoc, btnDoubleScanNewDoc}) b->setEnabled(bound && !shown);
    for (QPushButton* b : {btnScanAppendPage, btnScanInsertPage, btnDoubleScanAppendPage, btnDoubleScanInsertPage})
        b->setEnabled(shown);
}

void ScanView::LoadImage(const QString& sDocumentName, int16_t iSelectedPageNum)
{
    try {
        // Set before anything else so that recovery and RefreshScanButtons see the new binding.
        runner_->DocumentID = sDocumentName;
        // Recovery of interrupted scans is offered only when no run is active and a document name
        // is given.
        if (runner_->ScaningType == 0 && !sDocumentName.isEmpty()) offerInterruptedScans(sDocumentName);
        ImageView1->LoadImage(sDocumentName, iSelectedPageNum);
        RefreshScanButtons();
    } catch (const std::exception& e) {
        // Any std::exception in the binding is only logged, so the caller sees no failure.
        logError(QStringLiteral("LoadImage-Err") + QString::fromUtf8(e.what()));
    }
}

void ScanView::setDocumentID(const QString& value)
{
    runner_->DocumentID = value;
    RefreshScanButtons();
}

QString ScanView::RootPath() const { return app().RootPath; }
void ScanView::setRootPath(const QString& value) { app().RootPath = value; }

void ScanView::ClearAll()
{
    // Also forces ScaningType back to 0, so every check treats the screen as idle afterwards.
    runner_->DocumentID.clear();
    runner_->ScaningType = 0;
    ImageView1->ClearAll();
    RefreshScanButtons();
}

void ScanView::Terminate()
{
    try {
        ImageView1->Terminate();
        // Drops the file and picture held by the runner's ImgControl and ImgCrop before the
        // scanner session is closed.
        runner_->ImgControl.setImageFile(QString());
        runner_->ImgControl.setPicture(imaging::Image());
        runner_->ImgCrop.setImageFile(QString());
        runner_->ImgCrop.setPicture(imaging::Image());
        CloseScan();
    } catch (const std::exception& e) {
        logError(QStringLiteral("Terminate-Err:") + QString::fromUtf8(e.what()));
    }
}

void ScanView::Refresh()
{
    updateGeometry();
    ImageView1->Refresh();
}

// ---- Panels ------------------------------------------------------------------------

void ScanView::setShowScan_面板(bool value)
{
    // The flag and the visibility always follow value; the scanner labels are checked only when
    // the panel is shown.
    mShowScan = value;
    Frame面板_Scan->setVisible(value);
    if (!value) return;
    const std::array<std::array<QPushButton*, 3>, 2> groups = {
        std::array<QPushButton*, 3>{btnScanNewDoc, btnScanAppendPage, btnScanInsertPage},
        std::array<QPushButton*, 3>{btnDoubleScanNewDoc, btnDoubleScanAppendPage, btnDoubleScanInsertPage}};
    const QString none = QStringLiteral("请选择扫描仪");
    for (int i = 0; i < 2; ++i) {
        QLabel* label = lblCurrentScannerName[size_t(i)];
        // A label counts as unset when it is empty or already shows the prompt. The prompt is then
        // shown in red and that group's three run buttons are disabled; otherwise the label turns
        // black and RefreshScanButtons applies the document rule.
        if (label->text().isEmpty() || label->text() == none) {
            label->setText(none);
            label->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
            for (QPushButton* b : groups[size_t(i)]) b->setEnabled(false);
        } else {
            label->setStyleSheet(QStringLiteral("color: rgb(0, 0, 0);"));
            RefreshScanButtons();
        }
    }
}

void ScanView::setShow面板_IO(bool value)
{
    mShowIO = value;
    Frame面板_IO->setVisible(value);
    // The panel switches the page view's mouse tool between 5 and 0.
    ImageView1->setMouseOpType(value ? 5 : 0);
}

// ---- Passed on ---------------------------------------------------------------------

int16_t ScanView::PageCount() const { return ImageView1->PageCount(); }
// The page view's selected number is converted with toInt, which yields 0 when it does not
// convert.
int16_t ScanView::SelectedPageNum() const { return int16_t(ImageView1->SelectedPageNum().toInt()); }

void ScanView::DeletePage()
{
    try {
        ImageView1->DeletePage();
    } catch (const std::exception& e) {
        logError(QStringLiteral("DeletePage-Err:") + QString::fromUtf8(e.what()));
    }
}

void ScanView::DeletePageNoShow()
{
    try {
        ImageView1->DeletePageNoShow();
    } catch (const std::exception& e) {
        logError(QStringLiteral("DeletePageNoShow-Err:") + QString::fromUtf8(e.what()));
    }
}

// The range of the new number is left to ImageView::SelectPage; from page 1, PrePage passes 0.
void ScanView::PrePage() { ImageView1->SelectPage(int16_t(SelectedPageNum() - 1)); }
void ScanView::NextPage() { ImageView1->SelectPage(int16_t(SelectedPageNum() + 1)); }
void ScanView::ZoomToFit(int32_t eType) { ImageView1->ZoomToFit(eType); }
QString ScanView::SelectImageProString() { return ImageView1->SelectImageProString(); }
bool ScanView::IsAppendAllPage() const { return ImageView1->IsAppendAllPage; }
void ScanView::setIsAppendAllPage(bool value) { ImageView1->IsAppendAllPage = value; }
bool ScanView::IsInsertAllPage() const { return ImageView1->IsInsertAllPage; }
void ScanView::setIsInsertAllPage(bool value) { ImageView1->IsInsertAllPage = value; }

void ScanView::ImageView1_SelectedPageNumEvent() { emit SelectedPageNumEvent(); }

// ---- Scanning --------------------------------------------------------------------------

void ScanView::scanButton(QPushButton* b, int kind, int run)
{
    // Refuses a disabled button, since the F-keys call the click handlers directly, and refuses
    // any call while a run is going on.
    if (!b->isEnabled() || runner_->ScaningType != 0) return;
    // All six buttons are disabled for the length of the run, so no button or key can start
    // another.
    for (QPushButton* x : {btnScanNewDoc, btnScanAppendPage, btnScanInsertPage, btnDoubleScanNewDoc,
                           btnDoubleScanAppendPage, btnDoubleScanInsertPage})
        x->setEnabled(false);
    {
        // What the operator does during the run is dropped, also what is
        // still queued when it ends.
        BusyWork work;
        // ScannerKind is recorded before the run. run 1 scans a new document, 2 appends, and any
        // other value inserts.
        ScannerKind = kind;
        if (run == 1) ScanNewDocument(int16_t(kind));
        else if (run == 2) AppendPageFromScan(int16_t(kind));
        else InsertPageFromScan(int16_t(kind));
    }
    // Runs after the BusyWork scope has closed, so input still queued has already been dropped
    // when the buttons come back. scanRunEnded fires on every path, also when the run raised none
    // of the page events.
    RefreshScanButtons();
    emit scanRunEnded();
}

void ScanView::btnScanNewDoc_Click() { scanButton(btnScanNewDoc, ScannerKindPingBan, 1); }
void ScanView::btnScanAppendPage_Click() { scanButton(btnScanAppendPage, ScannerKindPingBan, 2); }
void ScanView::btnScanInsertPage_Click() { scanButton(btnScanInsertPage, ScannerKindPingBan, 3); }
void ScanView::btnDoubleScanNewDoc_Click() { scanButton(btnDoubleScanNewDoc, ScannerKindGaoSu, 1); }
void ScanView::btnDoubleScanAppendPage_Click() { scanButton(btnDoubleScanAppendPage, ScannerKindGaoSu, 2); }
void ScanView::btnDoubleScanInsertPage_Click() { scanButton(btnDoubleScanInsertPage, ScannerKindGaoSu, 3); }

void ScanView::syncRunOptions()
{
    // Copies the panel's checkboxes and the page view's all-page flags into the runner. Each scan
    // entry calls this first, so a change made between runs takes effect at the next run.
    ScanPageOptions& o = runner_->options;
    o.chkShowScanDlg = chkShowScanDlg->isChecked();
    o.chkDeleteBlankPage = chkDeleteBlankPage->isChecked();
    o.chkLeft90 = chkLeft90->isChecked();
    o.chkBackClear = chkBackClear->isChecked();
    o.chkAutoDeskew = chkAutoDeskew->isChecked();
    o.chkSplitPage = chkSplitPage->isChecked();
    runner_->IsAppendAllPage = ImageView1->IsAppendAllPage;
    runner_->IsInsertAllPage = ImageView1->IsInsertAllPage;
    // Cleared so the status line shows only the outcome of this run.
    lblScanStatus->clear();
}

bool ScanView::ScanNewDocument(int16_t iType)
{
    syncRunOptions();
    return runner_->ScanNewDocument(iType);
}

void ScanView::AppendPageFromScan(int16_t iType)
{
    syncRunOptions();
    runner_->AppendPageFromScan(iType);
}

void ScanView::InsertPageFromScan(int16_t iType)
{
    syncRunOptions();
    runner_->InsertPageFromScan(iType);
}

void ScanView::StartScan(int16_t iType)
{
    syncRunOptions();
    runner_->StartScan(iType);
}

void ScanView::CloseScan() { runner_->CloseScan(); }

QString ScanView::ScannerName()
{
    try {
        // Closing and reloading the source list before reading the name makes it reflect the
        // source currently chosen; on an exception it logs and returns an empty name.
        TwainPRO1.CloseSession();
        TwainPRO1.LoadSourceList();
        return TwainPRO1.SourceName(TwainPRO1.CurrentSourceIndex());
    } catch (const std::exception& e) {
        logError(QStringLiteral("ScannerName-Err:") + QString::fromUtf8(e.what()));
        return QString();
    }
}

void ScanView::btnSettingScanner_Click(int Index)
{
    // The session belongs to the run while one goes on.
    if (runner_->ScaningType != 0) return;
    // Any exception from the source dialog or the name lookup is shown in a box rather than
    // logged.
    try {
        TwainPRO1.CloseSession();
        TwainPRO1.ShowSourceDialog();
        // ScannerName runs twice here, closing and reloading the session each time; the stored
        // name and the label each take their own call's result.
        if (Index == 1) GaoSuScannerName = ScannerName();
        else PingBanScannerName = ScannerName();
        lblCurrentScannerName[Index == 1 ? 1 : 0]->setText(ScannerName());
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("选择扫描仪时出错 Err:") + QString::fromUtf8(e.what()), MsgButtons::Ok, MsgIcon::Critical,
               QStringLiteral("提醒"));
    }
}

// ---- Imports -----------------------------------------------------------------------------

namespace {

// What a failed append or insert of one file kept: `added` of its pages, or
// the document as it was.
QString keptOfAppend(int added, bool insert)
{
    // Example: added 2 with insert false says the file's first 2 pages were appended and the rest
    // were not; added 0 says the document's original pages are unchanged.
    const QString how = insert ? QStringLiteral("插入") : QStringLiteral("追加");
    return added > 0 ? QStringLiteral("该文件的前%1页已%2，其余页没有%2。").arg(added).arg(how)
                     : QStringLiteral("文档原有的页未改变。");
}

}  // namespace

bool ScanView::ImportDocumentEX(const QString& sFileName, const QString& sDocName)
{
    // Input is dropped for the whole import, which the runner performs.
    BusyWork work;
    return runner_->ImportDocumentEX(sFileName, sDocName);
}

bool ScanView::AppendPageFromFileEx(const QString& sFileName)
{
    BusyWork work;
    // Forces ScaningType to 0 before the import begins.
    runner_->ScaningType = 0;
    if (!FileExist(sFileName)) {
        failureBox(Message{QStringLiteral("要追加的页文件不存在!"), app().title, MsgIcon::Critical, MsgButtons::Ok},
                   QStringLiteral("文件【%1】不存在").arg(sFileName));
        return false;
    }
    // The import that appends tells a failure in its one box; called alone,
    // this box says it, with the cause.
    FailureReport report;
    try {
        // The count before the append lets a partial failure report what stayed: 5 pages before
        // and 7 after gives 2 kept.
        const int before = ImageView1->PageCount();
        const bool added = ImageView1->AppendPage(sFileName);
        if (!added)
            report.tell(Message{QStringLiteral("追加页失败！"), app().title, MsgIcon::Critical, MsgButtons::Ok},
                        keptOfAppend(ImageView1->PageCount() - before, false));
        return added;
    } catch (const std::exception& e) {
        // The exception is logged and noted as the failure cause, and passOn is called on the
        // report instead of tell.
        logError(QStringLiteral("AppendPageFromFileEx-Err:") + QString::fromUtf8(e.what()), QStringLiteral("ScanView"));
        noteFailureCause(QString::fromUtf8(e.what()));
        report.passOn();
    }
    return false;
}

void ScanView::AppendPageFromFile()
{
    pageFromChosenFile(false);
}

void ScanView::InsertPageFromFile()
{
    pageFromChosenFile(true);
}

void ScanView::pageFromChosenFile(bool insert)
{
    // Forces ScaningType to 0 before the dialog opens.
    runner_->ScaningType = 0;
    try {
        QString start;
        const QString path = OpenImageFileDialog(start);
        // An empty path means the dialog was cancelled; nothing else happens then.
        if (path.isEmpty()) return;
        // BusyWork begins only after the file dialog has closed.
        BusyWork work;
        if (!FileExist(path)) {
            msgBox(insert ? QStringLiteral("要插入的页文件不存在!") : QStringLiteral("要追加的页文件不存在!"),
                   MsgButtons::Ok, MsgIcon::Critical);
            return;
        }
        // One box for the failure: the page view and the routines below it
        // only say why.
        FailureReport report;
        // Taken before the append or insert so the message can say how many of the file's pages
        // were kept.
        const int before = ImageView1->PageCount();
        // report.text builds the one message from the headline and the file path, and keptOfAppend
        // adds the pages kept on a second line.
        if (!(insert ? ImageView1->InsertIntoPage(path) : ImageView1->AppendPage(path)))
            msgBox(report.text((insert ? QStringLiteral("插入页失败！") : QStringLiteral("追加页失败！")) +
                               QStringLiteral("文件=") + path) +
                       u'\n' + keptOfAppend(ImageView1->PageCount() - before, insert),
                   MsgButtons::Ok, MsgIcon::Critical);
    } catch (const std::exception& e) {
        // The exception is only logged, so the operator gets no box for it.
        logError((insert ? QStringLiteral("InsertPageFromFile-Err:") : QStringLiteral("AppendPageFromFile-Err:"))
                     + QString::fromUtf8(e.what()),
                 QStringLiteral("ScanView"));
    }
}

QString ScanView::BrowseForFolderFrom(QWidget* hwndOwner, const QString& Title, QString& StartFolder)
{
    // Example: "C:\scans\" becomes "C:\scans", trimmed in the caller's own variable; a lone "/"
    // stays as it is, because the size must exceed 1.
    if (StartFolder.size() > 1 && (StartFolder.endsWith(u'/') || StartFolder.endsWith(u'\\'))) StartFolder.chop(1);
    // The chosen path comes back whole, however long it is.
    return BrowseForFolder(hwndOwner, Title, StartFolder);
}

}  // namespace kavo
