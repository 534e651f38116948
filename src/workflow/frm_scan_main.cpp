#include "workflow/frm_scan_main.h"

#include "foundation/core/app_context.h"
#include "foundation/core/failure_report.h"
#include "foundation/core/event_pump.h"
#include "foundation/core/files.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/core/paths.h"
#include "foundation/core/settings.h"
#include "foundation/database/database.h"
#include "foundation/document/document.h"
#include "foundation/images/image_process.h"
#include "foundation/widgets/grey_while_busy.h"
#include "foundation/widgets/input_dropping_pump.h"
#include "foundation/widgets/window_fit.h"
#include "platform/keys/key_translation.h"
#include "foundation/core/batch_lock.h"
#include "workflow/commit_batch.h"
#include "workflow/frm_check_split.h"
#include "workflow/frm_goto_page.h"
#include "workflow/frm_remark_msg.h"
#include "workflow/page_moves.h"
#include "workflow/split_stack.h"
#include "workflow/workspace_batch.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <optional>

namespace kavo {

namespace {
const QString kSection = QStringLiteral("ScanMain");
}  // namespace

// The window is busy while an action runs: nothing else may start meanwhile.
class FrmScanMain::Busy {
public:
    explicit Busy(FrmScanMain& w) : w_(w) { w_.busy_ = true; }
    ~Busy()
    {
        work_.reset();  // input queued during the action is dropped while the window is still busy
        w_.busy_ = false;
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    FrmScanMain& w_;
    std::optional<BusyWork> work_{std::in_place};  // keys and clicks made during the action are dropped
};

FrmScanMain::FrmScanMain(QWidget* parent, std::shared_ptr<scanner::ScannerBackend> backend) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmScanMain"));
    ScanView1 = new ScanView(this, std::move(backend));
    ScanView1->setObjectName(QStringLiteral("ScanView1"));
    buildControls();
    busyWatch_ = std::make_unique<BusyWorkWatch>([this](bool busy) { greyWhileBusy(busy); });
    greyControls_ = std::make_unique<GreyWhileBusy>(QList<QWidget*>{lstView, chkCommit});
    showModal = [](QDialog& d) { d.exec(); };

    connect(ScanView1, &ScanView::SelectedPageNumEvent, this, [this] { ShowStatus(QString()); });
    connect(ScanView1, &ScanView::ScanedNewDocumentEvent, this, [this] { ScanView1_ScanedNewDocumentEvent(); });
    connect(ScanView1, &ScanView::AppendPageScanedEvent, this,
            [this] { lblScanedPageCount->setText(QString::number(GetBatchPageCount())); });
    connect(ScanView1, &ScanView::InsertPageScanedEvent, this,
            [this] { lblScanedPageCount->setText(QString::number(GetBatchPageCount())); });
    connect(ScanView1, &ScanView::AddScanPageScanedEvent, this,
            [this] { lblScanedPageCount->setText(QString::number(lblScanedPageCount->text().toInt() + 1)); });
    // The count grew with every page stored during the run; a run whose page
    // list was not saved added none of them to the batch.
    connect(ScanView1, &ScanView::scanRunEnded, this, [this] {
        lblScanedPageCount->setText(QString::number(GetBatchPageCount()));
        if (closeAfterRun_) {
            closeAfterRun_ = false;
            // Once the run's button handler has returned.
            QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
        }
    });
    // The close box during a scan run stops the run (also one whose scanner
    // no longer answers); the window closes after it. During other work it
    // does nothing, as any other input.
    onCloseBoxDuringWork(this, [this] {
        if (ScanView1->ScaningType() == 0 || closing_) return;
        closeAfterRun_ = true;
        ScanView1->btnStopScan_Click();
    });
    connect(lstView, &QTreeWidget::currentItemChanged, this, &FrmScanMain::lstView_CurrentItemChanged);

