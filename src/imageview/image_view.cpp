// ImageView: creation, child controls, lifecycle and the plain properties.
#include "imageview/image_view.h"
#include "imageview/page_batch.h"

#include "foundation/core/app_context.h"
#include "foundation/core/failure_report.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/core/paths.h"
#include "foundation/images/image_process.h"
#include "foundation/widgets/grey_while_busy.h"
#include "platform/keys/key_translation.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QToolBar>
#include <optional>

namespace kavo {

// Only the outermost scope claims the view. When an operation already runs, entered_ is false, and
// this scope neither sets the flag nor starts a BusyWork.
ImageView::OperationScope::OperationScope(ImageView& view) : view_(view), entered_(!view.mOperationRunning)
{
    if (entered_) {
        view_.mOperationRunning = true;
        work_.emplace();
    }
}

ImageView::OperationScope::~OperationScope()
{
    // Input queued during the operation is dropped while the view still counts as busy.
    work_.reset();
    // Only the scope that set the flag clears it, so a refused inner scope that ends first does
    // not release the outer operation's hold.
    if (entered_) view_.mOperationRunning = false;
}

ImageView::ImageView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ImageView"));
    WaitCursor wait;
    buildControls();
    // The view starts with one viewer and no current page; the toolbar stays disabled until
    // LoadImage succeeds.
    mViewMode = 1;
    mCurrentPage = -1;
    setToolbarEnabled(false);
    // Long work elsewhere greys the toolbar through applyToolbarEnabled, which combines this busy
    // state with whether a document is loaded.
    busyWatch_ = std::make_unique<BusyWorkWatch>([this](bool busy) {
        workRunning_ = busy;
        applyToolbarEnabled();
    });
    greyTools_ = std::make_unique<GreyWhileBusy>(QList<QWidget*>{pageTools_});
}

ImageView::~ImageView()
{
    // The viewers are disconnected here, before the QWidget base destroys them as children. A
    // signal a viewer sends while it is torn down then cannot call handlers of the ImageView part,
    // which is already destroyed.
    for (ImageViewer* v : mImgView)
        if (v) disconnect(v, nullptr, this, nullptr);
}

