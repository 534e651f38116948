/*
 * Shows one page image in a widget with zoom, scrolling, fit modes, a rubber band, mouse tools, a
 * magnifier and page drag and drop, and reports mouse actions in twips. Below full size the page
 * is drawn from a reduced screen copy (display_). That copy comes from a DisplayJob started by
 * startDisplay, from a copy adopted ahead, or from displayImage in displayCopy. prepareDisplays
 * builds the copies and the finished screen pictures (screen_) of a group of viewers on several
 * threads ahead of the paint. paintEvent then either copies screen_ when its copy and placement
 * still match, or draws the copy itself. At zoom 1 or more, only the visible pixels are converted.
 */
#include "platform/viewer/image_viewer.h"

#include "platform/viewer/display_job.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QPointer>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kavo::imaging {
namespace {

const char* const kPageDragMime = "application/x-kavo-page-viewer";

std::atomic<long long> gCopiesShown{0};

// Red is taken from the low byte, then green, then blue; one packed value is shown as white
// instead.
QColor colorOf(uint32_t packed)
{
    if (packed == 0x80000005u) return QColor(255, 255, 255);
    return QColor(int(packed & 0xFF), int((packed >> 8) & 0xFF), int((packed >> 16) & 0xFF));
}

// Held buttons as bits (left 1, right 2, middle 4); left and middle held together give 5.
int buttonMask(Qt::MouseButtons b)
{
    return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0);
}

int buttonOf(Qt::MouseButton b)
{
    return b == Qt::LeftButton ? 1 : b == Qt::RightButton ? 2 : b == Qt::MiddleButton ? 4 : 0;
}

// Modifier bits are shift 1, control 2 and alt 4, so control with alt gives 6.
int shiftMask(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

}  // namespace

ImageViewer::ImageViewer(int index, QWidget* parent) : QWidget(parent), index_(index)
{
    setObjectName(QStringLiteral("ImgView_%1").arg(index));
    setAcceptDrops(true);
    setFocusPolicy(Qt::ClickFocus);
    // With this attribute paintEvent must cover every pixel itself, which is why it fills the
    // background round the page.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setChangeListener([this] { imageChanged(); });
}

ImageViewer::~ImageViewer()
{
    // The job is given up first so that it cannot hand a copy to a viewer being destroyed.
    dropDisplayJob();
    setChangeListener({});
}

void ImageViewer::imageChanged()
{
    // A job for the old page would give a copy of the wrong page; the display_ memory itself is
    // kept for reuse unless the viewer is emptied.
    dropDisplayJob();
    // The old copy's memory is written over by the next one when the sizes match.
    displayValid_ = false;
    displayAhead_ = false;
    if (!hasImage()) {
        display_ = QImage();
        screen_ = QImage();
        bandOn_ = false;
        scroll_ = QPointF();
    }
    // fitKind_ is negative once a zoom has been set by hand, and then the zoom stays as it is.
    if (fitKind_ >= 0) refit();
    clampScroll();
    update();
}

// ---- Viewing -------------------------------------------------------------------

void ImageViewer::FitToWindow(int kind)
{
    // 0 fits the width and 1 the height; any other value becomes 2, the whole page.
    fitKind_ = (kind == 0 || kind == 1) ? kind : 2;
    refit();
    scroll_ = QPointF();
    update();
}

void ImageViewer::refit()
{
    if (!hasImage() || width() <= 0 || height() <= 0) return;
    const double zx = double(width()) / PixelWidth();
    const double zy = double(height()) / PixelHeight();
    // For an 800x600 view of a 2480x3508 page, zx is about 0.323 and zy about 0.171, so the
    // whole-page fit takes 0.171.
    const double z = fitKind_ == 0 ? zx : fitKind_ == 1 ? zy : wholePageZoom(size(), {PixelWidth(), PixelHeight()});
    // A zero from wholePageZoom for an empty page, or a zoom equal to the current one, changes
    // nothing and emits nothing.
    if (!(z > 0) || !std::isfinite(z) || z == zoom_) return;
    zoom_ = z;
    emit zoomChanged(index_);
}

