#pragma once
// A notifier for tests: records every box and answers from a queue (the first
// button when the queue is empty).
#include "foundation/core/notifier.h"

#include <QList>
#include <deque>

namespace kavo::test {

class ScriptedNotifier : public Notifier {
public:
    MsgAnswer show(const Message& message) override;
    void setWaitCursor(bool wait) override { waitDepth += wait ? 1 : -1; }

    QList<Message> shown;
    std::deque<MsgAnswer> answers;
    int waitDepth = 0;
};

// Installs a fresh ScriptedNotifier for the process and returns it.
ScriptedNotifier& installScriptedNotifier();

}  // namespace kavo::test
