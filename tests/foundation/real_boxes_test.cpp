// The programs' own message boxes, answered by pressing their real buttons:
// every button of every button set answers as its caption says, Enter as the
// first button and Esc as the cancelling one; a box that its answer never
// reaches fails the test instead of hanging it.
#include "foundation/core/notifier.h"
#include "support/real_boxes.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace kavo::test {
namespace {

TEST(RealBoxes, PressesTheButtonAskedFor)
{
    RealBoxes boxes;
    boxes.press(QMessageBox::Yes).press(QMessageBox::No).press(QMessageBox::Retry);
    EXPECT_EQ(msgBox("a", MsgButtons::YesNo), MsgAnswer::Yes);
    EXPECT_EQ(msgBox("b", MsgButtons::YesNo), MsgAnswer::No);
    EXPECT_EQ(msgBox("c", MsgButtons::RetryCancel), MsgAnswer::Retry);
    ASSERT_EQ(boxes.shown.size(), 3);
    EXPECT_EQ(boxes.shown[1].text, "b");
    EXPECT_TRUE(boxes.done());
}

TEST(RealBoxes, EveryButtonAnswersAsItsCaptionSays)
{
    const struct {
        MsgButtons set;
        int buttons;  // how many the box shows
        QMessageBox::StandardButton press;
        MsgAnswer answer;
    } cases[] = {
        {MsgButtons::Ok, 1, QMessageBox::Ok, MsgAnswer::Ok},
        {MsgButtons::OkCancel, 2, QMessageBox::Ok, MsgAnswer::Ok},
        {MsgButtons::OkCancel, 2, QMessageBox::Cancel, MsgAnswer::Cancel},
        {MsgButtons::YesNo, 2, QMessageBox::Yes, MsgAnswer::Yes},
        {MsgButtons::YesNo, 2, QMessageBox::No, MsgAnswer::No},
        {MsgButtons::YesNoCancel, 3, QMessageBox::Yes, MsgAnswer::Yes},
        {MsgButtons::YesNoCancel, 3, QMessageBox::No, MsgAnswer::No},
        {MsgButtons::YesNoCancel, 3, QMessageBox::Cancel, MsgAnswer::Cancel},
        {MsgButtons::RetryCancel, 2, QMessageBox::Retry, MsgAnswer::Retry},
        {MsgButtons::RetryCancel, 2, QMessageBox::Cancel, MsgAnswer::Cancel},
        {MsgButtons::AbortRetryIgnore, 3, QMessageBox::Abort, MsgAnswer::Abort},
        {MsgButtons::AbortRetryIgnore, 3, QMessageBox::Retry, MsgAnswer::Retry},
        {MsgButtons::AbortRetryIgnore, 3, QMessageBox::Ignore, MsgAnswer::Ignore},
    };
    for (const auto& c : cases) {
        RealBoxes boxes;
        boxes.press(c.press);
        EXPECT_EQ(msgBox(QStringLiteral("问题"), c.set), c.answer) << int(c.set) << " " << int(c.press);
        ASSERT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown[0].buttons.size(), c.buttons);
    }
}

TEST(RealBoxes, EnterIsTheFirstButtonAndEscTheCancellingOne)
{
    const struct {
        MsgButtons set;
        MsgAnswer enter, esc;
    } cases[] = {
        {MsgButtons::Ok, MsgAnswer::Ok, MsgAnswer::Ok},
        {MsgButtons::OkCancel, MsgAnswer::Ok, MsgAnswer::Cancel},
        {MsgButtons::YesNo, MsgAnswer::Yes, MsgAnswer::No},
        {MsgButtons::YesNoCancel, MsgAnswer::Yes, MsgAnswer::Cancel},
        {MsgButtons::RetryCancel, MsgAnswer::Retry, MsgAnswer::Cancel},
        {MsgButtons::AbortRetryIgnore, MsgAnswer::Abort, MsgAnswer::Abort},
    };
    for (const auto& c : cases) {
        RealBoxes boxes;
        boxes.pressKey(Qt::Key_Return).pressKey(Qt::Key_Escape);
        EXPECT_EQ(msgBox(QStringLiteral("回车"), c.set), c.enter) << int(c.set);
        EXPECT_EQ(msgBox(QStringLiteral("取消"), c.set), c.esc) << int(c.set);
    }
}

// Clicks eaten on their way (as a filter that drops the operator's input
// would): the box fails the test and is closed, its answer that of Esc.
TEST(RealBoxes, ABoxItsAnswerNeverReachesFailsTheTestAndIsClosed)
{
    struct EatClicks : QObject {
        EatClicks() { qApp->installEventFilter(this); }
        ~EatClicks() override { qApp->removeEventFilter(this); }
        bool eventFilter(QObject*, QEvent* e) override
        {
            return e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease;
        }
    } eat;
    MsgAnswer answer = MsgAnswer::Yes;
    EXPECT_NONFATAL_FAILURE(
        {
            RealBoxes boxes;
            boxes.press(QMessageBox::Yes);
            answer = msgBox(QStringLiteral("吃掉"), MsgButtons::YesNo);
        },
        "the box did not take its answer");
    EXPECT_EQ(answer, MsgAnswer::No);
}

}  // namespace
}  // namespace kavo::test