void ImageView::buildControls()
{
    setFocusPolicy(Qt::StrongFocus);
    // The top bar: the page toolbar, then the page and zoom boxes, the two
    // check boxes and the note. Where one row does not hold them all, the
    // boxes go to a second row, so no toolbar button ends up in the
    // toolbar's overflow menu (see arrangeTopBar).
    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("topBar"));
    auto* rows = new QGridLayout(top);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setVerticalSpacing(0);
    // This creates tlPage and tlPageTools_, which must exist before the grid places them: the page
    // toolbar in column 0 and its second row under it.
    buildToolbar();
    rows->addWidget(tlPage, 0, 0);
    rows->addWidget(tlPageTools_, 1, 0);
    pageTools_ = new QWidget(top);
    pageTools_->setObjectName(QStringLiteral("pageTools"));
    auto* row = new QGridLayout(pageTools_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setVerticalSpacing(0);

    cboPage = new QComboBox(pageTools_);
    cboPage->setObjectName(QStringLiteral("cboPage"));
    cboPage->setMinimumContentsLength(5);
    row->addWidget(cboPage, 0, 0);
    // activated is emitted only for the operator's choice, so filling or setting the box in code
    // does not start a page change.
    connect(cboPage, qOverload<int>(&QComboBox::activated), this, [this](int) { cboPage_Click(); });
    // The filter turns Return and Enter in the box into cboPage_KeyDown (see eventFilter).
    cboPage->installEventFilter(this);

    cboZoom = new QComboBox(pageTools_);
    cboZoom->setObjectName(QStringLiteral("cboZoom"));
    cboZoom->setEditable(true);
    cboZoom->setInsertPolicy(QComboBox::NoInsert);
    cboZoom->addItems({QStringLiteral("25%"), QStringLiteral("50%"), QStringLiteral("100%"), QStringLiteral("200%"),
                       QStringLiteral("400%")});
    // No preset is selected at start; the edit text is later set from the selected viewer's zoom.
    cboZoom->setCurrentIndex(-1);
    // Room for the widest zoom the toolbar reaches in practice, "9999.99%".
    cboZoom->setMinimumContentsLength(8);
    row->addWidget(cboZoom, 0, 1);
    connect(cboZoom, qOverload<int>(&QComboBox::activated), this, [this](int) { cboZoom_Click(); });
    cboZoom->installEventFilter(this);
    // The editable box's line edit receives the keys typed into it, so it needs the filter as well
    // as the box.
    cboZoom->lineEdit()->installEventFilter(this);

    chkMovePage = new QCheckBox(QStringLiteral("拖动页"), pageTools_);
    chkMovePage->setObjectName(QStringLiteral("chkMovePage"));
    row->addWidget(chkMovePage, 0, 2);
    chkRotateSave = new QCheckBox(QStringLiteral("保存"), pageTools_);
    chkRotateSave->setObjectName(QStringLiteral("chkRotateSave"));
    row->addWidget(chkRotateSave, 0, 3);
    lblMsg = new QLabel(QStringLiteral("注意：多页显示按空格键只翻页不保存(ctrl+s)！"), pageTools_);
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setMinimumWidth(lblMsg->fontMetrics().horizontalAdvance(QStringLiteral("注意：多页显示")));
    row->addWidget(lblMsg, 0, 4);
    // The note's column takes the spare width of the tools row, and column 1 of the top bar takes
    // what the toolbar leaves.
    row->setColumnStretch(4, 1);
    rows->addWidget(pageTools_, 0, 1);
    rows->setColumnStretch(1, 1);

    FrameImageView = new QWidget(this);
    FrameImageView->setObjectName(QStringLiteral("FrameImageView"));
    for (int i = 0; i < 8; ++i) {
        auto* v = new ImageViewer(i, FrameImageView);
        v->BackColor = 0xC0C0C0;
        // Only viewer 0 is shown at first, matching view mode 1; the layouts show the others.
        v->setVisible(i == 0);
        mImgView[size_t(i)] = v;
        connect(v, &ImageViewer::clicked, this, &ImageView::ImgView_Click);
        connect(v, &ImageViewer::mouseDown, this, &ImageView::ImgView_MouseDown);
        connect(v, &ImageViewer::mouseMove, this, &ImageView::ImgView_MouseMove);
        connect(v, &ImageViewer::mouseUp, this, &ImageView::ImgView_MouseUp);
        connect(v, &ImageViewer::pageDropped, this, &ImageView::ImgView_DragDrop);
        // A viewer keeps its fit when it is resized and zooms with the mouse
        // tools: the zoom box goes on showing the selected viewer's zoom.
        connect(v, &ImageViewer::zoomChanged, this, [this](int index) {
            // Zoom changes of any viewer other than the selected one leave the box as it is.
            if (index == mSelectedView) cboZoom->setEditText(GetZoomText());
        });
    }

    frameProccess = new QGroupBox(QStringLiteral("批量保存进度"), this);
    frameProccess->setObjectName(QStringLiteral("frameProccess"));
    auto* prow = new QHBoxLayout(frameProccess);
    auto* lbl = new QLabel(QStringLiteral("处理进度："), frameProccess);
    prow->addWidget(lbl);
    ProBar = new QProgressBar(frameProccess);
    ProBar->setObjectName(QStringLiteral("ProBar"));
    prow->addWidget(ProBar, 1);
    lblProValue = new QLabel(frameProccess);
    lblProValue->setObjectName(QStringLiteral("lblProValue"));
    prow->addWidget(lblProValue);
    // Opaque: painting the progress does not paint the page beneath it.
    frameProccess->setAutoFillBackground(true);
    // The frame stays hidden until a batch shows its progress.
    frameProccess->setVisible(false);

    mnuPageAction = new QMenu(this);
    mnuPageAction->setObjectName(QStringLiteral("mnuPageAction"));
    mnuRemarkerBarcode = mnuPageAction->addAction(QStringLiteral("标记条码值"));
    mnuRemarkerBarcode->setObjectName(QStringLiteral("mnuRemarkerBarcode"));
}

ImageView::ImageViewer* ImageView::ImgView(int index) const
{
    // An index outside 0..7 gives nullptr, which every property reader below checks through
    // selectedViewer.
    return index >= 0 && index < 8 ? mImgView[size_t(index)] : nullptr;
}

ImageView::ImageViewer* ImageView::selectedViewer() const { return ImgView(mSelectedView); }

QString ImageView::logSource() { return app().title + QStringLiteral("[ImageView]"); }

void ImageView::logError(const QString& message) const { WriteLog(message, logSource()); }

QString ImageView::pageFilePath(int p) const
{
    // The path is empty without a document or for a page outside 1..PageCount, e.g. page 0, or
    // page 11 of 10.
    if (!mDocument || p < 1 || p > mDocument->PageCount()) return {};
    return GetPageImagePath(mDocument->DocName(), mDocument->GetPage(p));
}

