#pragma once
// frmEyeBall "区域放大": the magnifier window, a fixed-size window holding
// one magnifier control. Its two show methods do nothing: they do not reach
// the control inside. Nothing in the programs opens it.
#include "platform/imaging/image.h"

#include <QDialog>

namespace kavo {

class ImageEyeball;

class frmEyeBall : public QDialog {
    Q_OBJECT
public:
    explicit frmEyeBall(QWidget* parent = nullptr);

    void ShowEyeBallFromImage(const QString& sFileName);
    void ShowEyeBallFromDIB(imaging::Image& lDIB);

    ImageEyeball* ImageEyeball1 = nullptr;
};

}  // namespace kavo
