#pragma once
// The scanners of the machine through libsane. SANE is started once per
// process on first use; the sources are SANE's device names. The SANE
// configuration (and with it which backends are asked) follows SANE_CONFIG_DIR.
#include "platform/scanner/scanner_device.h"

namespace kavo::scanner {

std::shared_ptr<ScannerBackend> saneBackend();

}  // namespace kavo::scanner
