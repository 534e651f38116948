/*
 * Implements the scripted notifier. show records each box and runs onShow before it looks at the
 * queue, so shown and onShow see every box, even one that fails the test. The destructor checks
 * for answers that were never used.
 */
#include "support/scripted_notifier.h"

#include <gtest/gtest.h>

namespace kavo {

void PrintTo(MsgAnswer answer, std::ostream* out)
{
    // Indexed by the enum's value, so this order must follow the order in which MsgAnswer is
    // declared.
    static const char* const names[] = {"Ok", "Cancel", "Yes", "No", "Retry", "Abort", "Ignore"};
    *out << names[int(answer)];
}

}  // namespace kavo

namespace kavo::test {

ScriptedNotifier::~ScriptedNotifier()
{
    if (!answers.empty()) ADD_FAILURE() << answers.size() << " queued box answer(s) never used";
}

MsgAnswer ScriptedNotifier::show(const Message& message)
{
    shown.append(message);
    if (onShow) onShow(message);
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected box: " << message.title.toStdString() << ": " << message.text.toStdString();
        return escapeAnswer(message.buttons);
    }
    const MsgAnswer a = answers.front();
    // A rejected answer is still taken off the queue, so the next box gets the next queued answer.
    answers.pop_front();
    if (!offers(message.buttons, a)) {
        ADD_FAILURE() << "the box has no button " << ::testing::PrintToString(a) << ": " << message.text.toStdString();
        return escapeAnswer(message.buttons);
    }
    return a;
}

ScriptedNotifier& installScriptedNotifier()
{
    auto owned = std::make_unique<ScriptedNotifier>();
    ScriptedNotifier& ref = *owned;
    // Ownership moves to the installed notifier, so the returned reference must not be used once
    // another notifier is installed.
    setNotifier(std::move(owned));
    return ref;
}

}  // namespace kavo::test
