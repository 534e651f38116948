/*
 * Main window for the batch list: a filter row over a table backed by BatchListModel, a button row
 * and a status bar with two counts. Each search builds a BatchQuery from the filter widgets, loads
 * the rows into the model and refreshes the counts. Actions on a listed row first re-read the
 * stored batch through storedBatchOfRow, since the list is a snapshot of the last search, and
 * refresh the list when it no longer matches. Dialogs, the export tool and the help page go
 * through replaceable function members.
 */
#include "workflow/frm_main.h"

#include "catalogue/frm_jlml_field_setting.h"
#include "catalogue/frm_zhulu.h"
#include "foundation/core/app_context.h"
#include "foundation/core/notifier.h"
#include "foundation/database/database.h"
#include "foundation/widgets/column_fit.h"
#include "foundation/widgets/window_fit.h"
#include "platform/ipc/export_tool_link.h"
#include "workflow/batch_list.h"
#include "workflow/batch_list_model.h"
#include "workflow/frm_new_batch.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

namespace kavo {
namespace {

const QString kRemind = QStringLiteral("提醒");

// Sets the object name and, for types that have setText, a non-empty caption; for types without
// it, such as QGroupBox or QTableView, the requires-expression drops that step at compile time.
template <class W>
W* named(W* w, const char* name, const QString& caption = QString())
{
    w->setObjectName(QString::fromLatin1(name));
    if constexpr (requires { w->setText(caption); }) {
        if (!caption.isEmpty()) w->setText(caption);
    }
    return w;
}

// A button with a 32-pixel standard icon and its caption underneath, at least 88 pixels wide.
QToolButton* pictureButton(const char* name, const char* caption, QStyle::StandardPixmap icon, QWidget* parent)
{
    auto* b = named(new QToolButton(parent), name, QString::fromUtf8(caption));
    b->setIcon(parent->style()->standardIcon(icon));
    b->setIconSize(QSize(32, 32));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setMinimumWidth(88);
    return b;
}

}  // namespace

// model_ is a child of the window, so Qt deletes it with the window.
frmMain::frmMain(QWidget* parent) : QWidget(parent), model_(new BatchListModel(this))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(app().title);
    fitToScreen(*this, QSize(1024, 700));
    // Closing the window, also through btnExit, destroys it.
    setAttribute(Qt::WA_DeleteOnClose);

    // Default behaviours; replacing these members changes how dialogs are shown and how the export
    // tool and help page open, without touching the actions that call them.
    showModal = [](QDialog& dialog) { dialog.exec(); };
    startExportTool = [] { ipc::showOrStartExportTool(app().programFolder, kOrvendTitle); };
    openHelpPage = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    btnAdd = pictureButton("btnAdd", "新增档案", QStyle::SP_FileDialogNewFolder, this);
    btnOutput = pictureButton("btnOutput", "成果输出", QStyle::SP_DialogSaveButton, this);
    btnJLMLSetting = pictureButton("btnJLMLSetting", "目录设置", QStyle::SP_FileDialogDetailedView, this);
    btnHelp = pictureButton("btnHelp", "系统教程", QStyle::SP_DialogHelpButton, this);
    btnExit = pictureButton("btnExit", "退出系统", QStyle::SP_DialogCloseButton, this);
    auto* topRow = new QHBoxLayout;
    for (QToolButton* b : {btnAdd, btnOutput, btnJLMLSetting, btnHelp, btnExit}) topRow->addWidget(b);
    topRow->addStretch();

    FrameTask = named(new QGroupBox(QStringLiteral("数字化加工列表"), this), "FrameTask");
    Label5 = named(new QLabel(FrameTask), "Label5", QStringLiteral("档案号："));
    txtBatchID = named(new QLineEdit(FrameTask), "txtBatchID");
    chkScanTime = named(new QCheckBox(FrameTask), "chkScanTime", QStringLiteral("创建档案时间"));
    dtCreateDate = named(new QDateEdit(QDate::currentDate(), FrameTask), "dtCreateDate");
    dtCreateDate->setCalendarPopup(true);
    dtCreateDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    chkViewFinishState = named(new QCheckBox(FrameTask), "chkViewFinishState", QStringLiteral("显示已完成的档案"));
    cmdSearch = named(new QPushButton(FrameTask), "cmdSearch", QStringLiteral("查询"));
    btnDelete = named(new QPushButton(FrameTask), "btnDelete", QStringLiteral("删除档案"));
    btnEditJLML = named(new QPushButton(FrameTask), "btnEditJLML", QStringLiteral("编辑目录"));
    cmdScan = named(new QPushButton(FrameTask), "cmdScan", QStringLiteral("扫描档案"));
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(Label5);
    filterRow->addWidget(txtBatchID, 1);
    for (QWidget* w : std::initializer_list<QWidget*>{chkScanTime, dtCreateDate, chkViewFinishState, cmdSearch,
                                                       btnDelete, btnEditJLML, cmdScan})
        filterRow->addWidget(w);

