#pragma once
// ScannerSession: the scanning control of the scan screen, without windows.
// It lists the installed sources, opens a session on the chosen one and
// acquires pages, under the names the scan screen uses (LoadSourceList,
// SourceCount, SourceName, SelectSourceAt, CurrentSourceIndex,
// ShowSourceDialog, ShowDriverUI, OpenSession, PreAcquireSetting1/2,
// StartAcquire with its PostScan event, PageDIB, CloseSession).
//
// Acquisition: StartAcquire reads the pages on a worker thread and hands each
// one, in order, to PostScan on the calling thread; it returns only after the
// last page was handled. While it waits for a page it calls IdleHook (the
// program lets paint events through there, never user input). Reading page
// n + 1 overlaps the handling of page n. A flatbed gives one page per
// acquisition, a feeder pages until it is empty.
//
// Work that needs nothing but the page (the scan-time clean-up) can be done
// away from the calling thread: PreparePage runs on worker threads, on a few
// pages at once, as soon as each page is read, and its result goes with the
// page to PostScan (PagePrepared). PostScan still gets the pages one at a
// time, in the order read, each once its preparation has ended.
//
// Errors: a call that cannot be done raises ScannerError. A scanner failure
// during an acquisition (jam, cover open, I/O error, device gone) is raised by
// StartAcquire after every page read before it has been handled. A PostScan
// that sets cancel ends the acquisition; pages read but not yet handled are
// dropped, a page being read is given up at its next chunk of data, and
// StartAcquire returns once the worker has cancelled the device (all device
// calls stay on the worker) and the preparations under way have ended. An
// exception from PostScan ends the acquisition the same way and is passed on.
//
// Stopping (requestStop, the operator's 停止): the device is asked to end at
// its next chunk of data; every page it has given whole is still handed to
// PostScan, so that no sheet that left the feeder whole is lost.
//
// A device that does not answer: once the acquisition is to end (stopped,
// or the device has said it has no more pages or failed), the device is
// waited for at most deviceGrace() while it is still inside one of its own
// calls (a read that does not return, a cancel that deadlocks in the driver).
// Past that it is left behind on the reading thread, which cancels and
// closes it should the call ever return; StartAcquire returns (raising the
// device's failure, if any) and the session is closed: the next acquisition
// opens the source again. Our own work is always waited for.
#include "platform/scanner/sane_backend.h"
#include "platform/scanner/scanner_device.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace kavo::scanner {

// What PreparePage made of a page; the caller's own kind of result.
class PreparedPage {
public:
    virtual ~PreparedPage() = default;
};

class ScannerSession {
public:
    explicit ScannerSession(std::shared_ptr<ScannerBackend> backend = saneBackend());
    ~ScannerSession();
    ScannerSession(const ScannerSession&) = delete;
    ScannerSession& operator=(const ScannerSession&) = delete;

    // Reads the installed sources; the current source stays current when it is
    // still installed, else the first becomes current.
    void LoadSourceList();
    int SourceCount() const { return int(sources_.size()); }
    // Raises NoSource outside 0..SourceCount - 1.
    QString SourceName(int index) const;
    void SelectSourceAt(int index);
    // -1 when no source is installed.
    int CurrentSourceIndex() const { return current_; }
    // The source choice dialog (installed by the scanner dialogs); returns when
    // it closes. Without an installed dialog nothing happens.
    void ShowSourceDialog();

    // True: the driver dialog appears when the acquisition starts.
    bool ShowDriverUI = false;
    // Opens the current source and sets its kept settings on it. Raises
    // NoSource when none is installed, DeviceGone when it cannot be opened.
    void OpenSession();
    bool isSessionOpen() const { return bool(device_); }
    // The open device (null when none), for the driver dialog.
    ScannerDevice* device() const { return device_.get(); }
    // Values the scan screen sets before each acquisition; kept, no effect.
    int PreAcquireSetting1 = 0;
    bool PreAcquireSetting2 = true;

    // Acquires the pages of one run into PostScan (see above). Raises NoSource
    // without an open session. A cancelled driver dialog ends it with no page.
    void StartAcquire();
    std::function<void(bool& cancel)> PostScan;
    std::function<void()> IdleHook;
    // The page being delivered in PostScan; the caller takes it over.
    imaging::Image PageDIB();
    // Optional, set before StartAcquire: called on a worker thread with each
    // page read, which it must only read (the page goes on to PostScan). It
    // must not touch what the calling thread uses during the acquisition.
    std::function<std::unique_ptr<PreparedPage>(const imaging::Image& page)> PreparePage;
    // In PostScan: what PreparePage made of the page being delivered (null
    // without PreparePage); the caller takes it over. An exception that
    // PreparePage raised is raised here.
    std::unique_ptr<PreparedPage> PagePrepared();
    // Pages prepared at once at most.
    static int preparingThreads();
    // Closes the session; nothing when none is open.
    void CloseSession();

    // Pages the running acquisition has handed over so far.
    int pagesDelivered() const { return delivered_; }
    // Pages the last acquisition read from the device, once it has ended:
    // more than were handed over when PostScan stopped it, since the device
    // reads ahead of the handler.
    int pagesRead() const { return read_; }

    // Asks the running acquisition to stop (see above); called on the
    // caller's thread (from IdleHook or PostScan). Nothing between acquisitions.
    void requestStop() { stopRequested_ = true; }
    // What became of the last acquisition: stopped by requestStop before the
    // device had ended by itself; the device left behind, not answering.
    bool stoppedByOperator() const { return stoppedByOperator_; }
    bool deviceLeftBehind() const { return leftBehind_; }

    // How long a device that is to end is waited for inside one of its calls.
    static constexpr std::chrono::milliseconds kDefaultDeviceGrace{10000};
    static std::chrono::milliseconds deviceGrace();
    static void setDeviceGrace(std::chrono::milliseconds grace);  // for tests

    // The windows of the scanner dialogs, installed by them (process-wide).
    using SourceDialog = std::function<void(ScannerSession&)>;
    using DriverDialog = std::function<bool(ScannerDevice&)>;  // false: cancelled
    static void setSourceDialog(SourceDialog dialog);
    static void setDriverDialog(DriverDialog dialog);

private:
    std::shared_ptr<ScannerBackend> backend_;
    std::vector<SourceInfo> sources_;
    int current_ = -1;
    std::shared_ptr<ScannerDevice> device_;  // shared with the reading thread
    imaging::Image page_;
    std::unique_ptr<PreparedPage> prepared_;
    std::exception_ptr prepareFailure_;
    int delivered_ = 0;
    int read_ = 0;
    bool stopRequested_ = false;
    bool stoppedByOperator_ = false;
    bool leftBehind_ = false;
};

}  // namespace kavo::scanner
