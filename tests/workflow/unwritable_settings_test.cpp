// The scanning workspace closed while data.ini cannot take the scan screen's
// options (a full disk, the file held by the export tool): a box says they
// were not stored, the window still closes, and data.ini keeps what it had.
#include "platform/ini/ini_file.h"
#include "scan_main_fixture.h"
#include "support/real_boxes.h"
#include "support/small_disk.h"
#include "support/unwritable_settings.h"

#include <QProcess>
#include <QTest>
#include <QToolBar>

namespace kavo::test {
namespace {

class UnwritableWorkspaceSettings : public ScanMainTest {
protected:
    void SetUp() override
    {
        // The whole program folder on the small disk: data.ini and its lock too.
        mounted = disk.mountOn(dir.path(), 4 * 1024 * 1024);
        ScanMainTest::SetUp();
        if (!mounted) GTEST_SKIP() << "no small file system: " << disk.whyNot().toStdString();
        ini::setLockWait(300);
    }
    void TearDown() override
    {
        ini::setLockWait(5000);
        holder.kill();
        holder.waitForFinished(10000);
        ScanMainTest::TearDown();
    }
    static QWidget* toolButton(FrmScanMain& w, const char* key)
    {
        QAction* a = w.button(QString::fromLatin1(key));
        QWidget* b = w.tlMain->widgetForAction(a);
        return b ? b : w.tlMainRow2->widgetForAction(a);
    }
    SmallDisk disk;
    bool mounted = false;
    QProcess holder;
};

TEST_F(UnwritableWorkspaceSettings, ClosingSaysTheScanOptionsWereNotStored)
{
    addEntry(1, QStringLiteral("E1"), QStringLiteral("2"));
    makeDocument(QStringLiteral("E1"), 2);
    RealBoxes boxes;
    for (const SettingsFailure& row : settingsFailures(disk, holder, app().IniPath, "held by the export tool")) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<FrmScanMain> w = open(2);
        w->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        const QString before = readText(app().IniPath);
        ASSERT_TRUE(before.contains(QStringLiteral("DelBlankPage=0")));
        // The operator turns blank-page removal on, then leaves.
        QCheckBox* blank = w->ScanView1->chkDeleteBlankPage;
        QTest::mouseClick(blank, Qt::LeftButton, {}, QPoint(5, blank->height() / 2));
        ASSERT_TRUE(blank->isChecked());
        row.fail();
        boxes.shown.clear();
        boxes.press(QMessageBox::Ok);
        QWidget* exit = toolButton(*w, "Exit");
        ASSERT_TRUE(exit);
        QTest::mouseClick(exit, Qt::LeftButton);
        const QString after = readText(app().IniPath);
        row.mend();
        boxes.dropQueued();
        EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(app().RootPath.isEmpty());
        EXPECT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown.value(0).text, QStringLiteral("扫描参数未能全部保存到设置文件，下次打开时请检查扫描参数！"));
        EXPECT_EQ(boxes.shown.value(0).icon, QMessageBox::Critical);
        EXPECT_EQ(after.toStdString(), before.toStdString());
        w.reset();
        app().RootPath = path(QStringLiteral("Batchs/") + batch);
    }
}

}  // namespace
}  // namespace kavo::test
