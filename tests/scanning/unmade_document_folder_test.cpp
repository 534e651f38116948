// A new-document run whose document folder cannot be made (a file stands
// under its name in the batch folder): the failure is said once and the
// scanner is not started, so the feeder takes no sheet that could not be
// stored; what stands there is left as it is.
#include "runner_fixture.h"

#include "scanning/scan_view.h"
#include "support/real_boxes.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace kavo;
using namespace kavo::test;

TEST_F(RunnerFixture, NewDocumentRunWhoseFolderCannotBeMadeTakesNoSheet)
{
    auto backend = std::make_shared<FakeScannerBackend>();
    std::shared_ptr<FakeSource> feeder = backend->add(QStringLiteral("feeder"));
    for (int i = 0; i < 3; ++i) feeder->pages.push_back(fakePage(300, 200, 8, 200, 40 * i));
    ScanView view(nullptr, backend);
    view.lblCurrentScannerName[0]->setText(QStringLiteral("feeder"));
    view.chkShowScanDlg->setChecked(false);
    view.setShowScan_面板(true);
    view.resize(800, 600);

    const QString standing = app().RootPath + QStringLiteral("/E1");
    ASSERT_TRUE(writeText(standing, QStringLiteral("not a folder")));
    view.setDocumentID(QStringLiteral("E1"));
    QSignalSpy newDoc(&view, &ScanView::ScanedNewDocumentEvent);
    RealBoxes real;
    real.press(QMessageBox::Ok);
    ASSERT_TRUE(view.btnScanNewDoc->isEnabled());
    QTest::mouseClick(view.btnScanNewDoc, Qt::LeftButton);
    real.dropQueued();

    EXPECT_EQ(real.shown.size(), 1);
    EXPECT_TRUE(real.shown.value(0).text.startsWith(QStringLiteral("创建文件夹失败"))) << real.shown.value(0).text.toStdString();
    EXPECT_EQ(feeder->opened, 0);
    EXPECT_EQ(feeder->read, 0);
    EXPECT_EQ(newDoc.count(), 0);
    EXPECT_EQ(readText(standing), QStringLiteral("not a folder"));
    EXPECT_TRUE(view.btnScanNewDoc->isEnabled());
}