    // Key preview: the window sees every key before its controls.
    new keys::KeyPreview(
        this, [this](QObject* receiver) { return receiver == this || isAncestorOf(qobject_cast<QWidget*>(receiver)); },
        [this](int& keyCode, int shift) {
            if (isBusy())
                keyCode = 0;
            else
                Form_KeyDown(keyCode, shift);
        });
    Form_Load();
}

FrmScanMain::~FrmScanMain()
{
    Form_Unload();
}

void FrmScanMain::buildControls()
{
    buildToolbar();

    FramePageCount = new QGroupBox(this);
    FramePageCount->setObjectName(QStringLiteral("FramePageCount"));
    chkCommit = new QCheckBox(QStringLiteral("匹配扫描页数"), FramePageCount);
    chkCommit->setObjectName(QStringLiteral("chkCommit"));
    chkCommit->setChecked(true);
    lblPageCount = new QLabel(FramePageCount);
    lblPageCount->setObjectName(QStringLiteral("lblPageCount"));
    Label1 = new QLabel(QStringLiteral("已扫页数："), FramePageCount);
    Label1->setObjectName(QStringLiteral("Label1"));
    lblScanedPageCount = new QLabel(QStringLiteral("0"), FramePageCount);
    lblScanedPageCount->setObjectName(QStringLiteral("lblScanedPageCount"));
    // Three short lines (the check box, then each count) leave the toolbar
    // beside them the room for its captions; room for four-digit counts, so
    // the frame keeps its width as the counts grow.
    lblPageCount->setMinimumWidth(lblPageCount->fontMetrics().horizontalAdvance(QStringLiteral("档案页数：9999")));
    lblScanedPageCount->setMinimumWidth(lblScanedPageCount->fontMetrics().horizontalAdvance(QStringLiteral("9999")));
    auto* countRows = new QGridLayout(FramePageCount);
    countRows->setContentsMargins(4, 1, 4, 1);
    countRows->setVerticalSpacing(1);
    countRows->addWidget(chkCommit, 0, 0, 1, 2);
    countRows->addWidget(lblPageCount, 1, 0, 1, 2);
    countRows->addWidget(Label1, 2, 0);
    countRows->addWidget(lblScanedPageCount, 2, 1);
    countRows->setColumnStretch(1, 1);

    frameProccess = new QGroupBox(QStringLiteral("文件夹转换档案包进度"), this);
    frameProccess->setObjectName(QStringLiteral("frameProccess"));
    Label2 = new QLabel(QStringLiteral("文件夹转换档案包进度："), frameProccess);
    Label2->setObjectName(QStringLiteral("Label2"));
    ProBar = new QProgressBar(frameProccess);
    ProBar->setObjectName(QStringLiteral("ProBar"));
    lblProValue = new QLabel(QStringLiteral("1/1"), frameProccess);
    lblProValue->setObjectName(QStringLiteral("lblProValue"));
    auto* progressRow = new QHBoxLayout(frameProccess);
    progressRow->addWidget(Label2);
    progressRow->addWidget(ProBar, 1);
    progressRow->addWidget(lblProValue);

    lstView = new QTreeWidget(this);
    lstView->setObjectName(QStringLiteral("lstView"));
    lstView->setRootIsDecorated(false);
    lstView->setHeaderLabels({QStringLiteral("档（件）号"), QStringLiteral("页数"), QStringLiteral("存储文件名")});
    lstView->setSelectionMode(QAbstractItemView::SingleSelection);
    // Narrower on a small screen, so the page view keeps its whole toolbar.
    lstView->setMinimumWidth(160);
    lstView->setMaximumWidth(260);
    lstView->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // Columns as wide as their captions, so all three show in the list's width.
    lstView->header()->resizeSections(QHeaderView::ResizeToContents);

    sBarMain = new QStatusBar(this);
    sBarMain->setObjectName(QStringLiteral("sBarMain"));
    sBarMain->setSizeGripEnabled(false);
    const QStringList fixed = {QStringLiteral("档案号"), QStringLiteral("件（目录）总数"), QStringLiteral("总页数"),
                               QStringLiteral("当前件（目录）"), QStringLiteral("页"), QStringLiteral("图像属性"),
                               QStringLiteral("操作状态：")};
    for (int i = 0; i < 15; ++i) {
        auto* panel = new QLabel(sBarMain);
        if (i % 2 == 0 && i / 2 < fixed.size()) panel->setText(fixed[i / 2]);
        panels << panel;
        sBarMain->addWidget(panel, i == 13 ? 1 : 0);
    }
    panels[14]->setText(QStringLiteral("Kavo"));

    topRows_ = new QGridLayout;
    topRows_->setSpacing(0);
    topRows_->setColumnStretch(0, 1);
    auto* middle = new QHBoxLayout;
    middle->addWidget(ScanView1, 1);
    middle->addWidget(lstView);
    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(0, 0, 0, 0);
    all->addLayout(topRows_);
    all->addWidget(frameProccess);
    all->addLayout(middle, 1);
    all->addWidget(sBarMain);
    // Wide enough for every toolbar button in one row beside the page counts,
    // as far as the screen allows (a narrower window has two rows of buttons).
    const int wanted = std::max(1200, toolbarWidth(ToolbarRows::One) + 20);
    fitToScreen(*this, QSize(wanted, 800));
}

void FrmScanMain::Form_Load()
{
    OpenPath = ReadINI(app().IniPath, kSection, QStringLiteral("OpenPath"), app().programFolder);
    ScanView1->LoadSetting();
    ScanView1->setIsAppendAllPage(true);
    ScanView1->setIsInsertAllPage(true);
    ScanView1->setShowScan_面板(true);
    ScanView1->setShow面板_IO(false);
    setWindowTitle(QStringLiteral("档案扫描【") + GetCurrentBatchID() + QStringLiteral("】"));
    {
        const QSignalBlocker quiet(button(QStringLiteral("ScanDocument")));
        button(QStringLiteral("ScanDocument"))->setChecked(true);
    }
    tlMain_ButtonClick(QStringLiteral("ScanDocument"));
    UpdateToolbar();
    frameProccess->hide();
}

bool FrmScanMain::OpenBatchEx(const QString& batchId)
{
    batchId_.clear();
    batchLock_.reset();
    // One workspace per batch, across processes: a batch that is open
    // elsewhere is refused before anything is written.
    if (const QString folder = isUsableName(batchId) ? GetBatchFolder(batchId) : QString(); !folder.isEmpty()) {
        // The lock file lies beside the batch folder.
        if (!CreateFolderPath(AddBackslash(QFileInfo(folder).absolutePath()))) {
            UpdateToolbar();
            return false;  // it has said why
        }
        BatchLock::Outcome outcome = BatchLock::Outcome::Failed;
        QString error;
        batchLock_ = BatchLock::forWorkspace(folder, &outcome, &error);
        if (!batchLock_) {
            if (outcome == BatchLock::Outcome::InUse)
                msgBox(QStringLiteral("档案包【") + batchId + QStringLiteral("】已在另一个扫描窗口中打开，不能同时打开！"),
                       MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("提醒"));
            else
                msgBox(QStringLiteral("档案包【") + batchId + QStringLiteral("】无法加锁，不能打开：") + error,
                       MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("提醒"));
            UpdateToolbar();
            return false;
        }
    }
    if (OpenBatchFolder(batchId).isEmpty()) {
        batchLock_.reset();
        UpdateToolbar();
        return false;
    }
    batchId_ = batchId;
    RestoreSetAsideDocuments();
    setWindowTitle(QStringLiteral("档案扫描【") + batchId_ + QStringLiteral("】"));
    ShowStatus(QStringLiteral("  打开档案包..."));
    RefreshBatch();
    UpdateToolbar();
    ShowStatus(QString());
    return true;
}

void FrmScanMain::RefreshBatch()
{
    WaitCursor wait;
    filling_ = true;
    lstView->clear();
    entries_.clear();
    if (app().RootPath.isEmpty() || batchId_.isEmpty()) {
        filling_ = false;
        ScanView1->ClearAll();
        return;
    }
    entries_ = LoadML(batchId_);
    for (const WorkspaceEntry& e : entries_) new QTreeWidgetItem(lstView, {e.name, e.pageCountText});
    for (int column : {0, 1}) lstView->resizeColumnToContents(column);
    ScanView1->setRootPath(app().RootPath);
    filling_ = false;
    if (entries_.empty())
        ScanView1->ClearAll();
    else
        selectEntry(0);
    ShowStatus(QString());
}

void FrmScanMain::selectEntry(int row)
{
    filling_ = true;
    lstView->setCurrentItem(lstView->topLevelItem(row));
    filling_ = false;
    lstView_ItemClick();
}

void FrmScanMain::lstView_ItemClick()
{
    WaitCursor wait;
    ShowStatus(QStringLiteral("  加载文档..."));
    const QString name = GetDocName(-1);
    if (name.isEmpty())
        ScanView1->ClearAll();
    else
        ScanView1->LoadImage(name, 1);
    ShowStatus(QString());
    UpdateToolbar();
}

QString FrmScanMain::GetDocName(int index) const
{
    if (index == -1) {
        QTreeWidgetItem* item = lstView->currentItem();
        return item ? item->text(0) : QString();
    }
    QTreeWidgetItem* item = lstView->topLevelItem(index - 1);
    return item ? item->text(0) : QString();
}

int FrmScanMain::GetBatchPageCount() const
{
    int total = 0;
    for (const WorkspaceEntry& e : entries_) {
        // An entry not scanned yet has no page list and holds no page; loading
        // it would log a missing list on every refresh of the status bar.
        if (!QFileInfo::exists(GetDocDatPath(e.name))) continue;
        Document doc;
        if (doc.LoadPageList(e.name, false)) total += doc.PageCount();
    }
    return total;
}

void FrmScanMain::ShowStatus(const QString& message)
{
    panels[13]->setText(message);
    panels[1]->setText(batchId_);
    panels[3]->setText(QString::number(lstView->topLevelItemCount()));
    const int total = GetBatchPageCount();
    panels[5]->setText(QString::number(total));
    if (!lstView->currentItem()) {
        panels[7]->clear();
        panels[9]->clear();
    } else {
        panels[7]->setText(lstView->currentItem()->text(0));
        panels[9]->setText(QString::number(ScanView1->SelectedPageNum()) + u'/' + QString::number(ScanView1->PageCount()));
    }
    panels[11]->setText(ScanView1->SelectImageProString());
    lblPageCount->setText(QStringLiteral("档案页数：") + QString::number(DNPageNums));
    lblScanedPageCount->setText(QString::number(total));
}

void FrmScanMain::UpdateToolbar()
{
    auto enable = [this](const char* key, bool on) { button(QString::fromLatin1(key))->setEnabled(on); };
    if (app().RootPath.isEmpty() || batchId_.isEmpty()) {
        for (const char* key : {"CommitBatch", "DeleteBatch", "ImportDocument", "DeleteDocument", "AppendPageFromFile",
                                "InsertPageFromFile", "MovePage", "DeletePage", "MoveMLPage"})
            enable(key, false);
    } else {
        enable("DeleteBatch", !button(QStringLiteral("ScanDocument"))->isChecked());
        enable("ScanDocument", true);
        enable("ImportDocument", true);
        const bool anyEntry = lstView->topLevelItemCount() > 0;
        enable("DeleteDocument", anyEntry);
        enable("CommitBatch", anyEntry);
        const bool page = ScanView1->SelectedPageNum() >= 1;
        for (const char* key : {"AppendPageFromFile", "InsertPageFromFile", "MoveMLPage", "MovePage", "DeletePage"})
            enable(key, page);
    }
}

bool FrmScanMain::isBusy() const { return busy_ || ScanView1->busy(); }

void FrmScanMain::greyWhileBusy(bool grey) { setToolbarEnabled(!grey); }

void FrmScanMain::lstView_CurrentItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    if (filling_) return;
    if (isBusy()) {
        // The entry stays the one the running action works on.
        filling_ = true;
        lstView->setCurrentItem(previous);
        filling_ = false;
        return;
    }
    if (current) lstView_ItemClick();
}

