/*
 * Sets up the SANE test backend for a test process. useSaneTestBackend writes a configuration
 * folder once and points SANE_CONFIG_DIR at it. saneTestDefaults gives the option values that
 * match that configuration. backendLeftBehind reports a session whose device the backend's own
 * deadlock left open.
 */
#include "support/sane_test_backend.h"

#include "platform/scanner/scanner_session.h"
#include "support/sane_deadlock_watch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <mutex>

namespace kavo::test {

void useSaneTestBackend()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Static, so the folder and the files SANE reads from it outlive this call and last until
        // the process ends; a local QTemporaryDir would remove them on return.
        static QTemporaryDir dir;
        auto write = [](const QString& path, const QByteArray& text) {
            QFile f(path);
            // A file that cannot be opened is left unwritten without any report.
            if (f.open(QIODevice::WriteOnly)) f.write(text);
        };
        // dll.conf names only the test backend, so SANE loads no driver for a real device.
        write(dir.filePath(QStringLiteral("dll.conf")), "test\n");
        // The backend's own defaults, written out: without this file its
        // resolution starts at a meaningless value.
        write(dir.filePath(QStringLiteral("test.conf")),
              "number_of_devices 2\nmode Gray\ndepth 8\nhand-scanner false\nthree-pass false\n"
              "three-pass-order RGB\nresolution_min 1.0\nresolution_max 1200.0\nresolution_quant 1.0\n"
              "resolution 50.0\ntest-picture \"Solid black\"\ninvert-endianess false\nread-limit false\n"
              "read-limit-size 1\nread-delay false\nread-delay-duration 1000\nread-status-code \"Default\"\n"
              "fuzzy-parameters false\nppl-loss 0\nnon-blocking false\nselect-fd false\n"
              "enable-test-options false\ngeometry_min 0.0\ngeometry_max 200.0\ngeometry_quant 1.0\n"
              "tl_x 0.0\ntl_y 0.0\nbr_x 80.0\nbr_y 100.0\n");
        // SANE finds its configuration through this variable, so it only steers SANE use that
        // starts after this point.
        qputenv("SANE_CONFIG_DIR", dir.path().toLocal8Bit());
        // Started inside the once block, so every process that uses the backend gets exactly one
        // watch.
        watchForSaneBackendDeadlock();
    });
}

QVariantMap saneTestDefaults()
{
    // These mirror test.conf: Gray, 8 bit, 50 dpi, a 0..80 by 0..100 area and Solid black.
    // read-return-value "Default" matches read-status-code there, meaning no injected error.
    return {{QStringLiteral("source"), QStringLiteral("Flatbed")},
            {QStringLiteral("mode"), QStringLiteral("Gray")},
            {QStringLiteral("depth"), 8},
            {QStringLiteral("resolution"), 50.0},
            {QStringLiteral("tl-x"), 0.0},
            {QStringLiteral("tl-y"), 0.0},
            {QStringLiteral("br-x"), 80.0},
            {QStringLiteral("br-y"), 100.0},
            {QStringLiteral("hand-scanner"), false},
            {QStringLiteral("three-pass"), false},
            {QStringLiteral("test-picture"), QStringLiteral("Solid black")},
            {QStringLiteral("invert-endianess"), false},
            {QStringLiteral("read-return-value"), QStringLiteral("Default")}};
}

bool backendLeftBehind(const scanner::ScannerSession& session)
{
    // A session that kept its device gives false here and prints nothing.
    if (!session.deviceLeftBehind()) return false;
    std::printf("note: the SANE test backend did not come back from its cancel (its own deadlock); "
                "the session left the device behind\n");
    return true;
}

}  // namespace kavo::test
