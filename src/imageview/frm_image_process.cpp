/*
 * Builds and drives the page-processing window: one page of a loaded document is shown in the Img
 * viewer, beside a scrollable column of paging controls, mode choices, image commands, save and
 * undo, page-file commands and band-drawing options. InitForm loads the document, starts on page 1
 * and shows it through ShowPage, which always clears Img first. Paging moves through
 * btnPrePage_Click, btnNextPage_Click and txtCurPage_KeyPress, and each of them does nothing
 * without pages. A key filter sends key presses to Form_KeyDown before any control sees them, and
 * Form_KeyDown calls the same handlers as the buttons. updateCommandsEnabled ties what is enabled
 * to the page count and the chosen mode.
 */
#include "imageview/frm_image_process.h"
#include "imageview/page_batch.h"

#include "imageview/frm_image_process_parts.h"

#include "foundation/core/app_context.h"
#include "foundation/core/files.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/core/numbers.h"
#include "foundation/core/paths.h"
#include "foundation/widgets/window_fit.h"
#include "imageview/dialog_controls.h"
#include "imageview/frm_blob_removal.h"
#include "imageview/frm_merge_setting.h"
#include "imageview/frm_page_area.h"
#include "imageview/frm_split_num.h"
#include "platform/keys/key_translation.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>

