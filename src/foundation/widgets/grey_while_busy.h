#pragma once
// Greys controls of a window for the length of long work (a scan run, an
// import, a page operation), whoever runs it, and brings them back after:
// the keys and clicks made meanwhile are dropped, so no control may look as
// if it took them. A control that held its window's keyboard focus has it
// again afterwards. Give the containers of controls that the window enables
// and disables by itself: greying a container keeps its children's own state.
#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace kavo {

class BusyWorkWatch;

class GreyWhileBusy {
public:
    explicit GreyWhileBusy(const QList<QWidget*>& controls);
    ~GreyWhileBusy();
    GreyWhileBusy(const GreyWhileBusy&) = delete;
    GreyWhileBusy& operator=(const GreyWhileBusy&) = delete;

private:
    void grey(bool busy);
    QList<QPointer<QWidget>> controls_;
    QPointer<QWidget> focus_;  // the control (or its child) that had the focus
    std::unique_ptr<BusyWorkWatch> watch_;
};

}  // namespace kavo
