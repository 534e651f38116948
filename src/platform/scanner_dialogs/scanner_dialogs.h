#pragma once
// The two windows of the scanner session: the source choice (which installed
// scanner the next session opens) and the driver dialog (the device's source,
// mode, bit depth, resolution and scan area, kept per source while the
// program runs). installScannerDialogs() makes the session show them.
#include "platform/scanner/scanner_session.h"

#include <QDialog>
#include <QMap>

#include <functional>

class QComboBox;
class QDoubleSpinBox;
class QListWidget;

namespace kavo::scanner {

// tell shows the operator a refusal of the dialogs (a value typed outside
// the device's range).
void installScannerDialogs(std::function<void(const QString&)> tell = {});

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

    // How a refused value is told to the operator (a message box in the program).
    static inline std::function<void(const QString&)> tellRefusal;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Tells the operator the range of a value box and puts the focus there.
    void refuse(QDoubleSpinBox* spin);

    ScannerDevice& device_;
    QList<DeviceOption> options_;
    QMap<QString, QWidget*> editors_;
};

}  // namespace kavo::scanner
