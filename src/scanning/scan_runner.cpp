#include "scanning/scan_runner.h"

#include "foundation/core/app_context.h"
#include "foundation/core/event_pump.h"
#include "foundation/core/files.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/core/paths.h"
#include "platform/fs/atomic_file.h"
#include "scanning/scan_page_processing.h"

#include <QFileInfo>

#include <stdexcept>

namespace kavo {

namespace {
std::function<void()>& preparationHook()
{
    static std::function<void()> hook;
    return hook;
}
}  // namespace

namespace detail {
void setPreparationHook(std::function<void()> hook) { preparationHook() = std::move(hook); }
}  // namespace detail

using scanner::ScannerError;

ScanRunner::ScanRunner(ScanScreen& screen, scanner::ScannerSession& session, imaging::ImageControl* scanView)
    : ownScanView_(scanView ? nullptr : std::make_unique<imaging::ImageControl>()),
      scanImgView(scanView ? *scanView : *ownScanView_),
      screen_(screen),
      session_(session)
{
    // The scan controls never undo: keeping a copy of every page would only cost time.
    scanImgView.setUndoEnabled(false);
    ImgCrop.setUndoEnabled(false);
}

void ScanRunner::logError(const char* member, const QString& description)
{
    WriteLog(QString::fromLatin1(member) + QStringLiteral("-Err:") + description,
             app().title + QStringLiteral("[ScanView]"));
}

void ScanRunner::endRunDisplay()
{
    screen_.showScanning(false);
    scanImgView.setImageFile(QString());
    scanImgView.setPicture(imaging::Image());
}

void ScanRunner::reportUnsavedPageList(const QString& docName, int storedPages)
{
    // The page files of the run are on disk; only the list naming them is not.
    // A run that stored no page changed nothing: the old list stands whole.
    logError("SaveDocument", QStringLiteral("文档【") + docName + QStringLiteral("】的页列表（Doc.dat）没有写入"));
    // A run that the scanner ended has said on the status line that its pages
    // were saved; they are not in the document.
    if (!lastScanError.isEmpty() && storedPages > 0)
        screen_.showScanStatus(
            QStringLiteral("扫描中止：%1。已扫描的页没有列入文档，页文件仍在文档文件夹中。").arg(lastScanError));
    msgBox(QStringLiteral("保存文档【") + docName + QStringLiteral("】的页列表（Doc.dat）失败！") +
               (storedPages > 0 ? QStringLiteral("本次扫描的页文件仍在文档文件夹中，但没有列入文档。")
                                : QStringLiteral("本次没有扫描到页，文档没有改变。")),
           MsgButtons::Ok, MsgIcon::Critical, app().title);
}

void ScanRunner::syncStoredPages()
{
    for (const QString& file : unsynced_)
        if (!syncFile(file)) logError("syncStoredPages", QStringLiteral("无法把页文件写入磁盘：") + file);
    if (!unsynced_.isEmpty()) syncFolderOf(unsynced_.first());
    unsynced_.clear();
}

void ScanRunner::StartScan(int iType)
{
    struct Durable {  // page saves are flushed by the run, once, before Doc.dat
        imaging::ImageControl& c;
        explicit Durable(imaging::ImageControl& control) : c(control) { c.SaveDurable = false; }
        ~Durable() { c.SaveDurable = true; }
    } deferFlush(scanImgView);
    try {
        session_.LoadSourceList();
        const QString label = screen_.scannerLabel(iType);
        for (int i = 0; i < session_.SourceCount(); ++i) {
            if (session_.SourceName(i) == label) {
                session_.SelectSourceAt(i);
                break;
            }
        }
        session_.ShowDriverUI = options.chkShowScanDlg;
        session_.OpenSession();
        session_.PreAcquireSetting1 = 4;
        session_.PreAcquireSetting2 = false;
        ScannedPageCount = 0;
        session_.PostScan = [this](bool& cancel) { TwainPRO1_PostScan(cancel); };
        // The image work on each page is done on worker threads while the
        // pages before it are stored; the options stay as they are for the run.
        session_.PreparePage = [processor = pageProcessor(), hook = preparationHook()](const imaging::Image& page)
            -> std::unique_ptr<scanner::PreparedPage> {
            if (hook) hook();
            return processor(page);
        };
        session_.IdleHook = [] { doEvents(); };
        session_.StartAcquire();
        if (const QString note = stopNote(); !note.isEmpty()) {
            screen_.showScanStatus(note + unprocessedNote());
        } else if (const int dropped = session_.pagesRead() - session_.pagesDelivered(); dropped > 0) {
            // A black-and-white sheet stopped the run: the feeder had already
            // taken the sheets after it, and they are not stored either.
            screen_.showScanStatus(
                QStringLiteral("扫描中止：第%1张是黑白图像，没有保存；其后已进纸的%2张也没有保存。请从第%1张起重新扫描。")
                    .arg(session_.pagesDelivered())
                    .arg(dropped));
        }
    } catch (const ScannerError& e) {
        // The run goes on and stores what arrived; the operator learns why it stopped.
        logError("StartScan", e.text());
        lastScanError = e.text();
        screen_.showScanStatus((unsynced_.isEmpty() ? QStringLiteral("扫描中止：%1。本次没有扫描到页。").arg(e.text())
                                                    : QStringLiteral("扫描中止：%1。已扫描的页已保存。").arg(e.text()) +
                                                          unprocessedNote()) +
                               stopNote());
    } catch (const std::exception& e) {
        logError("StartScan", QString::fromUtf8(e.what()));
    }
    if (session_.deviceLeftBehind())
        logError("StartScan", QStringLiteral("扫描仪没有响应，已不再等待它结束（已送出%1张）").arg(session_.pagesDelivered()));
    session_.PreparePage = nullptr;
}

void ScanRunner::requestStop()
{
    if (ScaningType != 0) session_.requestStop();
}

QString ScanRunner::stopNote() const
{
    const int sheets = session_.pagesDelivered();
    if (session_.deviceLeftBehind()) {
        if (session_.stoppedByOperator())
            return QStringLiteral("扫描已停止：扫描仪没有响应。本次扫描的%1张已保存，请检查扫描仪（必要时关闭后重新打开），"
                                  "再从第%2张起继续扫描。")
                .arg(sheets)
                .arg(sheets + 1);
        return QStringLiteral("扫描仪停止时没有响应，如下次扫描不能开始，请关闭扫描仪后重新打开。");
    }
    if (session_.stoppedByOperator())
        return QStringLiteral("扫描已停止：本次扫描的%1张已保存，如还有未扫描的纸张，请从第%2张起继续扫描。")
            .arg(sheets)
            .arg(sheets + 1);
    return QString();
}

void ScanRunner::CloseScan()
{
    try {
        session_.CloseSession();
    } catch (const std::exception& e) {
        logError("CloseScan", QString::fromUtf8(e.what()));
    }
}

bool ScanRunner::ScanNewDocument(int iType)
{
    lastScanError.clear();
    unsynced_.clear();
    unprocessed_.clear();
    try {
        CurrentDocument = std::make_shared<kavo::Document>();
        if (!CurrentDocument->CreateDocument(DocumentID)) {
            CurrentDocument.reset();
            return false;
        }
        // The view is empty also when the folder's page list could not be
        // read: a new document would be written over it and its pages
        // forgotten. The list stays as it is, for mending by hand.
        if (kavo::Document held; QFileInfo(GetDocDatPath(DocumentID)).isFile() && !held.LoadPageList(DocumentID, false)) {
            CurrentDocument.reset();
            msgBox(QStringLiteral("文档【") + DocumentID +
                       QStringLiteral("】的页列表（Doc.dat）已损坏，无法读取，不能扫描新文档！请先修复该文件。"),
                   MsgButtons::Ok, MsgIcon::Critical, app().title);
            return false;
        }
        // No run starts into a folder that cannot be made (CreateFolderPath
        // says why): the feeder would take every sheet and store none.
        if (!CreateFolderPath(GetDocumentFolder(DocumentID))) {
            CurrentDocument.reset();
            return false;
        }
        ScaningType = 1;
        journal_.begin(DocumentID, ScaningType, 0);
        screen_.ClearAll();
        screen_.showScanning(true);
        StartScan(iType);
        screen_.RefreshScanButtons();
        CloseScan();
        ScaningType = 0;
        bool result = false;
        const int stored = int(unsynced_.size());
        syncStoredPages();
        if (CurrentDocument && CurrentDocument->PageCount() >= 1) {
            if (CurrentDocument->SaveDocument()) {
                journal_.finish();
                screen_.LoadImage(DocumentID, 1);
                screen_.ScanedNewDocumentEvent();
                result = true;
            } else {
                journal_.abandon();  // the next opening offers the pages back
                reportUnsavedPageList(DocumentID, stored);
            }
        } else {
            journal_.finish();  // no page of the run is in the folder
        }
        CurrentDocument.reset();
        endRunDisplay();
        return result;
    } catch (const std::exception& e) {
        journal_.abandon();
        ScaningType = 0;
        CurrentDocument.reset();
        endRunDisplay();
        logError("ScanNewDocument", QString::fromUtf8(e.what()));
        return false;
    }
}

void ScanRunner::AppendPageFromScan(int iType) { scanIntoShownDocument(2, iType); }

void ScanRunner::InsertPageFromScan(int iType) { scanIntoShownDocument(3, iType); }

void ScanRunner::scanIntoShownDocument(int type, int iType)
{
    lastScanError.clear();
    unsynced_.clear();
    unprocessed_.clear();
    try {
        ScaningType = type;
        screen_.showScanning(true);
        if (type == 3) InsertPosition = screen_.SelectedPageNum();
        CurrentDocument = screen_.Document();  // the very document the view shows
        if (!CurrentDocument) throw std::runtime_error("没有显示的文档");
        journal_.begin(CurrentDocument->DocName(), type, InsertPosition);
        StartScan(iType);
        CloseScan();
        const int stored = int(unsynced_.size());
        syncStoredPages();
        const bool saved = CurrentDocument->SaveDocument();  // also when no page came
        if (saved)
            journal_.finish();
        else
            journal_.abandon();  // the next opening offers the pages back
        InsertPosition = 0;
        DocumentID = CurrentDocument->DocName();
        // An append run shows the last page; an insert run the page that was
        // selected, now the first inserted one.
        const int page = type == 2 ? CurrentDocument->PageCount() : screen_.SelectedPageNum();
        CurrentDocument.reset();
        screen_.showScanning(false);
        screen_.LoadImage(DocumentID, page);
        endRunDisplay();
        ScaningType = 0;
        if (!saved) {
            // The view shows the list as it stands on disk; the run did not succeed.
            reportUnsavedPageList(DocumentID, stored);
            return;
        }
        if (type == 2) screen_.AppendPageScanedEvent();
        else screen_.InsertPageScanedEvent();
    } catch (const std::exception& e) {
        journal_.abandon();
        ScaningType = 0;
        InsertPosition = 0;
        CurrentDocument.reset();
        endRunDisplay();
        logError(type == 2 ? "AppendPageFromScan" : "InsertPageFromScan", QString::fromUtf8(e.what()));
    }
}

}  // namespace kavo
