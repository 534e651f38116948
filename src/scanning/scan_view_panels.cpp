// The image-operation panel of ScanView: three tabs of buttons that hand their
// work to the page view's operations, the mouse tools, the strip width, the
// outside editor and the shortcut dialog.
#include "scanning/frm_kjj_scan_main.h"
#include "scanning/scan_shortcuts.h"
#include "scanning/scan_view.h"

#include "foundation/core/app_context.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/core/settings.h"
#include "foundation/widgets/file_dialogs.h"
#include "platform/keys/key_translation.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <functional>

namespace kavo {

namespace {

// One operation button: its tab (0..1), the letter whose caption it shows
// (-1: a fixed caption) and what it asks of the page view.
struct Operation {
    // Object name of the button, its key in ioButtons_ and the string that clicks and the key
    // table pass to operationButton_Click.
    const char* name;
    // Tab page and grid the button goes in; tab 2 lays out in one column, the other tabs in two.
    int tab;
    // Shortcut index whose current letter renewCaptions writes into the caption; -1 leaves the
    // fixed caption alone.
    int letter;
    // Fixed caption, used only when letter is -1; lettered buttons start blank until renewCaptions
    // fills them.
    const char* caption;
    // Work done on the page view after operationButton_Click passes its checks; the bool argument
    // is true in the tab 1 variants.
    std::function<void(ImageView&)> run;
};

// A function-local static built on first call, so the table lives for the whole program and the
// pointers findOperation returns stay valid.
const std::vector<Operation>& operations()
{
    // Row order sets layout: each tab's grid fills row by row in table order.
    static const std::vector<Operation> table = {
        {"btnLeft90", 0, ShortcutLeft90, nullptr, [](ImageView& v) { v.IO_Rotate(90, false); }},
        {"btnRight90", 0, ShortcutRight90, nullptr, [](ImageView& v) { v.IO_Rotate(-90, false); }},
        {"btnRotate180", 0, ShortcutRotate180, nullptr, [](ImageView& v) { v.IO_Rotate(180, false); }},
        {"btn1Rotate", 0, Shortcut1Rotate, nullptr, [](ImageView& v) { v.IO_Rotate(1, false); }},
        {"btnRotate1", 0, ShortcutRotate1, nullptr, [](ImageView& v) { v.IO_Rotate(-1, false); }},
        {"btnBackClear", 0, ShortcutBackClear, nullptr, [](ImageView& v) { v.IO_BackClear(false); }},
        {"btnDespeckle", 0, ShortcutDespeckle, nullptr, [](ImageView& v) { v.IO_Despeckle(false); }},
        {"btnAutoDeskew", 0, ShortcutAutoDeskew, nullptr, [](ImageView& v) { v.IO_Deskew(false); }},
        {"btnBlobRemoval", 0, ShortcutBlobRemoval, nullptr, [](ImageView& v) { v.IO_RemovalBlob(false); }},
        {"btnAddBrightness", 0, ShortcutAddBrightness, nullptr, [](ImageView& v) { v.IO_Brightness(false); }},
        {"btnBackground", 0, ShortcutBackground, nullptr, [](ImageView& v) { v.IO_Background_Color(false); }},
        {"btnBackground2", 0, ShortcutBackgroundAuto, nullptr, [](ImageView& v) { v.IO_Background_Auto(false); }},
        {"btnFont", 0, ShortcutFont, nullptr, [](ImageView& v) { v.IO_AdjustFont(false); }},
        {"btnResize", 0, ShortcutResize, nullptr, [](ImageView& v) { v.IO_Resize(); }},
        {"btnResizeA4", 0, ShortcutResizeA4, nullptr, [](ImageView& v) { v.IO_ChangeToA4(false); }},
        {"btnResizeA3", 0, ShortcutResizeA3, nullptr, [](ImageView& v) { v.IO_ChangeToA3(false); }},
        {"btnConverToBW", 0, ShortcutConverToBW, nullptr, [](ImageView& v) { v.IO_ToBW(false); }},
        {"btnCancle", 0, ShortcutCancle, nullptr, [](ImageView& v) { v.IO_UndoProcess(); }},
        {"btnESC", 0, -1, "撤消所有处理[ESC]", [](ImageView& v) { v.IO_CancleProcess(); }},
        {"btnSaveGotoNextPage", 0, -1, "保存并下一页[空格]", [](ImageView& v) { v.IO_SaveGotoNextPage(); }},
        {"cmdImageEdit", 0, ShortcutImageEdit, nullptr, [](ImageView& v) { v.IO_EditPage(); }},
        {"btnB_Left90", 1, ShortcutLeft90, nullptr, [](ImageView& v) { v.IO_Rotate(90, true); }},
        {"btnB_Right90", 1, ShortcutRight90, nullptr, [](ImageView& v) { v.IO_Rotate(-90, true); }},
        {"btnB_Rotate180", 1, ShortcutRotate180, nullptr, [](ImageView& v) { v.IO_Rotate(180, true); }},
        {"btnB_1Rotate", 1, Shortcut1Rotate, nullptr, [](ImageView& v) { v.IO_Rotate(1, true); }},
        {"btnB_Rotate1", 1, ShortcutRotate1, nullptr, [](ImageView& v) { v.IO_Rotate(-1, true); }},
        {"btnB_BackClear", 1, ShortcutBackClear, nullptr, [](ImageView& v) { v.IO_BackClear(true); }},
        {"btnB_Despeckle", 1, ShortcutDespeckle, nullptr, [](ImageView& v) { v.IO_Despeckle(true); }},
        {"btnB_AutoDeskew", 1, ShortcutAutoDeskew, nullptr, [](ImageView& v) { v.IO_Deskew(true); }},
        {"btnB_BlobRemoval", 1, ShortcutBlobRemoval, nullptr, [](ImageView& v) { v.IO_RemovalBlob(true); }},
        {"btnB_AddBrightness", 1, ShortcutAddBrightness, nullptr, [](ImageView& v) { v.IO_Brightness(true); }},
        {"btnB_Background", 1, ShortcutBackground, nullptr, [](ImageView& v) { v.IO_Background_Color(true); }},
        {"btnB_Font", 1, ShortcutFont, nullptr, [](ImageView& v) { v.IO_AdjustFont(true); }},
        {"btnB_ResizeA4", 1, ShortcutResizeA4, nullptr, [](ImageView& v) { v.IO_ChangeToA4(true); }},
        {"btnB_ResizeA3", 1, ShortcutResizeA3, nullptr, [](ImageView& v) { v.IO_ChangeToA3(true); }},
        {"btnB_ConverToBW", 1, ShortcutConverToBW, nullptr, [](ImageView& v) { v.IO_ToBW(true); }},
        {"btnSplitPage", 2, -1, "分割（拆分）页", [](ImageView& v) { v.IO_SplitPage(); }},
        {"btnMergePage", 2, -1, "合并（拼接）页", [](ImageView& v) { v.IO_MergePage(); }},
    };
    return table;
}

// Linear search by object name; returns null for an unknown name, which operationButton_Click then
// ignores.
const Operation* findOperation(const QString& name)
{
    for (const Operation& op : operations())
        if (QLatin1String(op.name) == name) return &op;
    return nullptr;
}

// btnModifyPage_Click compares the button's text with this caption to tell whether editing is
// active, so the caption doubles as state.
const char* const kModifyCaption = "调用第三方软件编辑";

}  // namespace

// Each tab page is a widget in a scroll area, holding a vertical column with a grid at its top.
// Every operation row becomes a button recorded in ioButtons_, then the mouse tools, the note, the
// editor row and the shortcut button are added. The key preview is installed last. renewCaptions
// dereferences each ioButtons_ lookup, so the buttons have to exist before it runs.
void ScanView::buildIOPanel()
{
    tabIO = new QTabWidget(Frame面板_IO);
    tabIO->setObjectName(QStringLiteral("tabIO"));
    const char* tabs[3] = {"单页修图", "批量修图", "文件处理"};
    // Kept so the operation loop can place buttons; anything a tab adds later goes below its grid
    // in the column.
    std::array<QGridLayout*, 3> grids{};
    for (int i = 0; i < 3; ++i) {
        FrameIO[size_t(i)] = new QWidget;
        FrameIO[size_t(i)]->setObjectName(QStringLiteral("FrameIO_%1").arg(i));
        auto* column = new QVBoxLayout(FrameIO[size_t(i)]);
        grids[size_t(i)] = new QGridLayout;
        column->addLayout(grids[size_t(i)]);
        // A tab page taller than the screen leaves scrolls instead of pushing
        // the panel (and the window) past the screen's bottom.
        auto* scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("scrollIO_%1").arg(i));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidget(FrameIO[size_t(i)]);
        // Pages are added in index order, so tabIO's current index equals the FrameIO index
        // tabIO_Click compares.
        tabIO->addTab(scroll, QString::fromUtf8(tabs[i]));
    }
    std::array<int, 3> counts{};
    for (const Operation& op : operations()) {
        auto* b = new QPushButton(op.caption ? QString::fromUtf8(op.caption) : QString(), FrameIO[size_t(op.tab)]);
        b->setObjectName(QLatin1String(op.name));
        b->setFocusPolicy(Qt::NoFocus);  // keys go to the screen's shortcuts, not to a button
        const QString name = QLatin1String(op.name);
        // The name is captured by value, so each button's lambda passes its own name.
        connect(b, &QPushButton::clicked, this, [this, name] { operationButton_Click(name); });
        ioButtons_.insert(name, b);
        // Skipped before the counter advances, so its grid leaves no gap.
        if (name == QLatin1String("cmdImageEdit")) continue;  // placed with the mouse tools
        int& n = counts[size_t(op.tab)];
        // With two columns, n = 2 (the third button of tab 0) goes to row 1, column 0; tab 2 puts
        // each button on its own row.
        const int columns = op.tab == 2 ? 1 : 2;
        grids[size_t(op.tab)]->addWidget(b, n / columns, n % columns);
        ++n;
    }
    btnSplitPage = ioButtons_.value(QStringLiteral("btnSplitPage"));
    btnMergePage = ioButtons_.value(QStringLiteral("btnMergePage"));

