// The catalogue window's shortcut letters when data.ini cannot take them (a
// full disk, the file held by the other program): "保存" says so in a box and
// the dialog stays open with the letters typed; data.ini keeps what it had;
// once the file can be written, "保存" pressed again stores them.
#include "catalogue/frm_kjj.h"
#include "catalogue_fixture.h"
#include "foundation/core/settings.h"
#include "platform/ini/ini_file.h"
#include "support/modal_answers.h"
#include "support/small_disk.h"
#include "support/unwritable_settings.h"

#include <QProcess>

namespace kavo::test {
namespace {

TEST_F(CatalogueTest, ShortcutLettersThatCannotBeWrittenAreToldAndStayInTheDialog)
{
    CloseConnection();
    SmallDisk disk;
    KAVO_SMALL_DISK_OR_SKIP(disk, dir.path(), 2 * 1024 * 1024);
    ASSERT_TRUE(AddBatchInfo(batch));
    setNameAndPages();
    ini::setLockWait(300);

    QProcess holder;
    for (const SettingsFailure& row : settingsFailures(disk, holder, app().IniPath, "held by the other program")) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(WriteINI(app().IniPath, QStringLiteral("kuaijiejian"), QStringLiteral("KJJ_Insert"), QStringLiteral("I")));
        open();
        const QString before = readText(app().IniPath);
        row.fail();
        real->shown.clear();
        real->press(QMessageBox::Ok);
        ModalAnswers dialogs;
        bool openAfterFailure = false, openAfterMend = true;
        QString kept;
        dialogs.then([&](QWidget* w) {
            auto* d = qobject_cast<frmKJJ*>(w);
            ASSERT_NE(d, nullptr);
            retype(d->txt[0], QStringLiteral("N"));
            auto* save = d->findChild<QPushButton*>(QStringLiteral("btnSave"));
            QTest::mouseClick(save, Qt::LeftButton);
            openAfterFailure = d->isVisible();
            kept = d->txt[0]->text();
            EXPECT_EQ(readText(app().IniPath).toStdString(), before.toStdString());
            row.mend();
            if (d->isVisible()) QTest::mouseClick(save, Qt::LeftButton);
            openAfterMend = d->isVisible();
        });
        click("btnKJJ");
        row.mend();
        real->dropQueued();
        EXPECT_EQ(real->shown.size(), 1);
        EXPECT_EQ(real->shown.value(0).text, QStringLiteral("保存快捷键设置时出错：设置文件不能写入！"));
        EXPECT_EQ(real->shown.value(0).icon, QMessageBox::Critical);
        EXPECT_TRUE(openAfterFailure);
        EXPECT_EQ(kept, QStringLiteral("N"));
        EXPECT_FALSE(openAfterMend);
        EXPECT_EQ(ReadINI(app().IniPath, QStringLiteral("kuaijiejian"), QStringLiteral("KJJ_Insert"), QString()),
                  QStringLiteral("N"));
        window.reset();
    }
    ini::setLockWait(5000);
}

}  // namespace
}  // namespace kavo::test
