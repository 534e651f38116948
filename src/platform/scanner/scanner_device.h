#pragma once
// What the scanner session needs of a scanner: the installed sources and,
// for one opened source, its settings and its pages. The SANE binding
// (sane_backend.h) is the one the programs use; tests add an in-memory one.
#include "platform/imaging/image.h"
#include "platform/scanner/scanner_error.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace kavo::scanner {

struct SourceInfo {
    QString name;    // the name the session and the settings use (SANE: the device name)
    QString vendor;
    QString model;
    QString type;    // "flatbed scanner", "sheetfed scanner", ...
};

// The device settings the driver dialog offers.
namespace OptionName {
inline const QString Source = QStringLiteral("source");
inline const QString Mode = QStringLiteral("mode");
inline const QString Depth = QStringLiteral("depth");
inline const QString Resolution = QStringLiteral("resolution");
inline const QString Left = QStringLiteral("tl-x");
inline const QString Top = QStringLiteral("tl-y");
inline const QString Right = QStringLiteral("br-x");
inline const QString Bottom = QStringLiteral("br-y");
}  // namespace OptionName

// One setting of an open device, as the driver dialog shows it.
struct DeviceOption {
    enum class Kind { Choice, Number };
    QString name;        // OptionName value
    QString title;       // the device's own caption
    QString description; // what the setting does, in the device's words
    Kind kind = Kind::Number;
    QStringList choices; // Choice: the values (texts, or numbers written as text)
    double minimum = 0, maximum = 0, step = 0;  // Number with a range (step 0: any value)
    QString unit;        // "dpi", "mm", "bit" or empty
    QVariant value;      // current value: QString for choices of text, double otherwise
    bool settable = true;
};

class ScannerDevice {
public:
    virtual ~ScannerDevice() = default;
    virtual QString name() const = 0;
    // The settings of OptionName that the device has and that are active.
    virtual std::vector<DeviceOption> options() = 0;
    // Sets one of them; raises ScannerError when the device refuses. A value
    // the device rounds is kept as the device rounded it.
    virtual void setOption(const QString& name, const QVariant& value) = 0;
    // True when the chosen source feeds sheets (pages until the feeder is
    // empty); false for a flatbed (one page per acquisition).
    virtual bool isFeeder() = 0;
    // Reads one page (on the acquisition's worker thread). Empty when the
    // feeder holds no more sheets; raises ScannerError on a failure. `stop`
    // may be set from any thread: the read then ends at its next chunk of
    // data and raises Cancelled. cancel() follows in every case.
    virtual std::optional<imaging::Image> readPage(const std::atomic_bool& stop) = 0;
    // Ends the acquisition, after the last page, a failure or a stop. Called
    // on the thread that reads, never concurrently with readPage: drivers do
    // not take calls on one open device from two threads at once. The device
    // is closed by its destructor, on whichever thread lets go of it last
    // (the reading thread when the session has left it behind).
    virtual void cancel() = 0;
};

class ScannerBackend {
public:
    virtual ~ScannerBackend() = default;
    virtual std::vector<SourceInfo> sources() = 0;
    // Raises ScannerError (DeviceGone) when the source cannot be opened.
    virtual std::unique_ptr<ScannerDevice> open(const QString& name) = 0;
};

}  // namespace kavo::scanner
