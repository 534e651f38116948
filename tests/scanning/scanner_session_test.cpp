// The scanner session against SANE's test backend (frames of every kind, the
// feeder, injected errors) and against the in-memory fake (an error after
// some pages, kept settings).
#include "platform/scanner/device_settings.h"
#include "platform/scanner/scanner_session.h"
#include "platform/scanner_dialogs/scanner_dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include "support/fake_scanner.h"
#include "support/sane_test_backend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

using namespace kavo;
using namespace kavo::scanner;
using kavo::imaging::Image;

namespace {

// Outcome of one acquisition: every page handed to PostScan, in order, and the status of a
// ScannerError if StartAcquire threw one; error stays empty when the run ended without throwing,
// also after a cancel.
struct Acquired {
    std::vector<Image> pages;
    std::optional<ScanStatus> error;
};

// Acquires from an open session, keeping every page; stopAfter > 0 cancels
// after that many pages.
Acquired acquire(ScannerSession& s, int stopAfter = 0)
{
    Acquired run;
    // The handler copies each page as it arrives and sets cancel on the call that brings the count
    // to stopAfter, e.g. stopAfter 3 cancels in the third call; with 0 it never cancels and the
    // run goes on until the source runs out or fails.
    s.PostScan = [&](bool& cancel) {
        run.pages.push_back(s.PageDIB());
        if (stopAfter > 0 && int(run.pages.size()) == stopAfter) cancel = true;
    };
    // A ScannerError is caught rather than passed on, so the pages received before the failure
    // stay in the result next to the status.
    try {
        s.StartAcquire();
    } catch (const ScannerError& e) {
        run.error = e.status();
    }
    return run;
}

// Each test starts on the SANE test backend's first device, opened and set to the backend's
// default option values, so options changed by one test do not carry into the next.
class SaneSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A cancel of the test backend takes well under a millisecond when it
        // does not deadlock.
        ScannerSession::setDeviceGrace(std::chrono::seconds(2));
        // The test backend is switched in before the source list is loaded; its two devices then
        // appear as the sources test:0 and test:1.
        test::useSaneTestBackend();
        session.LoadSourceList();
        ASSERT_EQ(session.SourceCount(), 2);
        session.SelectSourceAt(0);
        session.OpenSession();
        // Options are set on the opened device, so the defaults can only be applied after
        // OpenSession.
        const QVariantMap defaults = test::saneTestDefaults();
        for (auto it = defaults.begin(); it != defaults.end(); ++it) session.device()->setOption(it.key(), it.value());
    }
    // The device grace is set through a static call and so holds for every session; it is put back
    // so later tests do not run with the shortened 2 s.
    void TearDown() override { ScannerSession::setDeviceGrace(ScannerSession::kDefaultDeviceGrace); }
    void set(const char* name, const QVariant& v) { session.device()->setOption(QString::fromLatin1(name), v); }
    ScannerSession session;
};

// Raw value of one pixel; for 32-bit colour it is 0xRRGGBBAA, which is why the colour checks shift
// it right by 8.
uint32_t pixel(const Image& img, int x, int y)
{
    l_uint32 v = 0;
    pixGetPixel(img.pix(), x, y, &v);
    return v;
}

// same starts at 0, so a comparison that fails, as with an empty image, counts as different.
bool samePixels(const Image& a, const Image& b)
{
    l_int32 same = 0;
    pixEqual(a.pix(), b.pix(), &same);
    return same;
}

}  // namespace

// Source names are the backend's device names; an index outside 0..1 throws, and reloading the
// list keeps the chosen index rather than returning to 0.
TEST_F(SaneSession, SourcesAreTheDeviceNames)
{
    EXPECT_EQ(session.SourceName(0), QStringLiteral("test:0"));
    EXPECT_EQ(session.SourceName(1), QStringLiteral("test:1"));
    EXPECT_THROW(session.SourceName(2), ScannerError);
    EXPECT_THROW(session.SelectSourceAt(-1), ScannerError);
    session.SelectSourceAt(1);
    session.LoadSourceList();  // the current source stays current
    EXPECT_EQ(session.CurrentSourceIndex(), 1);
}

