#include "export/frm_main.h"

#include "export/batch_export.h"
#include "export/naming.h"
#include "foundation/core/app_context.h"
#include "foundation/core/files.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/core/numbers.h"
#include "foundation/core/settings.h"
#include "foundation/widgets/file_dialogs.h"
#include "platform/imaging/image_control.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace kavo::orvend {

namespace {

const QString kSetting = QStringLiteral("Setting");
const QString kCommit = QStringLiteral("Commit");

// A stored value that the conversion refuses; ends LoadSetting at that key.
struct SettingError {
    QString text;
};

// Text to a 16-bit number the way the settings were always read: a number,
// fractions rounded half to even; anything else is refused.
int toInteger(const QString& text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok) throw SettingError{QStringLiteral("类型不匹配")};
    const std::optional<int16_t> v = toInt16(value);
    if (!v) throw SettingError{QStringLiteral("溢出")};
    return *v;
}

// "True"/"False" in any letter case, or a number (0 is false).
bool toBoolean(const QString& text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok) throw SettingError{QStringLiteral("类型不匹配")};
    return value != 0;
}

QString booleanText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

QGroupBox* frame(QWidget* parent, const char* name, const QString& caption)
{
    auto* box = new QGroupBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

template <typename W>
W* named(W* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

// Unselects every option of a group (exclusive groups refuse it otherwise).
template <size_t N>
void clearOptions(const std::array<QRadioButton*, N>& options)
{
    QButtonGroup* group = options[0]->group();
    group->setExclusive(false);
    for (QRadioButton* o : options) o->setChecked(false);
    group->setExclusive(true);
}

void selectOption(QRadioButton* option) { option->setChecked(true); }

// One option button per caption, named <name>_<index>, into layout. The
// handler gets the button's index whenever the button's selection changes,
// however it was changed (mouse, keyboard, an assistive tool), and on a click
// of the selected button.
// The options of one array form a button group of their own: by parent alone
// Qt would count the options of a frame inside the frame to the outer group
// (one Tab stop for both, arrow keys running from one group into the other).
template <size_t N>
void makeOptions(frmMain* window, std::array<QRadioButton*, N>& options, const QStringList& captions, QWidget* parent,
                 QBoxLayout* layout, const char* name, void (frmMain::*onClick)(int))
{
    auto* group = new QButtonGroup(parent);
    for (int i = 0; i < int(N); ++i) {
        options[i] =
            named(new QRadioButton(captions[i], parent), QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(i));
        group->addButton(options[i], i);
        layout->addWidget(options[i]);
        QObject::connect(options[i], &QRadioButton::toggled, window, [window, onClick, i] { (window->*onClick)(i); });
        QObject::connect(options[i], &QRadioButton::clicked, window, [window, onClick, i](bool checked) {
            if (checked) (window->*onClick)(i);  // a click on the selected button changes nothing else
        });
    }
}

}  // namespace

frmMain::frmMain(QWidget* parent) : QWidget(parent), ImgControl_(std::make_unique<imaging::ImageControl>())
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(app().title);
    browseForFolder = [](QWidget* owner, const QString& title) { return BrowseForFolder(owner, title); };
    buildControls();
    // Form_Load
    fillRenameList(allNamingRules());
    LoadSetting();
    UpdateButtonState();
}

frmMain::~frmMain() = default;

