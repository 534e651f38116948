#pragma once
// The main program's event pump: pending events are processed (the windows
// paint, timers run) while the keys, clicks and window closes the operator
// made are dropped, so that nothing typed or clicked during a scan run, an
// import or a page operation happens after it.

namespace kavo {

void pumpEventsDroppingInput();

}  // namespace kavo
