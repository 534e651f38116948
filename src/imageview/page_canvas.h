#pragma once
// PageCanvas: shows the image of one imaging control fitted whole into the
// widget and draws a selection band on it. Mouse positions are reported in
// image pixels; the band is kept in image pixels and clipped to the image.
#include "platform/imaging/image_control.h"

#include <QRect>
#include <QWidget>

namespace kavo {

class PageCanvas : public QWidget {
    Q_OBJECT
public:
    PageCanvas(imaging::ImageControl& control, QWidget* parent = nullptr);

    // Fits the page into the widget; every kind fits the whole page here.
    void FitToWindow(int kind);

    // Band, in image pixels: StartRubberBand(True, x, y) anchors it,
    // UpdateRubberBand moves its other corner, StartRubberBand(False) removes it.
    void StartRubberBand(bool on, int x, int y, bool = false);
    void UpdateRubberBand(int x, int y);
    bool RubberBandVisible() const { return bandOn_; }
    // The band clipped to the image (empty when none).
    QRect RubberBand() const;
    int RubberBandLeft() const { return RubberBand().x(); }
    int RubberBandTop() const { return RubberBand().y(); }
    int RubberBandWidth() const { return RubberBand().width(); }
    int RubberBandHeight() const { return RubberBand().height(); }
    // A copy of the image inside the band.
    imaging::Image RubberBandDIB() const;

    // The image pixel under a widget position (may lie outside the image).
    QPoint toImage(const QPointF& widgetPos) const;
    QPointF toWidget(const QPointF& imagePos) const;

signals:
    // Button (1 left, 2 right, 4 middle), Shift mask, image x and y.
    void MouseDown(int button, int shift, int x, int y);
    void MouseMove(int button, int shift, int x, int y);
    void MouseUp(int button, int shift, int x, int y);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    double scale() const;
    QPointF offset() const;
    void rebuildDisplay();

    imaging::ImageControl& control_;
    QImage display_;  // the page scaled to the widget
    bool bandOn_ = false;
    QPoint anchor_, corner_;
};

}  // namespace kavo
