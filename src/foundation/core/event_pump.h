#pragma once
// "Let pending window messages through": the programs install a hook that
// processes events (user input excluded except where a window allows it);
// headless code and tests leave it empty.
#include <functional>

namespace kavo {

void setEventPump(std::function<void()> pump);
void doEvents();

// Marks work of a window that takes no input while it runs: a scan run, an
// import, a page operation. The main program's pump drops the keys and clicks
// made meanwhile; when the outermost BusyWork ends, pending events are let
// through once more, so input still queued from the work is dropped as well
// instead of being handled afterwards as if made then.
class BusyWork {
public:
    BusyWork();
    ~BusyWork();
    BusyWork(const BusyWork&) = delete;
    BusyWork& operator=(const BusyWork&) = delete;
};

// Lets a window grey the controls that start something for as long as work
// runs, whoever started it: `watch` is told true when the outermost BusyWork
// begins and false when it ends (also when it ends by an exception), before
// the input queued meanwhile is dropped, so that a short piece of work greys
// nothing the operator could see. Told for as long as the watch lives.
class BusyWorkWatch {
public:
    explicit BusyWorkWatch(std::function<void(bool busy)> watch);
    ~BusyWorkWatch();
    BusyWorkWatch(const BusyWorkWatch&) = delete;
    BusyWorkWatch& operator=(const BusyWorkWatch&) = delete;

private:
    friend class BusyWork;
    static void tellAll(bool busy);
    std::function<void(bool)> watch_;
};

}  // namespace kavo