void ImageViewer::setViewZoom(double zoom)
{
    if (!(zoom > 0) || !std::isfinite(zoom)) return;
    // Keep the centre of the view where it was.
    const QPointF centre = widgetToImage(QPointF(width() / 2.0, height() / 2.0));
    zoom_ = zoom;
    fitKind_ = -1;
    // With the image point (1000,1500) at the centre, an 800x600 view and zoom 0.5, scroll becomes
    // (1000-800, 1500-600) = (200,900).
    scroll_ = centre - QPointF(width() / 2.0, height() / 2.0) / zoom_;
    clampScroll();
    update();
}

void ImageViewer::clampScroll()
{
    if (!hasImage()) return;
    // scroll_ is in image pixels: a 2480-wide page in an 800-wide view at zoom 0.5 shows 1600
    // pixels, so x runs from 0 to 880.
    const double maxX = std::max(0.0, PixelWidth() - width() / zoom_);
    const double maxY = std::max(0.0, PixelHeight() - height() / zoom_);
    scroll_.setX(std::clamp(scroll_.x(), 0.0, maxX));
    scroll_.setY(std::clamp(scroll_.y(), 0.0, maxY));
}

void ImageViewer::scrollToImage(QPointF imagePos)
{
    scroll_ = imagePos;
    clampScroll();
    update();
}

void ImageViewer::RotateBy(double degrees)
{
    // BackColor is white while the base rotation runs and is put back afterwards, also when the
    // rotation throws.
    const uint32_t highlight = BackColor;
    BackColor = 0xFFFFFF;
    try {
        ImageControl::RotateBy(degrees);
    } catch (...) {
        BackColor = highlight;
        throw;
    }
    BackColor = highlight;
}

QPointF ImageViewer::pageOrigin() const
{
    // A page smaller than the viewer is centred; a larger one is scrolled.
    const double pw = PixelWidth() * zoom_, ph = PixelHeight() * zoom_;
    // Whole pixels, so that at zoom 1 a screen pixel is exactly an image pixel.
    const double ox = pw < width() ? std::floor((width() - pw) / 2.0) : -scroll_.x() * zoom_;
    // An 800-wide view showing a page 600 wide puts the page at x 100; once the page is wider than
    // the view, the origin follows the scroll.
    const double oy = ph < height() ? std::floor((height() - ph) / 2.0) : -scroll_.y() * zoom_;
    return {ox, oy};
}

QPointF ImageViewer::widgetToImage(QPointF p) const { return (p - pageOrigin()) / zoom_; }

QPointF ImageViewer::imageToWidget(QPointF p) const { return p * zoom_ + pageOrigin(); }

// There are 1440 twips to an inch, so 96 dpi gives 15 twips a pixel; the max guards against a zero
// dpi.
double ImageViewer::twipsPerPixelX() const { return 1440.0 / std::max(1, logicalDpiX()); }

double ImageViewer::twipsPerPixelY() const { return 1440.0 / std::max(1, logicalDpiY()); }

QPointF ImageViewer::toTwips(QPointF p) const { return {p.x() * twipsPerPixelX(), p.y() * twipsPerPixelY()}; }

// ---- Band -------------------------------------------------------------------------

void ImageViewer::StartRubberBand(bool on, int x, int y, bool)
{
    bandOn_ = on && hasImage();
    // The band is kept in image coordinates, so it stays on the same pixels when the view scrolls
    // or zooms.
    bandStart_ = bandEnd_ = widgetToImage(QPointF(x, y));
    update();
}

void ImageViewer::UpdateRubberBand(int x, int y)
{
    if (!bandOn_) return;
    bandEnd_ = widgetToImage(QPointF(x, y));
    update();
}

