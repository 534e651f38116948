/*
 * Feeds keys, clicks and close requests through Qt's window-system interface in asynchronous mode.
 * The events join the event queue and are handled only at the next event processing, as real input
 * is. Each function targets the top-level QWindow of the widget and does nothing when there is
 * none.
 */
#include "support/window_system_input.h"

#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

namespace kavo::test {

namespace {
using Queued = QWindowSystemInterface::AsynchronousDelivery;

QWindow* windowOf(QWidget* widget)
{
    QWidget* top = widget->window();
    // windowHandle is null until the top-level widget has a native window, for example before it
    // is shown; this is why callers check for null.
    return top->windowHandle();
}
}  // namespace

void queueKeyClick(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QWindow* window = windowOf(widget);
    if (!window) return;
    // The character the key types: Qt's key codes of printable keys are their
    // upper-case characters; a letter without Shift types the lower case.
    QString text;
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
        // Qt::Key_A gives "A", which becomes "a" without Shift. Keys outside Space..AsciiTilde,
        // such as Return, carry no text.
        text = QString(QChar(char16_t(key)));
        if (!(modifiers & Qt::ShiftModifier)) text = text.toLower();
    }
    QWindowSystemInterface::handleKeyEvent<Queued>(window, QEvent::KeyPress, key, modifiers, text);
    QWindowSystemInterface::handleKeyEvent<Queued>(window, QEvent::KeyRelease, key, modifiers, text);
}

void queueMouseClick(QWidget* widget, QPoint pos)
{
    QWindow* window = windowOf(widget);
    if (!window) return;
    // (-1, -1) is the default argument and stands for the centre, so that exact point cannot
    // itself be clicked.
    if (pos == QPoint(-1, -1)) pos = widget->rect().center();
    // The event goes to the top-level window, so its local position is taken in that window's
    // coordinates, not the widget's.
    const QPointF local = widget->mapTo(widget->window(), pos);
    const QPointF global = widget->mapToGlobal(pos);
    QWindowSystemInterface::handleMouseEvent<Queued>(window, local, global, Qt::LeftButton, Qt::LeftButton,
                                                     QEvent::MouseButtonPress);
    // On release the buttons still held are none, while the button that changed is still the left
    // one.
    QWindowSystemInterface::handleMouseEvent<Queued>(window, local, global, Qt::NoButton, Qt::LeftButton,
                                                     QEvent::MouseButtonRelease);
}

void queueCloseBox(QWidget* widget)
{
    if (QWindow* window = windowOf(widget)) QWindowSystemInterface::handleCloseEvent<Queued>(window);
}

}  // namespace kavo::test
