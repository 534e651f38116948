/*
 * Converts Qt key events to Windows virtual-key codes and a shift mask, and back again, using one
 * table for the main keyboard and one for the numeric keypad. KeyPreview is an application-wide
 * event filter. For each key press that its Belongs callback assigns to the window, it lets an
 * edit box keep the key. Otherwise it translates the press and gives it to the handler, then
 * either consumes it or delivers it once more to its receiver under a guard flag, so that the
 * filter does not handle it a second time.
 */
#include "platform/keys/key_translation.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace kavo::keys {

namespace {

// One table entry: a Qt::Key value and the virtual-key code reported for it.
struct KeyCode {
    int qtKey;
    int vk;
};

// Keys whose code does not follow from the Qt value alone (outside the keypad).
constexpr KeyCode kMainKeys[] = {
    {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09}, {Qt::Key_Backtab, 0x09},
    {Qt::Key_Clear, 0x0C}, {Qt::Key_Return, 0x0D}, {Qt::Key_Enter, 0x0D},
    {Qt::Key_Shift, 0x10}, {Qt::Key_Control, 0x11}, {Qt::Key_Alt, 0x12},
    {Qt::Key_Pause, 0x13}, {Qt::Key_CapsLock, 0x14}, {Qt::Key_Escape, 0x1B},
    {Qt::Key_Space, 0x20}, {Qt::Key_PageUp, 0x21}, {Qt::Key_PageDown, 0x22},
    {Qt::Key_End, 0x23}, {Qt::Key_Home, 0x24}, {Qt::Key_Left, 0x25},
    {Qt::Key_Up, 0x26}, {Qt::Key_Right, 0x27}, {Qt::Key_Down, 0x28},
    {Qt::Key_Select, 0x29}, {Qt::Key_Print, 0x2C}, {Qt::Key_Insert, 0x2D},
    {Qt::Key_Delete, 0x2E}, {Qt::Key_Help, 0x2F}, {Qt::Key_Meta, 0x5B},
    {Qt::Key_Menu, 0x5D}, {Qt::Key_NumLock, 0x90}, {Qt::Key_ScrollLock, 0x91},
    // Shifted digits: the code of the digit key.
    {Qt::Key_ParenRight, '0'}, {Qt::Key_Exclam, '1'}, {Qt::Key_At, '2'},
    {Qt::Key_NumberSign, '3'}, {Qt::Key_Dollar, '4'}, {Qt::Key_Percent, '5'},
    {Qt::Key_AsciiCircum, '6'}, {Qt::Key_Ampersand, '7'}, {Qt::Key_Asterisk, '8'},
    {Qt::Key_ParenLeft, '9'},
    // Punctuation keys of a US layout, either shift state.
    {Qt::Key_Semicolon, 0xBA}, {Qt::Key_Colon, 0xBA}, {Qt::Key_Equal, 0xBB},
    {Qt::Key_Plus, 0xBB}, {Qt::Key_Comma, 0xBC}, {Qt::Key_Less, 0xBC},
    {Qt::Key_Minus, 0xBD}, {Qt::Key_Underscore, 0xBD}, {Qt::Key_Period, 0xBE},
    {Qt::Key_Greater, 0xBE}, {Qt::Key_Slash, 0xBF}, {Qt::Key_Question, 0xBF},
    {Qt::Key_QuoteLeft, 0xC0}, {Qt::Key_AsciiTilde, 0xC0}, {Qt::Key_BracketLeft, 0xDB},
    {Qt::Key_BraceLeft, 0xDB}, {Qt::Key_Backslash, 0xDC}, {Qt::Key_Bar, 0xDC},
    {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD}, {Qt::Key_Apostrophe, 0xDE},
    {Qt::Key_QuoteDbl, 0xDE},
};

// Keys of the numeric keypad. Without Num Lock the digit keys report the
// navigation keys, which keep their own codes.
constexpr KeyCode kKeypadKeys[] = {
    {Qt::Key_Asterisk, kVkMultiply}, {Qt::Key_Plus, kVkAdd}, {Qt::Key_Comma, 0x6C},
    {Qt::Key_Minus, kVkSubtract}, {Qt::Key_Period, kVkDecimal}, {Qt::Key_Slash, kVkDivide},
    {Qt::Key_Enter, kVkReturn}, {Qt::Key_Return, kVkReturn},
};

// Linear search that returns the first match. The result is 0 when the key is absent, which
// callers read as "no code", since no entry maps to 0.
int lookup(const KeyCode* begin, const KeyCode* end, int qtKey)
{
    for (auto* k = begin; k != end; ++k)
        if (k->qtKey == qtKey) return k->vk;
    return 0;
}

}  // namespace