void frmMain::buildControls()
{
    auto* left = new QVBoxLayout;

    Frame6 = frame(this, "Frame6", QStringLiteral("成果输出文件夹"));
    cmdSelectPath = named(new QPushButton(QStringLiteral("选择目录"), Frame6), QStringLiteral("cmdSelectPath"));
    txtSavePath = named(new QLineEdit(Frame6), QStringLiteral("txtSavePath"));
    auto* l6 = new QHBoxLayout(Frame6);
    l6->addWidget(cmdSelectPath);
    l6->addWidget(txtSavePath, 1);
    connect(cmdSelectPath, &QPushButton::clicked, this, &frmMain::cmdSelectPath_Click);

    Frame1 = frame(this, "Frame1", QStringLiteral("保存格式"));
    auto* l1 = new QHBoxLayout(Frame1);
    makeOptions(this, optSaveFileType, {QStringLiteral("TIF"), QStringLiteral("JPG"), QStringLiteral("PDF")}, Frame1, l1,
                "optSaveFileType", &frmMain::optSaveFileType_Click);

    Frame2 = frame(this, "Frame2", QStringLiteral("存储形式"));
    auto* l2 = new QHBoxLayout(Frame2);
    makeOptions(this, optMutiPage, {QStringLiteral("每页保存为一个文件"), QStringLiteral("保存为一个多页文件")}, Frame2, l2,
                "optMutiPage", &frmMain::optMutiPage_Click);

    Frame3 = frame(this, "Frame3", QStringLiteral("压缩比率"));
    auto* l3 = new QVBoxLayout(Frame3);
    auto* l3a = new QHBoxLayout;
    makeOptions(this, optCompressionType,
                {QStringLiteral("压缩(系统默认)"), QStringLiteral("不压缩( 彩色TIF压缩格式为LZW )")}, Frame3, l3a,
                "optCompressionType", &frmMain::optCompressionType_Click);
    l3->addLayout(l3a);
    Frame31 = frame(Frame3, "Frame31", QStringLiteral("彩色图片压缩比率"));
    auto* l31 = new QHBoxLayout(Frame31);
    makeOptions(this, optCompressionRatios, {QStringLiteral("一般"), QStringLiteral("中"), QStringLiteral("高")}, Frame31,
                l31, "optCompressionRatios", &frmMain::optCompressionRatios_Click);
    l3->addWidget(Frame31);

    Frame4 = frame(this, "Frame4", QStringLiteral("档案命名"));
    auto* l4 = new QVBoxLayout(Frame4);
    cboRenameType = named(new QComboBox(Frame4), QStringLiteral("cboRenameType"));
    cboRenameType->setEditable(false);
    // The rule follows the selection, however it was made (refills are silent).
    connect(cboRenameType, &QComboBox::currentIndexChanged, this, [this] { cboRenameType_Click(); });
    l4->addWidget(cboRenameType);
    Frame41 = frame(Frame4, "Frame41", QStringLiteral("分割符"));
    auto* l41 = new QHBoxLayout(Frame41);
    lblBatch = named(new QLabel(QStringLiteral("档案包名称"), Frame41), QStringLiteral("lblBatch"));
    txtSp1 = named(new QLineEdit(QStringLiteral("-"), Frame41), QStringLiteral("txtSp1"));
    lblDoc = named(new QLabel(QStringLiteral("档案（件）名称"), Frame41), QStringLiteral("lblDoc"));
    txtSp2 = named(new QLineEdit(QStringLiteral("-"), Frame41), QStringLiteral("txtSp2"));
    lblPage = named(new QLabel(QStringLiteral("页码（         位数）"), Frame41), QStringLiteral("lblPage"));
    // The digits box sits in the blank of the page label.
    txtLiuShui = named(new QLineEdit(QStringLiteral("3"), lblPage), QStringLiteral("txtLiuShui"));
    {
        const QFontMetrics fm(lblPage->font());
        const int x = fm.horizontalAdvance(QStringLiteral("页码（"));
        const int w = fm.horizontalAdvance(QStringLiteral("         "));
        lblPage->setMinimumHeight(fm.height() + 8);
        txtLiuShui->setGeometry(x, 0, std::max(w, fm.horizontalAdvance(QStringLiteral("000"))), fm.height() + 8);
    }
    for (QLineEdit* sp : {txtSp1, txtSp2}) sp->setMaximumWidth(40);
    l41->addWidget(lblBatch);
    l41->addWidget(txtSp1);
    l41->addWidget(lblDoc);
    l41->addWidget(txtSp2);
    l41->addWidget(lblPage);
    l41->addStretch(1);
    l4->addWidget(Frame41);
    connect(txtSp1, &QLineEdit::textChanged, this, [this] { txtSp1_Change(); });
    connect(txtSp2, &QLineEdit::textChanged, this, [this] { txtSp2_Change(); });
    // The separators the run uses are the ones the boxes show, from the start.
    txtSp1_Change();
    txtSp2_Change();

    Frame5 = frame(this, "Frame5", QStringLiteral("文件夹结构"));
    auto* l5 = new QVBoxLayout(Frame5);
    chkCreateBatchFolder =
        named(new QCheckBox(QStringLiteral("\\第一层（档案名称）"), Frame5), QStringLiteral("chkCreateBatchFolder"));
    chkCreateDocFolder = named(new QCheckBox(QStringLiteral("......\\第二层（档案（件）名）"), Frame5),
                               QStringLiteral("chkCreateDocFolder"));
    Label1 = named(new QLabel(QStringLiteral("(以JPG格式导出一个多页文档时，谨慎使用该选项！)"), Frame5),
                   QStringLiteral("Label1"));
    Label1->setStyleSheet(QStringLiteral("color: #800000;"));
    l5->addWidget(chkCreateBatchFolder);
    l5->addWidget(chkCreateDocFolder);
    l5->addWidget(Label1);
    connect(chkCreateBatchFolder, &QCheckBox::toggled, this, [this] { chkCreateBatchFolder_Click(); });
    connect(chkCreateDocFolder, &QCheckBox::toggled, this, [this] { chkCreateDocFolder_Click(); });

    btnRun = named(new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay), QStringLiteral("启动"), this),
                   QStringLiteral("btnRun"));
    btnStop = named(new QPushButton(style()->standardIcon(QStyle::SP_MediaStop), QStringLiteral("停止"), this),
                    QStringLiteral("btnStop"));
    btnExit = named(new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("退出"), this),
                    QStringLiteral("btnExit"));
    connect(btnRun, &QPushButton::clicked, this, &frmMain::btnRun_Click);
    connect(btnStop, &QPushButton::clicked, this, &frmMain::btnStop_Click);
    connect(btnExit, &QPushButton::clicked, this, &frmMain::btnExit_Click);

    listProcessLog = named(new QListWidget(this), QStringLiteral("listProcessLog"));
    listProcessLog->setUniformItemSizes(true);  // one line each: no per-item layout

    // The hidden frame of the working image controls.
    Frame7 = frame(this, "Frame7", QStringLiteral("临时处理的Imaging控件"));
    Frame7->hide();

    for (QGroupBox* f : {Frame6, Frame1, Frame2, Frame3, Frame4, Frame5}) left->addWidget(f);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnRun);
    buttons->addWidget(btnStop);
    buttons->addWidget(btnExit);
    left->addLayout(buttons);
    left->addStretch(1);

    auto* top = new QHBoxLayout(this);
    top->addLayout(left);
    top->addWidget(listProcessLog, 1);
    resize(900, 600);
}

