#pragma once
// ImageEyeball: the magnifier control, one imaging control Img that always
// fills the whole control and shows its image fitted whole.
#include "platform/viewer/image_viewer.h"

#include <QWidget>

namespace kavo {

class ImageEyeball : public QWidget {
    Q_OBJECT
public:
    explicit ImageEyeball(QWidget* parent = nullptr);

    // Shows the file's first page fitted whole; a file that does not load
    // leaves the control empty and writes a log line.
    void ShowEyeBallFromImage(const QString& sFileName);
    // Shows the image, which the control takes over.
    void ShowEyeBallFromDIB(imaging::Image& lDIB);

    imaging::ImageViewer Img{0};

protected:
    void resizeEvent(QResizeEvent*) override;
};

}  // namespace kavo
