#include "support/scripted_notifier.h"

namespace kavo::test {

MsgAnswer ScriptedNotifier::show(const Message& message)
{
    shown.append(message);
    if (onShow) onShow(message);
    if (!answers.empty()) {
        const MsgAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    switch (message.buttons) {
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel: return MsgAnswer::Yes;
    case MsgButtons::RetryCancel: return MsgAnswer::Retry;
    default: return MsgAnswer::Ok;
    }
}

ScriptedNotifier& installScriptedNotifier()
{
    auto owned = std::make_unique<ScriptedNotifier>();
    ScriptedNotifier& ref = *owned;
    setNotifier(std::move(owned));
    return ref;
}

}  // namespace kavo::test