void frmMain::fillRenameList(const QStringList& rules)
{
    const QSignalBlocker block(cboRenameType);
    cboRenameType->clear();
    cboRenameType->addItems(rules);
    cboRenameType->setCurrentIndex(-1);
}

void frmMain::setFramesEnabled(bool enabled)
{
    for (QGroupBox* f : {Frame1, Frame2, Frame3, Frame4, Frame5, Frame6}) f->setEnabled(enabled);
}

// ---- settings -------------------------------------------------------------

void frmMain::LoadSetting()
{
    app().IniPath = AddBackslash(app().programFolder) + QStringLiteral("data.ini");
    const QString ini = app().IniPath;
    try {
        ReadINI(ini, kSetting, QStringLiteral("PerName"), QString());  // writes the key when missing; not used
        SavePath = ReadINI(ini, kSetting, QStringLiteral("SavePath"), QString());
        txtSavePath->setText(SavePath);

        SaveFileType = toInteger(ReadINI(ini, kCommit, QStringLiteral("SaveFileType"), QStringLiteral("0")));
        if (SaveFileType >= 0 && SaveFileType <= 2) {
            selectOption(optSaveFileType[SaveFileType]);
            optSaveFileType_Click(SaveFileType);
        }

        IsMutiPage = toBoolean(ReadINI(ini, kCommit, QStringLiteral("IsMutiPage"), QStringLiteral("false")));
        const int storage = IsMutiPage ? 1 : 0;
        clearOptions(optMutiPage);
        selectOption(optMutiPage[storage]);
        optMutiPage_Click(storage);

        CompressionType = toInteger(ReadINI(ini, kCommit, QStringLiteral("CompressionType"), QStringLiteral("0")));
        CompressionRatios = toInteger(ReadINI(ini, kCommit, QStringLiteral("CompressionRatios"), QStringLiteral("0")));
        if (CompressionType == 0 || CompressionType == 1) {
            selectOption(optCompressionType[CompressionType]);
            optCompressionType_Click(CompressionType);
            if (CompressionRatios >= 0 && CompressionRatios <= 2) {
                selectOption(optCompressionRatios[CompressionRatios]);
                optCompressionRatios_Click(CompressionRatios);
            }
        }

        ReNameFormatString = ReadINI(ini, kCommit, QStringLiteral("ReNameFormat"), QString());
        if (cboRenameType->count() > 0) {
            int index = cboRenameType->findText(ReNameFormatString, Qt::MatchExactly);
            if (index < 0) {
                index = 0;
                ReNameFormatString = cboRenameType->itemText(0);
            }
            cboRenameType->setCurrentIndex(index);
            cboRenameType_Click();
        }

        ReNameSp1 = ReadINI(ini, kCommit, QStringLiteral("ReNameSp1"), QStringLiteral("-"));
        txtSp1->setText(ReNameSp1);
        ReNameSp2 = ReadINI(ini, kCommit, QStringLiteral("ReNameSp2"), QStringLiteral("-"));
        txtSp2->setText(ReNameSp2);

        txtLiuShui->setText(ReadINI(ini, kCommit, QStringLiteral("LiuShuiHao"), QStringLiteral("3")));

        IsCreateDocFolder = toBoolean(ReadINI(ini, kCommit, QStringLiteral("IsCreateDocFolder"), QStringLiteral("False")));
        chkCreateDocFolder->setChecked(IsCreateDocFolder);
        chkCreateDocFolder_Click();
        IsCreateBatchFolder =
            toBoolean(ReadINI(ini, kCommit, QStringLiteral("IsCreateBatchFolder"), QStringLiteral("False")));
        chkCreateBatchFolder->setChecked(IsCreateBatchFolder);
        chkCreateBatchFolder_Click();
    } catch (const SettingError& e) {
        msgBox(QStringLiteral("初始化导出档案参数出错! Error-") + e.text, MsgButtons::Ok, MsgIcon::None, app().title);
        showUnloadedOptions();
    }
}

