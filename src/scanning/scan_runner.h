#pragma once
// ScanRunner: the scan runs of the scan screen without its windows. It keeps
// the run state (ScaningType, CurrentDocument, ScannedPageCount,
// InsertPosition), drives the scanner session (StartScan, CloseScan), runs
// the three kinds of run (ScanNewDocument, AppendPageFromScan,
// InsertPageFromScan), processes and stores every delivered page
// (TwainPRO1_PostScan: blank-page test, rotation, border removal, deskew,
// split, page file, document; the image work is done ahead on the session's
// worker threads, scan_page_processing.h) and imports a whole image file as
// a document (ImportDocumentEX). What it needs of the screen (the page view, the scan
// buttons, the events) it asks of a ScanScreen; ScanView is the real one.
// Until a run has saved its Doc.dat, its run file (ScanJournal) names the
// pages it stored, so that they are found again if the program dies meanwhile.
//
// Errors are trapped where the scan screen traps them: one log line
// "<member>-Err:<description>" with the source "<title>[ScanView]", no box.
// A scanner failure also goes to the screen's status line.
#include "foundation/document/document.h"
#include "platform/imaging/image_control.h"
#include "platform/scanner/scanner_session.h"
#include "scanning/scan_journal.h"

#include <QString>
#include <QStringList>

#include <memory>

#include <functional>

namespace kavo {

struct ProcessedPage;
class ScanPageProcessor;

// The scan options of the panel that the page handler reads.
struct ScanPageOptions {
    bool chkShowScanDlg = false;      // 显示扫描设置界面
    bool chkDeleteBlankPage = false;  // 去白页 (high-speed scanner only)
    bool chkLeft90 = false;           // A4横向
    bool chkBackClear = false;        // 去黑边
    bool chkAutoDeskew = false;       // 纠偏
    bool chkSplitPage = false;        // A3平板连页拆分
};

class ScanScreen {
public:
    virtual ~ScanScreen() = default;
    // The page view ImageView1.
    virtual void ClearAll() = 0;
    virtual DocumentPtr Document() = 0;
    virtual void LoadImage(const QString& docName, int pageNum) = 0;
    virtual int PageCount() = 0;
    virtual int SelectedPageNum() = 0;
    // True: scanImgView shown over the hidden page view; false: the reverse.
    virtual void showScanning(bool scanning) = 0;
    // scanImgView took a new page (fit it whole into view).
    virtual void pageShown() = 0;
    virtual void RefreshScanButtons() = 0;
    // Caption of lblCurrentScannerName(kind).
    virtual QString scannerLabel(int kind) = 0;
    // A scanner failure, for the operator's status line.
    virtual void showScanStatus(const QString& text) = 0;
    // Events 2 to 5 of the scan screen.
    virtual void ScanedNewDocumentEvent() = 0;
    virtual void AppendPageScanedEvent() = 0;
    virtual void InsertPageScanedEvent() = 0;
    virtual void AddScanPageScanedEvent() = 0;
};

class ScanRunner {
public:
    // scanView: the visible control that shows each page while it is
    // processed; null gives the runner a hidden one of its own.
    ScanRunner(ScanScreen& screen, scanner::ScannerSession& session, imaging::ImageControl* scanView = nullptr);

    // ---- State ----------------------------------------------------------
    QString DocumentID;
    int ScaningType = 0;  // 0 none, 1 new document, 2 append, 3 insert
    DocumentPtr CurrentDocument;
    int ScannedPageCount = 0;
    int InsertPosition = 0;
    bool IsAppendAllPage = true;
    bool IsInsertAllPage = true;
    ScanPageOptions options;
private:
    std::unique_ptr<imaging::ImageControl> ownScanView_;
public:
    imaging::ImageControl& scanImgView;  // receives and processes each page
    imaging::ImageControl ImgCrop;      // copies for the blank test and the split
    imaging::ImageControl ImgControl;   // lent to the whole-file import
    imaging::ImageControl ImgPageCount;

    // ---- Runs -----------------------------------------------------------
    bool ScanNewDocument(int iType);
    void AppendPageFromScan(int iType);
    void InsertPageFromScan(int iType);
    void StartScan(int iType);
    void CloseScan();
    // One delivered page (the session's PostScan).
    void TwainPRO1_PostScan(bool& Cancel);
    // Ends the running acquisition (停止): the pages the scanner has given
    // are stored, and the run saves its document as at its end. Nothing
    // between runs.
    void requestStop();

    // ---- Import -----------------------------------------------------------
    // The file becomes the whole document sDocName; true when every page went
    // in. Shows "导入文档失败!" on failure, and refuses an empty or unusable
    // name before anything is touched.
    bool ImportDocumentEX(const QString& sFileName, const QString& sDocName = QString());

    // The text of the last scanner failure of a run; empty when none.
    QString lastScanError;

private:
    void endRunDisplay();
    // The append (type 2) and insert (type 3) runs into the shown document.
    void scanIntoShownDocument(int type, int iType);
    // Tells the operator that the page list of a run could not be written.
    void reportUnsavedPageList(const QString& docName, int storedPages);
    // Stores one part of the page in scanImgView (step 10); false ends the page.
    bool storePart();
    // Stores a page whose processing failed as it was scanned, and tells the
    // operator which page of the run that is.
    void storeAsScanned(imaging::Image page);
    // The status line's note on the pages stored as scanned; empty when none.
    QString unprocessedNote() const;
    // Parts of the run (ScannedPageCount) stored as scanned because their
    // processing failed.
    QList<int> unprocessed_;
    // The image work on the page being delivered: done by the session's
    // worker threads, or here when the session did none.
    std::unique_ptr<ProcessedPage> processedPage(const imaging::Image& page);
    // That work with the run's options.
    ScanPageProcessor pageProcessor() const;
    void logError(const char* member, const QString& description);
    // The status line after an acquisition that the operator stopped or
    // whose scanner stopped answering; empty for any other.
    QString stopNote() const;
    // Page files of a run are written without waiting for the disk; they are
    // flushed together here, before the Doc.dat that lists them is written.
    void syncStoredPages();
    QStringList unsynced_;
    // The pages of the run not yet in Doc.dat, for the opening after a crash.
    ScanJournal journal_;

    ScanScreen& screen_;
    scanner::ScannerSession& session_;
};

namespace detail {
// Called on the worker thread before each page's image work; it may throw to
// make that work fail. For tests; empty in the programs.
void setPreparationHook(std::function<void()> hook);
}  // namespace detail

}  // namespace kavo
