#pragma once
// A notifier for tests of logic: records every box and answers from a queue.
// It answers only what the test queued: a box that comes up with nothing
// queued, or an answer that is not a button of its box, fails the test (the
// box then gets the answer of its Esc key); so does an answer still queued when
// the notifier goes (at the end of the test, or when real boxes replace it). onShow, when set, runs as each box
// comes up, so a test can act while the work that raised it is still going on.
#include "foundation/core/notifier.h"

#include <QList>
#include <deque>
#include <functional>
#include <ostream>

namespace kavo {
// Answers read as words in test failures.
void PrintTo(MsgAnswer answer, std::ostream* out);
}  // namespace kavo

namespace kavo::test {

class ScriptedNotifier : public Notifier {
public:
    ~ScriptedNotifier() override;
    MsgAnswer show(const Message& message) override;
    void setWaitCursor(bool wait) override { waitDepth += wait ? 1 : -1; }

    QList<Message> shown;
    std::deque<MsgAnswer> answers;
    int waitDepth = 0;
    std::function<void(const Message&)> onShow;
};

// Installs a fresh ScriptedNotifier for the process and returns it.
ScriptedNotifier& installScriptedNotifier();

}  // namespace kavo::test