// After a load that ended early: the option groups that no stored value
// selected show the value the run will use.
void frmMain::showUnloadedOptions()
{
    auto noneChecked = [](const auto& options) {
        return std::none_of(options.begin(), options.end(), [](QRadioButton* o) { return o->isChecked(); });
    };
    if (noneChecked(optSaveFileType) && SaveFileType >= 0 && SaveFileType <= 2)
        selectOption(optSaveFileType[SaveFileType]);
    if (noneChecked(optMutiPage)) selectOption(optMutiPage[IsMutiPage ? 1 : 0]);
    if (noneChecked(optCompressionType) && (CompressionType == 0 || CompressionType == 1))
        selectOption(optCompressionType[CompressionType]);
    if (noneChecked(optCompressionRatios) && CompressionRatios >= 0 && CompressionRatios <= 2)
        selectOption(optCompressionRatios[CompressionRatios]);
}

bool frmMain::SaveSetting()
{
    const QString ini = app().IniPath;
    // The first key the file does not take ends the save: the others would
    // fail alike (a full disk, the file held), each after its own wait.
    return WriteINI(ini, kSetting, QStringLiteral("SavePath"), SavePath) &&
           WriteINI(ini, kCommit, QStringLiteral("SaveFileType"), QString::number(SaveFileType)) &&
           WriteINI(ini, kCommit, QStringLiteral("IsMutiPage"), booleanText(IsMutiPage)) &&
           WriteINI(ini, kCommit, QStringLiteral("CompressionType"), QString::number(CompressionType)) &&
           WriteINI(ini, kCommit, QStringLiteral("CompressionRatios"), QString::number(CompressionRatios)) &&
           WriteINI(ini, kCommit, QStringLiteral("ReNameFormat"), ReNameFormatString) &&
           WriteINI(ini, kCommit, QStringLiteral("ReNameSp1"), ReNameSp1) &&
           WriteINI(ini, kCommit, QStringLiteral("ReNameSp2"), ReNameSp2) &&
           WriteINI(ini, kCommit, QStringLiteral("LiuShuiHao"), txtLiuShui->text()) &&
           WriteINI(ini, kCommit, QStringLiteral("IsCreateDocFolder"), booleanText(IsCreateDocFolder)) &&
           WriteINI(ini, kCommit, QStringLiteral("IsCreateBatchFolder"), booleanText(IsCreateBatchFolder));
}

// ---- option handlers ------------------------------------------------------

void frmMain::optSaveFileType_Click(int index)
{
    if (!optSaveFileType[index]->isChecked()) return;
    SaveFileType = index;
    Frame2->setEnabled(true);
    fillRenameList(allNamingRules());
}

void frmMain::optMutiPage_Click(int index)
{
    if (optMutiPage[index]->isChecked()) IsMutiPage = (index == 1);
    fillRenameList(optMutiPage[1]->isChecked() ? multiPageNamingRules() : allNamingRules());
}

void frmMain::optCompressionType_Click(int index)
{
    if (!optCompressionType[index]->isChecked()) return;
    CompressionType = index;
    Frame4->setEnabled(index == 0);
}

void frmMain::optCompressionRatios_Click(int index)
{
    if (optCompressionRatios[index]->isChecked()) CompressionRatios = index;
}

void frmMain::cboRenameType_Click() { ReNameFormatString = cboRenameType->currentText(); }
void frmMain::txtSp1_Change() { ReNameSp1 = txtSp1->text(); }
void frmMain::txtSp2_Change() { ReNameSp2 = txtSp2->text(); }
void frmMain::chkCreateBatchFolder_Click() { IsCreateBatchFolder = chkCreateBatchFolder->isChecked(); }
void frmMain::chkCreateDocFolder_Click() { IsCreateDocFolder = chkCreateDocFolder->isChecked(); }

