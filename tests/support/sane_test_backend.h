#pragma once
// Points SANE at a configuration folder that names only its "test" backend,
// so tests never reach a real device, and starts the watch for the backend's
// own deadlock (sane_deadlock_watch.h). Call before the first SANE use of the
// process; later calls do nothing. The folder lives until the process ends.
#include <QVariantMap>

namespace kavo::scanner {
class ScannerSession;
}

namespace kavo::test {

void useSaneTestBackend();

// The backend keeps option values and its sheet counter per device for the
// whole process, across sessions: every test sets these first (flatbed, grey
// 8 bit at 50 dpi, solid black, no injected error) and opens its own session.
QVariantMap saneTestDefaults();

// Debian 12's test backend can deadlock in its own reader thread when a run
// is cancelled part-way (the thread is cancelled while it allocates): its
// sane_cancel then never returns. The session leaves such a device behind,
// as it does any device that stops answering, and the device stays open
// (busy) for the rest of the process. True, with a note in the test's
// output, when the session's last acquisition did so; the test then uses
// that device no more.
bool backendLeftBehind(const scanner::ScannerSession& session);

}  // namespace kavo::test
