#include "foundation/widgets/message_box_notifier.h"

#include "foundation/core/event_pump.h"
#include "foundation/widgets/input_dropping_pump.h"
#include "foundation/widgets/qt_translation.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>

namespace kavo {

namespace {

QMessageBox::StandardButton standardButton(MsgAnswer answer)
{
    switch (answer) {
    case MsgAnswer::Ok: return QMessageBox::Ok;
    case MsgAnswer::Cancel: return QMessageBox::Cancel;
    case MsgAnswer::Yes: return QMessageBox::Yes;
    case MsgAnswer::No: return QMessageBox::No;
    case MsgAnswer::Retry: return QMessageBox::Retry;
    case MsgAnswer::Abort: return QMessageBox::Abort;
    case MsgAnswer::Ignore: return QMessageBox::Ignore;
    }
    return QMessageBox::NoButton;
}

// The buttons of each set, in the order the box shows them.
QList<MsgAnswer> answersOf(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::Ok: return {MsgAnswer::Ok};
    case MsgButtons::OkCancel: return {MsgAnswer::Ok, MsgAnswer::Cancel};
    case MsgButtons::YesNo: return {MsgAnswer::Yes, MsgAnswer::No};
    case MsgButtons::YesNoCancel: return {MsgAnswer::Yes, MsgAnswer::No, MsgAnswer::Cancel};
    case MsgButtons::RetryCancel: return {MsgAnswer::Retry, MsgAnswer::Cancel};
    case MsgButtons::AbortRetryIgnore: return {MsgAnswer::Abort, MsgAnswer::Retry, MsgAnswer::Ignore};
    }
    return {MsgAnswer::Ok};
}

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
    QMessageBox::StandardButtons set;
    for (MsgAnswer a : answersOf(m.buttons)) set |= standardButton(a);
    box.setStandardButtons(set);
    // Enter presses the first button, Esc and the close box the cancelling one.
    box.setDefaultButton(standardButton(defaultAnswer(m.buttons)));
    box.setEscapeButton(standardButton(escapeAnswer(m.buttons)));
}

// The answer of the button that closed the box, read from the button itself.
MsgAnswer answerOf(const QMessageBox& box, const Message& m)
{
    const QMessageBox::StandardButton clicked = box.standardButton(box.clickedButton());
    for (MsgAnswer a : answersOf(m.buttons))
        if (standardButton(a) == clicked) return a;
    return escapeAnswer(m.buttons);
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
    box.exec();
    if (waiting) QApplication::restoreOverrideCursor();
    return answerOf(box, m);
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
    // The programs' locale is Chinese whatever the system's: dates, numbers
    // and the names Qt gives things are written as the operator reads them.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    installQtTranslation();
    setNotifier(std::make_unique<MessageBoxNotifier>());
    setEventPump(pumpEventsDroppingInput);
}

}  // namespace kavo
