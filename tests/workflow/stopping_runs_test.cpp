// A scan run the operator ends: 停止 and the workspace's close box are the
// input a run takes. They end a run also when the scanner stops answering in
// the middle of a sheet, and the pages the run stored before stay the
// entry's pages.
#include "feeder_run_fixture.h"

#include "platform/imaging/image_file.h"
#include "support/modal_answers.h"
#include "support/real_boxes.h"

#include <QLabel>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kavo::test {
namespace {

// Lets a hung device go after a minute, so that a run that nothing else
// ends fails the test instead of hanging it.
class HangGuard {
public:
    explicit HangGuard(std::shared_ptr<FakeSource> source)
        : thread_([this, source] {
              std::unique_lock lock(m_);
              if (!cv_.wait_for(lock, std::chrono::minutes(1), [&] { return done_; })) {
                  fired = true;
                  source->release();
              }
          })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard lock(m_);
            done_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    std::atomic_bool fired{false};

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    std::thread thread_;
};

class StoppingRuns : public FeederRunFixture {
protected:
    void SetUp() override
    {
        FeederRunFixture::SetUp();
        scanner::ScannerSession::setDeviceGrace(std::chrono::milliseconds(300));
    }
    void TearDown() override
    {
        if (feeder) {
            feeder->release();
            EXPECT_TRUE(feeder->waitUntilClosed());
        }
        scanner::ScannerSession::setDeviceGrace(scanner::ScannerSession::kDefaultDeviceGrace);
        FeederRunFixture::TearDown();
    }
    // The workspace with four pages scanned from the in-memory feeder, which
    // then holds five sheets and stops answering in the read of the third.
    void openOnHangingFeeder()
    {
        auto backend = std::make_shared<FakeScannerBackend>();
        feeder = backend->add(QStringLiteral("fake"));
        for (int i = 0; i < 4; ++i) feeder->pages.push_back(fakePage(200, 280, 8, 100, 100 + i));
        sheets = 4;
        openWorkspace(backend, QStringLiteral("fake"));
        feeder->pages.clear();
        for (int i = 0; i < 5; ++i) feeder->pages.push_back(fakePage(200, 280, 8, 100, 200 + i));
        feeder->read = 0;
        feeder->hangAtPage = 2;
    }
    QPushButton* stopButton() const { return w->ScanView1->findChild<QPushButton*>(QStringLiteral("btnStopScan")); }
    // The grey levels of the entry's pages, in order.
    static QList<int> levels()
    {
        QList<int> result;
        Document d;
        if (!d.LoadDocument(kEntry, false)) return result;
        for (int i = 1; i <= d.PageCount(); ++i) {
            int error = 0;
            const imaging::Image page = imaging::loadImageFile(GetPageImagePath(kEntry, d.GetPage(i)), 1, error);
            l_uint32 v = 0;
            if (page.pix()) pixGetPixel(page.pix(), 10, 10, &v);
            result << int(v & 0xFF);
        }
        return result;
    }
    std::shared_ptr<FakeSource> feeder;
};

const QList<int> kFirstRun = {100, 101, 102, 103};

// The scanner stops answering in the middle of the third sheet of an append
// run; a click on 停止 ends the run: the two sheets stored before are the
// entry's last pages, the status line says what happened, and the workspace
// takes the next run.
TEST_F(StoppingRuns, StopEndsARunWhoseScannerHangsAndKeepsItsPages)
{
    RealBoxes realBoxes;
    ModalAnswers dialogs;
    openOnHangingFeeder();
    ScanView& scan = *w->ScanView1;
    QPushButton* stop = stopButton();
    ASSERT_NE(stop, nullptr);
    EXPECT_FALSE(stop->isEnabled());  // no run
    HangGuard guard(feeder);
    int stored = 0;
    bool stopOffered = false;
    QObject::connect(&scan, &ScanView::AddScanPageScanedEvent, [&] {
        if (++stored != 2) return;
        ASSERT_TRUE(feeder->waitUntilHanging());
        stopOffered = stop->isVisible() && stop->isEnabled();
        queueMouseClick(stop);
    });
    QTest::mouseClick(scan.btnDoubleScanAppendPage, Qt::LeftButton);
    idle();
    EXPECT_FALSE(guard.fired) << "the run ended only when the scanner was let go";
    EXPECT_TRUE(stopOffered);
    EXPECT_EQ(levels(), kFirstRun + QList<int>({200, 201}));
    EXPECT_EQ(scan.SelectedPageNum(), 6);
    EXPECT_EQ(scan.lblScanStatus->text(),
              QStringLiteral("扫描已停止：扫描仪没有响应。本次扫描的2张已保存，请检查扫描仪（必要时关闭后重新打开），"
                             "再从第3张起继续扫描。"));
    EXPECT_TRUE(scan.btnDoubleScanAppendPage->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(realBoxes.shown.isEmpty());
    EXPECT_TRUE(dialogs.seen.isEmpty()) << dialogs.seen.join(u',').toStdString();

    // Let go, the hung device is closed on the thread it hung on.
    feeder->release();
    ASSERT_TRUE(feeder->waitUntilClosed());
    EXPECT_NE(feeder->closedOn, std::this_thread::get_id());
}

// The same hang ended by the workspace's close box: the run stops, its two
// stored pages stay listed, and the workspace closes after it.
TEST_F(StoppingRuns, TheCloseBoxEndsARunWhoseScannerHangsAndClosesTheWorkspace)
{
    RealBoxes realBoxes;
    ModalAnswers dialogs;
    openOnHangingFeeder();
    ScanView& scan = *w->ScanView1;
    HangGuard guard(feeder);
    int stored = 0;
    QObject::connect(&scan, &ScanView::AddScanPageScanedEvent, [&] {
        if (++stored != 2) return;
        ASSERT_TRUE(feeder->waitUntilHanging());
        queueCloseBox(w.get());
    });
    QTest::mouseClick(scan.btnDoubleScanAppendPage, Qt::LeftButton);
    idle();
    EXPECT_FALSE(guard.fired) << "the run ended only when the scanner was let go";
    EXPECT_FALSE(w->isVisible());
    app().RootPath = path(QStringLiteral("Batchs/B-1"));  // the closed workspace let go of it
    EXPECT_EQ(levels(), kFirstRun + QList<int>({200, 201}));
    EXPECT_TRUE(realBoxes.shown.isEmpty());
    EXPECT_TRUE(dialogs.seen.isEmpty()) << dialogs.seen.join(u',').toStdString();
}

// 停止 on the SANE test backend's feeder, which answers (slowed to 0.2 s a
// sheet): the run ends before the feeder is empty, and every sheet the
// scanner gave whole is stored, in order.
TEST_F(StoppingRuns, StopOnAFeederThatAnswersStoresEverySheetItGave)
{
    RealBoxes realBoxes;
    openWorkspace();
    ScanView& scan = *w->ScanView1;
    QPushButton* stop = stopButton();
    ASSERT_NE(stop, nullptr);
    QVariantMap slow = scanner::keptSettings(QStringLiteral("test:0"));
    slow[QStringLiteral("read-delay")] = true;
    slow[QStringLiteral("read-delay-duration")] = 200000;
    scanner::keepSettings(QStringLiteral("test:0"), slow);
    const int before = pages();
    int stored = 0;
    QObject::connect(&scan, &ScanView::AddScanPageScanedEvent, [&] {
        if (++stored == 2) queueMouseClick(stop);
    });
    QTest::mouseClick(scan.btnDoubleScanAppendPage, Qt::LeftButton);
    idle();
    const int added = pages() - before;
    EXPECT_GE(added, 2);
    EXPECT_LT(added, kSheets);
    EXPECT_EQ(added, stored);
    EXPECT_EQ(added, scan.TwainPRO1.pagesRead());  // no sheet read whole was dropped
    // Debian 12's test backend may deadlock in its cancel: the status line
    // then says the scanner did not answer; the sheets are stored all the same.
    const QString status = scan.lblScanStatus->text();
    EXPECT_TRUE(status == QStringLiteral("扫描已停止：本次扫描的%1张已保存，如还有未扫描的纸张，请从第%2张起继续扫描。")
                             .arg(added)
                             .arg(added + 1) ||
                status.startsWith(QStringLiteral("扫描已停止：扫描仪没有响应。本次扫描的%1张已保存").arg(added)))
        << status.toStdString();
    EXPECT_TRUE(scan.btnDoubleScanAppendPage->isEnabled());
    EXPECT_TRUE(realBoxes.shown.isEmpty());
}

}  // namespace
}  // namespace kavo::test
