#include "foundation/core/event_pump.h"

#include <algorithm>
#include <vector>

namespace kavo {
namespace {
std::function<void()>& hook()
{
    static std::function<void()> h;
    return h;
}
int busyDepth = 0;       // window thread only
bool draining = false;   // the last pass of the outermost BusyWork is under way

std::vector<BusyWorkWatch*>& watches()
{
    static std::vector<BusyWorkWatch*> w;
    return w;
}
}  // namespace

void setEventPump(std::function<void()> pump) { hook() = std::move(pump); }

void doEvents()
{
    if (hook()) hook()();
}

BusyWorkWatch::BusyWorkWatch(std::function<void(bool busy)> watch) : watch_(std::move(watch))
{
    watches().push_back(this);
}

BusyWorkWatch::~BusyWorkWatch()
{
    auto& all = watches();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

void BusyWorkWatch::tellAll(bool busy)
{
    // A watch may end while another is told (its window closes): each is looked up again.
    const std::vector<BusyWorkWatch*> told = watches();
    for (BusyWorkWatch* w : told)
        if (std::find(watches().begin(), watches().end(), w) != watches().end()) w->watch_(busy);
}

BusyWork::BusyWork()
{
    if (busyDepth++ == 0) BusyWorkWatch::tellAll(true);
}

BusyWork::~BusyWork()
{
    if (--busyDepth != 0) return;
    BusyWorkWatch::tellAll(false);
    if (draining) return;  // work begun and ended by the last pass itself
    draining = true;
    doEvents();
    draining = false;
}

}  // namespace kavo
