#pragma once
// An in-memory scanner for tests: sources with a scripted stack of pages, a
// failure at a chosen sheet, a device that stops answering (in the read of a
// chosen sheet, or in its cancel) as a hung driver does, and a record of the
// settings the session set.
#include "platform/scanner/scanner_device.h"

#include <QHash>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

namespace kavo::test {

struct FakeSource {
    std::vector<imaging::Image> pages;  // the stack, first page first
    bool feeder = true;
    int failAtPage = -1;  // 0-based sheet whose reading fails; -1 none
    scanner::ScanStatus failure = scanner::ScanStatus::Jammed;
    // A device that stops answering: the read of this 0-based sheet, or the
    // cancel after the last page or a failure, returns only once release()
    // was called, whatever the session asks meanwhile.
    int hangAtPage = -1;
    bool hangInCancel = false;
    void release();
    // True once a device call has begun to hang.
    std::atomic_bool hanging{false};
    // Waits (up to a minute) until a device call hangs; false if none did.
    bool waitUntilHanging();
    // Waits (up to a minute) until every device opened has been closed; false if not.
    bool waitUntilClosed();
    // Filled by the fake:
    std::atomic<int> opened{0};
    std::atomic<int> read{0};  // sheets taken from the stack (by the session's reader thread)
    std::set<std::thread::id> callThreads;  // threads that called readPage or cancel
    std::mutex callMutex;                   // guards callThreads and the hang
    std::condition_variable callCv;
    bool released = false;
    std::atomic<int> closed{0};  // devices closed (opened counts the openings)
    std::thread::id closedOn;    // the thread that closed the last one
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
