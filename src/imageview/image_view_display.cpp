// ImageView: layouts, SelectPage, paging, page and zoom boxes, keys.
#include "imageview/image_view.h"

#include "foundation/core/app_context.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/core/numbers.h"
#include "platform/imaging/imag_error.h"
#include "platform/imaging/image_file.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSemaphore>
#include <QThreadPool>
#include <QToolBar>

#include <cmath>
#include <memory>
#include <vector>

namespace kavo {
namespace {

// Highlight colours, blue in the high byte as the viewers keep them.
constexpr uint32_t kSelectedColor = 0xFFC0C0;  // light blue
constexpr uint32_t kOtherColor = 0xC0C0C0;     // light grey
constexpr int kGap = 3;                        // pixels between viewers

// The number a text starts with; false when it holds none.
bool pageNumberOf(const QString& text, int& value)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return false;
    value = int(std::nearbyint(std::clamp(v, -32768.0, 32767.0)));
    return true;
}

}  // namespace

int ImageView::pageOfTag(const QString& text)
{
    int v = 0;
    return pageNumberOf(text, v) ? v : 0;
}

void ImageView::UserControl_Resize()
{
    WaitCursor wait;
    QWidget* top = findChild<QWidget*>(QStringLiteral("topBar"), Qt::FindDirectChildrenOnly);
    int frameTop = 0;
    if (top) {
        arrangeTopBar();
        const int h = top->hasHeightForWidth() ? top->heightForWidth(width()) : top->sizeHint().height();
        top->setGeometry(0, 0, width(), h);
        frameTop = h;
    }
    FrameImageView->setGeometry(0, frameTop, std::max(0, width()), std::max(0, height() - frameTop));
    if (frameProccess) {
        const int h = frameProccess->sizeHint().height();
        frameProccess->setGeometry(0, std::max(frameTop, height() - h), width(), h);
    }
    SetViewType();
    try {
        mImgView[0]->FitToWindow(2);
    } catch (...) {
    }
}

void ImageView::Refresh() { UserControl_Resize(); }

void ImageView::arrangeTopBar()
{
    auto* rows = qobject_cast<QGridLayout*>(pageTools_->parentWidget()->layout());
    if (!rows) return;
    measureToolbar();
    // The toolbar and the boxes with the whole note in one row where they
    // fit; else the boxes and the note (wrapped) below the toolbar; on a view
    // narrower than the toolbar, the mouse tools and layouts get a row of
    // their own as well. No button goes to a toolbar's overflow menu.
    // On the narrowest view the note goes below the boxes as well.
    auto* tools = static_cast<QGridLayout*>(pageTools_->layout());
    tools->removeWidget(lblMsg);
    tools->addWidget(lblMsg, 0, 4);
    lblMsg->setWordWrap(false);
    const int spacing = rows->horizontalSpacing();
    const bool wide = width() >= fullBarWidth_ + spacing + pageTools_->sizeHint().width();
    const bool split = width() < fullBarWidth_;
    lblMsg->setWordWrap(!wide);
    if (split) {
        tools->removeWidget(lblMsg);
        tools->addWidget(lblMsg, 1, 0, 1, 5);
    }
    splitToolbar(split);
    rows->removeWidget(pageTools_);
    rows->removeWidget(tlPageTools_);
    if (split) rows->addWidget(tlPageTools_, 1, 0);
    rows->addWidget(pageTools_, wide ? 0 : split ? 2 : 1, wide ? 1 : 0);
    rows->setColumnStretch(0, wide ? 0 : 1);
    rows->setColumnStretch(1, wide ? 1 : 0);
    rows->activate();
}

void ImageView::measureToolbar()
{
    if (fullBarWidth_ > 0) return;
    splitToolbar(false);
    fullBarWidth_ = tlPage->sizeHint().width();
    splitToolbar(true);
    splitBarWidth_ = std::max(tlPage->sizeHint().width(), tlPageTools_->sizeHint().width());
    splitToolbar(false);
}

QSize ImageView::minimumSizeHint() const
{
    // Every button of the page toolbar stays on a bar.
    const_cast<ImageView*>(this)->measureToolbar();
    // The boxes side by side, each at least as wide as its values need, with
    // the spacing between the columns of their grid and its margins; the note
    // wraps below them on a narrow view (its column stays, empty in their row).
    const auto* row = static_cast<const QGridLayout*>(pageTools_->layout());
    const QWidget* const fixedBoxes[] = {cboPage, cboZoom, chkMovePage, chkRotateSave};
    int boxes = row->contentsMargins().left() + row->contentsMargins().right() +
                std::max(0, row->horizontalSpacing()) * std::max(0, row->columnCount() - 1);
    for (const QWidget* w : fixedBoxes) boxes += w->minimumSizeHint().width();
    return {std::max(splitBarWidth_, boxes), QWidget::minimumSizeHint().height()};
}

