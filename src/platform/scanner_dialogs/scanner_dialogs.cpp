#include "platform/scanner_dialogs/scanner_dialogs.h"

#include "platform/scanner/device_settings.h"
#include "platform/scanner/sane_texts.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kavo::scanner {
namespace {

// The values of a choice as the dialog shows them: in Chinese through the
// backends' catalogue. Two values that the catalogue puts into the same
// words ("ADF" and "Automatic Document Feeder") keep the device's value
// beside them, so that each stays its own.
QStringList choiceTexts(const QStringList& values)
{
    QStringList translated;
    for (const QString& v : values) translated << saneText(v.toUtf8().constData());
    QStringList shown = translated;
    for (qsizetype i = 0; i < shown.size(); ++i)
        if (translated.count(translated[i]) > 1 && translated[i] != values[i])
            shown[i] += QStringLiteral("（") + values[i] + QStringLiteral("）");
    return shown;
}

}  // namespace

void installScannerDialogs(std::function<void(const QString&)> tell)
{
    ScannerDriverDialog::tellRefusal = std::move(tell);
    ScannerSession::setSourceDialog([](ScannerSession& session) {
        ScannerSourceDialog dialog(session);
        dialog.exec();
    });
    ScannerSession::setDriverDialog([](ScannerDevice& device) {
        ScannerDriverDialog dialog(device);
        return dialog.exec() == QDialog::Accepted;
    });
}

ScannerSourceDialog::ScannerSourceDialog(ScannerSession& session, QWidget* parent)
    : QDialog(parent), session_(session)
{
    setWindowTitle(QStringLiteral("选择扫描仪"));
    lstSources = new QListWidget(this);
    lstSources->setObjectName(QStringLiteral("lstSources"));
    session_.LoadSourceList();
    for (int i = 0; i < session_.SourceCount(); ++i) lstSources->addItem(session_.SourceName(i));
    if (session_.CurrentSourceIndex() >= 0) lstSources->setCurrentRow(session_.CurrentSourceIndex());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(lstSources, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lstSources);
    layout->addWidget(buttons);
}

void ScannerSourceDialog::accept()
{
    if (lstSources->currentRow() >= 0) session_.SelectSourceAt(lstSources->currentRow());
    QDialog::accept();
}

ScannerDriverDialog::ScannerDriverDialog(ScannerDevice& device, QWidget* parent) : QDialog(parent), device_(device)
{
    setWindowTitle(QStringLiteral("扫描设置 - %1").arg(device.name()));
    auto* form = new QFormLayout;
    for (const DeviceOption& o : device_.options()) {
        QWidget* w = nullptr;
        if (o.kind == DeviceOption::Kind::Choice) {
            auto* box = new QComboBox(this);
            // Each value shown in Chinese where the backends' catalogue has
            // it; the device's own value goes with it.
            const QStringList shown = choiceTexts(o.choices);
            for (qsizetype i = 0; i < o.choices.size(); ++i) box->addItem(shown[i], o.choices[i]);
            const QString current = o.value.typeId() == QMetaType::QString ? o.value.toString()
                                                                          : QString::number(o.value.toDouble());
            box->setCurrentIndex(std::max(0, box->findData(current)));
            w = box;
        } else {
            auto* spin = new QDoubleSpinBox(this);
            spin->setDecimals(o.step > 0 && o.step < 1 ? 2 : 0);
            spin->setRange(o.minimum, o.maximum);
            if (o.step > 0) spin->setSingleStep(o.step);
            spin->setSuffix(o.unit.isEmpty() ? QString() : QStringLiteral(" ") + o.unit);
            spin->setValue(o.value.toDouble());
            // Range checks at Enter, at the focus leaving and at the scan (eventFilter).
            spin->installEventFilter(this);
            w = spin;
        }
        w->setObjectName(o.name);
        w->setToolTip(o.description);
        w->setEnabled(o.settable);
        editors_[o.name] = w;
        options_ << o;
        form->addRow(o.title, w);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("扫描"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void ScannerDriverDialog::refuse(QDoubleSpinBox* spin)
{
    QString title = spin->objectName();
    for (const DeviceOption& o : options_)
        if (editors_.value(o.name) == spin) title = o.title;
    const QString text = QStringLiteral("%1的值必须在%2到%3之间，请重新输入！")
                             .arg(title, spin->textFromValue(spin->minimum()), spin->textFromValue(spin->maximum()));
    if (tellRefusal) tellRefusal(text);
    spin->setFocus();
}

// A value box would put back the value shown before when Enter is pressed on a
// text outside the device's range, or when the focus leaves it for the scan
// button, and the scan would run with that value. The typed text stays
// instead, and the scan is refused until it is corrected.
bool ScannerDriverDialog::eventFilter(QObject* watched, QEvent* event)
{
    auto* spin = qobject_cast<QDoubleSpinBox*>(watched);
    if (spin && !spin->hasAcceptableInput()) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                refuse(spin);
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // The text box inside still learns that it lost the focus.
            if (auto* edit = spin->findChild<QLineEdit*>()) QCoreApplication::sendEvent(edit, event);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void ScannerDriverDialog::accept()
{
    for (QWidget* w : std::as_const(editors_)) {
        auto* spin = qobject_cast<QDoubleSpinBox*>(w);
        if (spin && spin->isEnabled() && !spin->hasAcceptableInput()) {
            refuse(spin);
            return;
        }
    }
    QVariantMap values = keptSettings(device_.name());
    for (const DeviceOption& o : options_) {
        QWidget* w = editors_.value(o.name);
        if (!w->isEnabled()) continue;
        QVariant v;
        if (auto* box = qobject_cast<QComboBox*>(w)) {
            const QString chosen = box->currentData().toString();
            v = o.value.typeId() == QMetaType::QString ? QVariant(chosen) : QVariant(chosen.toDouble());
        } else if (auto* spin = qobject_cast<QDoubleSpinBox*>(w)) {
            v = spin->value();
        }
        values[o.name] = v;
    }
    keepSettings(device_.name(), values);
    applyKeptSettings(device_);
    QDialog::accept();
}

}  // namespace kavo::scanner
