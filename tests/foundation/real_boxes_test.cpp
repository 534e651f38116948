// The test helper that presses real message-box buttons: each button set the
// programs use answers as its caption says.
#include "foundation/core/notifier.h"
#include "support/real_boxes.h"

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

}  // namespace
}  // namespace kavo::test
