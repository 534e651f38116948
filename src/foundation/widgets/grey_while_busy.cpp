#include "foundation/widgets/grey_while_busy.h"

#include "foundation/core/event_pump.h"

namespace kavo {

GreyWhileBusy::GreyWhileBusy(const QList<QWidget*>& controls)
{
    for (QWidget* c : controls)
        if (c) controls_ << c;
    watch_ = std::make_unique<BusyWorkWatch>([this](bool busy) { grey(busy); });
}

GreyWhileBusy::~GreyWhileBusy() = default;

void GreyWhileBusy::grey(bool busy)
{
    if (busy) {
        // A control that loses the focus as it greys does not get it back by itself.
        focus_ = nullptr;
        for (const QPointer<QWidget>& c : controls_) {
            if (!c) continue;
            QWidget* f = c->window()->focusWidget();
            if (f && (f == c || c->isAncestorOf(f))) focus_ = f;
        }
    }
    for (const QPointer<QWidget>& c : controls_)
        if (c) c->setEnabled(!busy);
    if (!busy && focus_ && focus_->isEnabled() && focus_->isVisible()) focus_->setFocus();
    if (!busy) focus_ = nullptr;
}

}  // namespace kavo