void FrmScanMain::tlMain_ButtonClick(const QString& key)
{
    if (isBusy() || closing_) return;
    {
        Busy busy(*this);
        try {
            if (key == QLatin1String("ScanDocument")) {
                const bool pressed = button(key)->isChecked();
                if (pressed) {
                    button(QStringLiteral("DeleteBatch"))->setEnabled(false);
                    StartScanMode();
                } else {
                    ScanView1->setShowScan_面板(false);
                }
            } else if (key == QLatin1String("IO")) {
                ScanView1->setShow面板_IO(button(key)->isChecked());
            } else if (key == QLatin1String("CommitBatch")) {
                if (CommitBatch()) closeWorkspace();
            } else if (key == QLatin1String("Remark")) {
                frmRemarkMsg dialog(batchId_, this);
                showModal(dialog);
            } else if (key == QLatin1String("DeleteBatch")) {
                DeleteBatch(true);
            } else if (key == QLatin1String("ImportFolder")) {
                ImportFolder();
            } else if (key == QLatin1String("ImportDocument")) {
                ImportPages();
            } else if (key == QLatin1String("DeleteDocument")) {
                ClearEntryPages();
            } else if (key == QLatin1String("SplitDocument")) {
                // The view lets go of the stack first and shows the rewritten lists after.
                ScanView1->ClearAll();
                SplitScannedStack(entries_, DNPageNums);
                lstView_ItemClick();
            } else if (key == QLatin1String("SplitCheck")) {
                frmCheckSplit preview(this);
                preview.showModal = showModal;
                preview.InitForm(GetDocName(1), entries_);
            } else if (key == QLatin1String("AppendPageFromFile")) {
                ScanView1->AppendPageFromFile();
            } else if (key == QLatin1String("InsertPageFromFile")) {
                ScanView1->InsertPageFromFile();
            } else if (key == QLatin1String("MovePage")) {
                ScanView1->MovePage();
            } else if (key == QLatin1String("MoveMLPage")) {
                MovePageToEntry();
            } else if (key == QLatin1String("DeletePage")) {
                ScanView1->DeletePage();
            } else if (key == QLatin1String("Exit")) {
                closeWorkspace();
            }
        } catch (const std::exception& e) {
            WriteLog(QStringLiteral("frmScanMain-tlMain_ButtonClick-") + QString::fromUtf8(e.what()), app().title);
        }
    }
    if (closing_) return;
    UpdateToolbar();
    ShowStatus(QString());
}

