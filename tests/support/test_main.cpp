// Test programs run under an offscreen QApplication so that widget tests and
// image code share one set-up. Every test starts with a strict scripted
// notifier, so a box that no test expected fails the test that raised it.
#include "support/scripted_notifier.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace {

class StrictBoxes : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { kavo::test::installScriptedNotifier(); }
    void OnTestEnd(const ::testing::TestInfo&) override { kavo::setNotifier(nullptr); }
};

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new StrictBoxes);
    return RUN_ALL_TESTS();
}
