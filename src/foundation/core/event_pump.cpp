#include "foundation/core/event_pump.h"

namespace kavo {
namespace {
std::function<void()>& hook()
{
    static std::function<void()> h;
    return h;
}
int busyDepth = 0;       // window thread only
bool draining = false;   // the last pass of the outermost BusyWork is under way
}  // namespace

void setEventPump(std::function<void()> pump) { hook() = std::move(pump); }

void doEvents()
{
    if (hook()) hook()();
}

BusyWork::BusyWork() { ++busyDepth; }

BusyWork::~BusyWork()
{
    if (--busyDepth != 0 || draining) return;
    draining = true;
    doEvents();
    draining = false;
}

}  // namespace kavo
