#include "foundation/core/notifier.h"

#include "foundation/core/app_context.h"

namespace kavo {
namespace {

class SilentNotifier : public Notifier {
public:
    MsgAnswer show(const Message& m) override
    {
        return m.buttons == MsgButtons::YesNo || m.buttons == MsgButtons::YesNoCancel
                   ? MsgAnswer::Yes
                   : (m.buttons == MsgButtons::RetryCancel ? MsgAnswer::Retry : MsgAnswer::Ok);
    }
    void setWaitCursor(bool) override {}
};

std::unique_ptr<Notifier>& slot()
{
    static std::unique_ptr<Notifier> current = std::make_unique<SilentNotifier>();
    return current;
}

}  // namespace

void setNotifier(std::unique_ptr<Notifier> n)
{
    slot() = n ? std::move(n) : std::make_unique<SilentNotifier>();
}

Notifier& notifier() { return *slot(); }

MsgAnswer msgBox(const QString& text, MsgButtons buttons, MsgIcon icon, const QString& title)
{
    return notifier().show(Message{text, title.isEmpty() ? app().title : title, icon, buttons});
}

}  // namespace kavo
