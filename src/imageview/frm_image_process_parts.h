#pragma once
// What the files of frmImageProcess share: box titles and small helpers.
#include "platform/imaging/image_control.h"

#include <QString>
#include <exception>

namespace kavo::qcwindow {

inline const QString kRemind = QStringLiteral("提醒");
inline const QString kError = QStringLiteral("错误");

inline QString describe(const std::exception& e) { return QString::fromStdString(e.what()); }

// "ImageFile = "", Picture = Nothing".
inline void emptyControl(imaging::ImageControl& c)
{
    c.setImageFile(QString());
    c.setPicture(imaging::Image());
}

}  // namespace kavo::qcwindow
