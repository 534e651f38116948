#pragma once
// The main program's event pump: pending events are processed (the windows
// paint, timers run) while the keys, clicks and window closes the operator
// made are dropped, so that nothing typed or clicked during a scan run, an
// import or a page operation happens after it.
//
// Two exceptions let the operator end a run that does not end by itself (a
// scanner that stops answering): clicks on a control named for it (the scan
// run's 停止) get through while it is shown and enabled, and the close box of
// a window named for it calls the window's handler instead of closing it
// (the window stops its work and closes after it).
#include <functional>

class QWidget;

namespace kavo {

void pumpEventsDroppingInput();

// For as long as the control lives.
void letClicksThroughDuringWork(QWidget* control);
// For as long as the window lives; `closeAsked` runs inside the pump.
void onCloseBoxDuringWork(QWidget* window, std::function<void()> closeAsked);

}  // namespace kavo
