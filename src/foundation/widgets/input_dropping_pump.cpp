#include "foundation/widgets/input_dropping_pump.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHash>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <QWindow>

namespace kavo {

namespace {

bool isUserInput(const QEvent& e)
{
    switch (e.type()) {
    case QEvent::Shortcut:  // made from a key press, never spontaneous itself
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
    case QEvent::Close:  // the close box; a close by the program itself is not spontaneous
        return e.spontaneous();
    default:
        return false;
    }
}

QList<QPointer<QWidget>>& clickable()
{
    static QList<QPointer<QWidget>> controls;
    return controls;
}

QHash<QObject*, std::function<void()>>& closeHandlers()
{
    static QHash<QObject*, std::function<void()>> handlers;
    return handlers;
}

// A press let through to a control, until the button is released: the
// moves and the release that belong to it get through too, wherever they
// are, so the window's own record of the pressed button ends with them.
QPointer<QWidget>& pressedControl()
{
    static QPointer<QWidget> control;
    return control;
}

bool isMouse(QEvent::Type type)
{
    return type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
           || type == QEvent::MouseButtonDblClick || type == QEvent::MouseMove;
}

bool takesClicks(const QWidget* control) { return control && control->isVisible() && control->isEnabled(); }

// The control taking clicks under a point of the window, if any.
QWidget* controlAt(const QWindow* window, QPoint global)
{
    for (const QPointer<QWidget>& c : clickable())
        if (takesClicks(c) && c->window()->windowHandle() == window && c->rect().contains(c->mapFromGlobal(global)))
            return c;
    return nullptr;
}

// Whether a mouse event (first to the window, then to the widget under it)
// belongs to a click on a control that takes clicks during work.
bool clickOnControl(QObject* receiver, const QMouseEvent& e)
{
    QPointer<QWidget>& pressed = pressedControl();
    if (auto* window = qobject_cast<QWindow*>(receiver)) {
        if (e.type() == QEvent::MouseButtonPress || e.type() == QEvent::MouseButtonDblClick) {
            if (QWidget* c = controlAt(window, e.globalPosition().toPoint())) {
                pressed = c;
                return true;
            }
            return false;
        }
        if (!pressed || pressed->window()->windowHandle() != window) return false;
        if (e.type() == QEvent::MouseButtonRelease && e.buttons() == Qt::NoButton) pressed = nullptr;
        return true;
    }
    for (const QPointer<QWidget>& c : clickable())
        if (c == receiver) return true;  // reached only through its window's event let through above
    return false;
}

// The handler of the close box of the window that receives a close, if any.
std::function<void()> closeHandlerOf(QObject* receiver)
{
    const auto& handlers = closeHandlers();
    if (auto* window = qobject_cast<QWindow*>(receiver)) {
        for (auto it = handlers.begin(); it != handlers.end(); ++it)
            if (static_cast<QWidget*>(it.key())->windowHandle() == window) return it.value();
        return {};
    }
    return handlers.value(receiver);
}

// Drops user input for as long as it lives, installed in front of every other
// filter of the application (the windows' key previews among them). A box or
// dialog that opens its own event loop meanwhile takes its input as usual.
class InputDrop : public QObject {
public:
    InputDrop() : level_(QThread::currentThread()->loopLevel()) { QCoreApplication::instance()->installEventFilter(this); }
    ~InputDrop() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (QThread::currentThread()->loopLevel() != level_ || !isUserInput(*event)) return false;
        if (event->type() == QEvent::Close) {
            if (const std::function<void()> asked = closeHandlerOf(receiver)) asked();
            return true;
        }
        return !(isMouse(event->type()) && clickOnControl(receiver, static_cast<const QMouseEvent&>(*event)));
    }

private:
    const int level_;
};

}  // namespace

void pumpEventsDroppingInput()
{
    if (!QCoreApplication::instance()) return;
    InputDrop drop;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void letClicksThroughDuringWork(QWidget* control)
{
    QList<QPointer<QWidget>>& controls = clickable();
    controls.removeAll(QPointer<QWidget>());
    controls << control;
}

void onCloseBoxDuringWork(QWidget* window, std::function<void()> closeAsked)
{
    closeHandlers().insert(window, std::move(closeAsked));
    QObject::connect(window, &QObject::destroyed, [window] { closeHandlers().remove(window); });
}

}  // namespace kavo
