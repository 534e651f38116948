#pragma once
// An in-memory scanner for tests: sources with a scripted stack of pages, a
// failure at a chosen sheet, and a record of the settings the session set.
#include "platform/scanner/scanner_device.h"

#include <QHash>
#include <QVariantMap>

#include <mutex>
#include <set>
#include <atomic>
#include <thread>

namespace kavo::test {

struct FakeSource {
    std::vector<imaging::Image> pages;  // the stack, first page first
    bool feeder = true;
    int failAtPage = -1;  // 0-based sheet whose reading fails; -1 none
    scanner::ScanStatus failure = scanner::ScanStatus::Jammed;
    // Filled by the fake:
    int opened = 0;
    std::atomic<int> read{0};  // sheets taken from the stack (by the session's reader thread)
    std::set<std::thread::id> callThreads;  // threads that called readPage or cancel
    std::mutex callMutex;                   // guards callThreads
    QVariantMap settings;
};

class FakeScannerBackend : public scanner::ScannerBackend {
public:
    // Adds a source; the returned script may be changed until the session opens it.
    std::shared_ptr<FakeSource> add(const QString& name);
    std::vector<scanner::SourceInfo> sources() override;
    std::unique_ptr<scanner::ScannerDevice> open(const QString& name) override;

private:
    QStringList order_;
    QHash<QString, std::shared_ptr<FakeSource>> sources_;
};

// A grey (8) or colour (24) page of w x h filled with one level, or 1-bit
// white, at the resolution given.
imaging::Image fakePage(int width, int height, int bitsPerPixel, int dpi, int level = 255);

}  // namespace kavo::test