bool FrmScanMain::CommitBatch()
{
    const bool committed = kavo::CommitBatch(batchId_, entries_, chkCommit->isChecked(), DNPageNums,
                                             [this] { ShowStatus(QStringLiteral("正在提交档案包...")); });
    UpdateToolbar();
    ShowStatus(QString());
    return committed;
}

void FrmScanMain::DeleteBatch(bool IsShowAwoke)
{
    ShowStatus(QStringLiteral("正在删除目录..."));
    // The view lets go of every page file before the folder goes.
    const QString shown = GetDocName(-1);
    ScanView1->ClearAll();
    if (DeleteBatchFolder(batchId_, IsShowAwoke)) {
        closeWorkspace();
        return;
    }
    if (!shown.isEmpty()) ScanView1->LoadImage(shown, 1);
    ShowStatus(QString());
}

void FrmScanMain::MovePageToEntry()
{
    const QString source = GetDocName(-1);
    const int page = ScanView1->SelectedPageNum();
    if (source.isEmpty() || page < 1) return;
    frmGotoPage dialog(this);
    for (const WorkspaceEntry& e : entries_) dialog.AddML(e.name, e.name);
    dialog.InitForm(source, page);
    showModal(dialog);
    if (!dialog.SuccessFlag) return;
    // The view lets go of the document before its list changes on disk.
    ScanView1->ClearAll();
    RemoveMovedPage(source, page);
    lstView_ItemClick();
}

