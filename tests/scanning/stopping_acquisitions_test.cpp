// Ending an acquisition whatever the device does: a stop asked by the
// operator ends it also when the device never returns from a read, every
// page read whole before it is still handed over, and a device that does not
// come back from its cancel is left behind on its own thread (closed there
// once it returns) instead of holding the caller for ever.
#include "platform/scanner/scanner_session.h"

#include "support/fake_scanner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace kavo;
using namespace kavo::scanner;
using kavo::imaging::Image;

namespace {

uint32_t level(const Image& page)
{
    l_uint32 v = 0;
    pixGetPixel(page.pix(), 0, 0, &v);
    return v;
}

class StoppingAcquisitions : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScannerSession::setDeviceGrace(std::chrono::milliseconds(200));
        feeder = backend->add(QStringLiteral("feeder"));
        for (int i = 0; i < 6; ++i) feeder->pages.push_back(test::fakePage(30, 20, 8, 200, i * 10));
        session.OpenSession();
        session.PostScan = [this](bool&) { levels.push_back(level(session.PageDIB())); };
    }
    void TearDown() override
    {
        // The device let go: a thread left behind with it ends and closes it.
        session.CloseSession();
        feeder->release();
        EXPECT_TRUE(feeder->waitUntilClosed());
        ScannerSession::setDeviceGrace(ScannerSession::kDefaultDeviceGrace);
    }
    // StartAcquire, with the failure it raised (Good when none).
    ScanStatus acquire()
    {
        try {
            session.StartAcquire();
        } catch (const ScannerError& e) {
            return e.status();
        }
        return ScanStatus::Good;
    }

    std::shared_ptr<test::FakeScannerBackend> backend = std::make_shared<test::FakeScannerBackend>();
    std::shared_ptr<test::FakeSource> feeder;
    ScannerSession session{backend};
    std::vector<uint32_t> levels;
};

}  // namespace

// The device stops answering in the read of the third sheet; the operator's
// stop (asked while the screen is painted) ends the acquisition with the two
// pages read before, and the device is closed on its own thread once it
// returns.
TEST_F(StoppingAcquisitions, AStopEndsAnAcquisitionWhoseDeviceHangsInARead)
{
    feeder->hangAtPage = 2;
    session.IdleHook = [this] {
        if (feeder->hanging) session.requestStop();
    };
    EXPECT_EQ(acquire(), ScanStatus::Good);
    EXPECT_EQ(levels, (std::vector<uint32_t>{0, 10}));
    EXPECT_TRUE(session.stoppedByOperator());
    EXPECT_TRUE(session.deviceLeftBehind());
    EXPECT_FALSE(session.isSessionOpen());
    EXPECT_EQ(feeder->closed, 0);  // still in its read

    feeder->release();
    ASSERT_TRUE(feeder->waitUntilClosed());
    EXPECT_NE(feeder->closedOn, std::this_thread::get_id());
    EXPECT_EQ(session.pagesRead(), 2);  // the page it gave at last was not taken
}

// A stop on a device that answers, with a full feeder: every sheet the
// device has given is handed over, in order; nothing is left behind.
TEST_F(StoppingAcquisitions, AStopHandsOverEveryPageReadWhole)
{
    for (int i = 6; i < 20; ++i) feeder->pages.push_back(test::fakePage(30, 20, 8, 200, i * 10));
    session.PostScan = [this](bool&) {
        levels.push_back(level(session.PageDIB()));
        if (levels.size() == 2) session.requestStop();
    };
    EXPECT_EQ(acquire(), ScanStatus::Good);
    ASSERT_GE(levels.size(), 2u);
    EXPECT_LT(levels.size(), 20u);
    EXPECT_EQ(int(levels.size()), session.pagesRead());
    for (size_t i = 0; i < levels.size(); ++i) EXPECT_EQ(levels[i], 10 * i);
    EXPECT_EQ(session.pagesDelivered(), session.pagesRead());
    EXPECT_TRUE(session.stoppedByOperator());
    EXPECT_FALSE(session.deviceLeftBehind());
    EXPECT_TRUE(session.isSessionOpen());
}

// A device that fails at its third sheet and then does not come back from
// the cancel (as SANE's test backend does when its reader thread deadlocks on
// that cancel): the failure is raised after both pages, and the device is
// left behind.
TEST_F(StoppingAcquisitions, ADeviceHangingInItsCancelIsLeftBehindAfterTheFailure)
{
    feeder->failAtPage = 2;
    feeder->hangInCancel = true;
    EXPECT_EQ(acquire(), ScanStatus::Jammed);
    EXPECT_EQ(levels, (std::vector<uint32_t>{0, 10}));
    EXPECT_TRUE(feeder->hanging);
    EXPECT_TRUE(session.deviceLeftBehind());
    EXPECT_FALSE(session.stoppedByOperator());
    EXPECT_THROW(session.StartAcquire(), ScannerError);  // the session was closed

    // A new session opens a device of its own and scans.
    session.OpenSession();
    feeder->hangInCancel = false;
    feeder->failAtPage = -1;
    feeder->read = 0;
    levels.clear();
    EXPECT_EQ(acquire(), ScanStatus::Good);
    EXPECT_EQ(levels.size(), 6u);
    EXPECT_FALSE(session.deviceLeftBehind());
}

// The handler's own stop (a black-and-white sheet) on a device that hangs in
// its cancel: the acquisition ends all the same.
TEST_F(StoppingAcquisitions, TheHandlersStopEndsAlsoWhenTheCancelHangs)
{
    feeder->hangInCancel = true;
    session.PostScan = [this](bool& cancel) {
        levels.push_back(level(session.PageDIB()));
        cancel = levels.size() == 3;
    };
    EXPECT_EQ(acquire(), ScanStatus::Good);
    EXPECT_EQ(levels, (std::vector<uint32_t>{0, 10, 20}));
    EXPECT_TRUE(session.deviceLeftBehind());
    EXPECT_FALSE(session.stoppedByOperator());
}
