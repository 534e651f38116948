#pragma once
// A picture box over an imaging control of its own: the dialogs' preview
// controls (Img, ImgSource, ImagPrePage, ...). It always shows the whole page
// fitted into the box, keeping the page's proportions.
#include "platform/imaging/image_control.h"

#include <QImage>
#include <QWidget>

#include <functional>

namespace kavo {

class ImagePreview : public QWidget {
public:
    ImagePreview(QWidget* parent, const QString& name);

    imaging::ImageControl& control() { return control_; }
    const imaging::ImageControl& control() const { return control_; }

    // The box shows the whole page (kind 2, the only one the dialogs use).
    void FitToWindow(int kind);

    QSize sizeHint() const override { return {240, 320}; }

    // The image pixel under a point of the box (outside the page: beyond
    // its edges); (0, 0) when no image is shown.
    QPoint imagePoint(const QPoint& widgetPoint) const;
    // A selection band drawn over the page, in image pixels; empty: none.
    void setBand(const QRect& band);
    QRect band() const { return band_; }

    // Mouse handlers in image pixels (press, move, release).
    std::function<void(QPoint)> onPress, onMove, onRelease;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    imaging::ImageControl control_;
    QImage shown_;
    bool stale_ = true;
    QRect band_;
    // Where the page is drawn inside the box.
    QRect pageRect() const;
};

}  // namespace kavo
