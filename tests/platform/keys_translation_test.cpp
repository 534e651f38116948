// Qt key events to Windows virtual-key codes and the Shift/Ctrl/Alt mask.
#include "platform/keys/key_translation.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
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

// A key typed into a box goes to the box alone; the keys the box has no use
// for (Enter, Page Down, function keys, Alt and Ctrl chords that are not
// editing keys) still reach the window first. A drop-down list takes no typed
// text: the window sees its keys first, and a key the window leaves (here a
// digit) still picks from the list.
TEST(KeyPreview, KeysTypedIntoABoxStayInTheBox)
{
    QWidget window;
    auto* edit = new QLineEdit(&window);
    auto* spin = new QSpinBox(&window);
    auto* editable = new QComboBox(&window);
    editable->setEditable(true);
    auto* list = new QComboBox(&window);
    list->addItems({QStringLiteral("1"), QStringLiteral("2")});
    auto* tree = new QTreeWidget(&window);
    std::vector<int> seen;
    KeyPreview preview(&window, [&](QObject* o) { auto* w = qobject_cast<QWidget*>(o); return w && w->window() == &window; },
                       [&](int& code, int) {
                           if (code < 0x10 || code > 0x12) seen.push_back(code);  // QTest presses Alt and Ctrl first
                           if (code < '0' || code > '9') code = 0;  // what the window uses goes no further
                       });
    struct Case {
        const char* name;
        QWidget* box;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool window;  // the window sees the key
    } cases[] = {
        {"edit .", edit, Qt::Key_Period, {}, false},       {"edit c", edit, Qt::Key_C, {}, false},
        {"edit Ctrl+A", edit, Qt::Key_A, Qt::ControlModifier, false},
        {"edit Delete", edit, Qt::Key_Delete, {}, false},  {"edit Space", edit, Qt::Key_Space, {}, false},
        {"edit Enter", edit, Qt::Key_Return, {}, true},    {"edit PageDown", edit, Qt::Key_PageDown, {}, true},
        {"edit F7", edit, Qt::Key_F7, {}, true},           {"edit Alt+I", edit, Qt::Key_I, Qt::AltModifier, true},
        {"edit Ctrl+Q", edit, Qt::Key_Q, Qt::ControlModifier, true},
        {"spin 5", spin, Qt::Key_5, {}, false},            {"spin Up", spin, Qt::Key_Up, {}, true},
        {"editable c", editable, Qt::Key_C, {}, false},    {"editable Enter", editable, Qt::Key_Return, {}, true},
        {"list 2", list, Qt::Key_2, {}, true},             {"list .", list, Qt::Key_Period, {}, true},
        {"list Space", list, Qt::Key_Space, {}, true},     {"list q", list, Qt::Key_Q, {}, true},
        {"list Ctrl+A", list, Qt::Key_A, Qt::ControlModifier, true},
        {"list Enter", list, Qt::Key_Return, {}, true},    {"tree c", tree, Qt::Key_C, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        QTest::keyClick(c.box, c.key, c.modifiers);
        EXPECT_EQ(seen.size(), c.window ? 1u : 0u);
    }
    // ".c" typed, selected by Ctrl+A and deleted, then a blank; the keys the
    // window used never reached the boxes (Space did not open the list), the
    // digit it left picked from the list.
    EXPECT_EQ(edit->text(), QStringLiteral(" "));
    EXPECT_EQ(spin->value(), 5);
    EXPECT_EQ(list->currentText(), QStringLiteral("2"));
    EXPECT_FALSE(list->view()->isVisible());
}