bool ImageView::selectedViewShowsCurrentPage() const
{
    const ImageViewer* v = selectedViewer();
    if (!v || mCurrentPage < 1 || !v->hasImage()) return false;
    // The Tag holds the page number as text, so for page 3 it must read "3". A viewer still
    // showing another page fails this check.
    if (v->Tag != QString::number(mCurrentPage)) return false;
    const QString path = pageFilePath(mCurrentPage);
    return !path.isEmpty() && v->SaveFileName == path;
}

ImageView::PageSave ImageView::savePage(QString* why)
{
    // The checks run in this order: the viewer must show the current page, then its file must be
    // unchanged by other programs (otherwise Refused). Only after both is an unedited page
    // reported as Saved without writing.
    if (!selectedViewShowsCurrentPage()) return PageSave::Failed;
    ImageViewer* v = selectedViewer();
    const QString path = pageFilePath(mCurrentPage);
    if (PageFileChangedSinceRead(*v, path)) return PageSave::Refused;
    // A page only looked at is left as its file holds it: writing it again
    // would encode a colour page as JPEG once more at every save.
    if (!v->Edited()) return PageSave::Saved;
    // The cause of a failed save (a full disk, ...) for the caller's box.
    std::optional<FailureReport> report;
    // The report is created only when the caller wants the cause. On a failed write, its cause
    // goes to why and the report is passed on.
    if (why) report.emplace();
    if (!SaveImageEx(*v, path, true, false)) {
        if (report) {
            *why = report->cause();
            report->passOn();
        }
        return PageSave::Failed;
    }
    // Recording the new file's stamp keeps the next save from taking this program's own write for
    // a change made by another program.
    v->setLoadedFileStamp(fileStamp(path));
    // Marking the image as written means a later save without further edits writes nothing.
    v->markWritten();
    return PageSave::Saved;
}

void ImageView::fillPageBox()
{
    // "N" marks the box as written by code for the length of the clear and refill; the tag is
    // cleared again afterwards.
    cboPageTag = QStringLiteral("N");
    cboPage->clear();
    const int n = PageCount();
    QStringList items;
    items.reserve(n);
    for (int i = 1; i <= n; ++i) items << QString::number(i);
    cboPage->addItems(items);
    cboPageTag.clear();
}

void ImageView::setPageBoxText(int page)
{
    cboPageTag = QStringLiteral("N");
    // findText gives -1 for a number not in the box, e.g. 0 before a document loads, and the box
    // then shows no page.
    cboPage->setCurrentIndex(cboPage->findText(QString::number(page)));
    cboPageTag.clear();
}

// ---- Lifecycle --------------------------------------------------------------------

void ImageView::LoadImage(const QString& sDocName, int16_t iSelectedPageNum)
{
    WaitCursor wait;
    try {
        // The previous document and every viewer are cleared first. When the new document does not
        // load, the view stays empty with its toolbar disabled.
        ClearAll();
        mDocument = std::make_shared<kavo::Document>();
        if (!mDocument->LoadDocument(sDocName)) return;
        fillPageBox();
        const int n = PageCount();
        // A requested page outside 1..PageCount opens page 1, so both 0 and 12 of 10 pages give 1.
        SelectPage(iSelectedPageNum >= 1 && iSelectedPageNum <= n ? iSelectedPageNum : 1);
        // The toolbar is enabled only after the document has loaded and a page is shown.
        setToolbarEnabled(true);
    } catch (const std::exception& e) {
        logError(QStringLiteral("LoadImage-") + QString::fromUtf8(e.what()));
    }
}

void ImageView::LoadImageForPageNum(const QString& sDocName, int16_t)
{
    try {
        // An already loaded document is kept. Only without one is sDocName read, with a message
        // box when that fails.
        if (!mDocument) {
            mDocument = std::make_shared<kavo::Document>();
            if (!mDocument->LoadDocument(sDocName)) {
                msgBox(QStringLiteral("加载文档数据出错，请退出重试！"), MsgButtons::Ok, MsgIcon::Critical,
                       QStringLiteral("提醒"));
                return;
            }
        }
        if (PageCount() > 0) SelectPage(int16_t(PageCount() - 1));
    } catch (const std::exception& e) {
        logError(objectName() + QStringLiteral("-ImageView-") + QString::fromUtf8(e.what()));
    }
}

void ImageView::ClearAll()
{
    mCurrentPage = -1;
    UserControl_Resize();
    emit PageViewType(0);
    // Undo is off on viewer 0 while the viewers are emptied, so clearing its page does not become
    // an undo step; it is switched back on afterwards.
    mImgView[0]->setUndoEnabled(false);
    for (ImageViewer* v : mImgView) {
        // Each viewer loses its page as one unit: Tag, file and image.
        v->Tag.clear();
        v->setImageFile(QString());
        v->setPicture(imaging::Image());
    }
    mImgView[0]->setUndoEnabled(true);
    setToolbarEnabled(false);
    mDocument.reset();
    pageops::forgetWrittenPages();
}

