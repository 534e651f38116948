#pragma once
// ImageEyeball: the magnifier control, one imaging control Img that always
// fills the whole control and shows its image fitted whole.
#include "platform/imaging/image_control.h"

#include <QWidget>

namespace kavo {

class PageCanvas;

class ImageEyeball : public QWidget {
    Q_OBJECT
public:
    explicit ImageEyeball(QWidget* parent = nullptr);
    ~ImageEyeball() override;

    // Shows the file's first page fitted whole; a file that does not load
    // leaves the control empty and writes a log line.
    void ShowEyeBallFromImage(const QString& sFileName);
    // Shows the image, which the control takes over.
    void ShowEyeBallFromDIB(imaging::Image& lDIB);

    imaging::ImageControl Img;
    PageCanvas* imgView() const { return view_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    PageCanvas* view_ = nullptr;
};

}  // namespace kavo