int virtualKeyCode(int qtKey, bool keypad)
{
    if (keypad) {
        // Example: Qt::Key_5 with KeypadModifier gives kVkNumpad0 + 5.
        if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return kVkNumpad0 + (qtKey - Qt::Key_0);
        // The keypad table is checked before the main table, so the keypad "*" gives kVkMultiply
        // and not the code of the "8" key it carries on the main keyboard.
        if (int vk = lookup(std::begin(kKeypadKeys), std::end(kKeypadKeys), qtKey)) return vk;
    }
    // Qt's letter and digit keys have the same values as the virtual-key codes, so they pass
    // through unchanged.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return qtKey;  // same values: 0x41..0x5A
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return qtKey;  // 0x30..0x39
    // Example: Qt::Key_F3 gives kVkF1 + 2.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return kVkF1 + (qtKey - Qt::Key_F1);
    return lookup(std::begin(kMainKeys), std::end(kMainKeys), qtKey);
}

// Meta and Keypad modifiers add no bit.
int shiftMask(Qt::KeyboardModifiers modifiers)
{
    int mask = 0;
    if (modifiers & Qt::ShiftModifier) mask |= kShiftMask;
    if (modifiers & Qt::ControlModifier) mask |= kCtrlMask;
    if (modifiers & Qt::AltModifier) mask |= kAltMask;
    return mask;
}

KeyStroke translate(const QKeyEvent& event)
{
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    return {virtualKeyCode(event.key(), keypad), shiftMask(event.modifiers())};
}

QtKey toQtKey(int keyCode, int shift)
{
    Qt::KeyboardModifiers modifiers;
    if (shift & kShiftMask) modifiers |= Qt::ShiftModifier;
    if (shift & kCtrlMask) modifiers |= Qt::ControlModifier;
    if (shift & kAltMask) modifiers |= Qt::AltModifier;
    // Keypad digits get KeypadModifier back, so translate maps them to the numpad codes again.
    if (keyCode >= kVkNumpad0 && keyCode <= kVkNumpad0 + 9)
        return {Qt::Key_0 + (keyCode - kVkNumpad0), modifiers | Qt::KeypadModifier};
    for (const auto& k : kKeypadKeys)
        if (k.vk == keyCode && keyCode != kVkReturn) return {k.qtKey, modifiers | Qt::KeypadModifier};
    if ((keyCode >= 'A' && keyCode <= 'Z') || (keyCode >= '0' && keyCode <= '9')) return {keyCode, modifiers};
    // Only the 24 F keys, matching the F1 to F24 range of virtualKeyCode.
    if (keyCode >= kVkF1 && keyCode < kVkF1 + 24) return {Qt::Key_F1 + (keyCode - kVkF1), modifiers};
    for (const auto& k : kMainKeys)  // the unshifted key of each pair comes first
        if (k.vk == keyCode) return {k.qtKey, modifiers};
    // Key 0 for a code that neither table nor range gives.
    return {0, modifiers};
}

bool takenByBox(QObject* receiver, const QKeyEvent& event)
{
    // A ShortcutOverride copy of the press, as Qt sends it to the focus widget before running a
    // shortcut.
    QKeyEvent query(QEvent::ShortcutOverride, event.key(), event.modifiers(), event.nativeScanCode(),
                    event.nativeVirtualKey(), event.nativeModifiers(), event.text(), event.isAutoRepeat(),
                    event.count());
    // Starts out ignored, so only a receiver that accepts the override makes it count as taken.
    query.ignore();
    QCoreApplication::sendEvent(receiver, &query);
    return query.isAccepted();
}

KeyPreview::KeyPreview(QObject* owner, Belongs belongs, Handler handler)
    : QObject(owner), belongs_(std::move(belongs)), handler_(std::move(handler))
{
    // Without an application object nothing is installed, and the destructor removes nothing
    // either.
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
}

KeyPreview::~KeyPreview()
{
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

bool KeyPreview::eventFilter(QObject* watched, QEvent* event)
{
    // While the press is passed on below, Qt hands it to the receiver's parents
    // when the receiver ignores it; the window has seen it already.
    if (event->type() != QEvent::KeyPress || dispatching_ || !belongs_(watched)) return false;
    auto* keyEvent = static_cast<QKeyEvent*>(event);
    if (takenByBox(watched, *keyEvent)) return false;
    KeyStroke stroke = translate(*keyEvent);
    // A press without a code is left to normal delivery; the handler never sees it.
    if (stroke.keyCode == 0) return false;
    handler_(stroke.keyCode, stroke.shift);
    // The handler receives keyCode by reference; setting it to 0 swallows the press.
    if (stroke.keyCode == 0) return true;  // consumed by the window
    dispatching_ = true;
    // Delivered synchronously to the original receiver, with the guard set so that this filter
    // ignores the nested delivery.
    QCoreApplication::sendEvent(watched, event);
    dispatching_ = false;
    event->accept();  // delivered once, with its own propagation; stop the outer one
    return true;
}

}  // namespace kavo::keys
