#pragma once
// Every message box and the wait cursor go through one Notifier. The programs
// install one that shows real boxes; tests install a scripted one; library code
// never opens a box itself.
#include <QString>
#include <memory>

namespace kavo {

enum class MsgIcon { None, Critical, Question, Exclamation, Information };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };
enum class MsgAnswer { Ok, Cancel, Yes, No, Retry, Abort, Ignore };

// Whether a box of that button set has the button of that answer.
bool offers(MsgButtons buttons, MsgAnswer answer);
// The answer of Enter (the first button) and of Esc or the close box: Cancel
// where the box has it, No in a Yes/No box, Abort in an Abort/Retry/Ignore box,
// OK in a box with OK alone.
MsgAnswer defaultAnswer(MsgButtons buttons);
MsgAnswer escapeAnswer(MsgButtons buttons);

struct Message {
    QString text;
    QString title;
    MsgIcon icon = MsgIcon::None;
    MsgButtons buttons = MsgButtons::Ok;
};

class Notifier {
public:
    virtual ~Notifier() = default;
    virtual MsgAnswer show(const Message& message) = 0;
    // A box that informs without waiting for its answer, for work that runs
    // unattended: the work goes on while the box stands. The default shows it
    // as any box.
    virtual void notice(const Message& message) { show(message); }
    // Long work: true shows the wait cursor, false restores the normal one.
    virtual void setWaitCursor(bool wait) = 0;
};

// Installs the notifier of the process (takes ownership); nullptr restores the
// default, which shows nothing and answers with the first button (Enter).
void setNotifier(std::unique_ptr<Notifier> notifier);
Notifier& notifier();

// A box titled with the application title unless a title is given.
MsgAnswer msgBox(const QString& text, MsgButtons buttons = MsgButtons::Ok,
                 MsgIcon icon = MsgIcon::None, const QString& title = QString());

// Shows the wait cursor for the lifetime of the guard, also on early return.
class WaitCursor {
public:
    WaitCursor() { notifier().setWaitCursor(true); }
    ~WaitCursor() { notifier().setWaitCursor(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace kavo