TEST_F(SaneSession, EveryFrameKindBecomesAPageWithDepthAndResolution)
{
    // bits is the bitsPerPixel the page must end up with: grey at 1 bit stays 1, grey at 8 and 16
    // bits both become 8, and colour becomes 24 whatever its depth or number of frames.
    struct Case {
        const char* mode;
        int depth;
        bool threePass;
        bool hand;
        int bits;
    };
    const Case cases[] = {
        {"Gray", 1, false, false, 1},  {"Gray", 8, false, false, 8},  {"Gray", 16, false, false, 8},
        {"Color", 1, false, false, 24}, {"Color", 8, false, false, 24}, {"Color", 16, false, false, 24},
        {"Color", 8, true, false, 24}, {"Color", 16, true, false, 24}, {"Gray", 8, false, true, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 three-pass %3 hand %4")
                         .arg(QString::fromLatin1(c.mode)).arg(c.depth).arg(c.threePass).arg(c.hand).toStdString());
        set("mode", QString::fromLatin1(c.mode));
        set("depth", c.depth);
        set("hand-scanner", c.hand);
        if (QString::fromLatin1(c.mode) == QStringLiteral("Color")) set("three-pass", c.threePass);
        set("resolution", 100);
        set("test-picture", QStringLiteral("Color pattern"));
        Acquired run = acquire(session);
        ASSERT_FALSE(run.error) << statusText(*run.error).toStdString();
        ASSERT_EQ(run.pages.size(), 1u);
        const Image& p = run.pages[0];
        EXPECT_EQ(p.bitsPerPixel(), c.bits);
        EXPECT_EQ(p.dpiX(), 100);
        EXPECT_EQ(p.dpiY(), 100);
        // At 100 dpi a length gives mm / 25.4 * 100 pixels, cut to a whole number: 110 mm gives
        // 433, 80 mm gives 314 and 100 mm gives 393; for the hand scanner only the width is
        // checked exactly.
        if (c.hand) {
            EXPECT_EQ(p.width(), 433);  // the backend's fixed 11 cm
            EXPECT_GT(p.height(), 0);
        } else {
            EXPECT_EQ(p.width(), 314);  // 80 mm at 100 dpi
            EXPECT_EQ(p.height(), 393);  // 100 mm
        }
    }
}

TEST_F(SaneSession, SampleLayoutsGiveTheSamePixels)
{
    set("test-picture", QStringLiteral("Color pattern"));
    set("resolution", 75);
    // Each call sets mode and depth anew but writes three-pass only in colour and invert-endianess
    // only at depth 16, so those keep their last values between calls; a run without a page
    // returns an empty image, which samePixels reports as different.
    auto scan = [&](const char* mode, int depth, bool threePass, bool swapped = false) {
        set("mode", QString::fromLatin1(mode));
        set("depth", depth);
        if (QString::fromLatin1(mode) == QStringLiteral("Color")) set("three-pass", threePass);
        if (depth == 16) set("invert-endianess", swapped);
        Acquired run = acquire(session);
        EXPECT_EQ(run.pages.size(), 1u);
        return run.pages.empty() ? Image() : run.pages[0];
    };
    // One 8-bit colour frame and three single-colour frames joined must give the same pixels.
    EXPECT_TRUE(samePixels(scan("Color", 8, false), scan("Color", 8, true)));  // three frames joined
    const Image colour16 = scan("Color", 16, false);
    EXPECT_TRUE(samePixels(colour16, scan("Color", 16, true)));
    // Samples are read in machine order: swapped bytes make another picture.
    EXPECT_FALSE(samePixels(colour16, scan("Color", 16, false, true)));
    set("invert-endianess", false);

    set("test-picture", QStringLiteral("Solid black"));
    // invert-endianess was set back to false above because scan writes it only at depth 16; left
    // on, the 16-bit scans below would read swapped samples.
    const Image black = scan("Gray", 1, false);
    EXPECT_EQ(pixel(black, 0, 0), 1u);  // 1 is black in both
    set("test-picture", QStringLiteral("Solid white"));
    EXPECT_EQ(pixel(scan("Gray", 1, false), 10, 10), 0u);
    // White comes out as 0xFFFFFF in 1-bit and 16-bit colour once the low byte is shifted off, and
    // 16-bit grey is narrowed to the 8-bit white 255.
    EXPECT_EQ(pixel(scan("Color", 1, false), 10, 10) >> 8, 0xFFFFFFu);
    EXPECT_EQ(pixel(scan("Gray", 16, false), 10, 10), 255u);
    EXPECT_EQ(pixel(scan("Color", 16, false), 10, 10) >> 8, 0xFFFFFFu);
}