    // Tab 1: the mouse tools and the strip width of the edge tools.
    auto* column0 = static_cast<QVBoxLayout*>(FrameIO[0]->layout());
    // Placed under tab 0's grid and above the mouse-tool group.
    column0->addWidget(ioButtons_.value(QStringLiteral("cmdImageEdit")));
    FrameDrop = new QGroupBox(QStringLiteral("画选操作"), FrameIO[0]);
    FrameDrop->setObjectName(QStringLiteral("FrameDrop"));
    auto* drop = new QGridLayout(FrameDrop);
    Frame3 = new QGroupBox(QStringLiteral("自动填充页边底色"), FrameDrop);
    Frame3->setObjectName(QStringLiteral("Frame3"));
    auto* fill = new QGridLayout(Frame3);
    const char* tools[10] = {"剪切", "标红", "去脏点", "标文字", "擦除(白底色)", "反选擦除(白底色)",
                             "左边", "右边", "上边", "下边"};
    for (int i = 0; i < 10; ++i) {
        // The first six options go in FrameDrop; the last four (the page edges) go in Frame3.
        auto* o = new QRadioButton(QString::fromUtf8(tools[i]), i < 6 ? static_cast<QWidget*>(FrameDrop) : Frame3);
        o->setObjectName(QStringLiteral("optMouseSelect_%1").arg(i));
        o->setFocusPolicy(Qt::NoFocus);
        optMouseSelect[size_t(i)] = o;
        connect(o, &QRadioButton::clicked, this, [this, i] { optMouseSelect_Click(i); });
        // The edge options start at row 1 because row 0 of Frame3 holds the combo box; i = 9 lands
        // at row 2, column 1.
        if (i < 6) drop->addWidget(o, i / 2, i % 2);
        else fill->addWidget(o, 1 + (i - 6) / 2, (i - 6) % 2);
    }
    // setChecked does not emit clicked, so optMouseSelect_Click is not called here.
    optMouseSelect[4]->setChecked(true);
    cboReplaceType = new QComboBox(Frame3);
    cboReplaceType->setObjectName(QStringLiteral("cboReplaceType"));
    cboReplaceType->addItems({QStringLiteral("快速"), QStringLiteral("一般"), QStringLiteral("精细")});
    cboReplaceType->setFocusPolicy(Qt::NoFocus);
    // activated fires only when the user picks an item, not when the index is set in code.
    connect(cboReplaceType, qOverload<int>(&QComboBox::activated), this, [this](int) { cboReplaceType_Click(); });
    fill->addWidget(cboReplaceType, 0, 0, 1, 2);
    // Rows 0 to 2 of the group hold the six options, so the fill group takes row 3 across both
    // columns.
    drop->addWidget(Frame3, 3, 0, 1, 2);
    column0->addWidget(FrameDrop);
    column0->addStretch();