QRect ImageViewer::band() const
{
    if (!bandOn_ || !hasImage()) return {};
    // A drag from (10.7,5.2) to (3.1,20.9) gives left 3, top 5, right 10 and bottom 20, a 7x15
    // band; a drag within one pixel gives an empty band.
    const int l = int(std::floor(std::min(bandStart_.x(), bandEnd_.x())));
    const int t = int(std::floor(std::min(bandStart_.y(), bandEnd_.y())));
    const int r = int(std::floor(std::max(bandStart_.x(), bandEnd_.x())));
    const int b = int(std::floor(std::max(bandStart_.y(), bandEnd_.y())));
    const QRect raw(QPoint(l, t), QSize(r - l, b - t));
    const QRect clipped = raw.intersected(QRect(0, 0, PixelWidth(), PixelHeight()));
    return clipped.isValid() ? clipped : QRect();
}

Image ImageViewer::RubberBandDIB() const
{
    const QRect r = band();
    if (r.isEmpty()) return {};
    // The crop works on a copy, so the shown page is left as it is.
    Image copy = Picture();
    if (cropImage(copy, r.x(), r.y(), r.width(), r.height()) != ImagErr::Ok) return {};
    return copy;
}

// ---- Tools --------------------------------------------------------------------------

void ImageViewer::SetMouseTool(int tool, int, int)
{
    // Tools 1 and 2 zoom in and out at a click, 3 zooms to a dragged rectangle, 4 pans and 5 is
    // the magnifier; any other value gives 0.
    mouseTool_ = (tool >= 0 && tool <= 5) ? tool : 0;
    setCursor(mouseTool_ == 4 ? Qt::OpenHandCursor : mouseTool_ == 0 ? Qt::ArrowCursor : Qt::CrossCursor);
}

void ImageViewer::EnableTool(int tool, bool enabled)
{
    // Tool numbers outside tools_ are ignored here and read as disabled by ToolEnabled.
    if (tool >= 0 && tool < int(tools_.size())) tools_[size_t(tool)] = enabled;
}

bool ImageViewer::ToolEnabled(int tool) const
{
    return tool >= 0 && tool < int(tools_.size()) && tools_[size_t(tool)];
}

// ---- Unit ---------------------------------------------------------------------------

void ImageViewer::swapUnit(ImageViewer& other)
{
    if (&other == this) return;
    std::swap(Tag, other.Tag);
    swapHeld(other);
}

void ImageViewer::copyPageFrom(const ImageViewer& other)
{
    sethDIB(other.CopyDIB());
    setEdited(other.Edited());
    SaveFileName = other.SaveFileName;
    setLoadedFileStamp(other.LoadedFileStamp());
    setUndoEnabled(false);
    setUndoEnabled(true);
    FitToWindow(2);
}

void ImageViewer::clearPage()
{
    setImageFile(QString());
    setPicture(Image());
    Tag.clear();
    SaveFileName.clear();
}

size_t ImageViewer::displayBytes() const
{
    return (display_.isNull() ? 0 : size_t(display_.sizeInBytes())) + (screen_.isNull() ? 0 : size_t(screen_.sizeInBytes()));
}

namespace {

size_t imageBytes(const Image& img)
{
    if (img.isNull()) return 0;
    size_t n = size_t(img.encoded().bytes.size());
    // Decoded rows are counted only once decoded; a 1-bit page 2480 wide has 78 words a row, so
    // 3508 rows add 1,094,496 bytes.
    if (!img.isDecodePending()) n += size_t(img.height()) * size_t(pixGetWpl(img.pix())) * 4u;
    return n;
}

}  // namespace

size_t ImageViewer::heldBytes() const { return imageBytes(Picture()) + imageBytes(undoImage()) + displayBytes(); }

void ImageViewer::startDisplay()
{
    const double scale = std::min(zoom_, 1.0);
    // A job is started only for a visible page shown below full size whose coded data is not yet
    // decoded; otherwise displayCopy makes the copy in the paint.
    if (!isVisible() || !hasImage() || !(scale < 1.0) || !Picture().isDecodePending()) return;
    const int factor = displayReduction(scale);
    // A valid copy or a running job at the same factor is kept, so repeated calls at one zoom
    // start nothing.
    if ((displayValid_ && displayFactor_ == factor) || (job_ && job_->factor() == factor)) return;
    dropDisplayJob();
    // The old copy's memory is written over by the new one when the sizes match.
    job_ = DisplayJob::start(Picture(), scale, std::move(display_));
    display_ = QImage();
    displayValid_ = false;
}

