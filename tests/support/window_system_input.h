#pragma once
// Keys and clicks as the window system hands them to the program: queued, and
// handled only when the program next processes its events. QTest's functions
// deliver at once instead, which cannot show what becomes of input the
// operator makes while the program is busy (a scan run, an import).
#include <QPoint>
#include <Qt>

class QWidget;

namespace kavo::test {

// A press and release of key in the window of `widget`, which must be shown.
void queueKeyClick(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// A left-button press and release at pos of widget (its centre by default).
void queueMouseClick(QWidget* widget, QPoint pos = QPoint(-1, -1));

// A click on the close box of the window of `widget`, which must be shown.
void queueCloseBox(QWidget* widget);

}  // namespace kavo::test
