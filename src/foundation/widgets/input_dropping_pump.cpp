#include "foundation/widgets/input_dropping_pump.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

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

// Drops user input for as long as it lives, installed in front of every other
// filter of the application (the windows' key previews among them). A box or
// dialog that opens its own event loop meanwhile takes its input as usual.
class InputDrop : public QObject {
public:
    InputDrop() : level_(QThread::currentThread()->loopLevel()) { QCoreApplication::instance()->installEventFilter(this); }
    ~InputDrop() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        return QThread::currentThread()->loopLevel() == level_ && isUserInput(*event);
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

}  // namespace kavo
