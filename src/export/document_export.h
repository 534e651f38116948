#pragma once
// Export of one document folder of the batch in work: its pages, in page-list
// order, into one file per page or one multi-page file.
#include "export/page_pool.h"
#include "export/page_writers.h"

#include <QString>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>

namespace kavo::imaging {
class ImageControl;
}

namespace kavo::orvend {

// What one run shares between its documents.
struct ExportRunState {
    // Output files written so far in this run: a later document whose file
    // would replace one of them fails instead (rules without the document name
    // and without document folders give several documents the same names).
    QSet<QString> written;
    // How many files of its names the last document exported found in its
    // output folder and replaced.
    int replacedFiles = 0;
    // Told the files of a document (absolute paths) before the first of them
    // is written; false fails the document before anything is written.
    std::function<bool(const QStringList& files)> willWrite;
    // Told each file of a document, whole under its temporary name, just
    // before it takes its name (on any thread).
    std::function<void(const QString& temp, const QString& file)> beforeRename;
    // True when the run must end after the page in work (the window closes).
    std::function<bool()> abort;
    // The page threads of the run (made for its first document), and the
    // pages they read, check and encode ahead of the writer at most (the
    // PagesInMemory setting).
    std::shared_ptr<OrderedPool<PreparedPage>> pagePool;
    // A check of every page read, run on the page threads; an ImagErr code
    // other than 0 fails the page as one that cannot be read.
    std::function<int(const imaging::Image&)> pageCheck;
    // Why the last document failed, in the operator's words (the progress
    // list shows it under the document's failure line); set by SaveAsDocument.
    QString failure;
};

// Pages held ahead of the writer when the settings name no other number.
inline constexpr int kDefaultPagesInMemory = 16;
// The PagesInMemory key of the export settings ([Setting], written with its
// default when missing); the default without a settings file.
int pagesInMemorySetting();

// A multi-page file whose pages are all in its temporary file, still to be
// flushed to disk and given its name.
struct UnfinishedFile {
    QString partial, target;
    std::function<void(const QString& temp, const QString& file)> beforeRename;
    bool isEmpty() const { return partial.isEmpty(); }
};

// Flushes the file to disk, gives it its name and flushes its folder: on disk
// whole before it has its name, so a crash never leaves a half-written file
// under it. An empty text, or why it failed, in the operator's words (the
// temporary file is removed then; a file already under the name stays as it
// was). Runs on any thread.
QString finishDocumentFile(const UnfinishedFile& file);

// Writes the pages of document DocumentID (a folder under RootPath) into
// SavePath as files named NewDocumentID [+ page digits by SubFolderType] +
// the format's extension. True when every page was written (also for a page
// list without pages). Never shows a box: failures are log lines and false,
// with their cause in run->failure.
// A failure leaves every file already under a name of the document as it
// was (the new file replaces it only once whole); page files written before
// the failure are for the caller to take back.
// With unfinished given, a multi-page file is left whole under its temporary
// name there, for the caller to finish (finishDocumentFile) while the next
// document is exported.
bool SaveAsDocument(imaging::ImageControl& ImgControl, const QString& DocumentID, int SaveFileType, bool IsPageFile,
                    int CompressionType, int CompressionRatios, const QString& SavePath, const QString& SubFolderType,
                    const QString& NewDocumentID, ExportRunState* run = nullptr, UnfinishedFile* unfinished = nullptr);

// The log line of a document export failure.
void logDocumentExportFailure(const QString& message);

}  // namespace kavo::orvend
