#pragma once
// A notifier for tests: records every box and answers from a queue (the first
// button when the queue is empty). onShow, when set, runs as each box comes up,
// so a test can act while the work that raised it is still going on.
#include "foundation/core/notifier.h"

#include <QList>
#include <deque>
#include <functional>

namespace kavo::test {

class ScriptedNotifier : public Notifier {
public:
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
