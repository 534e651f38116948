// "清除目录页" that cannot clear says why, in Chinese, in its one box.
#include "scan_main_fixture.h"
#include "support/real_boxes.h"
#include "foundation/core/log.h"
#include "foundation/core/paths.h"
#include "support/small_disk.h"

#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

namespace kavo::test {
namespace {

class ClearEntryPages : public ScanMainTest {};

TEST_F(ClearEntryPages, AFolderThatCannotBeChangedOrIsMissingIsToldWithTheCause)
{
    // The batch root is put on a small disk of 4 * 1024 * 1024 bytes (4 MiB), so that each case
    // can switch the disk to read-only and back.
    SmallDisk disk;
    KAVO_SMALL_DISK_OR_SKIP(disk, app().RootPath, 4 * 1024 * 1024);
    // E1 expects 2 pages and gets a scanned document of 2 pages. E2 gets no document, so its
    // folder never exists, which is what the second case relies on.
    addEntry(1, QStringLiteral("E1"), QStringLiteral("2"));
    addEntry(2, QStringLiteral("E2"), QStringLiteral("1"));
    makeDocument(QStringLiteral("E1"), 2, 1);
    auto w = open(3);
    w->resize(1366, 768);
    w->show();
    // The path is cleaned so that it matches, character for character, the path in the expected
    // box text and log line.
    const QString list = QDir::cleanPath(GetDocDatPath(QStringLiteral("E1")));
    const struct {
        const char* name;
        int row;
        bool readOnly;
        QString cause;
    } cases[] = {
        {"the batch lies on a disk that cannot be written", 0, true,
         QStringLiteral("无法删除【%1】：磁盘只读，不能写入（Read-only file system）").arg(list)},
        {"the entry was never scanned", 1, false, QStringLiteral("目录【E2】没有文件夹，没有可删除的页")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w->lstView->setCurrentItem(w->lstView->topLevelItem(c.row));
        w->lstView_ItemClick();
        ASSERT_TRUE(disk.setReadOnly(c.readOnly));
        RealBoxes real;
        // Yes answers the clearing question and Ok answers the failure box. done() then checks
        // that both were used.
        real.press(QMessageBox::Yes).press(QMessageBox::Ok);
        QWidget* b = w->tlMain->widgetForAction(w->button(QStringLiteral("DeleteDocument")));
        ASSERT_TRUE(b && b->isEnabled());
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_TRUE(real.done());
        ASSERT_EQ(real.shown.size(), 2);
        EXPECT_EQ(real.shown[1].text, QStringLiteral("删除目录下所有页失败!\n原因：") + c.cause);
        // The disk is made writable again before the next case and before the checks after the
        // loop.
        ASSERT_TRUE(disk.setReadOnly(false));
    }
    // What could not be cleared is still there, and shown.
    w->lstView->setCurrentItem(w->lstView->topLevelItem(0));
    // Selecting row 0 again reloads E1 from disk, so 2 pages shows that the read-only clear
    // removed nothing.
    w->lstView_ItemClick();
    EXPECT_EQ(w->ScanView1->PageCount(), 2);
    // The log says it in Chinese too.
    EXPECT_TRUE(readText(dailyLogPath()).contains(QStringLiteral("DocumentHelper-DeleteDocumentEx-Err:无法删除【") + list));
}

}  // namespace
}  // namespace kavo::test