double ImageViewer::wholePageZoom(QSize area, QSize page)
{
    if (page.width() <= 0 || page.height() <= 0) return 0;
    return std::min(double(area.width()) / page.width(), double(area.height()) / page.height());
}

void ImageViewer::adoptDisplayCopy(QImage copy, double scale)
{
    // A copy made elsewhere is taken only when its reduction matches the one the current zoom
    // needs.
    const double shown = std::min(zoom_, 1.0);
    if (copy.isNull() || !hasImage() || !(shown < 1.0) ||
        displayReduction(std::min(scale, 1.0)) != displayReduction(shown))
        return;
    dropDisplayJob();
    display_ = std::move(copy);
    displayFactor_ = displayReduction(shown);
    displayValid_ = true;
    // displayAhead_ makes displayCopy count this copy as shown once without making it again.
    displayAhead_ = true;
}

QImage ImageViewer::takeDisplayMemory()
{
    dropDisplayJob();
    displayValid_ = false;
    displayAhead_ = false;
    // The caller gets the copy's memory, and the next copy here is made afresh.
    return std::exchange(display_, QImage());
}

void ImageViewer::dropDisplayJob() const
{
    if (!job_) return;
    // Cancelling stops a job not yet begun from ever running, and makes take() return null.
    job_->cancel();
    job_.reset();
}

void ImageViewer::hideEvent(QHideEvent* event)
{
    dropDisplayJob();
    // Only the finished screen picture is freed; the reduced copy stays for the next show.
    screen_ = QImage();
    QWidget::hideEvent(event);
}

void ImageViewer::prepareDisplays(const QList<ImageViewer*>& viewers)
{
    QList<ImageViewer*> todo;
    for (ImageViewer* v : viewers) {
        if (!v || !v->hasImage()) continue;
        v->startDisplay();
        // Copies under way or made ahead are left to the paint.
        const bool ready = v->displayValid_ && v->displayFactor_ == displayReduction(std::min(v->zoom_, 1.0));
        // Viewers with a job under way or a copy made ahead are left out, as the paint will take
        // those.
        if (!v->job_ && !ready) todo << v;
    }
    together(todo, [](ImageViewer* v) { v->displayCopy(); });
    // The copies of a group drawn at their places together, ahead of the
    // paint, which draws the viewers one after the other.
    if (viewers.size() <= 1) return;
    QList<ImageViewer*> ready;
    for (ImageViewer* v : viewers) {
        // Viewers at zoom 1 or more have no reduced copy, and a viewer with a job under way would
        // wait on it here.
        if (!v || !v->hasImage() || v->job_ || !v->isVisible() || !(v->zoom_ < 1.0)) continue;
        if (v->displayValid_ && !v->display_.isNull() && v->displayFactor_ == displayReduction(v->zoom_)) ready << v;
    }
    // The screen pictures are drawn only for a group of two or more; a single viewer is left to
    // its paint.
    together(ready, [](ImageViewer* v) { v->makeScreenPicture(); });
}

void ImageViewer::together(const QList<ImageViewer*>& viewers, const std::function<void(ImageViewer*)>& work)
{
    if (viewers.size() <= 1) {
        for (ImageViewer* v : viewers) work(v);
        return;
    }
    // The pool's threads stay between page flips; this thread takes a share too.
    QThreadPool& pool = *QThreadPool::globalInstance();
    std::vector<std::unique_ptr<QSemaphore>> done;
    for (qsizetype i = 1; i < viewers.size(); ++i) {
        done.push_back(std::make_unique<QSemaphore>());
        QSemaphore* signal = done.back().get();
        ImageViewer* v = viewers[i];
        // work is captured by reference, which holds because every semaphore is acquired below
        // before this function returns.
        pool.start([v, signal, &work] {
            work(v);
            signal->release();
        });
    }
    // The first viewer is done on this thread while the pool does the rest.
    work(viewers[0]);
    for (auto& d : done) d->acquire();
}