void FrmScanMain::ClearEntryPages()
{
    WaitCursor wait;
    ShowStatus(QStringLiteral("  删除档案..."));
    const QString name = GetDocName(-1);
    if (!name.isEmpty() && msgBox(QStringLiteral("确认删除目录[") + name + QStringLiteral("]下所有页图像?"),
                                  MsgButtons::YesNo, MsgIcon::None, QStringLiteral("删除")) == MsgAnswer::Yes) {
        ScanView1->ClearAll();
        QString failed;  // the box that says why
        {
            FailureReport report;
            if (!ClearEntryDocument(name)) failed = report.text(QStringLiteral("删除目录下所有页失败!"));
        }
        if (failed.isEmpty()) {
            ScanView1->ClearAll();
            ScanView1->setDocumentID(name);
        } else {
            ScanView1->LoadImage(name, 1);
            msgBox(failed, MsgButtons::Ok, MsgIcon::Critical, app().title);
        }
    }
    ShowStatus(QString());
    UpdateToolbar();
}

void FrmScanMain::Form_KeyDown(int& keyCode, int shift)
{
    if (keyCode == 33) {
        ScanView1->PrePage();
        keyCode = 0;
    } else if (keyCode == 34) {
        ScanView1->NextPage();
        keyCode = 0;
    } else {
        // A key the scan screen leaves alone goes on to the control that has the focus.
        int16_t code = int16_t(keyCode), mask = int16_t(shift);
        const int pages = ScanView1->PageCount();
        ScanView1->UserControl_KeyDown(code, mask);
        keyCode = code;
        // The page view removes a page by its key (Delete) without selecting
        // another page: the counts and the page buttons follow here.
        if (ScanView1->PageCount() != pages) {
            UpdateToolbar();
            ShowStatus(QString());
        }
    }
}