void ImageView::SetViewType()
{
    const int W = FrameImageView->width(), H = FrameImageView->height();
    const auto place = [&](int i, int l, int t, int w, int h) {
        ImageViewer* v = mImgView[size_t(i)];
        v->setGeometry(l, t, std::max(1, w), std::max(1, h));
        v->setVisible(true);
    };
    int used = 1;
    switch (mViewMode) {
    case 2: {
        const int w = (W - kGap) / 2;
        place(0, 0, 0, w, H);
        place(1, w + kGap, 0, W - w - kGap, H);
        used = 2;
        break;
    }
    case 4: {
        const int w = (W - kGap) / 2, h = (H - kGap) / 2;
        for (int i = 0; i < 4; ++i) place(i, (i % 2) * (w + kGap), (i / 2) * (h + kGap), w, h);
        used = 4;
        break;
    }
    case 8: {
        const int w = (W - 3 * kGap) / 4, h = (H - kGap) / 2;
        for (int i = 0; i < 8; ++i) place(i, (i % 4) * (w + kGap), (i / 4) * (h + kGap), w, h);
        used = 8;
        break;
    }
    default: place(0, 0, 0, W, H); break;
    }
    // The viewers in use keep their pages and page numbers: a resize shows
    // the same pages, and whatever acts on a viewer acts on the page it shows.
    // A hidden viewer shows no page.
    for (int i = used; i < 8; ++i) {
        mImgView[size_t(i)]->setVisible(false);
        mImgView[size_t(i)]->Tag.clear();
    }
}

void ImageView::setViewMode(int32_t value)
{
    if (value != 1 && value != 2 && value != 4 && value != 8) {
        logError(QStringLiteral("ViewMode-Err:") + QString::number(value));
        return;
    }
    try {
        // A new layout shows the group of the current page afresh.
        for (ImageViewer* v : mImgView) v->Tag.clear();
        mViewMode = value;
        SetViewType();
        SelectPage(mCurrentPage);
    } catch (const std::exception& e) {
        logError(QStringLiteral("ViewMode-Err:") + QString::fromUtf8(e.what()));
    }
}

void ImageView::SelectPage(int16_t iPageNum)
{
    WaitCursor wait;
    try {
        const int n = PageCount();
        const int p = iPageNum < 1 ? 1 : iPageNum > n ? n : iPageNum;
        setPageBoxText(p);
        switch (mViewMode) {
        case 2: ShowTwoPages(); break;
        case 4: ShowPageGroup4(p); break;
        case 8: ShowPageGroup8(p); break;
        default: ShowOnePage(p); break;
        }
        mCurrentPage = int16_t(p);
        HighlightSelectedView();
        // The screen copies of the group are made together, in parallel;
        // those made ahead with the pages' check, or under way on the display
        // pool, are left to the paint.
        QList<ImageViewer*> group;
        for (int i = 0; i < std::clamp(mViewMode, 1, 8); ++i) group << mImgView[size_t(i)];
        ImageViewer::prepareDisplays(group);
        const QString first = mImgView[0]->Tag;
        const QString last = mImgView[size_t(std::clamp(mViewMode, 1, 8) - 1)]->Tag;
        QAction* pre = toolButton(QStringLiteral("PrePage"));
        QAction* next = toolButton(QStringLiteral("NextPage"));
        pre->setEnabled(first != QStringLiteral("1"));
        next->setEnabled(!(last.isEmpty() || pageOfTag(last) >= cboPage->count()));
        emit SelectedPageNumEvent();
    } catch (const std::exception& e) {
        cboPageTag.clear();
        WriteLog(QStringLiteral("SelectPage-") + QString::fromUtf8(e.what()), logSource(), true);
    }
}

void ImageView::ShowOnePage(int p)
{
    if (p < 1 || p > PageCount()) return;
    LoadImagePage(*mImgView[0], p);
    mSelectedView = 0;
    cboZoom->setEditText(GetZoomText());
}

