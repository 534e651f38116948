#include "foundation/core/event_pump.h"

namespace kavo {
namespace {
std::function<void()>& hook()
{
    static std::function<void()> h;
    return h;
}
}  // namespace

void setEventPump(std::function<void()> pump) { hook() = std::move(pump); }

void doEvents()
{
    if (hook()) hook()();
}

}  // namespace kavo
