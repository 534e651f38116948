#pragma once
// Key presses as the windows of the programs compare them: a Windows
// virtual-key code and a shift mask (1 Shift, 2 Ctrl, 4 Alt). Qt reports keys
// as Qt::Key values that depend on the shift state and the keypad; this is the
// one place that turns them into codes, so the scan screen, the workspace and
// the catalogue window agree on every key.
#include <QObject>
#include <functional>

class QKeyEvent;

namespace kavo::keys {

// Shift mask bits.
constexpr int kShiftMask = 1;
constexpr int kCtrlMask = 2;
constexpr int kAltMask = 4;

// Virtual-key codes the windows name.
constexpr int kVkBack = 0x08;
constexpr int kVkTab = 0x09;
constexpr int kVkReturn = 0x0D;
constexpr int kVkEscape = 0x1B;
constexpr int kVkSpace = 0x20;
constexpr int kVkNumpad0 = 0x60;  // ... kVkNumpad0 + 9
constexpr int kVkMultiply = 0x6A;
constexpr int kVkAdd = 0x6B;      // keypad plus
constexpr int kVkSubtract = 0x6D; // keypad minus
constexpr int kVkDecimal = 0x6E;
constexpr int kVkDivide = 0x6F;
constexpr int kVkF1 = 0x70;       // ... kVkF1 + 23 (F24)
constexpr int kVkOemPlus = 0xBB;  // "=" / "+" of the main keyboard
constexpr int kVkOemMinus = 0xBD; // "-" / "_" of the main keyboard

struct KeyStroke {
    int keyCode = 0;  // 0: a key without a code (the press is of no interest)
    int shift = 0;    // kShiftMask | kCtrlMask | kAltMask
};

// The code of a Qt key. keypad is true when the key lies on the numeric keypad
// (Qt::KeypadModifier). A shifted symbol gives the code of the key that carries
// it ("!" gives "1", "+" on the main keyboard gives the "=" key), as Windows
// reports the key, not the character. Letters give their upper-case code.
int virtualKeyCode(int qtKey, bool keypad);

// The shift mask of Qt's modifiers (the keypad and Meta modifiers count for nothing).
int shiftMask(Qt::KeyboardModifiers modifiers);

KeyStroke translate(const QKeyEvent& event);

// The Qt key and modifiers that give (keyCode, shift), for tests and for
// synthesised key strokes: the inverse of translate for every code it gives.
struct QtKey {
    int key = 0;
    Qt::KeyboardModifiers modifiers;
};
QtKey toQtKey(int keyCode, int shift);

// True when the box that receives the press takes the key for itself: an edit
// box, spin box or editable combo box its typed text and its editing keys
// (Ctrl+A, Delete, the arrows left and right...), as Qt asks the focus widget
// before it runs a shortcut. A drop-down list, in which nothing is typed,
// takes no key here: the window sees its keys first, and those the window
// leaves (a digit of the list's keyboard search, the arrows, Alt+Down) still
// reach the list.
bool takenByBox(QObject* receiver, const QKeyEvent& event);

// Lets a window see key presses before its controls. The filter is installed on
// the application; every key press whose receiver `belongs` says is part of the
// window is translated and handed to `handler` first. When the handler sets the
// code to 0 the press is consumed and goes no further. A key typed into a box
// (takenByBox) goes to the box alone: the window's command keys do not act
// while the operator types.
class KeyPreview : public QObject {
public:
    using Handler = std::function<void(int& keyCode, int shift)>;
    using Belongs = std::function<bool(QObject* receiver)>;

    KeyPreview(QObject* owner, Belongs belongs, Handler handler);
    ~KeyPreview() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Belongs belongs_;
    Handler handler_;
    bool dispatching_ = false;
};

}  // namespace kavo::keys
