#pragma once
// The values chosen in the driver dialog, kept per source name while the
// program runs and set on the device each time a session opens it.
#include "platform/scanner/scanner_device.h"

#include <QVariantMap>

namespace kavo::scanner {

// The kept values of a source (option name -> value); empty when none.
QVariantMap keptSettings(const QString& sourceName);
void keepSettings(const QString& sourceName, const QVariantMap& values);
void forgetAllSettings();  // for tests

// Sets the kept values of the device's source on it: the source first, then
// mode, depth, resolution and the area, so each finds the choices the earlier
// ones allow, then any further kept option. A value the device refuses is skipped.
void applyKeptSettings(ScannerDevice& device);

}  // namespace kavo::scanner
