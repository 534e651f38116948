#pragma once
// The programs' own message boxes, answered by pressing their real buttons.
//
//     RealBoxes boxes;                          // installs the message-box notifier
//     boxes.press(QMessageBox::Ok);             // the next box: click its OK button
//     boxes.pressKey(Qt::Key_Escape);           // the one after: Esc on the box
//     window.btnDelete->click();
//     EXPECT_TRUE(boxes.done());                // every queued answer was used
//     EXPECT_EQ(boxes.shown.at(0).text, "...");
//
// A box that comes up with nothing queued fails the test (its text is in the
// failure) and is closed with its Esc button so the test does not hang; so
// does a box still up after its answer (input that never reached it), which
// is then closed by the program.
// An answer still queued when it ends fails the test too. While a RealBoxes
// lives, ModalAnswers leaves message boxes to it.
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <variant>

namespace kavo::test {

struct BoxSeen {
    QString text;
    QString title;
    QStringList buttons;  // captions as shown, in the box's order
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

class RealBoxes {
public:
    RealBoxes();
    ~RealBoxes();
    RealBoxes(const RealBoxes&) = delete;
    RealBoxes& operator=(const RealBoxes&) = delete;

    // Queues a mouse click on the button of that role.
    RealBoxes& press(QMessageBox::StandardButton button);
    // Queues a key pressed on the box (Enter, Esc).
    RealBoxes& pressKey(Qt::Key key);

    bool done() const { return mQueue.empty(); }
    // Drops the answers not used (for a test whose boxes vary by case).
    void dropQueued() { mQueue.clear(); }
    QList<BoxSeen> shown;
    // Called with each box as it stands, before its answer is given.
    std::function<void(const BoxSeen&)> onShown;

    static bool active();

private:
    struct Key { Qt::Key key; };
    void step();
    std::deque<std::variant<QMessageBox::StandardButton, Key>> mQueue;
    QTimer mTimer;
    QPointer<QMessageBox> mAnswered;  // the box last answered
    bool mBusy = false;
};

}  // namespace kavo::test