// The flatbed yields a single page at 50 dpi; the feeder run then needs the session reopened
// before its ten sheets are counted.
TEST_F(SaneSession, FeederGivesTenSheetsFlatbedOne)
{
    set("resolution", 50);
    EXPECT_EQ(acquire(session).pages.size(), 1u);
    session.OpenSession();  // the backend counts its ten sheets from the opening
    set("source", QStringLiteral("Automatic Document Feeder"));
    ASSERT_TRUE(session.device()->isFeeder());
    EXPECT_EQ(acquire(session).pages.size(), 10u);
}

TEST_F(SaneSession, InjectedReadErrorsEndTheAcquisition)
{
    // Each error code is injected through the backend's read-return-value option; the run must
    // then hold no page and the matching ScanStatus.
    const std::pair<const char*, ScanStatus> cases[] = {{"SANE_STATUS_JAMMED", ScanStatus::Jammed},
                                                        {"SANE_STATUS_IO_ERROR", ScanStatus::IoError},
                                                        {"SANE_STATUS_COVER_OPEN", ScanStatus::CoverOpen}};
    for (const auto& [code, status] : cases) {
        SCOPED_TRACE(code);
        set("read-return-value", QString::fromLatin1(code));
        Acquired run = acquire(session);
        EXPECT_TRUE(run.pages.empty());
        ASSERT_TRUE(run.error);
        EXPECT_EQ(*run.error, status);
        if (test::backendLeftBehind(session)) return;
    }
}

// The feeder would give ten sheets; the handler records whether any call came on a thread other
// than the test's and cancels on the third, so exactly three pages are handled and the cancel ends
// StartAcquire without an exception.
TEST_F(SaneSession, HandlerRunsOnTheCallersThreadAndCanStop)
{
    set("resolution", 50);
    set("source", QStringLiteral("Automatic Document Feeder"));
    const auto caller = std::this_thread::get_id();
    bool elsewhere = false;
    int handled = 0;
    session.PostScan = [&](bool& cancel) {
        elsewhere |= std::this_thread::get_id() != caller;
        session.PageDIB();
        cancel = ++handled == 3;
    };
    EXPECT_NO_THROW(session.StartAcquire());
    EXPECT_EQ(handled, 3);
    EXPECT_FALSE(elsewhere);
    test::backendLeftBehind(session);
}

// Page i of the fake carries the level i * 10 at (0, 0); with failAtPage 2 the pages at 0 and 10
// are delivered and the jam is raised after both. IdleHook is called at least once while the run
// goes on.
TEST(FakeSession, AnErrorAfterPageTwoComesAfterBothPages)
{
    auto backend = std::make_shared<test::FakeScannerBackend>();
    auto feeder = backend->add(QStringLiteral("feeder"));
    for (int i = 0; i < 5; ++i) feeder->pages.push_back(test::fakePage(40, 30, 8, 200, i * 10));
    feeder->failAtPage = 2;
    feeder->failure = ScanStatus::Jammed;
    ScannerSession session(backend);
    int idle = 0;
    session.IdleHook = [&] { ++idle; };
    session.OpenSession();
    Acquired run = acquire(session);
    ASSERT_EQ(run.pages.size(), 2u);
    EXPECT_EQ(pixel(run.pages[1], 0, 0), 10u);
    ASSERT_TRUE(run.error);
    EXPECT_EQ(*run.error, ScanStatus::Jammed);
    EXPECT_GT(idle, 0);
}

// Drivers take no calls on one open device from two threads: a stop from the
// handler must reach the device through the reading thread only.
TEST(FakeSession, EveryDeviceCallRunsOnTheReadingThreadAlsoWhenTheHandlerStops)
{
    // The session is opened once and reused for stopAfter 0 (all eight pages), 1 and 3; read and
    // callThreads are reset each pass so every pass counts its own device calls, which must all
    // share one thread that is not the test's.
    auto backend = std::make_shared<test::FakeScannerBackend>();
    auto feeder = backend->add(QStringLiteral("feeder"));
    for (int i = 0; i < 8; ++i) feeder->pages.push_back(test::fakePage(20, 20, 8, 200, i));
    ScannerSession session(backend);
    session.OpenSession();
    for (int stopAfter : {0, 1, 3}) {
        SCOPED_TRACE(stopAfter);
        feeder->read = 0;
        feeder->callThreads.clear();
        Acquired run = acquire(session, stopAfter);
        EXPECT_EQ(run.pages.size(), stopAfter ? size_t(stopAfter) : 8u);
        EXPECT_FALSE(run.error);
        ASSERT_EQ(feeder->callThreads.size(), 1u);
        EXPECT_NE(*feeder->callThreads.begin(), std::this_thread::get_id());
    }
}

