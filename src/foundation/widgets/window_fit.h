#pragma once
// Windows open inside the screen: a window asks for the size it would like
// and gets it as far as its screen's available area holds it, with room left
// for the window frame the desktop adds. Layouts that cannot shrink that far
// scroll (see the windows themselves).
#include <QSize>

class QWidget;

namespace kavo {

// The room a top-level window has on its screen, frame excluded.
QSize screenRoom(const QWidget& window);

// Resizes a top-level window about to be shown to `wanted`, bounded by
// screenRoom. A window that is not a dialog is also centred on the screen
// (a dialog is centred on its owner when it is shown).
void fitToScreen(QWidget& window, QSize wanted);

}  // namespace kavo
