// The scan screen's settings that the operator stores by a button (the
// shortcut letters, the outside image editor) when data.ini cannot take them
// (a full disk, the file held by the other program): a box says so, data.ini
// keeps what it had, and once the file can be written the same action stores
// them.
#include "scan_screen_fixture.h"

#include "foundation/widgets/file_dialogs.h"
#include "platform/ini/ini_file.h"
#include "scanning/frm_kjj_scan_main.h"
#include "support/real_boxes.h"
#include "support/small_disk.h"
#include "support/unwritable_settings.h"
#include "support/typing.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

using namespace kavo;
using namespace kavo::test;

namespace {

class UnwritableSettings : public ScanScreenFixture {
protected:
    void SetUp() override
    {
        // The whole program folder on the small disk: data.ini and its lock too.
        mounted = disk.mountOn(dir.path(), 8 * 1024 * 1024);
        ScanScreenFixture::SetUp();
        if (!mounted) GTEST_SKIP() << "no small file system: " << disk.whyNot().toStdString();
        view->LoadSetting();
        view->show();
        real = std::make_unique<RealBoxes>();
        ini::setLockWait(300);
    }
    void TearDown() override
    {
        ini::setLockWait(5000);
        holder.kill();
        holder.waitForFinished(10000);
        real.reset();
        setFileChooser(nullptr);
        ScanScreenFixture::TearDown();
    }

    SmallDisk disk;
    bool mounted = false;
    QProcess holder;
    std::unique_ptr<RealBoxes> real;
};

}  // namespace

TEST_F(UnwritableSettings, AStoringButtonTellsTheOperatorAndStoresOnceTheFileCanBeWritten)
{
    // Each action: the operator's try, the box it shows, the key it stores.
    struct Action {
        const char* name;
        std::function<void(bool& openAfterFailure, std::function<void()> mendThen)> act;
        const char* box;
        const char* key;
        const char* stored;
    };
    const Action actions[] = {
        {"shortcut letters",
         [this](bool& openAfterFailure, std::function<void()> mendThen) {
             ModalAnswers dialogs;
             dialogs.then([&](QWidget* w) {
                 auto* d = qobject_cast<frmKJJ_ScanMain*>(w);
                 ASSERT_NE(d, nullptr);
                 retype(d->txt[3], QStringLiteral("9"));
                 auto* save = d->findChild<QPushButton*>(QStringLiteral("btnSave"));
                 QTest::mouseClick(save, Qt::LeftButton);
                 openAfterFailure = d->isVisible();
                 EXPECT_EQ(d->txt[3]->text(), QStringLiteral("9"));
                 mendThen();
                 if (d->isVisible()) QTest::mouseClick(save, Qt::LeftButton);
                 EXPECT_FALSE(d->isVisible());
             });
             QTest::mouseClick(view->btnKJJ, Qt::LeftButton);
         },
         "保存快捷键设置时出错：设置文件不能写入！", "kuaijiejian/KJJ_Left90", "9"},
        {"image editor",
         [this](bool&, std::function<void()> mendThen) {
             setFileChooser([](const FileDialogRequest&) { return QStringList{QStringLiteral("/bin/true")}; });
             view->tabIO->setCurrentIndex(2);  // the outside editor's tab
             QTest::mouseClick(view->btnSelectEXE, Qt::LeftButton);
             mendThen();
             QTest::mouseClick(view->btnSelectEXE, Qt::LeftButton);
         },
         "设置图像编辑程序时出错：设置文件不能写入！", "ScanView/ModifyPageExe", "/bin/true"},
    };
    for (const SettingsFailure& failure : settingsFailures(disk, holder, app().IniPath, "held by the other program")) {
        for (const Action& a : actions) {
            SCOPED_TRACE(std::string(a.name) + ", " + failure.name);
            const QString section = QString::fromLatin1(a.key).section(u'/', 0, 0);
            const QString key = QString::fromLatin1(a.key).section(u'/', 1);
            WriteINI(app().IniPath, section, key, QStringLiteral("old"));
            const QString before = readText(app().IniPath);
            failure.fail();
            real->shown.clear();
            real->press(QMessageBox::Ok);
            bool openAfterFailure = true;
            QString afterFailure;
            a.act(openAfterFailure, [&] {
                afterFailure = readText(app().IniPath);
                failure.mend();
            });
            failure.mend();
            real->dropQueued();
            EXPECT_EQ(real->shown.size(), 1);
            EXPECT_EQ(real->shown.value(0).text, QString::fromUtf8(a.box));
            EXPECT_EQ(real->shown.value(0).icon, QMessageBox::Critical);
            EXPECT_TRUE(openAfterFailure);
            EXPECT_EQ(afterFailure.toStdString(), before.toStdString());
            EXPECT_EQ(ini(section, key), QString::fromUtf8(a.stored));
        }
    }
}
