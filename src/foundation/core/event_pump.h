#pragma once
// "Let pending window messages through": the programs install a hook that
// processes events (user input excluded except where a window allows it);
// headless code and tests leave it empty.
#include <functional>

namespace kavo {

void setEventPump(std::function<void()> pump);
void doEvents();

}  // namespace kavo
