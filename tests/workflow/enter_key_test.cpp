// Enter in the scanning workspace: it presses no button the operator did not
// aim at, wherever the focus is.
#include "scan_main_fixture.h"

#include "scanning/scan_view.h"
#include "support/modal_answers.h"

#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace kavo::test {
namespace {

TEST_F(ScanMainTest, EnterInTheListOrThePageViewPressesNoButton)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("4"));
    auto w = open(4);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    for (int i = 0; i < 2; ++i) feeder->pages.push_back(fakePage(60 + i, 40, 8, 300));
    QTest::mouseClick(w->ScanView1->btnScanNewDoc, Qt::LeftButton);
    for (int i = 0; i < 2; ++i) feeder->pages.push_back(fakePage(70 + i, 40, 8, 300));
    QTest::mouseClick(w->ScanView1->btnScanAppendPage, Qt::LeftButton);
    ASSERT_EQ(w->ScanView1->PageCount(), 4);
    const QString list = listOf(QStringLiteral("E1"));

    ModalAnswers dialogs;  // a window that comes up is recorded and cancelled
    for (QWidget* target : {static_cast<QWidget*>(w->lstView), static_cast<QWidget*>(w->ScanView1->ImageView1)}) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
    }
    EXPECT_EQ(dialogs.titles, QStringList());  // before: "选择扫描仪" at every Enter
    EXPECT_EQ(w->ScanView1->PageCount(), 4);
    EXPECT_EQ(listOf(QStringLiteral("E1")), list);
    EXPECT_TRUE(w->isVisible());
}

}  // namespace
}  // namespace kavo::test
