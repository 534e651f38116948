#pragma once
// The two windows of the scanner session: the source choice (which installed
// scanner the next session opens) and the driver dialog (the device's source,
// mode, bit depth, resolution and scan area, kept per source while the
// program runs). installScannerDialogs() makes the session show them.
#include "platform/scanner/scanner_session.h"

#include <QDialog>
#include <QMap>

class QComboBox;
class QDoubleSpinBox;
class QListWidget;

namespace kavo::scanner {

void installScannerDialogs();

class ScannerSourceDialog : public QDialog {
    Q_OBJECT
public:
    // Lists the session's sources (read afresh) with the current one selected.
    explicit ScannerSourceDialog(ScannerSession& session, QWidget* parent = nullptr);
    // OK: the chosen source becomes the session's current one.
    void accept() override;

    QListWidget* lstSources = nullptr;

private:
    ScannerSession& session_;
};

class ScannerDriverDialog : public QDialog {
    Q_OBJECT
public:
    explicit ScannerDriverDialog(ScannerDevice& device, QWidget* parent = nullptr);
    // OK ("扫描"): sets the values on the device and keeps them for its source.
    void accept() override;
    // The editor of an option (QComboBox or QDoubleSpinBox); null when the device lacks it.
    QWidget* editor(const QString& optionName) const { return editors_.value(optionName); }

private:
    ScannerDevice& device_;
    QList<DeviceOption> options_;
    QMap<QString, QWidget*> editors_;
};

}  // namespace kavo::scanner
