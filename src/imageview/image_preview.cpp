/*
 * Draws the page of its own imaging control scaled to fit the box and centred, with an optional
 * dashed selection band. It also turns mouse positions in the box into image pixels for the
 * handlers a dialog installs. Any change of the control marks the cached QImage stale and
 * schedules a repaint. The next paint converts the control's picture once and reuses it until the
 * control changes again.
 */
#include "imageview/image_preview.h"

#include "platform/imaging/qimage_convert.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace kavo {

ImagePreview::ImagePreview(QWidget* parent, const QString& name) : QWidget(parent)
{
    setObjectName(name);
    setMinimumSize(80, 80);
    control_.setChangeListener([this] {
        stale_ = true;
        update();
    });
}

void ImagePreview::FitToWindow(int)
{
    update();
}

QRect ImagePreview::pageRect() const
{
    const QSize page(control_.PixelWidth(), control_.PixelHeight());
    if (page.isEmpty()) return {};
    // Example: a 1000×2000 page in a 200×200 box fits as 100×200 and is placed at (50, 0), leaving
    // 50-pixel margins left and right.
    const QSize fitted = page.scaled(size(), Qt::KeepAspectRatio);
    return {QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted};
}

QPoint ImagePreview::imagePoint(const QPoint& widgetPoint) const
{
    const QRect r = pageRect();
    if (r.isEmpty()) return {};
    // These are image pixels per box pixel. In the example above both are 10, so box point (100,
    // 100) gives ((100-50)·10, 100·10) = (500, 1000). floor makes points left of or above the page
    // negative, where a plain int() would round small negatives to 0.
    const double sx = double(control_.PixelWidth()) / r.width();
    const double sy = double(control_.PixelHeight()) / r.height();
    return {int(std::floor((widgetPoint.x() - r.x()) * sx)), int(std::floor((widgetPoint.y() - r.y()) * sy))};
}

void ImagePreview::setBand(const QRect& band)
{
    band_ = band;
    update();
}

void ImagePreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    // The conversion runs only after the control has changed, not on every repaint.
    if (stale_) {
        shown_ = imaging::toQImage(control_.Picture());
        stale_ = false;
    }
    if (shown_.isNull()) return;
    const QRect target = pageRect();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, shown_);
    if (!band_.isEmpty()) {
        // The band is kept in image pixels, so before drawing it is scaled into the drawn page
        // with the inverse factors.
        const double sx = double(target.width()) / shown_.width();
        const double sy = double(target.height()) / shown_.height();
        painter.setPen(QPen(Qt::red, 1, Qt::DashLine));
        painter.drawRect(QRectF(target.x() + band_.x() * sx, target.y() + band_.y() * sy, band_.width() * sx,
                                band_.height() * sy));
    }
}

void ImagePreview::mousePressEvent(QMouseEvent* event)
{
    // Each handler is optional; without one, the press, move or release is ignored.
    if (onPress) onPress(imagePoint(event->position().toPoint()));
}

void ImagePreview::mouseMoveEvent(QMouseEvent* event)
{
    if (onMove) onMove(imagePoint(event->position().toPoint()));
}

void ImagePreview::mouseReleaseEvent(QMouseEvent* event)
{
    if (onRelease) onRelease(imagePoint(event->position().toPoint()));
}

}  // namespace kavo
