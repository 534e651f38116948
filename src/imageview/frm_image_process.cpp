#include "imageview/frm_image_process.h"

#include "foundation/core/app_context.h"
#include "foundation/core/files.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/core/numbers.h"
#include "foundation/core/paths.h"
#include "foundation/images/image_process.h"
#include "imageview/frm_blob_removal.h"
#include "imageview/frm_merge_setting.h"
#include "imageview/frm_page_area.h"
#include "imageview/frm_split_num.h"
#include "imageview/page_batch.h"
#include "imageview/page_structure.h"
#include "platform/keys/key_translation.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace kavo {

namespace {

const QString kRemind = QStringLiteral("提醒");
const QString kError = QStringLiteral("错误");

QString describe(const std::exception& e) { return QString::fromStdString(e.what()); }

void emptyControl(imaging::ImageControl& c)
{
    c.setImageFile(QString());
    c.setPicture(imaging::Image());
}

// The number of a page field: the whole number of a numeric text, or nothing.
std::optional<long long> numericText(const QString& text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return roundHalfEven(v);
}

}  // namespace

frmImageProcess::frmImageProcess(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmImageProcess"));
    setWindowTitle(QStringLiteral("修改和质检[快捷键：删除页=Delete]"));
    buildControls();

    // The window sees key presses before its controls.
    preview_ = new keys::KeyPreview(
        this,
        [this](QObject* receiver) {
            auto* w = qobject_cast<QWidget*>(receiver);
            keyReceiver_ = w;
            return w && w->window() == this;
        },
        [this](int& keyCode, int shift) {
            Form_KeyDown(keyCode, shift);
            // No control sees a key going down, but the page field still
            // takes what is typed into it.
            if (keyCode != 0 && keyReceiver_ != txtCurPage) keyCode = 0;
        });

    // The dialogs the commands open.
    askPageArea = [this](int pageCount) -> std::optional<QList<int>> {
        frmPageArea d(this);
        d.InitFrom(pageCount);
        d.exec();
        if (!d.IsSelectted) return std::nullopt;
        return d.SelectPages;
    };
    askMergeSetting = [this](const QString& prev, const QString& next) -> std::optional<MergeChoice> {
        frmMergeSetting d(this);
        d.InitFrom(prev, next);
        d.exec();
        if (!d.IsSuccess) return std::nullopt;
        return MergeChoice{d.iMergeType, d.bUpDownMerge};
    };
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
        return int(d.iSelectIndex);
    };

    // Form_Load: the fill sample of an earlier session.
    if (FileExist(sampleFile())) ImgReplace.setImageFile(sampleFile());
    updateCommandsEnabled();
}

frmImageProcess::~frmImageProcess() = default;

QString frmImageProcess::sampleFile() { return app().programFolder + QStringLiteral("/ReplaceColor.tif"); }

QPushButton* frmImageProcess::addButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