void frmMain::cmdSelectPath_Click()
{
    const QString folder = browseForFolder ? browseForFolder(this, QStringLiteral("成果输出文件夹")) : QString();
    if (folder.isEmpty()) return;
    SavePath = AddBackslash(folder);
    txtSavePath->setText(SavePath);
}

// ---- buttons and closing --------------------------------------------------

void frmMain::UpdateButtonState()
{
    const bool idle = btnRun->isEnabled();
    btnExit->setEnabled(idle);
    btnStop->setEnabled(!idle);
}

void frmMain::StopProcess() { StopRequested = true; }

void frmMain::btnStop_Click() { StopProcess(); }

void frmMain::btnExit_Click()
{
    StopProcess();
    close();
}

void frmMain::btnRun_Click()
{
    setFramesEnabled(false);
    listProcessLog->clear();
    RunOutPutBatch();
    setFramesEnabled(true);
    // A close asked for during the run ends the program now that the run is over.
    if (closePending_) close();
}

void frmMain::closeEvent(QCloseEvent* event)
{
    StopRequested = true;
    // The window closes all the same; the operator learns that the next
    // start shows the options it had before.
    if (!SaveSetting())
        msgBox(QStringLiteral("导出参数未能全部保存到设置文件，下次启动时请检查导出参数！"), MsgButtons::Ok,
               MsgIcon::Critical, QStringLiteral("提醒"));
    if (running_) {
        // The run ends after the page in work; the window closes then.
        closePending_ = true;
        event->ignore();
        return;
    }
    event->accept();
}

void frmMain::addLine(const QString& line, bool repaint)
{
    listProcessLog->addItem(line);
    // Following the end of the list and drawing it after every line makes a
    // long queue slow (quadratic in the scrolling): the list keeps every
    // line at once but is brought to its end and drawn a few times a second,
    // and once more when the run ends.
    constexpr int kShowEveryMs = 250;
    if (!lastShown_.isValid() || lastShown_.elapsed() >= kShowEveryMs) {
        showListEnd(repaint);
    } else if (!showPending_) {
        showPending_ = true;
        listProcessLog->setUpdatesEnabled(false);
        QTimer::singleShot(int(kShowEveryMs - lastShown_.elapsed()), this, [this] {
            if (showPending_) showListEnd(true);
        });
    }
}

void frmMain::showListEnd(bool repaint)
{
    showPending_ = false;
    listProcessLog->setUpdatesEnabled(true);
    listProcessLog->scrollToBottom();
    if (repaint) listProcessLog->repaint();
    lastShown_.restart();
}

void frmMain::ResetImageControls()
{
    ImgControl_->setImageFile(QString());
    ImgControl_->Refresh();
    ImgControl_->setPicture(imaging::Image());
}

void frmMain::RunOutPutBatch()
{
    // A click on a format or storage option leaves the rule list without a
    // choice: a run then would name every file by its digits or extension
    // alone (".pdf"), and the documents of a batch would take each other's
    // names. The run does not start; nothing is written.
    if (cboRenameType->currentIndex() < 0) {
        msgBox(QStringLiteral("没有选择档案命名规则，请先在“档案命名”中选择一种命名规则，再启动！"), MsgButtons::Ok,
               MsgIcon::Exclamation, QStringLiteral("提醒"));
        return;
    }
    ExportOptions o;
    o.SavePath = SavePath;
    o.SaveFileType = SaveFileType;
    o.IsMutiPage = IsMutiPage;
    o.CompressionType = CompressionType;
    o.CompressionRatios = CompressionRatios;
    o.IsCreateBatchFolder = IsCreateBatchFolder;
    o.IsCreateDocFolder = IsCreateDocFolder;
    o.renameRule = cboRenameType->currentText();
    o.ReNameSp1 = ReNameSp1;
    o.ReNameSp2 = ReNameSp2;
    o.digitsText = txtLiuShui->text();

    BatchExportRun run(o, *ImgControl_);
    run.stopRequested = &StopRequested;
    run.closing = [this] { return closePending_; };
    run.addLine = [this](const QString& line, bool repaint) { addLine(line, repaint); };
    run.resetImageControls = [this] { ResetImageControls(); };
    run.started = [this] {
        btnRun->setEnabled(false);
        UpdateButtonState();
        running_ = true;
    };
    run.run();
    showListEnd(true);
    running_ = false;
    btnRun->setEnabled(true);
    UpdateButtonState();
}

}  // namespace kavo::orvend