    lstBatchView = named(new QTableView(FrameTask), "lstBatchView");
    lstBatchView->setModel(model_);
    // A report list: rows of equal height, so the view sizes them without asking each one.
    lstBatchView->verticalHeader()->hide();
    lstBatchView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    lstBatchView->verticalHeader()->setDefaultSectionSize(lstBatchView->fontMetrics().height() + 6);
    lstBatchView->horizontalHeader()->setHighlightSections(false);
    lstBatchView->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lstBatchView->setShowGrid(false);
    lstBatchView->setWordWrap(false);
    lstBatchView->setAlternatingRowColors(true);
    lstBatchView->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstBatchView->setSelectionMode(QAbstractItemView::SingleSelection);
    // The columns follow the list's width, each at least as wide as its texts.
    keepColumnsFitted(*lstBatchView, [this](int width) { return columnWidths(width); });
    lstBatchView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* frameLayout = new QVBoxLayout(FrameTask);
    frameLayout->addLayout(filterRow);
    frameLayout->addWidget(lstBatchView, 1);

    StatusBar1 = named(new QStatusBar(this), "StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    lblStartCaption = named(new QLabel(StatusBar1), "StatusBar1_1", QStringLiteral("未完成档案总数："));
    lblStartCount = named(new QLabel(QStringLiteral("0"), StatusBar1), "StartCount");
    lblFinishCaption = named(new QLabel(StatusBar1), "StatusBar1_3", QStringLiteral("完成档案总数："));
    lblFinishCount = named(new QLabel(QStringLiteral("0"), StatusBar1), "FinishCount");
    lblService = named(new QLabel(StatusBar1), "StatusBar1_5", QStringLiteral("技术支持：请联系本单位系统管理员"));
    for (QLabel* l : {lblStartCaption, lblStartCount, lblFinishCaption, lblFinishCount}) StatusBar1->addWidget(l);
    StatusBar1->addWidget(lblService, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(topRow);
    layout->addWidget(FrameTask, 1);
    layout->addWidget(StatusBar1);

    connect(btnAdd, &QToolButton::clicked, this, [this] { btnAdd_Click(); });
    connect(btnOutput, &QToolButton::clicked, this, [this] { btnOutput_Click(); });
    connect(btnJLMLSetting, &QToolButton::clicked, this, [this] { btnJLMLSetting_Click(); });
    connect(btnHelp, &QToolButton::clicked, this, [this] { btnHelp_Click(); });
    connect(btnExit, &QToolButton::clicked, this, [this] { btnExit_Click(); });
    connect(cmdSearch, &QPushButton::clicked, this, [this] { cmdSearch_Click(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { btnDelete_Click(); });
    connect(btnEditJLML, &QPushButton::clicked, this, [this] { btnEditJLML_Click(); });
    connect(cmdScan, &QPushButton::clicked, this, [this] { cmdScan_Click(); });
    // Also called from Form_Load, so an openScanWorkspace set after construction but before the
    // first show still enables the button.
    updateScanAvailability();
}

frmMain::~frmMain() = default;

void frmMain::updateScanAvailability()
{
    // Scanning is possible only when a workspace opener has been set.
    const bool available = bool(openScanWorkspace);
    cmdScan->setEnabled(available);
    cmdScan->setToolTip(available ? QString() : QStringLiteral("扫描工作区尚未提供，暂不能扫描档案"));
}

// ---------------------------------------------------------------- lifecycle

void frmMain::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // loaded_ makes Form_Load run on the first show only, so the export tool start and first
    // search happen once.
    if (!loaded_) {
        loaded_ = true;
        Form_Load();
    }
}

bool frmMain::event(QEvent* event)
{
    // The base handler runs first; Form_Activate then runs on every activation, whatever the base
    // returned.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate) Form_Activate();
    return handled;
}

void frmMain::Form_Load()
{
    setWindowTitle(app().title + u'[' + kVersionLabel + u']');
    updateScanAvailability();
    // The export tool is started before the first search fills the list.
    btnOutput_Click();
    cmdSearch_Click();
}

void frmMain::Form_Activate()
{
    txtBatchID->setFocus();
    // Columns are refitted on each activation, so a width change while the window was inactive is
    // taken up.
    fitColumns(*lstBatchView, [this](int width) { return columnWidths(width); });
}

QList<int> frmMain::columnWidths(int width) const
{
    // Column 1 is 800 twips wide; the others share the list's width.
    const int number = 800 * logicalDpiX() / 1440;
    return {number, width / 4, width / 10, width / 7, width / 7, width / 7, width / 7};
}

// ---------------------------------------------------------------- search

void frmMain::cmdSearch_Click()
{
    // The day is passed even when byDay is off; BuildBatchQuery decides whether to use it.
    BatchFilter filter;
    filter.finished = chkViewFinishState->isChecked();
    filter.batchIdPart = txtBatchID->text();
    filter.byDay = chkScanTime->isChecked();
    filter.day = dtCreateDate->date();
    LoadBatchList(BuildBatchQuery(filter));
    // CountBatches ignores the filters, so the counts follow the whole table, not the list.
    RefreshBatchCounts();
}

void frmMain::LoadBatchList(const BatchQuery& sSelectSql)
{
    // The old rows go before reading, so the list is empty while the new ones load.
    model_->clear();
    BatchRows rows;
    try {
        // LoadBatchRows reports its own failures; its result is not checked, so partly read rows
        // are still shown.
        LoadBatchRows(sSelectSql, rows);  // rows read before a failure stay
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("加载档案列表时出错 Err:") + QString::fromUtf8(e.what()), MsgButtons::Ok, MsgIcon::Critical);
    }
    model_->setRows(std::move(rows));
    // The first row becomes current, so the row actions work without a click.
    if (model_->rowCount() > 0) lstBatchView->setCurrentIndex(model_->index(0, 0));
}

void frmMain::RefreshBatchCounts()
{
    // Both labels are reset first; a count of -1 or an exception leaves that label at 0.
    lblStartCount->setText(QStringLiteral("0"));
    lblFinishCount->setText(QStringLiteral("0"));
    try {
        const BatchCounts counts = CountBatches();
        if (counts.unfinished >= 0) lblStartCount->setText(QString::number(counts.unfinished));
        if (counts.finished >= 0) lblFinishCount->setText(QString::number(counts.finished));
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("加载工作量时出错 Err:") + QString::fromUtf8(e.what()), MsgButtons::Ok, MsgIcon::Critical);
    }
}

int frmMain::selectedRow() const
{
    const QModelIndex current = lstBatchView->currentIndex();
    // -1 when nothing is current; model_->text returns an empty text for -1, so selectedText gives
    // "".
    return current.isValid() ? current.row() : -1;
}

QString frmMain::selectedText(int column) const { return model_->text(selectedRow(), column); }

// ---------------------------------------------------------------- shared steps

bool frmMain::storedBatchOfRow(int row, QString& N, QString& state)
{
    const QString listed = model_->text(row, BatchListModel::ColBatchID);
    StoredBatch stored;
    // A failed read was already reported; the action stops and the list is left as it is.
    if (!ReadStoredBatch(listed, stored)) return false;
    // A batch registered again under the number is another batch: it has its
    // own creation time (and perhaps another letter case).
    if (!stored.found || stored.batchId != listed ||
        stored.createDate != model_->text(row, BatchListModel::ColCreateDate)) {
        msgBox(QStringLiteral("档案【") + listed + QStringLiteral("】在查询之后已被删除或重新创建，列表已刷新，请重新选择！"),
               MsgButtons::Ok, MsgIcon::Information, kRemind);
        // The refresh removes the stale row before the operator chooses again.
        cmdSearch_Click();
        return false;
    }
    // The stored spelling and the stored state are returned, not the listed ones.
    N = stored.batchId;
    state = stored.state;
    return true;
}

bool frmMain::confirmFinishedBatch(const QString& N)
{
    // Only a finished batch asks; No refreshes the list and stops the action, Yes lets it go on.
    if (!IsFinishBatch(N)) return true;
    if (msgBox(QStringLiteral("档案已处理完成，是否需要重新处理！"), MsgButtons::YesNo, MsgIcon::None, kRemind) ==
        MsgAnswer::Yes)
        return true;
    cmdSearch_Click();
    return false;
}

void frmMain::catalogueStep(const QString& N)
{
    frmZhuLu catalogue(this);
    catalogue.mBatchID = N;
    catalogue.LoadForm();
    showModal(catalogue);
}

bool frmMain::workspaceStep(const QString& N)
{
    // False only when IsExistJLML fails; without a workspace opener it returns true having opened
    // nothing.
    if (!IsExistJLML(N)) return false;
    if (!openScanWorkspace) return true;  // no workspace in this program yet
    app().BatchsPath = app().programFolder + QStringLiteral("/Batchs");
    // Paths are set before opening: with N "A001", RootPath is the program folder followed by
    // /Batchs/A001.
    app().RootPath = app().BatchsPath + u'/' + N;
    openScanWorkspace(N);
    return true;
}

// ---------------------------------------------------------------- actions

void frmMain::btnAdd_Click()
{
    frmNewBatch dialog(this);
    showModal(dialog);
    if (!dialog.IsSuccess) return;
    const QString N = dialog.BatchID;
    catalogueStep(N);
    // The new batch goes straight from its catalogue to the workspace, whatever the catalogue
    // dialog did.
    workspaceStep(N);
    // The list is left as it was: the new batch shows from the next search on.
}

void frmMain::btnEditJLML_Click()
{
    try {
        if (selectedRow() < 0) {
            msgBox(QStringLiteral("请选择要编辑目录的档案!"), MsgButtons::Ok, MsgIcon::Information);
            cmdSearch_Click();
            return;
        }
        // The questions follow the batch's stored state: the listed one is the
        // last search's, and the other program may have moved it on since.
        QString N, state;
        if (!storedBatchOfRow(selectedRow(), N, state)) return;
        if (!confirmFinishedBatch(N)) return;
        // The warning uses the stored state, shown only for scanned or catalogued batches, and
        // does not stop the edit.
        if (state == kStateScanned || state == kStateCatalogued)
            msgBox(QStringLiteral("如果已扫描档案并且已拆件，插入或删除目录会存在丢页的可能！"), MsgButtons::Ok,
                   MsgIcon::Information, kRemind);
        catalogueStep(N);
        cmdSearch_Click();
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("编辑目录时出错 Err:") + QString::fromUtf8(e.what()), MsgButtons::Ok, MsgIcon::Critical);
    }
}

