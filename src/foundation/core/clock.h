#pragma once
// Local time of the process; tests fix it so that names and log lines are exact.
#include <QDateTime>
#include <functional>

namespace kavo {

QDateTime now();
// nullptr returns to the system clock.
void setClock(std::function<QDateTime()> clock);

}  // namespace kavo