void ImageView::Terminate()
{
    // Exceptions from one control are swallowed, so the remaining controls are still released.
    const auto release = [](ImageControl& c) {
        try {
            c.setImageFile(QString());
            c.setPicture(imaging::Image());
        } catch (...) {
        }
    };
    for (ImageViewer* v : mImgView) release(*v);
    // The hidden workers are released after the eight viewers.
    for (ImageControl* c : {&imgTemp, &ImgControl, &ImgCrop, &ImgDelete, &ImgInsert, &ImgMerge, &ImgPageCount})
        release(*c);
}

void ImageView::ClearTempImages()
{
    // Unlike in Terminate, failures here are not caught and reach the caller.
    for (ImageControl* c : {&imgTemp, &ImgControl, &ImgCrop, &ImgDelete, &ImgInsert, &ImgMerge, &ImgPageCount}) {
        c->setImageFile(QString());
        c->Refresh();
        c->setPicture(imaging::Image());
    }
}

void ImageView::PrintImage() {}

// ---- Properties -----------------------------------------------------------------------

int16_t ImageView::PageCount() const
{
    // The count is 0 without a document, and it is narrowed to int16_t for the host.
    return mDocument ? int16_t(mDocument->PageCount()) : int16_t(0);
}

DocumentPtr ImageView::Document() const { return mDocument; }

// The value is -1 while no page is current.
QVariant ImageView::SelectedPageNum() const { return QVariant::fromValue<qint16>(mCurrentPage); }

QVariant ImageView::ImageIBPP() const
{
    const ImageViewer* v = selectedViewer();
    // The result is a null QVariant when mSelectedView is outside 0..7; the same holds for the
    // readers below.
    return v ? QVariant::fromValue<qint16>(qint16(v->BitsPerPixel())) : QVariant();
}

QVariant ImageView::ImageDPI_X() const
{
    const ImageViewer* v = selectedViewer();
    return v ? QVariant(v->DpiX()) : QVariant();
}

QVariant ImageView::ImageDPI_Y() const
{
    const ImageViewer* v = selectedViewer();
    return v ? QVariant(v->DpiY()) : QVariant();
}

QVariant ImageView::ImageWidth() const
{
    const ImageViewer* v = selectedViewer();
    return v ? QVariant::fromValue<qint32>(v->PixelWidth()) : QVariant();
}

QVariant ImageView::ImageHeight() const
{
    const ImageViewer* v = selectedViewer();
    return v ? QVariant::fromValue<qint32>(v->PixelHeight()) : QVariant();
}

void ImageView::setAllowDrawing(bool value)
{
    mAllowDrawing = value;
    // Only viewers 0 and 1 have tools 6, 7 and 8 switched; viewers 2..7 keep theirs.
    for (int i = 0; i < 2; ++i)
        for (int tool : {6, 7, 8}) mImgView[size_t(i)]->EnableTool(tool, value);
}

// A partly checked box also counts as set.
bool ImageView::RotateAndSave() const { return chkRotateSave->checkState() != Qt::Unchecked; }

void ImageView::setRotateAndSave(bool value) { chkRotateSave->setChecked(value); }

// ---- Events ------------------------------------------------------------------------------

void ImageView::resizeEvent(QResizeEvent*) { UserControl_Resize(); }

void ImageView::keyPressEvent(QKeyEvent* event)
{
    const keys::KeyStroke stroke = keys::translate(*event);
    int16_t code = int16_t(stroke.keyCode);
    // A key that translates to code 0 has no code for the handler, so it goes straight to QWidget.
    if (code == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    UserControl_KeyDown(code, int16_t(stroke.shift));
    // UserControl_KeyDown sets code to 0 when it handled the key, and the event is then accepted.
    // Otherwise QWidget passes the event on to the parent.
    if (code == 0)
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

bool ImageView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // Return and Enter are handed to the box's key handler as code 13 and consumed, so the
        // combo box does not act on them itself.
        if (enter && watched == cboPage) {
            cboPage_KeyDown(13, 0);
            return true;
        }
        // The editable zoom box gets the key either on itself or on its line edit, so both are
        // checked.
        if (enter && (watched == cboZoom || watched == cboZoom->lineEdit())) {
            cboZoom_KeyDown(13, 0);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kavo