    // Tab 2: the batch buttons and the note on their keys.
    Label2 = new QLabel(QStringLiteral("快捷键为：Ctrl+功能按钮的字母，如【向左90[Q]】快捷键为Ctrl+Q。"), FrameIO[1]);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setWordWrap(true);
    static_cast<QVBoxLayout*>(FrameIO[1]->layout())->addWidget(Label2);
    static_cast<QVBoxLayout*>(FrameIO[1]->layout())->addStretch();

    // Tab 3: files.
    btnModifyPage = new QPushButton(QString::fromUtf8(kModifyCaption), FrameIO[2]);
    btnModifyPage->setObjectName(QStringLiteral("btnModifyPage"));
    btnSelectEXE = new QPushButton(QStringLiteral("设置"), FrameIO[2]);
    btnSelectEXE->setObjectName(QStringLiteral("btnSelectEXE"));
    auto* editorRow = new QHBoxLayout;
    editorRow->addWidget(btnModifyPage, 1);
    editorRow->addWidget(btnSelectEXE);
    static_cast<QVBoxLayout*>(FrameIO[2]->layout())->addLayout(editorRow);
    static_cast<QVBoxLayout*>(FrameIO[2]->layout())->addStretch();
    connect(btnModifyPage, &QPushButton::clicked, this, &ScanView::btnModifyPage_Click);
    connect(btnSelectEXE, &QPushButton::clicked, this, &ScanView::btnSelectEXE_Click);