// A backend with no source fails both on opening and on acquiring; a source with no pages opens,
// but its run ends with NoDocs and no page.
TEST(FakeSession, EmptyFeederAndMissingSourceAreReported)
{
    auto backend = std::make_shared<test::FakeScannerBackend>();
    ScannerSession none(backend);
    EXPECT_THROW(none.OpenSession(), ScannerError);
    EXPECT_THROW(none.StartAcquire(), ScannerError);
    backend->add(QStringLiteral("empty"));
    ScannerSession session(backend);
    session.OpenSession();
    Acquired run = acquire(session);
    EXPECT_TRUE(run.pages.empty());
    ASSERT_TRUE(run.error);
    EXPECT_EQ(*run.error, ScanStatus::NoDocs);
}

// Settings kept for "dev" before the session exists are applied by OpenSession: resolution 400
// reaches the fake, and the Flatbed source makes the device report no feeder.
TEST(FakeSession, KeptSettingsAreSetWhenTheSessionOpens)
{
    forgetAllSettings();
    auto backend = std::make_shared<test::FakeScannerBackend>();
    auto s = backend->add(QStringLiteral("dev"));
    keepSettings(QStringLiteral("dev"), {{OptionName::Resolution, 400.0}, {OptionName::Source, QStringLiteral("Flatbed")}});
    ScannerSession session(backend);
    session.OpenSession();
    EXPECT_EQ(s->settings.value(OptionName::Resolution).toDouble(), 400.0);
    EXPECT_FALSE(session.device()->isFeeder());
    forgetAllSettings();
}

// With ShowDriverUI on, a driver dialog hook returning false counts as a cancel: nothing is read
// and no error is raised. The hook is static, so it is cleared right after the run.
TEST(FakeSession, ACancelledDriverDialogAcquiresNothing)
{
    auto backend = std::make_shared<test::FakeScannerBackend>();
    auto s = backend->add(QStringLiteral("dev"));
    s->pages.push_back(test::fakePage(10, 10, 8, 100));
    ScannerSession session(backend);
    session.OpenSession();
    session.ShowDriverUI = true;
    ScannerSession::setDriverDialog([](ScannerDevice&) { return false; });
    Acquired run = acquire(session);
    ScannerSession::setDriverDialog({});
    EXPECT_TRUE(run.pages.empty());
    EXPECT_FALSE(run.error);
    EXPECT_EQ(s->read, 0);
}

namespace {

// What the test's preparation makes of a page: its level and where it ran.
struct Level : PreparedPage {
    // level is the page's pixel at (0, 0), which tells the pages apart as page i has level i * 10;
    // thread is where the preparation ran.
    uint32_t level = 0;
    std::thread::id thread;
};

}  // namespace