ImageViewer::DisplayCounts ImageViewer::displayCounts() { return {displayCopiesBegun(), gCopiesShown.load()}; }

QThreadPool& ImageViewer::displayPool() { return DisplayJob::pool(); }

// ---- Painting -------------------------------------------------------------------------

const QImage& ImageViewer::displayCopy() const
{
    const double scale = std::min(zoom_, 1.0);
    const int factor = displayReduction(scale);
    // A job made for another reduction, or for a zoom of 1 or more, cannot give the copy now
    // needed.
    if (job_ && (job_->factor() != factor || !(scale < 1.0))) dropDisplayJob();
    if (job_) {
        // take() runs the job here if no thread has begun it; a null result falls through and the
        // copy is made from the page.
        QImage made = job_->take();
        job_.reset();
        if (!made.isNull()) {
            display_ = std::move(made);
            displayFactor_ = factor;
            displayValid_ = true;
            ++gCopiesShown;
            return display_;
        }
    }
    if (displayAhead_ && displayValid_ && factor == displayFactor_) {
        displayAhead_ = false;
        ++gCopiesShown;
        return display_;
    }
    displayAhead_ = false;
    if (!displayValid_ || factor != displayFactor_) {
        // At zoom 0.3 displayReduction gives factor 2, so the copy is half size and the painter
        // scales it by a further 0.6.
        if (scale < 1.0) {
            display_ = displayImage(Picture(), scale, std::move(display_));
            ++gCopiesShown;
        } else {
            // At full size or larger no copy is kept, because the paint converts only the visible
            // pixels.
            display_ = QImage();
        }
        displayFactor_ = factor;
        displayValid_ = true;
    }
    return display_;
}

QImage ImageViewer::visiblePart(const QRect& imageRect) const { return imageRegion(Picture(), imageRect); }

ImageViewer::Placement ImageViewer::placement(const QImage& copy) const
{
    const QPointF origin = pageOrigin();
    const QRectF pageOnScreen(origin, QSizeF(PixelWidth() * zoom_, PixelHeight() * zoom_));
    const QRectF shown = pageOnScreen.intersected(QRectF(rect()));
    // The scales from screen to copy; a page 744 pixels wide on screen with a 1240-wide copy gives
    // about 1.667.
    const double sx = copy.width() / pageOnScreen.width(), sy = copy.height() / pageOnScreen.height();
    return {shown, QRectF((shown.x() - origin.x()) * sx, (shown.y() - origin.y()) * sy, shown.width() * sx,
                          shown.height() * sy)};
}

