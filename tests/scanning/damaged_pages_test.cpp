// A page whose data is damaged, on the scan screen: it shows as a page that
// cannot be read, and no operation writes over its file, neither a quarter
// turn with the page view's 保存 ticked nor a batch operation.
#include "scan_screen_fixture.h"

#include "foundation/core/log.h"
#include "imageview/image_view.h"
#include "support/damaged_pages.h"
#include "support/real_boxes.h"

#include <QCheckBox>
#include <QFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>

using namespace kavo;
using namespace kavo::test;

namespace {

class DamagedPages : public ScanScreenFixture {
protected:
    void SetUp() override
    {
        ScanScreenFixture::SetUp();
        view->LoadSetting();
        view->show();
    }
    QString pageFile(int p) const { return GetPageImagePath(QStringLiteral("doc"), names[p - 1]); }
    static QByteArray bytes(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    imaging::ImageViewer& viewer(int i) { return *view->ImageView1->ImgView(i); }
    // Clicks a button of the page view's toolbar with the mouse.
    void clickPageTool(const char* key)
    {
        QToolBar* bar = view->ImageView1->findChild<QToolBar*>(QStringLiteral("tlPage"));
        ASSERT_NE(bar, nullptr);
        auto* action = bar->findChild<QAction*>(QString::fromLatin1(key));
        ASSERT_NE(action, nullptr);
        QWidget* button = bar->widgetForAction(action);
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Clicks a button of the image-operation panel on its own tab.
    void clickOperation(const char* name)
    {
        QPushButton* b = view->operationButton(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr);
        for (int i = 0; i < 3; ++i)
            if (view->FrameIO[size_t(i)]->isAncestorOf(b)) view->tabIO->setCurrentIndex(i);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    static QString logText() { return TempProgramFolder::readText(dailyLogPath()); }
};

TEST_F(DamagedPages, AQuarterTurnWithSaveNeverWritesOverADamagedPage)
{
    auto* save = view->ImageView1->findChild<QCheckBox*>(QStringLiteral("chkRotateSave"));
    ASSERT_NE(save, nullptr);
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(save->isChecked());
    RealBoxes real;  // every box from here on is a real one, answered by its button
    for (const DamageCase& c : damageCases()) {
        SCOPED_TRACE(c.name);
        QFile::remove(dailyLogPath());
        writeDamagedPage(pageFile(2), c.damage);
        const QByteArray before = bytes(pageFile(2));
        real.shown.clear();
        view->LoadImage(QStringLiteral("doc"), 2);
        // Shown as a page that cannot be read: nothing in the viewer, a log line.
        EXPECT_FALSE(viewer(0).hasImage());
        EXPECT_TRUE(viewer(0).SaveFileName.isEmpty());
        EXPECT_TRUE(logText().contains(QStringLiteral("LoadImagePage Err："))) << qPrintable(logText());

        clickPageTool("Right90");
        EXPECT_EQ(bytes(pageFile(2)), before);
        EXPECT_TRUE(real.shown.isEmpty());
        // Saving it and going on says the save failed.
        real.press(QMessageBox::Ok);
        clickOperation("btnSaveGotoNextPage");
        EXPECT_TRUE(real.done());
        EXPECT_EQ(real.shown.value(0).text, QStringLiteral("保存失败，请重试!"));
        EXPECT_EQ(bytes(pageFile(2)), before);
    }
}

TEST_F(DamagedPages, ABatchOperationLeavesADamagedPageAsItIs)
{
    ModalAnswers dialogs;
    RealBoxes real;  // every box from here on is a real one, answered by its button
    for (const DamageCase& c : damageCases()) {
        SCOPED_TRACE(c.name);
        writeDamagedPage(pageFile(2), c.damage);
        const QByteArray before = bytes(pageFile(2));
        view->LoadImage(QStringLiteral("doc"), 1);
        real.shown.clear();
        real.press(QMessageBox::Ok);
        dialogs.then([](QWidget* w) {  // every page, as the dialog opens
            auto* ok = w->findChild<QPushButton*>(QStringLiteral("btnOK"));
            ASSERT_NE(ok, nullptr) << w->objectName().toStdString();
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        clickOperation("btnB_Despeckle");  // 去脏点, batch
        EXPECT_TRUE(real.done());
        ASSERT_EQ(real.shown.size(), 1);
        EXPECT_EQ(real.shown[0].text, QStringLiteral("自动去噪点时失败 [错误-以下页未能处理，页文件保持原样：2]"));
        EXPECT_EQ(bytes(pageFile(2)), before);
        EXPECT_EQ(dialogs.seen.last(), QStringLiteral("frmPageArea"));
    }
}

}  // namespace