namespace kavo {

using namespace qcwindow;

namespace {

// The number of a page field: the whole number of a numeric text, or nothing.
std::optional<long long> numericText(const QString& text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    // Clamping keeps the value inside the long long range before rounding: "1e12" becomes 1e9,
    // which the page-count check of the caller then rejects.
    return roundHalfEven(std::clamp(v, -1e9, 1e9));
}

}  // namespace

frmImageProcess::frmImageProcess(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmImageProcess"));
    setWindowTitle(QStringLiteral("修改和质检[快捷键：删除页=Delete]"));
    // The controls must exist before anything below, because the key filter, updateCommandsEnabled
    // and the sample loading all use them.
    buildControls();

    // The window sees key presses before its controls; what is typed into
    // the page field goes to the field alone.
    preview_ = new keys::KeyPreview(
        this,
        [this](QObject* receiver) {
            // The receiver is kept so the key callback can tell whether the page field is the
            // target; keys aimed at widgets of other windows are not filtered.
            auto* w = qobject_cast<QWidget*>(receiver);
            keyReceiver_ = w;
            return w && w->window() == this;
        },
        [this](int& keyCode, int shift) {
            // Form_KeyDown sets keyCode to 0 for each of its shortcut keys, so a shortcut letter
            // typed in the page field is not also entered as text.
            Form_KeyDown(keyCode, shift);
            // No control sees a key going down, but the page field still
            // gets the keys it reads (Enter) and moves with.
            if (keyCode != 0 && keyReceiver_ != txtCurPage) keyCode = 0;
        });

    // The dialogs the commands open.
    askPageArea = [this](int pageCount) -> std::optional<QList<int>> {
        // Each ask callback runs its dialog modally and returns nothing when the dialog's success
        // flag stays false, so callers read nullopt as cancelled.
        frmPageArea d(this);
        d.InitFrom(pageCount);
        d.exec();
        if (!d.IsSelectted) return std::nullopt;
        return d.SelectPages;
    };
    // The two file names are passed on so the dialog can show them; the choice comes back as merge
    // type plus the up-down flag.
    askMergeSetting = [this](const QString& prev, const QString& next) -> std::optional<MergeChoice> {
        frmMergeSetting d(this);
        d.InitFrom(prev, next);
        d.exec();
        if (!d.IsSuccess) return std::nullopt;
        return MergeChoice{d.iMergeType, d.bUpDownMerge};
    };
    // The dialog returns the page number at which to split and the kind of split.
    askSplitNum = [this]() -> std::optional<SplitChoice> {
        frmSplitNum d(this);
        d.InitFrom();
        d.exec();
        if (!d.IsSuccess) return std::nullopt;
        return SplitChoice{d.SplitPageNum, d.iSplitType};
    };
    askBlobRemoval = [this]() -> std::optional<int> {
        frmBlobRemoval d(this);
        d.exec();
        if (!d.IsSuccess) return std::nullopt;
        // The selected index is widened to int for the optional.
        return int(d.iSelectIndex);
    };

    // Form_Load: the fill sample of an earlier session.
    if (FileExist(sampleFile())) ImgReplace.setImageFile(sampleFile());
    // This runs after every control exists, so the enabling matches the document state from the
    // start, before any InitForm.
    updateCommandsEnabled();
}

frmImageProcess::~frmImageProcess() { pageops::forgetWrittenPages(); }

// The fill sample lives in the program folder, so it is shared by every document opened in the
// window.
QString frmImageProcess::sampleFile() { return app().programFolder + QStringLiteral("/ReplaceColor.tif"); }

QPushButton* frmImageProcess::addButton(QWidget* parent, const char* name, const QString& caption)
{
    // Keys belong to the window: no button takes the focus.
    auto* b = namedControl<QPushButton>(parent, QLatin1String(name), caption);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

void frmImageProcess::buildControls()
{
    // Hidden image controls: named by the frame, as on the designer's sheet.
    Frame1 = namedControl<QGroupBox>(this, QStringLiteral("Frame1"), QStringLiteral("临时处理的Imaging控件"));
    Frame1->hide();

    Img.setObjectName(QStringLiteral("Img"));
    Img.setMinimumSize(200, 200);
    Img.setAcceptDrops(false);
    // The first int of each mouse signal is dropped; button, shift state and the image coordinates
    // go to the Img_Mouse handlers.
    connect(&Img, &imaging::ImageViewer::mouseDown, this,
            [this](int, int b, int s, float x, float y) { Img_MouseDown(b, s, x, y); });
    connect(&Img, &imaging::ImageViewer::mouseMove, this,
            [this](int, int b, int s, float x, float y) { Img_MouseMove(b, s, x, y); });
    connect(&Img, &imaging::ImageViewer::mouseUp, this,
            [this](int, int b, int s, float x, float y) { Img_MouseUp(b, s, x, y); });

    // The side column is put into a scroll area further down, not straight into the window's
    // layout.
    auto* side = new QWidget(this);
    side->setObjectName(QStringLiteral("FrameSubScanner"));
    auto* col = new QVBoxLayout(side);

    lblDocName = namedControl<QLabel>(side, QStringLiteral("lblDocName"), QStringLiteral("文档名："));
    txtDocName = new QLabel(side);
    txtDocName->setObjectName(QStringLiteral("txtDocName"));
    lblPageCount = namedControl<QLabel>(side, QStringLiteral("lblPageCount"), QStringLiteral("总页数："));
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(lblDocName);
    nameRow->addWidget(txtDocName, 1);
    col->addLayout(nameRow);
    col->addWidget(lblPageCount);

    btnPrePage = addButton(side, "btnPrePage", QStringLiteral("前一页[<]"));
    txtCurPage = new QLineEdit(side);
    txtCurPage->setObjectName(QStringLiteral("txtCurPage"));
    btnNextPage = addButton(side, "btnNextPage", QStringLiteral("下一页[>]"));
    auto* pageRow = new QHBoxLayout;
    pageRow->addWidget(btnPrePage);
    pageRow->addWidget(txtCurPage);
    pageRow->addWidget(btnNextPage);
    col->addLayout(pageRow);
    connect(btnPrePage, &QPushButton::clicked, this, &frmImageProcess::btnPrePage_Click);
    connect(btnNextPage, &QPushButton::clicked, this, &frmImageProcess::btnNextPage_Click);
    // Enter in the page field goes through the same path as the key code 13 test in
    // txtCurPage_KeyPress.
    connect(txtCurPage, &QLineEdit::returnPressed, this, [this] { txtCurPage_KeyPress(13); });

    auto* modeRow = new QHBoxLayout;
    const QString modes[2] = {QStringLiteral("单页处理"), QStringLiteral("批量处理")};
    for (int i = 0; i < 2; ++i) {
        opIPType[i] = namedControl<QRadioButton>(side, QStringLiteral("opIPType_%1").arg(i), modes[i]);
        opIPType[i]->setFocusPolicy(Qt::NoFocus);
        modeRow->addWidget(opIPType[i]);
        // i is captured by value, so each radio button reports its own index.
        connect(opIPType[i], &QRadioButton::clicked, this, [this, i] { opIPType_Click(i); });
    }
    // Index 0 is checked at start, so singleMode is true until the user picks the batch mode.
    opIPType[0]->setChecked(true);
    col->addLayout(modeRow);

    // Image commands.
    auto* commands = new QGridLayout;
    // Each entry ties a button field to its name, caption and click handler, so one loop creates,
    // places and connects all sixteen commands.
    struct Cmd {
        QPushButton** button;
        const char* name;
        const char* caption;
        void (frmImageProcess::*handler)();
    };
    const Cmd cmds[] = {
        {&btnLeft90, "btnLeft90", "向左90[Q]", &frmImageProcess::btnLeft90_Click},
        {&btnRight90, "btnRight90", "向右90[W]", &frmImageProcess::btnRight90_Click},
        {&btnRotate180, "btnRotate180", "上下反转[E]", &frmImageProcess::btnRotate180_Click},
        {&btn1Rotate, "btn1Rotate", "向左调整1度[R]", &frmImageProcess::btn1Rotate_Click},
        {&btnRotate1, "btnRotate1", "向右调整1度[T]", &frmImageProcess::btnRotate1_Click},
        {&btnAddBrightness, "btnAddBrightness", "+ 亮度", &frmImageProcess::btnAddBrightness_Click},
        {&btnSubBrightness, "btnSubBrightness", "- 亮度", &frmImageProcess::btnSubBrightness_Click},
        {&btnAddContrast, "btnAddContrast", "+ 对比度", &frmImageProcess::btnAddContrast_Click},
        {&btnSubContrast, "btnSubContrast", "- 对比度", &frmImageProcess::btnSubContrast_Click},
        {&btnAutoDeskew, "btnAutoDeskew", "去歪斜[C]", &frmImageProcess::btnAutoDeskew_Click},
        {&btnBackClear, "btnBackClear", "去黑边[Z]", &frmImageProcess::btnBackClear_Click},
        {&btnDespeckle, "btnDespeckle", "去噪点[X]", &frmImageProcess::btnDespeckle_Click},
        {&btnBlobRemoval, "btnBlobRemoval", "去装订孔[V]", &frmImageProcess::btnBlobRemoval_Click},
        {&btnLineRemoval, "btnLineRemoval", "删除线[B]", &frmImageProcess::btnLineRemoval_Click},
        {&btnAddBlack, "btnAddBlack", "文字加深", &frmImageProcess::btnAddBlack_Click},
        {&btnSubBlack, "btnSubBlack", "文字变浅", &frmImageProcess::btnSubBlack_Click},
    };
    int n = 0;
    for (const Cmd& c : cmds) {
        *c.button = addButton(side, c.name, QString::fromUtf8(c.caption));
        // Two commands per row: n=0 goes to row 0 column 0, n=1 to row 0 column 1, n=4 to row 2
        // column 0, giving eight rows.
        commands->addWidget(*c.button, n / 2, n % 2);
        connect(*c.button, &QPushButton::clicked, this, c.handler);
        ++n;
    }
    col->addLayout(commands);

    Frame2 = namedControl<QGroupBox>(side, QStringLiteral("Frame2"), QStringLiteral("单页处理时需要保存"));
    auto* saveRow = new QHBoxLayout(Frame2);
    btnSaveGotoNextPage = addButton(Frame2, "btnSaveGotoNextPage", QStringLiteral("保存并下一页[F]"));
    btnCancle = addButton(Frame2, "btnCancle", QStringLiteral("撤消[H]"));
    saveRow->addWidget(btnSaveGotoNextPage);
    saveRow->addWidget(btnCancle);
    col->addWidget(Frame2);
    connect(btnSaveGotoNextPage, &QPushButton::clicked, this, &frmImageProcess::btnSaveGotoNextPage_Click);
    connect(btnCancle, &QPushButton::clicked, this, &frmImageProcess::btnCancle_Click);

    FramePageFile = namedControl<QGroupBox>(side, QStringLiteral("FramePageFile"), QStringLiteral("页文件处理："));
    auto* fileRow = new QHBoxLayout(FramePageFile);
    btnDeletePage = addButton(FramePageFile, "btnDeletePage", QStringLiteral("删除"));
    btnMergePage = addButton(FramePageFile, "btnMergePage", QStringLiteral("合并"));
    btnSplitPage = addButton(FramePageFile, "btnSplitPage", QStringLiteral("分割"));
    fileRow->addWidget(btnDeletePage);
    fileRow->addWidget(btnMergePage);
    fileRow->addWidget(btnSplitPage);
    col->addWidget(FramePageFile);
    connect(btnDeletePage, &QPushButton::clicked, this, &frmImageProcess::btnDeletePage_Click);
    connect(btnMergePage, &QPushButton::clicked, this, &frmImageProcess::btnMergePage_Click);
    connect(btnSplitPage, &QPushButton::clicked, this, &frmImageProcess::btnSplitPage_Click);

    FrameDrop = namedControl<QGroupBox>(side, QStringLiteral("FrameDrop"), QStringLiteral("画选操作"));
    auto* dropGrid = new QGridLayout(FrameDrop);
    optCur = namedControl<QRadioButton>(FrameDrop, QStringLiteral("optCur"), QStringLiteral("剪切"));
    optCur->setFocusPolicy(Qt::NoFocus);
    optCur->setChecked(true);
    optDelete = namedControl<QRadioButton>(FrameDrop, QStringLiteral("optDelete"), QStringLiteral("擦除"));
    optDelete->setFocusPolicy(Qt::NoFocus);
    Label1 = namedControl<QLabel>(FrameDrop, QStringLiteral("Label1"), QStringLiteral("底色（     ）"));
    ImgReplace.setObjectName(QStringLiteral("ImgReplace"));
    ImgReplace.setFixedSize(48, 24);
    ImgReplace.setFocusPolicy(Qt::NoFocus);
    ImgReplace.setAcceptDrops(false);
    btnChangeColor = addButton(FrameDrop, "btnChangeColor", QStringLiteral("更换"));
    // The button stays disabled until the erase option is checked; updateCommandsEnabled applies
    // the same rule later.
    btnChangeColor->setEnabled(false);
    dropGrid->addWidget(optCur, 0, 0);
    dropGrid->addWidget(optDelete, 0, 1);
    dropGrid->addWidget(Label1, 1, 0);
    dropGrid->addWidget(&ImgReplace, 1, 1);
    dropGrid->addWidget(btnChangeColor, 1, 2);
    col->addWidget(FrameDrop);
    connect(optCur, &QRadioButton::clicked, this, &frmImageProcess::optCur_Click);
    connect(optDelete, &QRadioButton::clicked, this, &frmImageProcess::optDelete_Click);
    connect(btnChangeColor, &QPushButton::clicked, this, &frmImageProcess::btnChangeColor_Click);

    col->addStretch();
    btnExit = addButton(side, "btnExit", QStringLiteral("退出 "));
    col->addWidget(btnExit);
    connect(btnExit, &QPushButton::clicked, this, &frmImageProcess::btnExit_Click);

    sBar = new QStatusBar(this);
    sBar->setObjectName(QStringLiteral("sBar"));

    // The commands scroll where the screen is lower than their column.
    auto* sideScroll = new QScrollArea(this);
    sideScroll->setObjectName(QStringLiteral("sideScroll"));
    sideScroll->setWidget(side);
    sideScroll->setWidgetResizable(true);
    sideScroll->setFrameShape(QFrame::NoFrame);
    sideScroll->setFocusPolicy(Qt::NoFocus);
    sideScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scrollbar's width is added so a vertical bar never covers part of the column.
    sideScroll->setMinimumWidth(side->sizeHint().width() + sideScroll->verticalScrollBar()->sizeHint().width());
    auto* body = new QHBoxLayout;
    body->addWidget(sideScroll);
    body->addWidget(&Img, 1);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(body, 1);
    outer->addWidget(sBar);
    fitToScreen(*this, QSize(1100, 780));
}

// ------------------------------------------------------------------ opening

bool frmImageProcess::InitForm(const QString& sDocName)
{
    // Each failed check shows a critical message and ends InitForm with false.
    const auto refuse = [](const QString& why) {
        msgBox(QStringLiteral("初始化文档图像批量处理窗体时失败 [错误-") + why + QStringLiteral("]"), MsgButtons::Ok,
               MsgIcon::Critical, app().title);
        return false;
    };
    // These two checks run before mDocument is touched, so a refusal here keeps the document that
    // was open.
    if (app().RootPath.isEmpty()) return refuse(QStringLiteral("没有打开的档案"));
    if (!isUsableName(sDocName)) return refuse(QStringLiteral("文档名不可用：") + sDocName);
    // The document is reset before loading so that a failed load can't leave a partly filled one;
    // a document with no pages counts as a failure.
    mDocument = Document();
    if (!mDocument.LoadDocument(sDocName) || mDocument.PageCount() < 1) {
        mDocument = Document();
        updateCommandsEnabled();
        return refuse(QStringLiteral("文档不能读取：") + sDocName);
    }
    // The success flag starts false for each newly opened document.
    IsProcessSuccess = false;
    txtDocName->setText(mDocument.DocName());
    updatePageCount();
    mCurPage = 1;
    ShowPage(1);
    txtCurPage->setText(QStringLiteral("1"));
    // On page 1 only the forward button makes sense; with a single page btnNextPage_Click then
    // reports the last page.
    btnPrePage->setEnabled(false);
    btnNextPage->setEnabled(true);
    updateCommandsEnabled();
    return true;
}

void frmImageProcess::updatePageCount()
{
    lblPageCount->setText(QStringLiteral("总页数：") + QString::number(mDocument.PageCount()));
}

void frmImageProcess::updateCommandsEnabled()
{
    // Without pages no command has anything to work on.
    const bool pages = mDocument.PageCount() > 0;
    // findChildren searches recursively, so the buttons inside the frames and the scrolled column
    // are also included; only the exit button stays usable.
    for (QWidget* w : findChildren<QPushButton*>())
        if (w != btnExit) w->setEnabled(pages);
    txtCurPage->setEnabled(pages);
    for (QRadioButton* r : opIPType) r->setEnabled(pages);
    FrameDrop->setEnabled(pages);
    if (!pages) return;
    btnChangeColor->setEnabled(optDelete->isChecked());
    // The mode handler is run again so its own enabling replaces the blanket enabling above.
    opIPType_Click(opIPType[0]->isChecked() ? 0 : 1);
    btnPrePage->setEnabled(mCurPage > 1);
}

QString frmImageProcess::pagePath(int p) const
{
    // The path comes from the document name and the page entry of page p.
    return GetPageImagePath(mDocument.DocName(), mDocument.GetPage(p));
}

bool frmImageProcess::singleMode() const { return opIPType[0]->isChecked(); }

void frmImageProcess::refit()
{
    Img.FitToWindow(2);
    Img.Refresh();
}

bool frmImageProcess::ShowPage(int iPageNum, bool quiet)
{
    // Both the scratch image and Img are emptied first, so a failed load never leaves the previous
    // page on screen.
    ImagSF.sethDIB(imaging::Image());
    emptyControl(Img);
    QString error;
    if (!pageInRange(iPageNum)) {
        error = QStringLiteral("页码超出范围：") + QString::number(iPageNum);
    } else {
        // The page number is set before setImageFile so that it applies to this load.
        Img.LoadPageNumber = 1;
        Img.setImageFile(pagePath(iPageNum));
        if (Img.ImagError() != imaging::ImagErr::Ok) error = imaging::imagErrorText(Img.ImagError());
    }
    // Fitting runs whether or not the load worked.
    Img.FitToWindow(2);
    if (error.isEmpty()) return true;
    // A page that does not load leaves Img empty: nothing can be saved over it.
    emptyControl(Img);
    // In quiet mode the failure is only signalled by the false return value.
    if (!quiet)
        msgBox(QStringLiteral("显示图像时出错 [错误-") + error + QStringLiteral("]"), MsgButtons::Ok, MsgIcon::Critical,
               app().title);
    return false;
}

void frmImageProcess::UpdatePageButtons(int iPageNum)
{
    Img.FitToWindow(2);
    // Back is enabled above page 1 and forward below the last page, e.g. on page 3 of 3 only back
    // is enabled.
    btnPrePage->setEnabled(iPageNum > 1);
    btnNextPage->setEnabled(iPageNum < mDocument.PageCount());
    txtCurPage->setText(QString::number(iPageNum));
}

// ------------------------------------------------------------------ paging

void frmImageProcess::btnPrePage_Click()
{
    // Nothing happens without pages, neither a move nor a message.
    if (mDocument.PageCount() < 1) return;
    if (mCurPage > 1) {
        --mCurPage;
        ShowPage(mCurPage);
        UpdatePageButtons(mCurPage);
    } else {
        msgBox(QStringLiteral("当前页已经是第一页！"), MsgButtons::Ok, MsgIcon::Information, kRemind);
    }
}

void frmImageProcess::btnNextPage_Click()
{
    if (mDocument.PageCount() < 1) return;
    // Counted from the page field; far-off values stay far off.
    const double typed = leadingNumber(txtCurPage->text());
    // The next page is counted from the field text, not from mCurPage. A non-finite value becomes
    // 1e9 so that it ends in the range message. Example with 10 pages: "7" shows page 8, while
    // "10" gives the last-page message.
    long long n = std::isfinite(typed) ? roundHalfEven(std::clamp(typed, -1e9, 1e9)) : (long long)1e9;
    if (n == mDocument.PageCount()) {
        msgBox(QStringLiteral("当前页已经是最后一页！"), MsgButtons::Ok, MsgIcon::Information, kRemind);
        return;
    }
    ++n;
    // The clamp keeps the long long within int before the cast, so a value such as 1e9+1 can't
    // wrap into a valid page number.
    if (!pageInRange(int(std::clamp<long long>(n, 0, Document::kMaxPages + 1)))) {
        msgBox(QStringLiteral("输入的不是有效页数!"), MsgButtons::Ok, MsgIcon::Information, QStringLiteral("ImageView"));
        return;
    }
    ShowPage(int(n));
    // n has passed the range check, so it fits the int16_t page field.
    mCurPage = int16_t(n);
    txtCurPage->setText(QString::number(n));
    btnPrePage->setEnabled(true);
}

void frmImageProcess::txtCurPage_KeyPress(int keyAscii)
{
    // Only Enter triggers a jump, and empty text is ignored without a message.
    if (keyAscii != 13 || mDocument.PageCount() < 1) return;
    const QString text = txtCurPage->text().trimmed();
    if (text.isEmpty()) return;
    const std::optional<long long> n = numericText(text);
    // Valid pages run from 1 to the page count: "2.0" opens page 2, while "0", "abc" or 11 in a
    // 10-page document give the message.
    if (!n || *n < 1 || *n > mDocument.PageCount()) {
        msgBox(QStringLiteral("输入的不是有效页数!"), MsgButtons::Ok, MsgIcon::Information, QStringLiteral("ImageView"));
        return;
    }
    mCurPage = int16_t(*n);
    ShowPage(mCurPage);
    UpdatePageButtons(mCurPage);
}

void frmImageProcess::Form_KeyDown(int& keyCode, int)
{
    // The switch works on a copy, because keyCode itself is written below.
    const int code = keyCode;
    using H = void (frmImageProcess::*)();
    H handler = nullptr;
    switch (code) {
    // 188 and 190 go to the same handlers as the buttons captioned [<] and [>].
    case 188: handler = &frmImageProcess::btnPrePage_Click; break;
    case 190: handler = &frmImageProcess::btnNextPage_Click; break;
    // Letters are matched by their uppercase codes and the shift argument is ignored, so Shift+Q
    // rotates just as Q does.
    case 'Q': handler = &frmImageProcess::btnLeft90_Click; break;
    case 'W': handler = &frmImageProcess::btnRight90_Click; break;
    case 'E': handler = &frmImageProcess::btnRotate180_Click; break;
    case 'R': handler = &frmImageProcess::btn1Rotate_Click; break;
    case 'T': handler = &frmImageProcess::btnRotate1_Click; break;
    case 'Z': handler = &frmImageProcess::btnBackClear_Click; break;
    case 'X': handler = &frmImageProcess::btnDespeckle_Click; break;
    case 'C': handler = &frmImageProcess::btnAutoDeskew_Click; break;
    case 'V': handler = &frmImageProcess::btnBlobRemoval_Click; break;
    case 'B': handler = &frmImageProcess::btnLineRemoval_Click; break;
    case 'F': handler = &frmImageProcess::btnSaveGotoNextPage_Click; break;
    case 'H': handler = &frmImageProcess::btnCancle_Click; break;
    default: break;
    }
    if (!handler) return;  // other keys go on to the page field only
    // The key is taken for every shortcut even without pages, so shortcut letters never reach the
    // page field; the handler itself runs only when the document has pages.
    keyCode = 0;
    if (mDocument.PageCount() < 1) return;
    (this->*handler)();
}

}  // namespace kavo