void ImageViewer::makeScreenPicture()
{
    const Placement at = placement(display_);
    if (at.shown.isEmpty()) return;
    // The picture is reallocated only when the size or format differs, so repeated flips reuse its
    // memory.
    if (screen_.size() != size() || screen_.format() != QImage::Format_ARGB32_Premultiplied)
        screen_ = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    if (screen_.isNull()) return;
    screen_.fill(Qt::transparent);
    // The paint's own drawing, at the same place in a picture of the
    // viewer's size: the same pixels.
    QPainter painter(&screen_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(at.shown, display_, at.source);
    // The copy's cache key and the placement are recorded so that the paint uses this picture only
    // while both still match.
    screenOf_ = display_.cacheKey();
    screenAt_ = at;
}

void ImageViewer::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor back = colorOf(BackColor);
    if (!hasImage()) {
        painter.fillRect(rect(), back);
        return;
    }
    const QPointF origin = pageOrigin();
    const QRectF pageOnScreen(origin, QSizeF(PixelWidth() * zoom_, PixelHeight() * zoom_));
    const QRectF shown = pageOnScreen.intersected(QRectF(rect()));
    const QImage* copy = shown.isEmpty() || !(zoom_ < 1.0) ? nullptr : &displayCopy();
    if (copy && !copy->isNull()) {
        // The picture paints every pixel wholly inside the page's place with
        // an opaque colour: only the pixels round it are filled.
        const QRect inside(QPoint(int(std::ceil(shown.left())), int(std::ceil(shown.top()))),
                           QPoint(int(std::floor(shown.right())) - 1, int(std::floor(shown.bottom())) - 1));
        // Pixels the page covers only in part lie outside inside, and they get the background
        // first, under the page's edge.
        for (const QRect& r : QRegion(rect()).subtracted(QRegion(inside))) painter.fillRect(r, back);
        const Placement at = placement(*copy);
        // The ready picture is copied only when it was made from this very copy, at this placement
        // and for this size; otherwise the copy is scaled here.
        if (!screen_.isNull() && screenOf_ == copy->cacheKey() && screenAt_ == at && screen_.size() == size()) {
            // Drawn ahead, the same way: copied.
            const QRect whole = at.shown.toAlignedRect().intersected(rect());
            painter.drawImage(whole, screen_, whole);
        } else {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(at.shown, *copy, at.source);
        }
    } else {
        painter.fillRect(rect(), back);
        if (shown.isEmpty()) return;
    }
    if (!(zoom_ < 1.0)) {
        dropDisplayJob();
        // Larger than its own size: only the visible pixels are converted.
        const QPointF a = widgetToImage(shown.topLeft()), b = widgetToImage(shown.bottomRight());
        // The source rectangle takes every image pixel that touches the shown area, so partial
        // pixels at the edges are drawn too.
        const QRect src(QPoint(int(std::floor(a.x())), int(std::floor(a.y()))),
                        QPoint(int(std::ceil(b.x())) - 1, int(std::ceil(b.y())) - 1));
        const QImage part = visiblePart(src);
        if (!part.isNull()) {
            const QRectF target(imageToWidget(src.topLeft()), QSizeF(part.width() * zoom_, part.height() * zoom_));
            painter.drawImage(target, part);
        }
    }
    if (pressed_ && mouseTool_ == 5) {
        // Magnifier: the page round the pointer at twice the zoom, up to full size.
        const double z = std::max(zoom_ * 2.0, std::min(1.0, zoom_ * 4.0));
        const int half = 80;
        const QPointF at = widgetToImage(lastPos_);
        // At a magnifier zoom of 0.8, half/z is 100, so a 200-pixel square of the page fills the
        // 160-pixel lens.
        const QRect src(int(at.x() - half / z), int(at.y() - half / z), int(2 * half / z), int(2 * half / z));
        const QImage part = visiblePart(src);
        if (!part.isNull()) {
            const QRectF target(lastPos_.x() - half, lastPos_.y() - half, 2 * half, 2 * half);
            painter.fillRect(target, Qt::white);
            const QRect clipped = src.intersected(QRect(0, 0, PixelWidth(), PixelHeight()));
            // When the square runs past the page edge, the clipped part is moved by the cut-off
            // amount so that the page stays under the pointer.
            const QRectF placed(target.x() + (clipped.x() - src.x()) * z, target.y() + (clipped.y() - src.y()) * z,
                                part.width() * z, part.height() * z);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(placed, part);
            painter.setPen(QPen(Qt::black, 1));
            painter.drawRect(target);
        }
    }
    if (bandOn_) {
        const QRect b = band();
        const QRectF onScreen(imageToWidget(b.topLeft()), QSizeF(b.width() * zoom_, b.height() * zoom_));
        painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(onScreen);
    }
}

void ImageViewer::resizeEvent(QResizeEvent*)
{
    if (fitKind_ >= 0) refit();
    clampScroll();
}

// ---- Mouse ----------------------------------------------------------------------------