void ImageView::ShowTwoPages()
{
    const int i = cboPage->currentIndex(), C = cboPage->count();
    if (C <= 0 || i < 0 || i > C - 1) return;
    const auto itemPage = [&](int j) { return pageOfTag(cboPage->itemText(j)); };
    const auto emptyRight = [&] {
        mImgView[1]->setImageFile(QString());
        mImgView[1]->Tag.clear();
    };
    if (i == 0 || (i + 1) % 2 == 0) {
        int a = 0, b = 0;
        if (i == 0) {
            a = itemPage(0);
            b = C > 1 ? itemPage(1) : 0;
            mSelectedView = 0;
        } else {
            a = itemPage(i - 1);
            b = itemPage(i);
            mSelectedView = 1;
        }
        LoadImagePage(*mImgView[0], a);
        if (b >= 1 && b <= PageCount()) {
            LoadImagePage(*mImgView[1], b);
        } else {
            emptyRight();
            mSelectedView = 0;
        }
    } else {
        LoadImagePage(*mImgView[0], itemPage(i));
        mSelectedView = 0;
        if (i + 1 == C)
            emptyRight();
        else
            LoadImagePage(*mImgView[1], itemPage(i + 1));
    }
    cboZoom->setEditText(GetZoomText());
}

void ImageView::ShowPageGroup4(int p) { ShowPageGroup(p, 4); }

void ImageView::ShowPageGroup8(int p) { ShowPageGroup(p, 8); }

void ImageView::ShowPageGroup(int p, int n)
{
    int k = 1;
    if (cboPage->count() >= 1 && p >= 1) {
        const int s = p <= n ? 1 : (p % n == 0 ? p - n + 1 : p - (p % n) + 1);
        k = p - s + 1;
        std::vector<std::pair<ImageViewer*, int>> loads;
        for (int i = 0; i < n; ++i) {
            if (s + i <= PageCount()) {
                loads.emplace_back(mImgView[size_t(i)], s + i);
            } else {
                mImgView[size_t(i)]->setImageFile(QString());
                mImgView[size_t(i)]->Tag.clear();
            }
        }
        LoadImagePages(loads);
    }
    mSelectedView = int16_t(k - 1);
    cboZoom->setEditText(GetZoomText());
}

void ImageView::ShowBookPair(int p)
{
    if (p <= 0 || p > PageCount()) return;
    if (p % 2 == 1) {
        LoadImagePage(*mImgView[0], p);
        mSelectedView = 0;
        if (p + 1 > PageCount()) {
            mImgView[1]->setImageFile(QString());
            mImgView[1]->Tag.clear();
        } else {
            LoadImagePage(*mImgView[1], p + 1);
        }
    } else {
        LoadImagePage(*mImgView[0], p - 1);
        LoadImagePage(*mImgView[1], p);
        mSelectedView = 1;
    }
    cboZoom->setEditText(GetZoomText());
}

void ImageView::LoadImagePage(ImageViewer& viewer, int p) { LoadImagePages({{&viewer, p}}); }

