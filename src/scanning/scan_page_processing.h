#pragma once
// The image work of the page handler on one scanned page: the blank test,
// the quarter turn, border removal, deskew, the split into a left and a right
// part, and the JPEG data of each page file. It needs nothing but the page and
// the run's options, which stay as they are for the whole run, so the scan
// session does it on worker threads (ScannerSession::PreparePage) while
// earlier pages are stored and later ones read. What depends on the pages
// before (the count, the names, the files, the messages and the events) stays
// with the page handler, page after page in scan order
// (ScanRunner::TwainPRO1_PostScan).
//
// The steps are the handler's, in its order, with the same operations and
// arguments, so a page comes out as if the handler had done them itself.
// Nothing here writes the log: a failure is kept for the handler to report.
#include "foundation/images/image_process.h"
#include "platform/imaging/image.h"
#include "platform/scanner/scanner_session.h"
#include "scanning/scan_runner.h"

#include <QString>

#include <memory>
#include <vector>

namespace kavo {

// What the work made of one page.
struct ProcessedPage : scanner::PreparedPage {
    // The blank test, when the run makes it; a blank page gets no further work.
    // (A 1-bit page gets none: the handler refuses it.)
    BlankPageTest blank;
    // True when an option changes the page: `parts` then take its place.
    bool changed = false;
    // The processed page, or its left and right part, in storing order.
    std::vector<imaging::Image> parts;
    // A step failed after parts.size() parts were made: its description (the
    // handler stores the page as scanned instead).
    bool failed = false;
    QString failure;
    // The page as scanned in JPEG, for its file when it is stored unchanged.
    imaging::EncodedData pageData;
    // The JPEG quality the data above was made at.
    int jpegQuality = 0;
};

class ScanPageProcessor {
public:
    // blankTest: the run drops blank pages (high-speed scanner, 去白页 set).
    // jpegQuality: the quality the page files are written at. backColor: the
    // scan control's, for uncovered corners.
    ScanPageProcessor(const ScanPageOptions& options, bool blankTest, int jpegQuality, uint32_t backColor);
    // Thread-safe; reads the page only.
    std::unique_ptr<ProcessedPage> operator()(const imaging::Image& page) const;

private:
    ScanPageOptions options_;
    bool blankTest_;
    int jpegQuality_;
    uint32_t backColor_;
};

}  // namespace kavo