// Pages are prepared away from the caller and the reading thread, several at
// once, and each reaches the handler in the order read with its own result,
// also when a later page's preparation ends first.
TEST(FakeSession, PreparedPagesReachTheHandlerInOrderWithTheirOwnResults)
{
    auto backend = std::make_shared<test::FakeScannerBackend>();
    auto feeder = backend->add(QStringLiteral("feeder"));
    for (int i = 0; i < 8; ++i) feeder->pages.push_back(test::fakePage(30, 20, 8, 200, i * 10));
    ScannerSession session(backend);
    session.OpenSession();
    // The first page's preparation ends only after the second page's has
    // (when more than one page is prepared at once).
    std::mutex m;
    std::condition_variable cv;
    bool secondDone = false;
    // The first page's preparation (level 0) waits up to 20 s for the second's to finish, but only
    // when more than one preparation runs at once; with a single thread the second could not start
    // before the first ends, so there it does not wait.
    session.PreparePage = [&](const Image& page) {
        auto result = std::make_unique<Level>();
        result->level = pixel(page, 0, 0);
        result->thread = std::this_thread::get_id();
        std::unique_lock lock(m);
        if (result->level == 0 && ScannerSession::preparingThreads() > 1)
            cv.wait_for(lock, std::chrono::seconds(20), [&] { return secondDone; });
        if (result->level == 10) secondDone = true;
        cv.notify_all();
        return result;
    };
    std::vector<uint32_t> pages, prepared;
    std::set<std::thread::id> preparedOn;
    // The handler takes each page's prepared result and checks it is the Level made for that very
    // page; a result attached to the wrong page would show as a difference between pages and
    // prepared.
    session.PostScan = [&](bool&) {
        pages.push_back(pixel(session.PageDIB(), 0, 0));
        std::unique_ptr<PreparedPage> p = session.PagePrepared();
        auto* level = dynamic_cast<Level*>(p.get());
        ASSERT_NE(level, nullptr);
        prepared.push_back(level->level);
        preparedOn.insert(level->thread);
    };
    EXPECT_NO_THROW(session.StartAcquire());
    const std::vector<uint32_t> levels = {0, 10, 20, 30, 40, 50, 60, 70};
    EXPECT_EQ(pages, levels);
    EXPECT_EQ(prepared, levels);
    EXPECT_TRUE(secondDone);
    // Preparations ran neither on the test's thread nor on the one thread that made the device
    // calls.
    EXPECT_EQ(preparedOn.count(std::this_thread::get_id()), 0u);
    ASSERT_EQ(feeder->callThreads.size(), 1u);
    EXPECT_EQ(preparedOn.count(*feeder->callThreads.begin()), 0u);
}

// A preparation that fails is raised where the handler of its page asks for
// the result; the other pages keep theirs.
TEST(FakeSession, AFailedPreparationIsRaisedInTheHandlerOfItsPage)
{
    auto backend = std::make_shared<test::FakeScannerBackend>();
    auto feeder = backend->add(QStringLiteral("feeder"));
    for (int i = 0; i < 4; ++i) feeder->pages.push_back(test::fakePage(30, 20, 8, 200, i * 10));
    ScannerSession session(backend);
    session.OpenSession();
    // The third page (level 20) fails its preparation; the handler catches what PagePrepared
    // raises, and a null result would be recorded as none, so the expected list shows the other
    // pages kept their own non-null results.
    session.PreparePage = [](const Image& page) -> std::unique_ptr<PreparedPage> {
        if (pixel(page, 0, 0) == 20) throw std::runtime_error("no memory for page 3");
        return std::make_unique<PreparedPage>();
    };
    QStringList seen;
    session.PostScan = [&](bool&) {
        try {
            seen << (session.PagePrepared() ? QStringLiteral("ok") : QStringLiteral("none"));
        } catch (const std::runtime_error& e) {
            seen << QString::fromUtf8(e.what());
        }
    };
    EXPECT_NO_THROW(session.StartAcquire());
    EXPECT_EQ(seen, (QStringList{QStringLiteral("ok"), QStringLiteral("ok"), QStringLiteral("no memory for page 3"),
                                 QStringLiteral("ok")}));
}

// A handler that stops the acquisition finds, when StartAcquire returns, no
// preparation still at work on a page read ahead: the caller keeps the screen
// painted (IdleHook) until they have ended.
TEST(FakeSession, AStopReturnsOnlyWhenNoPreparationIsAtWork)
{
    auto backend = std::make_shared<test::FakeScannerBackend>();
    auto feeder = backend->add(QStringLiteral("feeder"));
    for (int i = 0; i < 8; ++i) feeder->pages.push_back(test::fakePage(30, 20, 8, 200, i * 10));
    ScannerSession session(backend);
    session.OpenSession();
    std::atomic_int atWork{0};
    std::mutex m;
    std::condition_variable cv;
    bool laterStarted = false, released = false;
    // Every preparation is counted while it runs; those of pages after the first block until the
    // idle hook releases them.
    session.PreparePage = [&](const Image& page) -> std::unique_ptr<PreparedPage> {
        ++atWork;
        if (pixel(page, 0, 0) > 0) {
            // Pages after the first are held until the caller has waited a while.
            std::unique_lock lock(m);
            laterStarted = true;
            cv.notify_all();
            cv.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
        }
        --atWork;
        return nullptr;
    };
    int handled = 0, idleAfterStop = 0;
    // The handler stops after the first page, then waits until a later page's preparation has
    // begun, so at the stop at least one preparation is at work.
    session.PostScan = [&](bool& cancel) {
        ++handled;
        cancel = true;
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return laterStarted; });
    };
    // Idle calls before the handler ran do not count; the third one after it releases the held
    // preparations. StartAcquire must keep calling IdleHook while it waits; returning earlier
    // would leave atWork above 0 and released false.
    session.IdleHook = [&] {
        if (handled == 0 || ++idleAfterStop < 3) return;
        std::lock_guard lock(m);
        released = true;
        cv.notify_all();
    };
    EXPECT_NO_THROW(session.StartAcquire());
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(atWork, 0);
    EXPECT_TRUE(released);
}

