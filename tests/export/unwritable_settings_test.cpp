// The export window closed while data.ini cannot take its options (a full
// disk, the file held by the main program): a box says they were not stored,
// the window still closes, and data.ini keeps the options it had.
#include "export/frm_main.h"
#include "foundation/core/app_context.h"
#include "platform/ini/ini_file.h"
#include "support/real_boxes.h"
#include "support/small_disk.h"
#include "support/unwritable_settings.h"
#include "support/temp_program_folder.h"

#include <QProcess>
#include <QRadioButton>
#include <QTest>

namespace kavo::orvend {
namespace {

class UnwritableExportSettings : public test::TempProgramFolder {
protected:
    void SetUp() override
    {
        // The whole program folder on the small disk: data.ini and its lock too.
        mounted = disk.mountOn(dir.path(), 2 * 1024 * 1024);
        TempProgramFolder::SetUp();
        if (!mounted) GTEST_SKIP() << "no small file system: " << disk.whyNot().toStdString();
        app().title = kOrvendTitle;
        ini::setLockWait(300);
    }
    void TearDown() override
    {
        ini::setLockWait(5000);
        holder.kill();
        holder.waitForFinished(10000);
        TempProgramFolder::TearDown();
    }
    test::SmallDisk disk;
    bool mounted = false;
    QProcess holder;
};

TEST_F(UnwritableExportSettings, ClosingSaysTheOptionsWereNotStored)
{
    test::RealBoxes boxes;
    for (const test::SettingsFailure& row : test::settingsFailures(disk, holder, app().IniPath, "held by the main program")) {
        SCOPED_TRACE(row.name);
        frmMain w;
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        ASSERT_TRUE(w.optSaveFileType[0]->isChecked());
        const QString before = readText(app().IniPath);
        QTest::mouseClick(w.optSaveFileType[1], Qt::LeftButton, {}, QPoint(5, w.optSaveFileType[1]->height() / 2));
        ASSERT_EQ(w.SaveFileType, 1);
        row.fail();
        boxes.shown.clear();
        boxes.press(QMessageBox::Ok);
        w.close();
        const QString after = readText(app().IniPath);
        row.mend();
        boxes.dropQueued();
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(boxes.shown.size(), 1);
        EXPECT_EQ(boxes.shown.value(0).text, QStringLiteral("导出参数未能全部保存到设置文件，下次启动时请检查导出参数！"));
        EXPECT_EQ(boxes.shown.value(0).icon, QMessageBox::Critical);
        EXPECT_EQ(after.toStdString(), before.toStdString());
    }
}

}  // namespace
}  // namespace kavo::orvend
