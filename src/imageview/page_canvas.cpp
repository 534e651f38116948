/*
 * Shows the page image of one imaging control fitted whole and centred in the widget, with an
 * optional selection band drawn over it. The control's change listener, resizes and FitToWindow
 * all rebuild one scaled display copy, and the paint event draws it. scale() and offset() map
 * between widget and image coordinates, so mouse events are sent out in image pixels. The band is
 * stored in image pixels too, and is converted back to widget space only when it is drawn.
 */
#include "imageview/page_canvas.h"

#include "platform/keys/key_translation.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kavo {

namespace {

int buttonCode(Qt::MouseButtons b)
{
    // Press and release pass the single button that changed; move passes every button held, so
    // several bits can be set at once.
    return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0);
}

// A display copy of the page at `factor` of its size, as 32-bit colour.
QImage displayImage(const imaging::Image& image, double factor)
{
    PIX* src = image.pix();
    if (!src) return {};
    // A 1-bit page scaled down keeps its thin strokes as grey.
    imaging::PixPtr scaled = imaging::adopt(pixGetDepth(src) == 1 && factor < 1.0
                                                ? pixScaleToGray(src, float(factor))
                                                : pixScale(src, float(factor), float(factor)));
    // A failed scale or conversion gives a null QImage, and the paint event then fills only the
    // background.
    if (!scaled) return {};
    imaging::PixPtr rgb = imaging::adopt(pixConvertTo32(scaled.get()));
    if (!rgb) return {};
    // The row for y starts y * wpl words into the data; at 32 bits each word holds one pixel.
    const int w = pixGetWidth(rgb.get()), h = pixGetHeight(rgb.get()), wpl = pixGetWpl(rgb.get());
    QImage out(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        const l_uint32* line = pixGetData(rgb.get()) + y * wpl;
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            l_int32 r, g, b;
            extractRGBValues(line[x], &r, &g, &b);
            dst[x] = qRgb(r, g, b);
        }
    }
    return out;
}

}  // namespace

PageCanvas::PageCanvas(imaging::ImageControl& control, QWidget* parent) : QWidget(parent), control_(control)
{
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(200, 200);
    // Any change to the control's image rebuilds the display copy and repaints.
    control_.setChangeListener([this] { rebuildDisplay(); });
}

double PageCanvas::scale() const
{
    // Without an image, or with a zero-sized widget, the factor falls back to 1.0 instead of
    // dividing by a zero dimension.
    if (!control_.hasImage() || width() < 1 || height() < 1) return 1.0;
    // For a 400x300 widget and an 800x1200 page this is min(0.5, 0.25) = 0.25, so the whole page
    // fits and offset() centres it at (100, 0).
    return std::min(double(width()) / control_.PixelWidth(), double(height()) / control_.PixelHeight());
}

QPointF PageCanvas::offset() const
{
    const double s = scale();
    return {(width() - control_.PixelWidth() * s) / 2.0, (height() - control_.PixelHeight() * s) / 2.0};
}

QPoint PageCanvas::toImage(const QPointF& p) const
{
    const QPointF o = offset();
    const double s = scale();
    // floor rather than truncation, so a position 0.3 pixels left of the image maps to -1, not 0.
    return {int(std::floor((p.x() - o.x()) / s)), int(std::floor((p.y() - o.y()) / s))};
}

QPointF PageCanvas::toWidget(const QPointF& p) const
{
    const QPointF o = offset();
    return {o.x() + p.x() * scale(), o.y() + p.y() * scale()};
}

void PageCanvas::FitToWindow(int) { rebuildDisplay(); }

void PageCanvas::rebuildDisplay()
{
    // The factor is capped at 1, so the copy is never enlarged; on larger widgets paintEvent
    // stretches it instead.
    display_ = control_.hasImage() ? displayImage(control_.Picture(), std::min(1.0, scale())) : QImage();
    update();
}

void PageCanvas::resizeEvent(QResizeEvent*) { rebuildDisplay(); }

void PageCanvas::StartRubberBand(bool on, int x, int y, bool)
{
    bandOn_ = on;
    anchor_ = corner_ = QPoint(x, y);
    update();
}

void PageCanvas::UpdateRubberBand(int x, int y)
{
    if (!bandOn_) return;
    corner_ = QPoint(x, y);
    update();
}

QRect PageCanvas::RubberBand() const
{
    if (!bandOn_ || !control_.hasImage()) return {};
    const QRect band = QRect(anchor_, corner_).normalized();
    // A band from (x0, y0) to (x1, y1) covers the pixels x0..x1-1, y0..y1-1.
    const QRect pixels(band.topLeft(), QSize(band.width() - 1, band.height() - 1));
    return pixels.intersected(QRect(0, 0, control_.PixelWidth(), control_.PixelHeight()));
}

imaging::Image PageCanvas::RubberBandDIB() const
{
    const QRect r = RubberBand();
    imaging::Image copy = control_.CopyDIB();
    // An empty band or a failed crop gives an empty Image; the crop works on a copy, so the
    // control's image is never changed.
    if (r.isEmpty() || imaging::cropImage(copy, r.x(), r.y(), r.width(), r.height()) != imaging::ImagErr::Ok)
        return {};
    return copy;
}

void PageCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (!display_.isNull()) {
        const QPointF o = offset();
        // The target rectangle is the page size times the current scale, so a copy capped at
        // factor 1 is stretched to fit.
        p.drawImage(QRectF(o, QSizeF(control_.PixelWidth() * scale(), control_.PixelHeight() * scale())), display_);
    }
    if (bandOn_) {
        p.setPen(QPen(Qt::red, 1, Qt::DashLine));
        p.drawRect(QRectF(toWidget(anchor_), toWidget(corner_)).normalized());
    }
}

void PageCanvas::mousePressEvent(QMouseEvent* e)
{
    const QPoint at = toImage(e->position());
    emit MouseDown(buttonCode(e->button()), keys::shiftMask(e->modifiers()), at.x(), at.y());
}

void PageCanvas::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint at = toImage(e->position());
    emit MouseMove(buttonCode(e->buttons()), keys::shiftMask(e->modifiers()), at.x(), at.y());
}

void PageCanvas::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint at = toImage(e->position());
    emit MouseUp(buttonCode(e->button()), keys::shiftMask(e->modifiers()), at.x(), at.y());
}

}  // namespace kavo