void ImageViewer::mousePressEvent(QMouseEvent* event)
{
    pressed_ = true;
    pressedButton_ = event->button();
    pressPos_ = lastPos_ = event->position();
    if (mouseTool_ == 4 && event->button() == Qt::LeftButton) setCursor(Qt::ClosedHandCursor);
    const QPointF t = toTwips(event->position());
    emit mouseDown(index_, buttonOf(event->button()), shiftMask(event->modifiers()), float(t.x()), float(t.y()));
}

void ImageViewer::mouseMoveEvent(QMouseEvent* event)
{
    if (pressed_ && mouseTool_ == 5) update();
    if (pressed_ && mouseTool_ == 4 && (event->buttons() & Qt::LeftButton)) {
        // The screen movement is divided by the zoom, so at zoom 0.5 a 10-pixel drag moves the
        // page by 20 image pixels.
        scroll_ -= (event->position() - lastPos_) / zoom_;
        clampScroll();
        update();
    }
    lastPos_ = event->position();
    const QPointF t = toTwips(event->position());
    emit mouseMove(index_, buttonMask(event->buttons()), shiftMask(event->modifiers()), float(t.x()), float(t.y()));
}

void ImageViewer::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (wasPressed && event->button() == Qt::LeftButton && hasImage()) {
        const QPointF at = widgetToImage(event->position());
        if (mouseTool_ == 1 || mouseTool_ == 2) {
            // Each click zooms by 4/3 or 3/4 and then centres the view on the clicked image point.
            setViewZoom(zoom_ * (mouseTool_ == 1 ? 4.0 / 3.0 : 3.0 / 4.0));
            scrollToImage(at - QPointF(width() / 2.0, height() / 2.0) / zoom_);
            emit zoomChanged(index_);
        } else if (mouseTool_ == 3) {
            const QRectF r = QRectF(widgetToImage(pressPos_), at).normalized();
            // Rectangles under 2 image pixels a side are taken as a plain click and leave the zoom
            // as it is.
            if (r.width() >= 2 && r.height() >= 2) {
                setViewZoom(std::min(width() / r.width(), height() / r.height()));
                scrollToImage(r.topLeft());
                emit zoomChanged(index_);
            }
        } else if (mouseTool_ == 4) {
            setCursor(Qt::OpenHandCursor);
        } else if (mouseTool_ == 5) {
            update();
        }
    }
    const QPointF t = toTwips(event->position());
    emit mouseUp(index_, buttonOf(event->button()), shiftMask(event->modifiers()), float(t.x()), float(t.y()));
    // clicked is emitted only for a left button whose press this viewer saw.
    if (wasPressed && event->button() == Qt::LeftButton) emit clicked(index_);
}

void ImageViewer::wheelEvent(QWheelEvent* event)
{
    if (!hasImage()) return;
    // One notch moves 60 screen pixels.
    const double step = -event->angleDelta().y() / 120.0 * 60.0 / zoom_;
    if (event->modifiers() & Qt::ShiftModifier)
        scroll_.rx() += step;
    else
        scroll_.ry() += step;
    clampScroll();
    update();
    event->accept();
}

// ---- Page drag --------------------------------------------------------------------------

void ImageViewer::startPageDrag()
{
    auto* mime = new QMimeData;
    // The data carries the viewer's address, but dropEvent takes the viewer from event->source()
    // instead.
    mime->setData(kPageDragMime, QByteArray::number(quintptr(this)));
    QPointer<QDrag> drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->exec(Qt::MoveAction);
}

void ImageViewer::dragEnterEvent(QDragEnterEvent* event)
{
    // Only a drag from a viewer in this application has a source, so a drag from outside is not
    // accepted.
    if (event->mimeData()->hasFormat(kPageDragMime) && qobject_cast<ImageViewer*>(event->source()))
        event->acceptProposedAction();
}

void ImageViewer::dropEvent(QDropEvent* event)
{
    auto* source = qobject_cast<ImageViewer*>(event->source());
    if (!source || !event->mimeData()->hasFormat(kPageDragMime)) return;
    event->acceptProposedAction();
    emit pageDropped(index_, source);
}

}  // namespace kavo::imaging