// The driver dialog shows the backend's option titles and descriptions in
// Chinese, from the SANE backends' own message catalogue.
TEST_F(SaneSession, TheDriverDialogShowsTheOptionsInChinese)
{
    // Each option's editor has its label in the dialog's form layout; the label holds the
    // catalogue's title, and the mode editor's tool tip holds its description.
    ScannerDriverDialog dialog(*session.device());
    auto* form = dialog.findChild<QFormLayout*>();
    ASSERT_TRUE(form);
    const struct {
        QString option, title;
    } rows[] = {{OptionName::Mode, QStringLiteral("扫描模式")},
                {OptionName::Resolution, QStringLiteral("扫描分辨率")},
                {OptionName::Left, QStringLiteral("左上角 X")}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.option.toStdString());
        QWidget* editor = dialog.editor(r.option);
        ASSERT_TRUE(editor);
        auto* label = qobject_cast<QLabel*>(form->labelForField(editor));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(), r.title);
    }
    EXPECT_EQ(dialog.editor(OptionName::Mode)->toolTip(), QStringLiteral("选择扫描模式 (例如线稿、单色、彩色)。"));
}

// The driver dialog shows the device's option values in Chinese too, from
// the same catalogue, and sets the device's own value of the one chosen.
TEST_F(SaneSession, TheDriverDialogShowsTheOptionValuesInChinese)
{
    // Kept settings are cleared before and after so the dialog starts from the device's own values
    // and nothing reaches later tests.
    forgetAllSettings();
    ScannerDriverDialog dialog(*session.device());
    dialog.show();
    // Source and mode are shown as combo boxes listing the device's values in Chinese, starting at
    // the device's current flatbed and grey.
    auto* source = qobject_cast<QComboBox*>(dialog.editor(OptionName::Source));
    auto* mode = qobject_cast<QComboBox*>(dialog.editor(OptionName::Mode));
    ASSERT_TRUE(source && mode);
    const auto items = [](QComboBox* box) {
        QStringList shown;
        for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
        return shown;
    };
    EXPECT_EQ(items(source), (QStringList{QStringLiteral("平板扫描仪"), QStringLiteral("自动输稿器")}));
    EXPECT_EQ(items(mode), (QStringList{QStringLiteral("灰阶"), QStringLiteral("彩色")}));
    EXPECT_EQ(source->currentText(), QStringLiteral("平板扫描仪"));
    EXPECT_EQ(mode->currentText(), QStringLiteral("灰阶"));

    // The operator picks the feeder and colour with the keys, and scans.
    source->setFocus();
    // Down moves each box to its next item: the feeder, then colour.
    QTest::keyClick(source, Qt::Key_Down);
    mode->setFocus();
    QTest::keyClick(mode, Qt::Key_Down);
    EXPECT_EQ(source->currentText(), QStringLiteral("自动输稿器"));
    EXPECT_EQ(mode->currentText(), QStringLiteral("彩色"));
    QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    QString sourceValue, modeValue;
    // The device holds its own untranslated values, read back from its option list; the chosen
    // mode is also kept under the device's name.
    for (const DeviceOption& o : session.device()->options()) {
        if (o.name == OptionName::Source) sourceValue = o.value.toString();
        if (o.name == OptionName::Mode) modeValue = o.value.toString();
    }
    EXPECT_EQ(sourceValue, QStringLiteral("Automatic Document Feeder"));
    EXPECT_EQ(modeValue, QStringLiteral("Color"));
    EXPECT_EQ(keptSettings(session.device()->name()).value(OptionName::Mode).toString(), QStringLiteral("Color"));
    forgetAllSettings();
}
