// Both programs start with installWidgetServices: Qt's own texts are then
// Chinese, as the buttons of a real box show.
#include "foundation/core/event_pump.h"
#include "foundation/core/notifier.h"
#include "foundation/widgets/message_box_notifier.h"
#include "foundation/widgets/qt_translation.h"
#include "support/real_boxes.h"

#include <gtest/gtest.h>

namespace kavo::test {
namespace {

TEST(QtTranslation, TheProgramsBoxesSayOkAndCancelInChinese)
{
    installWidgetServices();
    setEventPump({});
    {
        RealBoxes boxes;
        boxes.press(QMessageBox::Ok).press(QMessageBox::No);
        EXPECT_EQ(msgBox(QStringLiteral("删除？"), MsgButtons::OkCancel), MsgAnswer::Ok);
        EXPECT_EQ(msgBox(QStringLiteral("提交？"), MsgButtons::YesNo), MsgAnswer::No);
        ASSERT_EQ(boxes.shown.size(), 2);
        EXPECT_EQ(boxes.shown[0].buttons, (QStringList{QStringLiteral("确定"), QStringLiteral("取消")}));
        for (const QString& caption : boxes.shown[1].buttons)
            EXPECT_TRUE(caption.startsWith(u'是') || caption.startsWith(u'否')) << caption.toStdString();
    }
    removeQtTranslation();
}

}  // namespace
}  // namespace kavo::test
