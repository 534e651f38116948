/*
 * Builds a fixed 326 x 166 window around one ImageEyeball control, centred on the primary screen's
 * available area. Its two show methods have empty bodies and do not touch the control.
 */
#include "imageview/frm_eye_ball.h"

#include "imageview/image_eyeball.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace kavo {

frmEyeBall::frmEyeBall(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmEyeBall"));
    setWindowTitle(QStringLiteral("区域放大"));
    ImageEyeball1 = new ImageEyeball(this);
    ImageEyeball1->setObjectName(QStringLiteral("ImageEyeball1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);  // a rim of about 30 twips
    layout->addWidget(ImageEyeball1);
    // 4890 x 2490 twips at 15 twips a pixel; a fixed border.
    setFixedSize(326, 166);
    // Without a primary screen the window keeps its default position.
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void frmEyeBall::ShowEyeBallFromImage(const QString&) {}

void frmEyeBall::ShowEyeBallFromDIB(imaging::Image&) {}

}  // namespace kavo