    btnKJJ = new QPushButton(QStringLiteral("设置快捷键"), Frame面板_IO);
    btnKJJ->setObjectName(QStringLiteral("btnKJJ"));
    connect(btnKJJ, &QPushButton::clicked, this, &ScanView::btnKJJ_Click);
    for (QPushButton* b : {btnModifyPage, btnSelectEXE, btnKJJ}) b->setFocusPolicy(Qt::NoFocus);

    auto* panel = new QVBoxLayout(Frame面板_IO);
    panel->setContentsMargins(2, 2, 2, 2);
    panel->addWidget(tabIO, 1);
    panel->addWidget(btnKJJ);
    // Room for two columns of buttons beside the tab page's scroll bar.
    Frame面板_IO->setFixedWidth(320);
    // Connected after the pages are added, so the first page's selection is never signalled; the
    // call below enables just that page.
    connect(tabIO, &QTabWidget::currentChanged, this, [this](int) { tabIO_Click(); });
    tabIO_Click();
    // Fills in the lettered captions, which were left blank when the buttons were made.
    renewCaptions();

    // Key presses anywhere in the control reach the shortcuts before its children.
    keyPreview_ = new keys::KeyPreview(
        this, [this](QObject* receiver) {
            // Only keys aimed at this control or a widget inside it are handed on.
            auto* w = qobject_cast<QWidget*>(receiver);
            return w && (w == this || isAncestorOf(w));
        },
        [this](int& keyCode, int shift) {
            // Narrowed for UserControl_KeyDown's reference parameters; only the code is copied
            // back, so the caller sees whether a shortcut took the key.
            int16_t code = int16_t(keyCode), mask = int16_t(shift);
            UserControl_KeyDown(code, mask);
            keyCode = code;
        });
}

// Each lettered button gets its row's caption prefix, then the current letter, then "]".
// Single-page and batch buttons with the same index show the same letter. Rows with letter -1 keep
// their fixed caption.
void ScanView::renewCaptions()
{
    for (const Operation& op : operations()) {
        if (op.letter < 0) continue;
        ioButtons_.value(QLatin1String(op.name))
            ->setText(QString::fromUtf8(kScanShortcutRows[op.letter].captionPrefix) + scanShortcut(op.letter)
                      + QStringLiteral("]"));
    }
}