void frmMain::cmdScan_Click()
{
    try {
        if (selectedRow() < 0) {
            msgBox(QStringLiteral("请选择要扫描的档案!"), MsgButtons::Ok, MsgIcon::Information);
            cmdSearch_Click();
            return;
        }
        QString N, state;
        if (!storedBatchOfRow(selectedRow(), N, state)) return;
        if (!confirmFinishedBatch(N)) return;
        // A batch still in the created state gets its catalogue edited first; the workspace step
        // follows either way and reports an empty catalogue.
        if (state == kStateCreated) {
            msgBox(QStringLiteral("请先编辑档案目录，然后再进行档案扫描！"), MsgButtons::Ok, MsgIcon::Information,
                   kRemind);
            catalogueStep(N);
        }
        if (!workspaceStep(N))
            msgBox(QStringLiteral("档案目录为空，不能进行档案扫描！"), MsgButtons::Ok, MsgIcon::Critical, kRemind);
        // The list is refreshed after the workspace returns, so state changes made there show.
        cmdSearch_Click();
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("扫描档案时出错 Err:") + QString::fromUtf8(e.what()), MsgButtons::Ok, MsgIcon::Critical);
    }
}

void frmMain::btnDelete_Click()
{
    try {
        // The row is taken once and reused for the stored read and for removeRows, even if the
        // selection changes while the question is open.
        const int row = selectedRow();
        if (row < 0) {
            msgBox(QStringLiteral("请选择要删除的档案！"), MsgButtons::Ok, MsgIcon::Information, kRemind);
            return;
        }
        const QString N = selectedText(BatchListModel::ColBatchID);
        if (msgBox(QStringLiteral("确认删除档案【") + N + QStringLiteral("】？"), MsgButtons::OkCancel, MsgIcon::None,
                   kRemind) != MsgAnswer::Ok)
            return;
        // Read after the answer: the other program may have deleted the batch,
        // or registered its number again, while the question stood.
        QString stored, state;
        if (!storedBatchOfRow(row, stored, state)) return;
        try {
            // False means there was no connection or the deletion was refused with its own box;
            // nothing more is shown and the list stays.
            if (!DeleteBatch(N)) return;
        } catch (const std::exception& e) {
            // Refused (the database cannot be written, ...): which batch, and what stays.
            msgBox(QStringLiteral("删除档案时出错 Err:") + QString::fromUtf8(e.what()) + u'\n' + KeptAfterFailedDeletion(N),
                   MsgButtons::Ok, MsgIcon::Critical);
            return;
        }
        // The row leaves the view at once; the search that follows reloads the list and counts.
        model_->removeRows(row, 1);
        cmdSearch_Click();
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("删除档案时出错 Err:") + QString::fromUtf8(e.what()), MsgButtons::Ok, MsgIcon::Critical);
    }
}

void frmMain::btnOutput_Click()
{
    try {
        // An empty hook does nothing.
        if (startExportTool) startExportTool();
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("运行成果输出程序出时出错 Err:") + QString::fromUtf8(e.what()), MsgButtons::Ok,
               MsgIcon::Critical);
    }
}

void frmMain::btnHelp_Click()
{
    // The help page is a local file in the program folder, opened through openHelpPage when set.
    if (openHelpPage) openHelpPage(QUrl::fromLocalFile(app().programFolder + u'/' + kHelpPage));
}

void frmMain::btnJLMLSetting_Click()
{
    frmJLMLFieldSetting settings(this);
    showModal(settings);
}

void frmMain::btnExit_Click() { close(); }

}  // namespace kavo
