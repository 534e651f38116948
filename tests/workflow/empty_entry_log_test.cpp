// An entry whose page list is empty (the split leaves an entry with no pages
// so) is no fault: selecting it writes no log line.
#include "scan_main_fixture.h"

#include "foundation/core/log.h"

#include <QTest>
#include <QTreeWidget>

namespace kavo::test {
namespace {

class EmptyEntryLog : public ScanMainTest {};

TEST_F(EmptyEntryLog, SelectingAnEntryWithAnEmptyPageListLogsNothing)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("1"));
    addEntry(2, QStringLiteral("E2"), QStringLiteral("0"));
    makeDocument(QStringLiteral("E1"), 1, 1);
    ASSERT_TRUE(QDir().mkpath(docFolder(QStringLiteral("E2"))));
    ASSERT_TRUE(writeText(docFolder(QStringLiteral("E2")) + QStringLiteral("/Doc.dat"), QString()));
    auto w = open(1);
    w->resize(1366, 768);
    w->show();
    const qsizetype before = readText(dailyLogPath()).size();
    for (int i : {1, 0, 1}) {
        QTreeWidgetItem* item = w->lstView->topLevelItem(i);
        QTest::mouseClick(w->lstView->viewport(), Qt::LeftButton, {}, w->lstView->visualItemRect(item).center());
        ASSERT_EQ(w->GetDocName(-1), item->text(0));
    }
    EXPECT_EQ(w->ScanView1->PageCount(), 0);
    // (The few-byte page files of E1 are no images: the view says so for them.)
    const QString written = readText(dailyLogPath()).mid(before);
    EXPECT_FALSE(written.contains(QStringLiteral("InitDocument"))) << written.toStdString();
    EXPECT_FALSE(written.contains(QStringLiteral("E2"))) << written.toStdString();
}

}  // namespace
}  // namespace kavo::test