void frmImageProcess::buildControls()
{
    // Hidden image controls: named by the frame, as on the designer's sheet.
    Frame1 = new QGroupBox(QStringLiteral("临时处理的Imaging控件"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->hide();

    Img.setObjectName(QStringLiteral("Img"));
    Img.setMinimumSize(200, 200);
    connect(&Img, &imaging::ImageViewer::mouseDown, this,
            [this](int, int b, int s, float x, float y) { Img_MouseDown(b, s, x, y); });
    connect(&Img, &imaging::ImageViewer::mouseMove, this,
            [this](int, int b, int s, float x, float y) { Img_MouseMove(b, s, x, y); });
    connect(&Img, &imaging::ImageViewer::mouseUp, this,
            [this](int, int b, int s, float x, float y) { Img_MouseUp(b, s, x, y); });

    auto* side = new QWidget(this);
    side->setObjectName(QStringLiteral("FrameSubScanner"));
    auto* col = new QVBoxLayout(side);

    lblDocName = new QLabel(QStringLiteral("文档名："), side);
    lblDocName->setObjectName(QStringLiteral("lblDocName"));
    txtDocName = new QLabel(side);
    txtDocName->setObjectName(QStringLiteral("txtDocName"));
    lblPageCount = new QLabel(QStringLiteral("总页数："), side);
    lblPageCount->setObjectName(QStringLiteral("lblPageCount"));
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
    connect(txtCurPage, &QLineEdit::returnPressed, this, [this] { txtCurPage_KeyPress(13); });

    auto* modeRow = new QHBoxLayout;
    const QString modes[2] = {QStringLiteral("单页处理"), QStringLiteral("批量处理")};
    for (int i = 0; i < 2; ++i) {
        opIPType[i] = new QRadioButton(modes[i], side);
        opIPType[i]->setObjectName(QStringLiteral("opIPType_%1").arg(i));
        opIPType[i]->setFocusPolicy(Qt::NoFocus);
        modeRow->addWidget(opIPType[i]);
        connect(opIPType[i], &QRadioButton::clicked, this, [this, i] { opIPType_Click(i); });
    }
    opIPType[0]->setChecked(true);
    col->addLayout(modeRow);

    // Image commands.
    auto* commands = new QGridLayout;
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
        commands->addWidget(*c.button, n / 2, n % 2);
        connect(*c.button, &QPushButton::clicked, this, c.handler);
        ++n;
    }
    col->addLayout(commands);

    Frame2 = new QGroupBox(QStringLiteral("单页处理时需要保存"), side);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    auto* saveRow = new QHBoxLayout(Frame2);
    btnSaveGotoNextPage = addButton(Frame2, "btnSaveGotoNextPage", QStringLiteral("保存并下一页[F]"));
    btnCancle = addButton(Frame2, "btnCancle", QStringLiteral("撤消[H]"));
    saveRow->addWidget(btnSaveGotoNextPage);
    saveRow->addWidget(btnCancle);
    col->addWidget(Frame2);
    connect(btnSaveGotoNextPage, &QPushButton::clicked, this, &frmImageProcess::btnSaveGotoNextPage_Click);
    connect(btnCancle, &QPushButton::clicked, this, &frmImageProcess::btnCancle_Click);

    FramePageFile = new QGroupBox(QStringLiteral("页文件处理："), side);
    FramePageFile->setObjectName(QStringLiteral("FramePageFile"));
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

    FrameDrop = new QGroupBox(QStringLiteral("画选操作"), side);
    FrameDrop->setObjectName(QStringLiteral("FrameDrop"));
    auto* dropGrid = new QGridLayout(FrameDrop);
    optCur = new QRadioButton(QStringLiteral("剪切"), FrameDrop);
    optCur->setObjectName(QStringLiteral("optCur"));
    optCur->setFocusPolicy(Qt::NoFocus);
    optCur->setChecked(true);
    optDelete = new QRadioButton(QStringLiteral("擦除"), FrameDrop);
    optDelete->setObjectName(QStringLiteral("optDelete"));
    optDelete->setFocusPolicy(Qt::NoFocus);
    Label1 = new QLabel(QStringLiteral("底色（     ）"), FrameDrop);
    Label1->setObjectName(QStringLiteral("Label1"));
    ImgReplace.setObjectName(QStringLiteral("ImgReplace"));
    ImgReplace.setFixedSize(48, 24);
    ImgReplace.setFocusPolicy(Qt::NoFocus);
    ImgReplace.setAcceptDrops(false);
    btnChangeColor = addButton(FrameDrop, "btnChangeColor", QStringLiteral("更换"));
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

    auto* body = new QHBoxLayout;
    body->addWidget(side);
    body->addWidget(&Img, 1);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(body, 1);
    outer->addWidget(sBar);
    resize(1100, 780);
}

// ------------------------------------------------------------------ opening

bool frmImageProcess::InitForm(const QString& sDocName)
{
    const auto refuse = [](const QString& why) {
        msgBox(QStringLiteral("初始化文档图像批量处理窗体时失败 [错误-") + why + QStringLiteral("]"), MsgButtons::Ok,
               MsgIcon::Critical, app().title);
        return false;
    };
    if (app().RootPath.isEmpty()) return refuse(QStringLiteral("没有打开的档案"));
    if (!isUsableName(sDocName)) return refuse(QStringLiteral("文档名不可用：") + sDocName);
    mDocument = Document();
    if (!mDocument.LoadDocument(sDocName) || mDocument.PageCount() < 1) {
        mDocument = Document();
        updateCommandsEnabled();
        return refuse(QStringLiteral("文档不能读取：") + sDocName);
    }
    IsProcessSuccess = false;
    txtDocName->setText(mDocument.DocName());
    updatePageCount();
    mCurPage = 1;
    ShowPage(1);
    txtCurPage->setText(QStringLiteral("1"));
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
    for (QWidget* w : findChildren<QPushButton*>())
        if (w != btnExit) w->setEnabled(pages);
    txtCurPage->setEnabled(pages);
    for (QRadioButton* r : opIPType) r->setEnabled(pages);
    FrameDrop->setEnabled(pages);
    if (!pages) return;
    btnChangeColor->setEnabled(optDelete->isChecked());
    opIPType_Click(opIPType[0]->isChecked() ? 0 : 1);
    btnPrePage->setEnabled(mCurPage > 1);
}

QString frmImageProcess::pagePath(int p) const
{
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
    ImagSF.sethDIB(imaging::Image());
    emptyControl(Img);
    QString error;
    if (!pageInRange(iPageNum)) {
        error = QStringLiteral("页码超出范围：") + QString::number(iPageNum);
    } else {
        Img.LoadPageNumber = 1;
        Img.setImageFile(pagePath(iPageNum));
        if (Img.ImagError() != imaging::ImagErr::Ok) error = imaging::imagErrorText(Img.ImagError());
    }
    Img.FitToWindow(2);
    if (error.isEmpty()) return true;
    // A page that does not load leaves Img empty: nothing can be saved over it.
    emptyControl(Img);
    if (!quiet)
        msgBox(QStringLiteral("显示图像时出错 [错误-") + error + QStringLiteral("]"), MsgButtons::Ok, MsgIcon::Critical,
               app().title);
    return false;
}

void frmImageProcess::UpdatePageButtons(int iPageNum)
{
    Img.FitToWindow(2);
    btnPrePage->setEnabled(iPageNum > 1);
    btnNextPage->setEnabled(iPageNum < mDocument.PageCount());
    txtCurPage->setText(QString::number(iPageNum));
}

// ------------------------------------------------------------------ paging

void frmImageProcess::btnPrePage_Click()
{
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
    const double typed = leadingNumber(txtCurPage->text());
    long long n = std::isfinite(typed) ? roundHalfEven(typed) : 0;
    if (n == mDocument.PageCount()) {
        msgBox(QStringLiteral("当前页已经是最后一页！"), MsgButtons::Ok, MsgIcon::Information, kRemind);
        return;
    }
    ++n;
    if (!pageInRange(int(std::clamp<long long>(n, 0, Document::kMaxPages + 1)))) {
        msgBox(QStringLiteral("输入的不是有效页数!"), MsgButtons::Ok, MsgIcon::Information, QStringLiteral("ImageView"));
        return;
    }
    ShowPage(int(n));
    mCurPage = int16_t(n);
    txtCurPage->setText(QString::number(n));
    btnPrePage->setEnabled(true);
}

void frmImageProcess::txtCurPage_KeyPress(int keyAscii)
{
    if (keyAscii != 13 || mDocument.PageCount() < 1) return;
    const QString text = txtCurPage->text().trimmed();
    if (text.isEmpty()) return;
    const std::optional<long long> n = numericText(text);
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
    const int code = keyCode;
    using H = void (frmImageProcess::*)();
    H handler = nullptr;
    switch (code) {
    case 188: handler = &frmImageProcess::btnPrePage_Click; break;
    case 190: handler = &frmImageProcess::btnNextPage_Click; break;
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
    keyCode = 0;
    if (mDocument.PageCount() < 1) return;
    (this->*handler)();
}

// ------------------------------------------------------------ save, undo, exit

void frmImageProcess::btnSaveGotoNextPage_Click()
{
    if (mDocument.PageCount() < 1) return;
    if (!Img.hasImage() || !pageInRange(mCurPage)) {
        // The page did not load: the file keeps what it holds.
        msgBox(QStringLiteral("当前页图像没有读出，不能保存！"), MsgButtons::Ok, MsgIcon::Critical, kRemind);
        return;
    }
    if (SaveImageEx2(Img, pagePath(mCurPage), true, false)) {
        if (mCurPage < mDocument.PageCount()) {
            ShowPage(mCurPage + 1);
            ++mCurPage;
            UpdatePageButtons(mCurPage);
        } else {
            msgBox(QStringLiteral("已经是最后一页!"), MsgButtons::Ok, MsgIcon::Information, kRemind);
        }
    } else {
        msgBox(QStringLiteral("保存失败，请重试!"), MsgButtons::Ok, MsgIcon::Critical, kRemind);
    }
    ImagSF.sethDIB(imaging::Image());
}

void frmImageProcess::btnCancle_Click()
{
    if (pageInRange(mCurPage)) ShowPage(mCurPage);
    ImagSF.sethDIB(imaging::Image());
}

void frmImageProcess::btnExit_Click()
{
    if (msgBox(QStringLiteral("确认退出图像处理界面？"), MsgButtons::OkCancel, MsgIcon::Information, kRemind) ==
        MsgAnswer::Ok)
        close();
}

// ------------------------------------------------------------ page files

void frmImageProcess::btnDeletePage_Click()
{
    if (mDocument.PageCount() < 1) return;
    try {
        if (mDocument.PageCount() < 2) {
            msgBox(QStringLiteral("只有一页，不能删除！"), MsgButtons::Ok, MsgIcon::Information, kRemind);
            return;
        }
        if (msgBox(QStringLiteral("确认删除当前选定的页?"), MsgButtons::YesNo, MsgIcon::None, QStringLiteral("删除页")) !=
            MsgAnswer::Yes)
            return;
        WaitCursor wait;
        const QString path = pagePath(mCurPage);
        const QString name = mDocument.GetPage(mCurPage);
        if (mDocument.RemovePage(mCurPage)) {
            // The list is saved first: a file is deleted only once no saved list names it.
            if (mDocument.SaveDocument()) {
                FileDelete(path, true);
            } else {
                mDocument.AddPage(name, mCurPage <= mDocument.PageCount() ? mCurPage : -1);
                msgBox(QStringLiteral("删除页时出错"), MsgButtons::Ok, MsgIcon::Critical, kError);
            }
        } else {
            msgBox(QStringLiteral("删除页时出错"), MsgButtons::Ok, MsgIcon::Critical, kError);
        }
        updatePageCount();
        int show = 1;
        if (mCurPage > mDocument.PageCount())
            show = mDocument.PageCount();
        else if (mCurPage >= 2)
            show = mCurPage - 1;
        mCurPage = int16_t(show);
        ShowPage(mCurPage);
        UpdatePageButtons(mCurPage);
    } catch (const std::exception& e) {
        failureBox(QStringLiteral("删除页时出错,错误："), e);
    }
}

void frmImageProcess::btnMergePage_Click()
{
    if (mDocument.PageCount() < 1) return;
    try {
        if (mDocument.PageCount() < 2) {
            msgBox(QStringLiteral("只有一页，不能合并！"), MsgButtons::Ok, MsgIcon::Information, kRemind);
            return;
        }
        const QString prevPath = mCurPage > 1 ? pagePath(mCurPage - 1) : QString();
        const QString nextPath = mCurPage < mDocument.PageCount() ? pagePath(mCurPage + 1) : QString();
        const std::optional<MergeChoice> choice = askMergeSetting ? askMergeSetting(prevPath, nextPath) : std::nullopt;
        if (!choice) return;
        WaitCursor wait;
        emptyControl(ImgInsert);
        if (choice->iMergeType == 1 || choice->iMergeType == -1) {
            // The merged page is written beside the earlier page, the list is
            // saved, and only then are the two page files replaced and deleted.
            int newCurrent = mCurPage;
            const pageops::MergeFailure failure =
                Img.hasImage() ? pageops::mergePage(mDocument, mCurPage, Img.CopyDIB(), choice->iMergeType == -1,
                                                    choice->bUpDownMerge, ImgInsert, ImgMerge, newCurrent)
                               : pageops::MergeFailure::Merge;
            if (failure == pageops::MergeFailure::None)
                mCurPage = int16_t(newCurrent);
            else
                msgBox(pageops::mergeFailureText(failure), MsgButtons::Ok, MsgIcon::Critical, kError);
        }
        updatePageCount();
        ShowPage(mCurPage);
        UpdatePageButtons(mCurPage);
    } catch (const std::exception& e) {
        failureBox(QStringLiteral("合并页时出错,错误："), e);
    }
}

void frmImageProcess::btnSplitPage_Click()
{
    if (mDocument.PageCount() < 1) return;
    try {
        const std::optional<SplitChoice> choice = askSplitNum ? askSplitNum() : std::nullopt;
        if (!choice) return;
        WaitCursor wait;
        // Every part is written before the list changes: a failed part loses nothing.
        const QString error = Img.hasImage() ? pageops::splitPage(mDocument, mCurPage, Img.CopyDIB(),
                                                                  choice->SplitPageNum, choice->iSplitType, ImgCrop)
                                             : QStringLiteral("no page on show");
        if (!error.isEmpty()) msgBox(QStringLiteral("分割页时出错,错误：") + error, MsgButtons::Ok, MsgIcon::Critical, kError);
        updatePageCount();
        ShowPage(mCurPage);
    } catch (const std::exception& e) {
        failureBox(QStringLiteral("分割页时出错,错误："), e);
    }
}

// ------------------------------------------------------------ region editing

void frmImageProcess::optCur_Click()
{
    btnChangeColor->setEnabled(optDelete->isChecked());
    Img.setFocus();
}

void frmImageProcess::optDelete_Click()
{
    btnChangeColor->setEnabled(optDelete->isChecked());
    Img.setFocus();
}

void frmImageProcess::btnChangeColor_Click()
{
    mPickSample = true;
    Img.setFocus();
}

void frmImageProcess::opIPType_Click(int)
{
    const bool v = opIPType[0]->isChecked();
    FrameDrop->setEnabled(v);
    btnAddBlack->setEnabled(v);
    btnSubBlack->setEnabled(v);
    btnSaveGotoNextPage->setEnabled(v);
    btnCancle->setEnabled(btnSaveGotoNextPage->isEnabled());
}

void frmImageProcess::Img_MouseDown(int, int, float X, float Y)
{
    // Twips to screen pixels; the band keeps image pixels.
    Img.StartRubberBand(true, int(X / Img.twipsPerPixelX()), int(Y / Img.twipsPerPixelY()), false);
    mBandStarted = true;
}

void frmImageProcess::Img_MouseMove(int, int, float X, float Y)
{
    if (mBandStarted) Img.UpdateRubberBand(int(X / Img.twipsPerPixelX()), int(Y / Img.twipsPerPixelY()));
}

void frmImageProcess::Img_MouseUp(int, int, float, float)
{
    mBandStarted = false;
    try {
        if (Img.RubberBandWidth() >= 3 && Img.RubberBandHeight() >= 3) {
            if (optCur->isChecked()) {
                Img.sethDIB(Img.RubberBandDIB());
            } else if (mPickSample) {
                ImgReplace.sethDIB(Img.RubberBandDIB());
                if (!SaveImageEx2(ImgReplace, sampleFile(), true, false))
                    WriteLog(QStringLiteral("frmImageProcess-底色样本保存失败：") + sampleFile(), app().title);
                mPickSample = false;
            } else {
                DeleteSelectBlobFromImage();
            }
        }
        Img.StartRubberBand(false, 0, 0, false);
        Img.FitToWindow(2);
    } catch (const std::exception& e) {
        mPickSample = false;
        msgBox(QStringLiteral("清除选择/剪取的内容,错误：") + describe(e), MsgButtons::Ok, MsgIcon::Critical, kError);
    }
}

bool frmImageProcess::DeleteSelectBlobFromImage()
{
    const auto pasteOff = [this] {
        ImgMerge.SetPasteArea(false, 0, 0, 0, 0);
        ImgMerge.SetPasteMode(false, 0, 0, false, 0, 0, 0);
        ImgMerge.PasteEnabled = false;
    };
    if (!ImgReplace.hasImage()) {
        // Without a sample there is nothing to cover the band with.
        msgBox(QStringLiteral("还没有底色样本：请先按“更换”，再在页面上画选一块底色。"), MsgButtons::Ok,
               MsgIcon::Information, kRemind);
        return false;
    }
    try {
        pasteOff();
        ImgMerge.sethDIB(Img.CopyDIB());
        const int L = Img.RubberBandLeft(), T = Img.RubberBandTop();
        const int W = Img.RubberBandWidth(), H = Img.RubberBandHeight();
        ImgMerge.SetPasteArea(true, L, T, W, H);
        ImgMerge.PasteEnabled = true;
        ImgMerge.SetPasteMode(true, 3, 0, false, 0, 100, 0);
        ImgMerge.sethDIB(ImgReplace.CopyDIB());
        pasteOff();
        Img.sethDIB(ImgMerge.CopyDIB());
        emptyControl(ImgMerge);
        return true;
    } catch (const std::exception& e) {
        pasteOff();
        WriteLog(QStringLiteral("frmMain-DeleteSelectBlobFromImage Err:") + describe(e) + QStringLiteral(" Img.hDIB=") +
                     QString::number(quintptr(Img.Picture().pix())),
                 app().title);
        return false;
    }
}

// ------------------------------------------------------------ image commands

void frmImageProcess::failureBox(const QString& prefix, const std::exception& e)
{
    msgBox(prefix + describe(e), MsgButtons::Ok, MsgIcon::Critical, kError);
}

void frmImageProcess::runOverChosenPages(const std::function<void(imaging::ImageControl&)>& op, bool hourglass,
                                         const QString& action)
{
    const std::optional<QList<int>> pages = askPageArea ? askPageArea(mDocument.PageCount()) : std::nullopt;
    if (!pages) return;
    std::optional<WaitCursor> wait;
    if (hourglass) wait.emplace();
    // Each page is corrected in the worker and written over its own file; a
    // page that does not load, fails or is not written keeps its file.
    const pageops::BatchReport report = pageops::runBatch(
        ImgWorker, mDocument, *pages,
        [&op](imaging::ImageControl& page) {
            op(page);
            return pageops::PageOutcome::Processed;
        },
        {}, QStringLiteral("frmImageProcess-") + action);
    emptyControl(ImgWorker);
    // The last page of the run is left on show.
    int last = 0;
    for (int p : *pages)
        if (pageInRange(p)) last = p;
    if (last > 0) {
        mCurPage = int16_t(last);
        ShowPage(mCurPage, true);
        UpdatePageButtons(mCurPage);
    }
    refit();
    wait.reset();
    if (!report.failed.isEmpty())
        msgBox(pageops::failedPagesText(action + QStringLiteral(" [错误-"), report.failed), MsgButtons::Ok,
               MsgIcon::Critical, kError);
}

void frmImageProcess::correction(qc::Correction c, const QString& prefix)
{
    if (mDocument.PageCount() < 1) return;
    try {
        if (singleMode()) {
            qc::applyCorrection(Img, c);
            refit();
        } else {
            runOverChosenPages([c](imaging::ImageControl& page) { qc::applyCorrection(page, c); }, true,
                               prefix.section(u',', 0, 0));
        }
    } catch (const std::exception& e) {
        failureBox(prefix, e);
    }
}

void frmImageProcess::rotation(qc::Correction c)
{
    if (mDocument.PageCount() < 1) return;
    try {
        if (singleMode()) {
            qc::applyCorrection(Img, c);
            Img.FitToWindow(2);
        } else {
            runOverChosenPages([c](imaging::ImageControl& page) { qc::applyCorrection(page, c); }, false,
                               QStringLiteral("旋转图像时失败"));
        }
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("旋转图像时失败 [错误-") + describe(e) + QStringLiteral("]"), MsgButtons::Ok,
               MsgIcon::Critical, app().title);
    }
}

void frmImageProcess::btnLeft90_Click() { rotation(qc::Correction::Left90); }
void frmImageProcess::btnRight90_Click() { rotation(qc::Correction::Right90); }
void frmImageProcess::btnRotate180_Click() { rotation(qc::Correction::Rotate180); }
void frmImageProcess::btn1Rotate_Click() { rotation(qc::Correction::Left1); }
void frmImageProcess::btnRotate1_Click() { rotation(qc::Correction::Right1); }

void frmImageProcess::btnAddBrightness_Click()
{
    correction(qc::Correction::AddBrightness, QStringLiteral("增加亮度出错,错误："));
}
void frmImageProcess::btnSubBrightness_Click()
{
    correction(qc::Correction::SubBrightness, QStringLiteral("减少亮度出错,错误："));
}
void frmImageProcess::btnAddContrast_Click()
{
    correction(qc::Correction::AddContrast, QStringLiteral("增加对比度出错,错误："));
}
void frmImageProcess::btnSubContrast_Click()
{
    correction(qc::Correction::SubContrast, QStringLiteral("减少对比度出错,错误："));
}
void frmImageProcess::btnAutoDeskew_Click() { correction(qc::Correction::Deskew, QStringLiteral("去歪斜出错,错误：")); }
void frmImageProcess::btnBackClear_Click()
{
    correction(qc::Correction::BlackBorder, QStringLiteral("去黑边出错,错误："));
}
void frmImageProcess::btnDespeckle_Click() { correction(qc::Correction::Despeckle, QStringLiteral("去噪点出错,错误：")); }

bool frmImageProcess::warnNotBitonal()
{
    if (qc::isBitonal(Img) && Img.hasImage()) return true;
    if (!Img.hasImage()) return true;  // the command reports the missing page itself
    return msgBox(QStringLiteral("该功能只支持黑白图像！是否继续操作？"), MsgButtons::YesNo, MsgIcon::None, kRemind) ==
           MsgAnswer::Yes;
}

bool frmImageProcess::RemoveBlobs(int iArea)
{
    try {
        WaitCursor wait;
        qc::removeBlobs(Img, iArea);
        refit();
        return true;
    } catch (const std::exception& e) {
        failureBox(QStringLiteral("当前页去装订孔时出错,错误："), e);
        return false;
    }
}

bool frmImageProcess::RemoveLines()
{
    try {
        WaitCursor wait;
        qc::removeLines(Img);
        refit();
        return true;
    } catch (const std::exception& e) {
        failureBox(QStringLiteral("当前页去线时出错,错误："), e);
        return false;
    }
}

void frmImageProcess::btnBlobRemoval_Click()
{
    if (mDocument.PageCount() < 1) return;
    try {
        if (!warnNotBitonal()) return;
        const std::optional<int> side = askBlobRemoval ? askBlobRemoval() : std::nullopt;
        if (!side) return;
        if (singleMode())
            RemoveBlobs(*side);
        else
            runOverChosenPages([s = *side](imaging::ImageControl& page) { qc::removeBlobs(page, s); }, true,
                               QStringLiteral("去装订孔出错"));
    } catch (const std::exception& e) {
        failureBox(QStringLiteral("去装订孔出错,错误："), e);
    }
}

void frmImageProcess::btnLineRemoval_Click()
{
    if (mDocument.PageCount() < 1) return;
    try {
        if (!warnNotBitonal()) return;
        if (singleMode())
            RemoveLines();
        else
            runOverChosenPages([](imaging::ImageControl& page) { qc::removeLines(page); }, true,
                               QStringLiteral("删除线出错"));
    } catch (const std::exception& e) {
        failureBox(QStringLiteral("删除线出错,错误："), e);
    }
}

void frmImageProcess::textStep(bool darken)
{
    if (mDocument.PageCount() < 1) return;
    try {
        if (!warnNotBitonal()) return;
        WaitCursor wait;
        qc::textStep(Img, ImagSF, mTextLevel, darken);
        refit();
    } catch (const std::exception& e) {
        failureBox(QStringLiteral("加深颜色出错,错误："), e);
    }
}

void frmImageProcess::btnAddBlack_Click() { textStep(true); }
void frmImageProcess::btnSubBlack_Click() { textStep(false); }

}  // namespace kavo
