#pragma once
// The failures a scanner can report, and the one place where SANE's status
// codes become ours. A scanner call that cannot be done raises ScannerError;
// the callers' error traps catch it and log its text.
#include <QString>

#include <stdexcept>

namespace kavo::scanner {

enum class ScanStatus {
    Good,
    Unsupported,   // the device cannot do what was asked
    Cancelled,     // the operator or the program stopped the acquisition
    DeviceBusy,
    Invalid,       // a value the device refused
    Jammed,        // paper jam in the feeder
    NoDocs,        // the feeder holds no (more) sheets
    CoverOpen,
    IoError,
    NoMemory,
    AccessDenied,
    WarmingUp,
    Locked,        // the scanner's transport lock is on
    DeviceGone,    // the device cannot be opened or vanished during the run
    NoSource,      // no source installed, or no session open
    BadFrame,      // the device sent data we cannot turn into a page
};

// Ours from SANE's numeric status (SANE_Status, plus its 1.1 additions).
ScanStatus statusFromSane(int saneStatus);
// The operator's text for a status, in the program's language.
QString statusText(ScanStatus status);

class ScannerError : public std::runtime_error {
public:
    ScannerError(ScanStatus status, const QString& where);
    ScanStatus status() const { return status_; }
    // statusText of the status, for the status line.
    QString text() const { return statusText(status_); }

private:
    ScanStatus status_;
};

}  // namespace kavo::scanner