void ScanView::operationButton_Click(const QString& name)
{
    const Operation* op = findOperation(name);
    // An unknown name or a busy view returns before the signal, so nothing is announced.
    if (!op || busy()) return;
    // Emitted before the external-editing check, so listeners also hear presses that end in the
    // reminder box.
    emit operationPressed(name);
    if (IsExternalEditing) {
        msgBox(QStringLiteral("目前正在使用PhotoShop编辑图像，请等退出PhotoShop后再操作！"), MsgButtons::Ok,
               MsgIcon::Information, QStringLiteral("提醒"));
        return;
    }
    op->run(*ImageView1);
}

// Same order as operationButton_Click: busy check, signal, external-editing refusal, then the
// save.
void ScanView::SaveCurrentPageCommand()
{
    if (busy()) return;
    emit operationPressed(QStringLiteral("SaveCurrentPageCommand"));
    if (IsExternalEditing) {
        msgBox(QStringLiteral("目前正在使用PhotoShop编辑图像，请等退出PhotoShop后再操作！"), MsgButtons::Ok,
               MsgIcon::Information, QStringLiteral("提醒"));
        return;
    }
    ImageView1->IO_SaveCurrentPage();
}

// Toggles on the caption: the program path is read from the settings at each start, and flag and
// caption change only when IO_ModifyPage reports success. The second click clears the flag and
// restores the caption.
void ScanView::btnModifyPage_Click()
{
    if (btnModifyPage->text() == QString::fromUtf8(kModifyCaption)) {
        const QString program = ReadINI(app().IniPath, QStringLiteral("ScanView"), QStringLiteral("ModifyPageExe"), QString());
        if (ImageView1->IO_ModifyPage(program)) {
            IsExternalEditing = true;
            btnModifyPage->setText(QStringLiteral("退出编辑"));
        }
    } else {
        IsExternalEditing = false;
        btnModifyPage->setText(QString::fromUtf8(kModifyCaption));
    }
}

// An empty choice (a cancelled dialog) writes nothing and shows nothing; exceptions end in a box
// with their text.
void ScanView::btnSelectEXE_Click()
{
    try {
        QString start = app().programFolder;
        const QString path = OpenProgramFileDialog(start, QStringLiteral("图像编辑程序")).trimmed();
        // The choice lives only in data.ini: one it did not take is said so.
        if (!path.isEmpty() && !WriteINI(app().IniPath, QStringLiteral("ScanView"), QStringLiteral("ModifyPageExe"), path))
            msgBox(QStringLiteral("设置图像编辑程序时出错：设置文件不能写入！"), MsgButtons::Ok, MsgIcon::Critical,
                   QStringLiteral("提醒"));
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("设置图像编辑程序时出错 Err:") + QString::fromUtf8(e.what()), MsgButtons::Ok,
               MsgIcon::Critical, QStringLiteral("提醒"));
    }
}

// exec blocks until the dialog closes; the letters and captions are then reloaded, however it
// closed.
void ScanView::btnKJJ_Click()
{
    frmKJJ_ScanMain& dialog = frmKJJ_ScanMain::instance();
    dialog.LoadSetting();  // Form_Load: the letters are read anew at each opening
    dialog.exec();
    LoadSetting_KJJ();
}

void ScanView::tabIO_Click()
{
    // Only the current page stays enabled; the buttons on the other pages are disabled with their
    // page.
    for (int i = 0; i < 3; ++i) FrameIO[size_t(i)]->setEnabled(i == tabIO->currentIndex());
}

void ScanView::optMouseSelect_Click(int Index)
{
    try {
        // Options 0 to 9 map to mouse operation types 1 to 10; a thrown error is only logged.
        ImageView1->setMouseOpType(int32_t(Index + 1));
    } catch (const std::exception& e) {
        logError(QStringLiteral("optMouseSelect_Click-Err:") + QString::fromUtf8(e.what()));
    }
}

// The combo index (0 to 2, in item order) is passed straight to the page view as the replace type.
void ScanView::cboReplaceType_Click() { ImageView1->setReplaceType(int32_t(cboReplaceType->currentIndex())); }

}  // namespace kavo