void ImageView::LoadImagePages(const std::vector<std::pair<ImageViewer*, int>>& loads)
{
    struct Read {
        QString path;
        int page = 1;  // of the file: the viewer's LoadPageNumber
        QSize area;  // of the viewer
        imaging::Image image;
        QImage reuse;  // the viewer's old screen copy, written over by the new one
        QImage copy;  // the screen copy made by the check, if any
        double zoom = 0;
        int error = imaging::ImagErr::Ok;
        FileStamp stamp;  // of the file just before it was read
        bool started = false;
    };
    // The page's data is checked by the decode that makes its screen copy:
    // a page is decoded once to be shown.
    const auto read = [](Read& r) {
        try {
            r.stamp = fileStamp(r.path);
            r.image = imaging::loadImageFile(r.path, r.page, r.error, imaging::DataCheck::ByCaller);
            if (r.error == imaging::ImagErr::Ok && r.image.isDecodePending()) {
                r.zoom = ImageViewer::wholePageZoom(r.area, {r.image.width(), r.image.height()});
                r.copy = std::move(r.reuse);
                r.error = imaging::checkWithDisplayCopy(r.image, r.zoom, r.copy);
            }
            r.reuse = QImage();
            if (r.error != imaging::ImagErr::Ok) {
                r.image = imaging::Image();
                r.copy = QImage();
            }
        } catch (const std::exception&) {  // no memory for the page
            r.image = imaging::Image();
            r.copy = QImage();
            r.error = imaging::ImagErr::TooLarge;
        }
    };
    std::vector<Read> reads(loads.size());
    for (size_t i = 0; i < loads.size(); ++i) {
        ImageViewer& viewer = *loads[i].first;
        try {
            // The old page's screen copy is written over by the new one.
            reads[i].reuse = viewer.takeDisplayMemory();
            viewer.setImageFile(QString());
            viewer.Tag.clear();
            reads[i].path = pageFilePath(loads[i].second);
            reads[i].page = viewer.LoadPageNumber;
            reads[i].area = viewer.size();
            reads[i].started = true;
        } catch (const std::exception& e) {
            logError(QStringLiteral("LoadImagePage Err：-") + QString::fromUtf8(e.what()));
        }
    }
    // The reads run on the pool's threads (as the screen copies do); this
    // thread reads the first page.
    std::vector<std::unique_ptr<QSemaphore>> done;
    for (size_t i = 1; i < reads.size(); ++i) {
        if (!reads[i].started || reads[i].path.isEmpty()) continue;
        done.push_back(std::make_unique<QSemaphore>());
        QThreadPool::globalInstance()->start([&read, &r = reads[i], signal = done.back().get()] {
            read(r);
            signal->release();
        });
    }
    if (!reads.empty() && reads[0].started && !reads[0].path.isEmpty()) read(reads[0]);
    for (auto& d : done) d->acquire();

    for (size_t i = 0; i < loads.size(); ++i) {
        if (!reads[i].started) continue;
        ImageViewer& viewer = *loads[i].first;
        const int p = loads[i].second;
        Read& r = reads[i];
        try {
            if (r.path.isEmpty())
                viewer.setImageFile(QString());
            else
                viewer.setImageFileLoaded(r.path, std::move(r.image), r.error, r.stamp);
            if (viewer.ImagError() != 0)
                logError(QStringLiteral("LoadImagePage Err：-") + imaging::imagErrorText(viewer.ImagError()) +
                         QStringLiteral(" page ") + QString::number(p) + QStringLiteral(": ") + r.path);
            // A page that could not be read (missing, or its data damaged)
            // leaves the viewer empty and without a file name, so nothing can
            // be saved over it.
            viewer.SaveFileName = viewer.ImageFile();
            viewer.Tag = QString::number(p);
            viewer.FitToWindow(2);
            viewer.adoptDisplayCopy(std::move(r.copy), r.zoom);
            // Else its picture is made on the display pool while the next
            // pages are set; flipped past before it is painted, it is given up.
            viewer.startDisplay();
        } catch (const std::exception& e) {
            logError(QStringLiteral("LoadImagePage Err：-") + QString::fromUtf8(e.what()));
        }
    }
}

void ImageView::ReloadViewFromFile(ImageViewer& viewer, int p)
{
    try {
        if (viewer.SaveFileName.isEmpty()) {
            msgBox(QStringLiteral("重新加载当前页图像文件时出错，请关闭窗体，重新打开档案包！"), MsgButtons::Ok,
                   MsgIcon::Critical, QStringLiteral("提醒"));
            return;
        }
        const QString path = viewer.SaveFileName;
        viewer.setImageFile(QString());
        viewer.setImageFile(path);
        viewer.SaveFileName = path;
        viewer.Tag = QString::number(p);
        viewer.FitToWindow(2);
    } catch (const std::exception& e) {
        logError(QStringLiteral("LoadImagePage Err：-") + QString::fromUtf8(e.what()));
    }
}

void ImageView::HighlightSelectedView()
{
    for (int i = 0; i < 8; ++i) {
        mImgView[size_t(i)]->BackColor = i == mSelectedView ? kSelectedColor : kOtherColor;
        mImgView[size_t(i)]->update();
    }
}

QString ImageView::GetZoomText() const
{
    const ImageViewer* v = selectedViewer();
    if (!v) return {};
    return QString::number(v->ViewZoom() * 100.0, 'f', 2) + QStringLiteral("%");
}

float ImageView::ZoomFactor() const
{
    const ImageViewer* v = selectedViewer();
    return v ? float(v->ViewZoom()) : 0.0f;
}

void ImageView::setZoomFactor(float value)
{
    ImageViewer* v = selectedViewer();
    if (!v) return;
    if (!(value > 0) || !std::isfinite(value)) return;  // a zoom of 0 or below is refused
    v->setViewZoom(double(value));
}

void ImageView::ZoomToFit(int32_t eType)
{
    if (ImageViewer* v = selectedViewer()) v->FitToWindow(eType);
}

void ImageView::NextPage()
{
    const int C = cboPage->count();
    if (C == 0) return;
    int s = 0;
    if (!mImgView[0]->Tag.isEmpty())
        s = pageOfTag(mImgView[0]->Tag);
    else
        s = pageOfTag(cboPage->currentText());
    const int step = (mViewMode == 2 || mViewMode == 4 || mViewMode == 8) ? mViewMode : 1;
    SelectPage(int16_t(s + step >= C ? C : s + step));
}

