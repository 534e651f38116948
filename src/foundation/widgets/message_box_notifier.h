#pragma once
// The notifier of both programs: real message boxes and the wait cursor.
#include "foundation/core/notifier.h"

namespace kavo {

class MessageBoxNotifier : public Notifier {
public:
    MsgAnswer show(const Message& message) override;
    void notice(const Message& message) override;
    void setWaitCursor(bool wait) override;
};

// Installs Qt's Chinese translation, the message-box notifier and an event
// pump that lets window messages through with user input excluded.
void installWidgetServices();

}  // namespace kavo
