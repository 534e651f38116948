#pragma once
// Text typed into an edit box as the operator types it: plain characters by
// key presses, others (Chinese) as the input method commits them.
#include <QApplication>
#include <QInputMethodEvent>
#include <QTest>
#include <QWidget>

namespace kavo::test {

inline void typeText(QWidget* widget, const QString& text)
{
    QString run;
    bool keys = true;
    const auto flush = [&] {
        if (run.isEmpty()) return;
        if (keys) {
            QTest::keyClicks(widget, run);
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(run);
            QApplication::sendEvent(widget, &commit);
        }
        run.clear();
    };
    for (const QChar c : text) {
        const bool key = c.unicode() >= 0x20 && c.unicode() < 0x7f;
        if (key != keys) {
            flush();
            keys = key;
        }
        run += c;
    }
    flush();
}

// Replaces the text of an edit box: select all, delete, type.
inline void retype(QWidget* widget, const QString& text)
{
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(widget, Qt::Key_Delete);
    typeText(widget, text);
}

}  // namespace kavo::test