void FrmScanMain::ScanView1_ScanedNewDocumentEvent()
{
    try {
        lblScanedPageCount->setText(QString::number(GetBatchPageCount()));
        lstView_ItemClick();
        UpdateToolbar();
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("frmScanMain-ScanView1_ScanedNewDocumentEvent-") + QString::fromUtf8(e.what()), app().title);
    }
}

void FrmScanMain::closeWorkspace()
{
    closing_ = true;
    Form_Unload();
    done(QDialog::Accepted);
}

void FrmScanMain::closeEvent(QCloseEvent* event)
{
    if (isBusy() && !closing_) {
        event->ignore();
        return;
    }
    Form_Unload();
    QDialog::closeEvent(event);
}

void FrmScanMain::keyPressEvent(QKeyEvent* event)
{
    // The workspace has no OK button: Esc does not close it, and Enter that no
    // control took presses no button (a dialog would press its first button).
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FrmScanMain::reject()
{
    if (isBusy() && !closing_) return;  // Esc and the close box wait for the action
    Form_Unload();
    QDialog::reject();
}

void FrmScanMain::Form_Unload()
{
    if (unloaded_) return;
    unloaded_ = true;
    // A window that did not open its batch (refused, or never asked) writes
    // nothing and leaves RootPath to the workspace that has it.
    const bool opened = batchLock_ != nullptr;
    try {
        if (opened) {
            WriteINI(app().IniPath, kSection, QStringLiteral("OpenPath"), OpenPath);
            // The scan control saves and lets go of the batch before RootPath is emptied.
            // The window closes all the same; the operator learns that the next
            // opening shows the scan options it had before.
            if (!ScanView1->SaveSetting())
                msgBox(QStringLiteral("扫描参数未能全部保存到设置文件，下次打开时请检查扫描参数！"), MsgButtons::Ok,
                       MsgIcon::Critical, QStringLiteral("提醒"));
        }
        ScanView1->ClearAll();
        ScanView1->Terminate();
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("frmScanMain-Form_Unload-") + QString::fromUtf8(e.what()), app().title);
    }
    if (opened) app().RootPath.clear();
    batchLock_.reset();
}

void RunScanWorkspace(QWidget* owner, const QString& batchId, const std::function<void(QDialog&)>& showModal)
{
    {
        FrmScanMain workspace(owner);
        workspace.showModal = showModal;
        workspace.DNPageNums = GetBatchPageCount(batchId);
        if (workspace.OpenBatchEx(batchId)) showModal(workspace);
    }
    // Also after a refusal: no later path resolves into the batch.
    app().RootPath.clear();
}

}  // namespace kavo
