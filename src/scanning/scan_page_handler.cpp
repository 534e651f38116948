// The processing and storing of each scanned page (ScanRunner::TwainPRO1_PostScan).
#include "scanning/scan_runner.h"

#include "foundation/core/files.h"
#include "foundation/core/notifier.h"
#include "foundation/core/paths.h"
#include "foundation/images/image_process.h"
#include "platform/imaging/cleanup/cleanup.h"
#include "scanning/scanner_kind.h"

#include <cmath>
#include <stdexcept>

namespace kavo {

namespace {
int nearInt(double x) { return int(std::nearbyint(x)); }  // a half goes to the even neighbour
}  // namespace

void ScanRunner::TwainPRO1_PostScan(bool& Cancel)
{
    // The page as the scanner gave it, kept while the processing steps change
    // it: a step that fails must not cost the operator the scanned page.
    imaging::Image asScanned;
    int partsLeft = 0;
    try {
        imaging::Image page = session_.PageDIB();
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
        if (options.chkLeft90 || options.chkBackClear || options.chkAutoDeskew || options.chkSplitPage)
            asScanned = page;
        scanImgView.sethDIB(std::move(page));
        screen_.pageShown();
        // 4. Black-and-white pages are refused and stop the acquisition.
        if (scanImgView.BitsPerPixel() == 1) {
            msgBox(QStringLiteral("扫描出来的图像是黑白图像！因此保存失败！"), MsgButtons::Ok, MsgIcon::Critical);
            Cancel = true;
            return;
        }
        // 5. Blank pages of the high-speed scanner are dropped when asked.
        if (ScannerKind == ScannerKindGaoSu && options.chkDeleteBlankPage) {
            // The test works on a 1-bit copy; making that copy straight from
            // the page spares a full copy of the grey or colour page.
            ImgCrop.sethDIB(imaging::Image(imaging::cleanup::ConvertBitDepth(scanImgView.Picture().pix(), 1, 1, 0)));
            if (IsBlankPage(ImgCrop)) {
                ImgCrop.setPicture(imaging::Image());
                scanImgView.setImageFile(QString());
                scanImgView.Refresh();
                scanImgView.setPicture(imaging::Image());
                return;
            }
            ImgCrop.setPicture(imaging::Image());
            ImgCrop.Refresh();
        }
        // 6 to 8.
        if (options.chkLeft90) scanImgView.RotateBy(90);
        if (options.chkBackClear) scanImgView.RemoveBlackBorder(0.3f, 1);
        if (options.chkAutoDeskew) scanImgView.StraightenImage(0);
        // 9. A spread gives its left page, then its right page; the two centre
        // columns of an even width belong to neither.
        int parts = 1;
        if (options.chkSplitPage) {
            ImgCrop.sethDIB(scanImgView.CopyDIB());
            const int w = scanImgView.PixelWidth(), h = scanImgView.PixelHeight();
            scanImgView.CropRect(0, 0, nearInt(w / 2.0 - 1), h);
            parts = 2;
        }
        // 10.
        for (int part = 1; part <= parts; ++part) {
            if (!storePart()) return;
            --partsLeft;
            if (part == 1 && parts == 2) {
                scanImgView.sethDIB(ImgCrop.CopyDIB());
                const int w = scanImgView.PixelWidth();
                const int w2 = ImgCrop.PixelWidth(), h2 = ImgCrop.PixelHeight();
                scanImgView.CropRect(nearInt(w / 2.0 + 1), 0, nearInt(w2 / 2.0 - 1), h2);  // clipped at the edge
                ImgCrop.setImageFile(QString());
                ImgCrop.setPicture(imaging::Image());
            }
        }
    } catch (const std::exception& e) {
        logError("TwainPRO1_PostScan", QString::fromUtf8(e.what()));
        if (partsLeft > 0 && !asScanned.isNull()) storeAsScanned(std::move(asScanned));
    }
}

// A page whose processing failed is stored as it was scanned (the parts
// already stored stay): the operator corrects it later, but has it.
void ScanRunner::storeAsScanned(imaging::Image page)
{
    try {
        scanImgView.sethDIB(std::move(page));
        storePart();
    } catch (const std::exception& e) {
        logError("TwainPRO1_PostScan", QString::fromUtf8(e.what()));
    }
}

bool ScanRunner::storePart()
{
    if (!CurrentDocument) throw std::runtime_error("no document to store the page in");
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
