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

// Makes the programs' locale Chinese, installs Qt's Chinese translation, the
// message-box notifier and the main program's event pump, which lets window
// messages through and drops user input (pumpEventsDroppingInput).
void installWidgetServices();

}  // namespace kavo
