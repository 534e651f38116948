/*
 * Holds the process's one Notifier in a function-local static that starts as a silent notifier,
 * and answers which buttons a box set has and which answer Enter or Esc gives. msgBox fills in the
 * application title and hands the message to whatever notifier is installed. setNotifier replaces
 * a nullptr with a new silent notifier, so notifier() always has an object to return.
 */
#include "foundation/core/notifier.h"

#include "foundation/core/app_context.h"

namespace kavo {
namespace {

class SilentNotifier : public Notifier {
public:
    // Answers as Enter would, so a question asked with no real notifier takes the first button's
    // path: Yes for YesNo, Retry for RetryCancel.
    MsgAnswer show(const Message& m) override { return defaultAnswer(m.buttons); }
    void setWaitCursor(bool) override {}
};

std::unique_ptr<Notifier>& slot()
{
    // Built on first call, so notifier() works even when first used during the static
    // initialisation of other files.
    static std::unique_ptr<Notifier> current = std::make_unique<SilentNotifier>();
    return current;
}

}  // namespace

bool offers(MsgButtons buttons, MsgAnswer answer)
{
    switch (buttons) {
    case MsgButtons::Ok: return answer == MsgAnswer::Ok;
    case MsgButtons::OkCancel: return answer == MsgAnswer::Ok || answer == MsgAnswer::Cancel;
    case MsgButtons::YesNo: return answer == MsgAnswer::Yes || answer == MsgAnswer::No;
    case MsgButtons::YesNoCancel:
        return answer == MsgAnswer::Yes || answer == MsgAnswer::No || answer == MsgAnswer::Cancel;
    case MsgButtons::RetryCancel: return answer == MsgAnswer::Retry || answer == MsgAnswer::Cancel;
    case MsgButtons::AbortRetryIgnore:
        return answer == MsgAnswer::Abort || answer == MsgAnswer::Retry || answer == MsgAnswer::Ignore;
    }
    // Reached only for a value outside the enumeration, which offers nothing.
    return false;
}

MsgAnswer defaultAnswer(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::Ok:
    case MsgButtons::OkCancel: return MsgAnswer::Ok;
    case MsgButtons::YesNo:
    case MsgButtons::YesNoCancel: return MsgAnswer::Yes;
    case MsgButtons::RetryCancel: return MsgAnswer::Retry;
    case MsgButtons::AbortRetryIgnore: return MsgAnswer::Abort;
    }
    return MsgAnswer::Ok;
}

// Esc gives Cancel where the set has it; otherwise No for YesNo, Abort for AbortRetryIgnore and Ok
// for Ok alone.
MsgAnswer escapeAnswer(MsgButtons buttons)
{
    switch (buttons) {
    case MsgButtons::Ok: return MsgAnswer::Ok;
    case MsgButtons::YesNo: return MsgAnswer::No;
    case MsgButtons::AbortRetryIgnore: return MsgAnswer::Abort;
    case MsgButtons::OkCancel:
    case MsgButtons::YesNoCancel:
    case MsgButtons::RetryCancel: return MsgAnswer::Cancel;
    }
    return MsgAnswer::Cancel;
}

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
