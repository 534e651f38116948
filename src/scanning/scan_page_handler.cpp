// The processing and storing of each scanned page (ScanRunner::TwainPRO1_PostScan).
#include "scanning/scan_runner.h"

#include "foundation/core/files.h"
#include "foundation/core/notifier.h"
#include "foundation/core/paths.h"
#include "foundation/images/image_process.h"
#include "scanning/scan_page_processing.h"
#include "scanning/scanner_kind.h"

#include <stdexcept>
#include <utility>

namespace kavo {

// The image work on the page (blank test, turn, border, deskew, split and the
// JPEG data of its files) was done on a worker thread while the pages before
// it were stored (scan_page_processing.h); what depends on those pages (the
// count, the names, the files, the messages, the events) is done here, page
// after page in scan order.
void ScanRunner::TwainPRO1_PostScan(bool& Cancel)
{
    // The page as the scanner gave it, kept while its processed parts are
    // stored: a step that fails must not cost the operator the scanned page.
    imaging::Image asScanned;
    int partsLeft = 0;
    try {
        imaging::Image page = session_.PageDIB();
        std::unique_ptr<ProcessedPage> work = processedPage(page);
        // 1. An append or insert run that takes one page ignores the rest.
        if (((ScaningType == 2 && !IsAppendAllPage) || (ScaningType == 3 && !IsInsertAllPage))
            && ScannedPageCount == 1)
            return;
        // 2. A control whose last load or save failed starts clean.
        if (scanImgView.ImagError() != 0) {
            scanImgView.SaveAppendPage = false;
            scanImgView.setImageFile(QString());
            scanImgView.Refresh();
            scanImgView.setPicture(imaging::Image());
        }
        // 3.
        partsLeft = options.chkSplitPage ? 2 : 1;
        // The JPEG data made ahead goes into the page files only at the
        // quality the control writes them at now.
        const bool dataFits = work->jpegQuality ==
                              imaging::jpegQualityFromFactors(scanImgView.SaveJpegFactor1, scanImgView.SaveJpegFactor2);
        if (!dataFits)
            for (imaging::Image& part : work->parts) part.setEncoded(imaging::EncodedData());
        if (!work->changed && dataFits && work->pageData.kind != imaging::EncodedData::Kind::None)
            page.setEncoded(std::move(work->pageData));
        scanImgView.sethDIB(std::move(page));
        screen_.pageShown();
        // 4. Black-and-white pages are refused and stop the acquisition.
        if (scanImgView.BitsPerPixel() == 1) {
            msgBox(QStringLiteral("扫描出来的图像是黑白图像！因此保存失败！"), MsgButtons::Ok, MsgIcon::Critical);
            Cancel = true;
            return;
        }
        // 5. Blank pages of the high-speed scanner are dropped when asked.
        if (ScannerKind == ScannerKindGaoSu && options.chkDeleteBlankPage && AnswerBlankPage(work->blank)) {
            scanImgView.setImageFile(QString());
            scanImgView.Refresh();
            scanImgView.setPicture(imaging::Image());
            return;
        }
        // 6 to 9 (turn, border, deskew, split) are done: the parts take the
        // page's place, a spread its left page, then its right page.
        if (work->changed) {
            asScanned = std::exchange(scanImgView.editableImage(), imaging::Image());
            scanImgView.Refresh();
        }
        // 10.
        const int parts = work->changed ? int(work->parts.size()) : 1;
        for (int part = 1; part <= parts; ++part) {
            if (work->changed) scanImgView.sethDIB(std::move(work->parts[size_t(part - 1)]));
            if (!storePart()) return;
            --partsLeft;
        }
        if (work->failed) {
            logError("TwainPRO1_PostScan", work->failure);
            if (partsLeft > 0 && !asScanned.isNull()) storeAsScanned(std::move(asScanned));
        }
    } catch (const std::exception& e) {
        logError("TwainPRO1_PostScan", QString::fromUtf8(e.what()));
        if (partsLeft > 0 && !asScanned.isNull()) storeAsScanned(std::move(asScanned));
    }
}

std::unique_ptr<ProcessedPage> ScanRunner::processedPage(const imaging::Image& page)
{
    std::unique_ptr<scanner::PreparedPage> prepared;
    try {
        prepared = session_.PagePrepared();
    } catch (const std::exception& e) {
        // The worker's failure costs only its work: the page is done here.
        logError("TwainPRO1_PostScan", QString::fromUtf8(e.what()));
    }
    if (auto* done = dynamic_cast<ProcessedPage*>(prepared.get())) {
        prepared.release();
        return std::unique_ptr<ProcessedPage>(done);
    }
    // A session that prepared nothing: the same work, here.
    return pageProcessor()(page);
}

ScanPageProcessor ScanRunner::pageProcessor() const
{
    return ScanPageProcessor(options, ScannerKind == ScannerKindGaoSu && options.chkDeleteBlankPage,
                             imaging::jpegQualityFromFactors(scanImgView.SaveJpegFactor1, scanImgView.SaveJpegFactor2),
                             scanImgView.BackColor);
}

// A page whose processing failed is stored as it was scanned (the parts
// already stored stay): the operator corrects it later, but has it, and the
// status line says which page did not get the options.
void ScanRunner::storeAsScanned(imaging::Image page)
{
    try {
        const qsizetype before = unsynced_.size();
        scanImgView.sethDIB(std::move(page));
        storePart();
        if (unsynced_.size() > before) {
            unprocessed_ << ScannedPageCount;
            screen_.showScanStatus(unprocessedNote());
        }
    } catch (const std::exception& e) {
        logError("TwainPRO1_PostScan", QString::fromUtf8(e.what()));
    }
}

QString ScanRunner::unprocessedNote() const
{
    if (unprocessed_.isEmpty()) return QString();
    QStringList pages;
    for (int n : unprocessed_) pages << QString::number(n);
    return QStringLiteral("本次扫描的第%1页扫描时处理失败，已按扫描原样保存，请检查该页。")
        .arg(pages.join(QStringLiteral("、")));
}

bool ScanRunner::storePart()
{
    if (!CurrentDocument) throw std::runtime_error("没有存放扫描页的文档");
    const int n = ++ScannedPageCount;
    const QString doc = CurrentDocument->DocName();
    const QString name = GeneratePageName(GetDocumentFolder(doc));
    const QString path = GetPageImagePath(doc, name);
    const QString what = ScaningType == 3   ? QStringLiteral("插入页")
                         : ScaningType == 2 ? QStringLiteral("追加页")
                                            : QStringLiteral("扫描页");
    auto report = [&] {
        msgBox(QStringLiteral("%1【%2】失败！").arg(what).arg(n), MsgButtons::Ok, MsgIcon::Critical);
    };
    // Listed in the run file before the page file is written: should the
    // program die before Doc.dat is saved, no page file of the run is unknown.
    journal_.add(name);
    if (path.isEmpty() || !SaveImageEx(scanImgView, path, true, false)) {
        report();
        return ScaningType != 3;  // an insert run stores no second part of this page
    }
    unsynced_ << path;
    const bool added = CurrentDocument->AddPage(name, ScaningType == 3 ? InsertPosition : -1);
    if (added) {
        if (ScaningType == 3) ++InsertPosition;
    } else {
        unsynced_.removeLast();
        FileDelete(path, false);  // no page file stays behind unlisted
        report();
    }
    screen_.AddScanPageScanedEvent();
    return true;
}

}  // namespace kavo
