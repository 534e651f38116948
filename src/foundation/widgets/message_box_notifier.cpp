#include "foundation/widgets/message_box_notifier.h"

#include "foundation/core/event_pump.h"
#include "foundation/widgets/input_dropping_pump.h"

#include <QApplication>
#include <QMessageBox>

namespace kavo {

namespace {

void prepare(QMessageBox& box, const Message& m)
{
    box.setWindowTitle(m.title);
    box.setText(m.text);
    switch (m.icon) {
    case MsgIcon::Critical: box.setIcon(QMessageBox::Critical); break;
    case MsgIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MsgIcon::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case MsgIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MsgIcon::None: break;
    }
    switch (m.buttons) {
    case MsgButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case MsgButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MsgButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MsgButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case MsgButtons::RetryCancel: box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel); break;
    }
}

}  // namespace

void MessageBoxNotifier::notice(const Message& m)
{
    auto* box = new QMessageBox;
    prepare(*box, m);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

MsgAnswer MessageBoxNotifier::show(const Message& m)
{
    QMessageBox box;
    prepare(box, m);
    // The wait cursor must not hide the box's own pointer.
    const bool waiting = QApplication::overrideCursor() != nullptr;
    if (waiting) QApplication::setOverrideCursor(Qt::ArrowCursor);
    const int r = box.exec();
    if (waiting) QApplication::restoreOverrideCursor();
    switch (r) {
    case QMessageBox::Cancel: return MsgAnswer::Cancel;
    case QMessageBox::Yes: return MsgAnswer::Yes;
    case QMessageBox::No: return MsgAnswer::No;
    case QMessageBox::Retry: return MsgAnswer::Retry;
    default: return m.buttons == MsgButtons::Ok ? MsgAnswer::Ok : MsgAnswer::Cancel;
    }
}

void MessageBoxNotifier::setWaitCursor(bool wait)
{
    if (wait)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else if (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void installWidgetServices()
{
    setNotifier(std::make_unique<MessageBoxNotifier>());
    setEventPump(pumpEventsDroppingInput);
}

}  // namespace kavo
