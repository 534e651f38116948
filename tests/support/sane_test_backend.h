#pragma once
// Points SANE at a configuration folder that names only its "test" backend,
// so tests never reach a real device. Call before the first SANE use of the
// process; later calls do nothing. The folder lives until the process ends.
#include <QVariantMap>

namespace kavo::test {

void useSaneTestBackend();

// The backend keeps option values and its sheet counter per device for the
// whole process, across sessions: every test sets these first (flatbed, grey
// 8 bit at 50 dpi, solid black, no injected error) and opens its own session.
QVariantMap saneTestDefaults();

}  // namespace kavo::test
