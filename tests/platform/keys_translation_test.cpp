// Qt key events to Windows virtual-key codes and the Shift/Ctrl/Alt mask.
#include "platform/keys/key_translation.h"

#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace kavo::keys;

TEST(KeyTranslation, CodesOfKeys)
{
    const struct {
        int qtKey;
        Qt::KeyboardModifiers modifiers;
        int code, shift;
    } cases[] = {
        {Qt::Key_A, Qt::AltModifier, 'A', kAltMask},
        {Qt::Key_Z, Qt::ShiftModifier | Qt::AltModifier, 'Z', kShiftMask | kAltMask},
        {Qt::Key_C, Qt::ControlModifier, 'C', kCtrlMask},
        {Qt::Key_1, Qt::NoModifier, '1', 0},
        {Qt::Key_Exclam, Qt::ShiftModifier, '1', kShiftMask},       // the key, not the character
        {Qt::Key_1, Qt::KeypadModifier | Qt::AltModifier, 97, kAltMask},  // keypad 1 = code of "a"
        {Qt::Key_0, Qt::KeypadModifier, 96, 0},
        {Qt::Key_Minus, Qt::KeypadModifier, 109, 0},                 // keypad minus = code of "m"
        {Qt::Key_Plus, Qt::KeypadModifier, 107, 0},
        {Qt::Key_Asterisk, Qt::KeypadModifier, 106, 0},
        {Qt::Key_Slash, Qt::KeypadModifier, 111, 0},
        {Qt::Key_Period, Qt::KeypadModifier, 110, 0},
        {Qt::Key_Enter, Qt::KeypadModifier, 13, 0},
        {Qt::Key_Minus, Qt::NoModifier, 189, 0},                     // main-keyboard minus moves nothing
        {Qt::Key_Plus, Qt::ShiftModifier, 187, kShiftMask},
        {Qt::Key_Equal, Qt::NoModifier, 187, 0},
        {Qt::Key_Comma, Qt::NoModifier, 188, 0},
        {Qt::Key_Period, Qt::NoModifier, 190, 0},
        {Qt::Key_Return, Qt::NoModifier, 13, 0},
        {Qt::Key_Backtab, Qt::ShiftModifier, 9, kShiftMask},
        {Qt::Key_F1, Qt::NoModifier, 112, 0},
        {Qt::Key_F12, Qt::NoModifier, 123, 0},
        {Qt::Key_PageDown, Qt::NoModifier, 34, 0},
        {Qt::Key_Delete, Qt::NoModifier, 46, 0},
        {Qt::Key_Left, Qt::KeypadModifier, 37, 0},  // keypad 4 without Num Lock
        {Qt::Key_Meta, Qt::MetaModifier, 0x5B, 0},  // Meta adds nothing to the mask
    };
    for (const auto& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.qtKey, c.modifiers);
        const KeyStroke stroke = translate(event);
        EXPECT_EQ(stroke.keyCode, c.code) << std::hex << c.qtKey;
        EXPECT_EQ(stroke.shift, c.shift) << std::hex << c.qtKey;
    }
}

TEST(KeyTranslation, ToQtKeyIsTheInverse)
{
    for (int code = 1; code < 256; ++code) {
        if (code >= 0x10 && code <= 0x12) continue;  // the modifier keys carry their own modifier
        const QtKey key = toQtKey(code, kAltMask);
        if (key.key == 0) continue;
        const QKeyEvent event(QEvent::KeyPress, key.key, key.modifiers);
        EXPECT_EQ(translate(event).keyCode, code) << code;
        EXPECT_EQ(translate(event).shift, kAltMask) << code;
    }
    EXPECT_EQ(toQtKey('A', 0).key, int(Qt::Key_A));
    EXPECT_TRUE(toQtKey(109, 0).modifiers & Qt::KeypadModifier);
}

// The window sees each press once, before its control, and can swallow it.
TEST(KeyPreview, WindowSeesKeysFirstAndOnce)
{
    QWidget window;
    auto* child = new QWidget(&window);
    QWidget other;
    std::vector<std::pair<int, int>> seen;
    KeyPreview preview(&window, [&](QObject* o) { auto* w = qobject_cast<QWidget*>(o); return w && w->window() == &window; },
                       [&](int& code, int shift) {
                           if (code >= 0x10 && code <= 0x12) return;  // QTest presses Alt first
                           seen.push_back({code, shift});
                           if (code == 'S') code = 0;
                       });
    struct Counter : QObject {
        int presses = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() != Qt::Key_Alt) ++presses;
            return false;
        }
    } counter;
    child->installEventFilter(&counter);

    QTest::keyClick(child, Qt::Key_A, Qt::AltModifier);   // ignored by the child: goes on to the window
    QTest::keyClick(child, Qt::Key_S, Qt::AltModifier);   // swallowed
    QTest::keyClick(&window, Qt::Key_B);
    QTest::keyClick(&other, Qt::Key_C);                   // another window
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(int('A'), kAltMask));
    EXPECT_EQ(seen[1], std::make_pair(int('S'), kAltMask));
    EXPECT_EQ(seen[2], std::make_pair(int('B'), 0));
    EXPECT_EQ(counter.presses, 1);  // the child got A, not S
}
