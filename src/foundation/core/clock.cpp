#include "foundation/core/clock.h"

namespace kavo {
namespace {
std::function<QDateTime()>& source()
{
    static std::function<QDateTime()> s;
    return s;
}
}  // namespace

QDateTime now() { return source() ? source()() : QDateTime::currentDateTime(); }

void setClock(std::function<QDateTime()> clock) { source() = std::move(clock); }

}  // namespace kavo