void ImageView::PrePage()
{
    if (cboPage->count() == 0) return;
    const int s = mImgView[0]->Tag.isEmpty() ? 0 : pageOfTag(mImgView[0]->Tag);
    int j = 0;
    switch (mViewMode) {
    case 2: j = s - 2 > 0 ? s - 2 : 0; break;
    case 4: j = s - 5 > 0 ? s - 5 : 0; break;
    case 8: j = s - 9 > 0 ? s - 9 : 0; break;
    default: {
        const int i = cboPage->currentIndex();
        j = i - 1 > 0 ? i - 1 : 0;
        break;
    }
    }
    j = std::min(j, cboPage->count() - 1);
    SelectPage(int16_t(pageOfTag(cboPage->itemText(j))));
}

void ImageView::ImgView_Click(int Index)
{
    ImageViewer* v = ImgView(Index);
    if (!v || v->Tag.isEmpty()) return;
    const int t = pageOfTag(v->Tag);
    if (t < 0 || t > PageCount()) return;
    setPageBoxText(t);
    mCurrentPage = int16_t(t);
    mSelectedView = int16_t(Index);
    HighlightSelectedView();
}

void ImageView::cboPage_Click()
{
    if (cboPageTag == QStringLiteral("N") || cboPage->currentIndex() < 0) return;
    const QString text = cboPage->currentText().trimmed();
    if (text.isEmpty()) return;
    int p = 0;
    if (pageNumberOf(text, p))
        SelectPage(int16_t(p));
    else
        msgBox(QStringLiteral("输入的不是有效页数!"), MsgButtons::Ok, MsgIcon::Information, QStringLiteral("ImageView"));
}

void ImageView::cboPage_KeyDown(int KeyCode, int)
{
    if (KeyCode != 13) return;
    try {
        const QString text = cboPage->currentText().trimmed();
        if (text.isEmpty()) return;
        int p = 0;
        if (pageNumberOf(text, p))
            SelectPage(int16_t(p));
        else
            msgBox(QStringLiteral("输入的不是有效页数!"), MsgButtons::Ok, MsgIcon::Information, QStringLiteral("ImageView"));
    } catch (const std::exception& e) {
        logError(QStringLiteral("cboPage_KeyDown-Err:") + QString::fromUtf8(e.what()));
    }
}

void ImageView::cboZoom_Click()
{
    ImageViewer* v = selectedViewer();
    if (!v) return;
    static const double zooms[] = {0.25, 0.5, 1.0, 2.0, 4.0};
    const int i = cboZoom->currentIndex();
    if (i >= 0 && i < 5) v->setViewZoom(zooms[i]);
}

void ImageView::cboZoom_KeyDown(int KeyCode, int)
{
    if (KeyCode != 13) return;
    try {
        QString text = cboZoom->currentText().trimmed();
        if (text.isEmpty()) return;
        if (text.contains(QLatin1Char('%'))) text.chop(1);
        bool ok = false;
        const float v = text.trimmed().toFloat(&ok);
        if (!ok || !std::isfinite(v)) {
            msgBox(QStringLiteral("输入的不是有效的数字值!"), MsgButtons::Ok, MsgIcon::Information, logSource());
            return;
        }
        if (v <= 0) {
            // A zoom of 0 or below shows nothing: refused, the zoom stays.
            msgBox(QStringLiteral("输入的不是有效的数字值!"), MsgButtons::Ok, MsgIcon::Information, logSource());
            cboZoom->setEditText(GetZoomText());
            return;
        }
        if (ImageViewer* viewer = selectedViewer()) viewer->setViewZoom(double(v) * 0.01);
    } catch (const std::exception& e) {
        logError(QStringLiteral("cboZoom_KeyDown-Err:") + QString::fromUtf8(e.what()));
    }
}

void ImageView::UserControl_KeyDown(int16_t& KeyCode, int16_t)
{
    if (mOperationRunning) {
        // A page operation is under way: its keys are swallowed, not queued.
        if (KeyCode == 46 || KeyCode == 32 || KeyCode == 188 || KeyCode == 190) KeyCode = 0;
        return;
    }
    switch (KeyCode) {
    case 46:
        DeletePage();
        KeyCode = 0;
        break;
    case 32:
        if (CanUseSpacebar) DeletePage();
        KeyCode = 0;
        break;
    case 188:
        PrePage();
        KeyCode = 0;
        break;
    case 190:
        NextPage();
        KeyCode = 0;
        break;
    default: break;
    }
}

}  // namespace kavo
