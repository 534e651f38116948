/*
 * Implements the in-memory scanner backend: the backend keeps its sources by name, in the order
 * added, and open() counts the opening on that source's shared script and returns a device sharing
 * it. The device hands out the script's pages in turn, throws or blocks at the scripted sheets,
 * records the threads that call it, and counts its close when destroyed. Tests wait on the
 * script's mutex and condition variable until a call hangs or all devices are closed, and unblock
 * a hang with release().
 */
#include "support/fake_scanner.h"

#include <thread>

namespace kavo::test {

using namespace kavo::scanner;

namespace {

class FakeDevice : public ScannerDevice {
public:
    FakeDevice(QString name, std::shared_ptr<FakeSource> s) : name_(std::move(name)), s_(std::move(s)) {}
    // The count changes under the mutex, so a waitUntilClosed waiter cannot miss closed reaching
    // opened.
    ~FakeDevice() override
    {
        std::lock_guard lock(s_->callMutex);
        s_->closedOn = std::this_thread::get_id();
        ++s_->closed;
        s_->callCv.notify_all();
    }
    QString name() const override { return name_; }
    std::vector<DeviceOption> options() override
    {
        DeviceOption source;
        source.name = OptionName::Source;
        source.title = QStringLiteral("Source");
        source.kind = DeviceOption::Kind::Choice;
        source.choices = {QStringLiteral("Flatbed"), QStringLiteral("ADF")};
        // The reported source follows the feeder flag: ADF when it is set, Flatbed otherwise.
        source.value = s_->feeder ? source.choices[1] : source.choices[0];
        DeviceOption resolution;
        resolution.name = OptionName::Resolution;
        resolution.title = QStringLiteral("Resolution");
        resolution.minimum = 50;
        resolution.maximum = 600;
        resolution.step = 1;
        resolution.unit = QStringLiteral("dpi");
        // 300 dpi until setOption stores a resolution.
        resolution.value = s_->settings.value(OptionName::Resolution, 300.0);
        return {source, resolution};
    }
    void setOption(const QString& name, const QVariant& value) override
    {
        s_->settings[name] = value;
        // Any value other than "Flatbed" turns the feeder on.
        if (name == OptionName::Source) s_->feeder = value.toString() != QStringLiteral("Flatbed");
    }
    bool isFeeder() override { return s_->feeder; }
    std::optional<imaging::Image> readPage(const std::atomic_bool&) override
    {
        noteThread();
        // The hang comes before the failure check, so a sheet scripted for both fails once
        // released.
        if (s_->read == s_->hangAtPage) hang();
        // A failed sheet still counts as read: with failAtPage 1 and three pages, the calls give
        // page 0, the error, then page 2.
        if (s_->read == s_->failAtPage) {
            ++s_->read;
            throw ScannerError(s_->failure, QStringLiteral("fake"));
        }
        // Past the end of the stack there are no more pages.
        if (s_->read >= int(s_->pages.size())) return std::nullopt;
        return s_->pages[size_t(s_->read++)];
    }
    void cancel() override
    {
        noteThread();
        if (s_->hangInCancel) hang();
    }

private:
    // Blocks as a driver that does not answer, until the test lets it go.
    void hang()
    {
        std::unique_lock lock(s_->callMutex);
        s_->hanging = true;
        s_->callCv.notify_all();
        // released is never cleared, so once release() was called every later hang returns at
        // once.
        s_->callCv.wait(lock, [&] { return s_->released; });
    }
    void noteThread()
    {
        std::lock_guard lock(s_->callMutex);
        s_->callThreads.insert(std::this_thread::get_id());
    }

    QString name_;
    std::shared_ptr<FakeSource> s_;
};

}  // namespace

void FakeSource::release()
{
    std::lock_guard lock(callMutex);
    released = true;
    callCv.notify_all();
}

bool FakeSource::waitUntilHanging()
{
    std::unique_lock lock(callMutex);
    return callCv.wait_for(lock, std::chrono::minutes(1), [&] { return bool(hanging); });
}

bool FakeSource::waitUntilClosed()
{
    std::unique_lock lock(callMutex);
    // With no device opened, this is true at once.
    return callCv.wait_for(lock, std::chrono::minutes(1), [&] { return closed == opened; });
}

std::shared_ptr<FakeSource> FakeScannerBackend::add(const QString& name)
{
    auto s = std::make_shared<FakeSource>();
    order_ << name;
    sources_[name] = s;
    return s;
}

std::vector<SourceInfo> FakeScannerBackend::sources()
{
    std::vector<SourceInfo> result;
    for (const QString& n : order_) result.push_back({n, QStringLiteral("Fake"), n, QStringLiteral("scanner")});
    return result;
}

std::unique_ptr<ScannerDevice> FakeScannerBackend::open(const QString& name)
{
    auto it = sources_.find(name);
    // An unknown name is not counted as opened.
    if (it == sources_.end()) throw ScannerError(ScanStatus::DeviceGone, QStringLiteral("fake open"));
    ++(*it)->opened;
    return std::make_unique<FakeDevice>(name, *it);
}

imaging::Image fakePage(int width, int height, int bitsPerPixel, int dpi, int level)
{
    // The level goes into the three low bytes: level 0x80 gives 0x808080.
    const uint32_t c = uint32_t(level) | uint32_t(level) << 8 | uint32_t(level) << 16;
    imaging::Image page = imaging::Image::blank(width, height, bitsPerPixel, c);
    page.setResolution(dpi, dpi);
    return page;
}

}  // namespace kavo::test
