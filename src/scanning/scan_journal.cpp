/*
 * Records the pages of a running scan in a file in the document folder, so that pages of a run
 * that never finished can be put back later. begin stores the document and a header line ("insert
 * N", "append" or "new"). The first add creates a locked file named Doc.scan. plus the first page,
 * and every add appends a page line. finish deletes the file, while abandon only closes it and
 * leaves it on disk. When a document is opened, InterruptedScans::find locks and reads the
 * leftover files and keeps only the pages that still have an image and are not yet listed. restore
 * inserts those pages and saves, then discard removes the files.
 */
#include "scanning/scan_journal.h"

#include "foundation/core/app_context.h"
#include "foundation/core/files.h"
#include "foundation/core/log.h"
#include "foundation/core/paths.h"
#include "foundation/document/document.h"
#include "platform/fs/system_error_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kavo {

namespace {

// The first page's name follows this prefix, so sorting the files by name orders the runs.
const QString kRunFilePrefix = QStringLiteral("Doc.scan.");

void logError(const QString& message)
{
    WriteLog(QStringLiteral("ScanJournal-Err:") + message, app().title + QStringLiteral("[ScanView]"));
}

QByteArray encodeName(const QString& path) { return QFile::encodeName(path); }

// Loops over partial writes and retries on EINTR. An error or a write of zero bytes returns false.
bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= n;
    }
    return true;
}

// The document as Doc.dat lists it now; a missing or empty list is a document
// without pages.
bool loadCurrent(Document& doc, const QString& docName)
{
    const QFileInfo list(GetDocDatPath(docName));
    if (!list.exists() || list.size() == 0) return doc.CreateDocument(docName);
    return doc.LoadDocument(docName);
}

}  // namespace

// ---- The run's side -------------------------------------------------------------

ScanJournal::~ScanJournal() { abandon(); }

void ScanJournal::begin(const QString& docName, int scaningType, int insertPosition)
{
    // A begin without a finish closes the earlier run's file but leaves it on disk, so find still
    // sees it.
    abandon();
    docName_ = docName;
    // scaningType 3 means insert at insertPosition, 2 means append, and any other value means new.
    header_ = scaningType == 3   ? QStringLiteral("insert %1").arg(insertPosition)
              : scaningType == 2 ? QStringLiteral("append")
                                 : QStringLiteral("new");
    path_.clear();
    failed_ = false;
}

void ScanJournal::add(const QString& pageName)
{
    // After one failure, later pages of the same run are dropped silently.
    if (docName_.isEmpty() || pageName.isEmpty() || failed_) return;
    if (fd_ < 0) {
        // Made under a hidden name, locked and given its first line before it
        // appears under its own: nobody finds it unlocked while the run lives.
        const QString folder = GetDocumentFolder(docName_);
        if (folder.isEmpty()) {
            failed_ = true;
            return;
        }
        path_ = folder + kRunFilePrefix + pageName;
        const QString hidden = folder + u'.' + kRunFilePrefix + pageName;
        // O_APPEND makes every later line go to the end of the file.
        fd_ = ::open(encodeName(hidden).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
        // The steps run in order: open, lock, header, rename. The first step that fails makes made
        // false and skips the rest.
        const bool made = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0 && writeAll(fd_, (header_ + u'\n').toUtf8())
                          && ::rename(encodeName(hidden).constData(), encodeName(path_).constData()) == 0;
        if (!made) {
            logError(QStringLiteral("无法建立扫描记录【%1】：%2").arg(path_, SystemErrorText(errno)));
            if (fd_ >= 0) ::close(fd_);
            ::unlink(encodeName(hidden).constData());
            fd_ = -1;
            path_.clear();
            failed_ = true;
            return;
        }
    }
    // After a failed write, the file keeps only the pages written before it.
    if (!writeAll(fd_, (pageName + u'\n').toUtf8())) {
        logError(QStringLiteral("无法写入扫描记录【%1】：%2").arg(path_, SystemErrorText(errno)));
        failed_ = true;
    }
}

void ScanJournal::finish()
{
    // Removed while still locked, so no opening takes it for an ended run.
    if (!path_.isEmpty()) ::unlink(encodeName(path_).constData());
    close();
}

void ScanJournal::abandon() { close(); }

void ScanJournal::close()
{
    if (fd_ >= 0) ::close(fd_);  // releases the lock
    fd_ = -1;
    path_.clear();
    // With the name cleared, add does nothing until the next begin.
    docName_.clear();
}

// ---- The opening's side -----------------------------------------------------------

std::unique_ptr<InterruptedScans> InterruptedScans::find(const QString& docName)
{
    const QString folder = GetDocumentFolder(docName);
    if (folder.isEmpty()) return nullptr;
    // Sorted by name, that is by the first page of each run: the order of the runs.
    const QStringList files = QDir(folder).entryList({kRunFilePrefix + u'*'}, QDir::Files, QDir::Name);
    if (files.isEmpty()) return nullptr;

    std::unique_ptr<InterruptedScans> found(new InterruptedScans);
    found->docName_ = docName;
    for (const QString& name : files) {
        Run run;
        run.path = folder + name;
        // A file that cannot be opened is skipped.
        run.fd = ::open(encodeName(run.path).constData(), O_RDONLY | O_CLOEXEC);
        if (run.fd < 0) continue;
        // Returning here destroys found, which closes the files of the runs already locked.
        if (::flock(run.fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(run.fd);
            return nullptr;  // a run into this document is going on
        }
        // The run is added before it is read, so its descriptor is closed and its file removed
        // even if its contents cannot be read.
        found->runs_.push_back(run);
        QFile file;
        if (!file.open(run.fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) continue;
        const QList<QByteArray> lines = file.readAll().split('\n');
        // "insert 5" gives insert=true and position 5. "append" or "new" gives insert=false and
        // position 0.
        const QStringList head = QString::fromUtf8(lines.value(0)).simplified().split(u' ');
        found->runs_.back().insert = head.value(0) == QLatin1String("insert");
        found->runs_.back().insertPosition = head.value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QString page = QString::fromUtf8(lines[i]).trimmed();
            if (!page.isEmpty()) found->runs_.back().pages << page;
        }
    }

    // Only what is there and not listed yet comes back, each page once.
    Document current;
    // known starts with the pages already in Doc.dat and also grows across runs, so a page named
    // in two runs comes back once.
    QSet<QString> known;
    if (loadCurrent(current, docName))
        for (int i = 1; i <= current.PageCount(); ++i) known.insert(current.GetPage(i));
    for (Run& run : found->runs_) {
        QStringList keep;
        for (const QString& page : run.pages) {
            const QString file = GetPageImagePath(docName, page);  // empty for a name that is no page name
            if (file.isEmpty() || known.contains(page) || !FileExist(file)) continue;
            known.insert(page);
            keep << page;
        }
        run.pages = keep;
    }
    // The runs' locks stay held until discard or destruction, so a scan into this document cannot
    // start a run another opening would miss.
    return found;
}

InterruptedScans::~InterruptedScans()
{
    for (const Run& run : runs_)
        if (run.fd >= 0) ::close(run.fd);
}

int InterruptedScans::pageCount() const
{
    int n = 0;
    for (const Run& run : runs_) n += int(run.pages.size());
    return n;
}

bool InterruptedScans::restore()
{
    Document doc;
    if (!loadCurrent(doc, docName_)) return false;
    for (const Run& run : runs_) {
        // The position is clamped to the document. With 4 pages, 9 becomes 5, which appends, and 0
        // becomes 1.
        int at = run.insert ? std::clamp(run.insertPosition, 1, doc.PageCount() + 1) : doc.PageCount() + 1;
        for (const QString& page : run.pages) {
            // A position past the last page passes -1 to AddPage. Incrementing at keeps the run's
            // pages in their scanned order.
            if (!doc.AddPage(page, at > doc.PageCount() ? -1 : at)) return false;
            ++at;
        }
    }
    // Files are discarded only after the save succeeds, so a failed restore leaves them for the
    // next opening.
    if (!doc.SaveDocument()) return false;
    discard();
    return true;
}

void InterruptedScans::discard()
{
    for (const Run& run : runs_) {
        ::unlink(encodeName(run.path).constData());
        if (run.fd >= 0) ::close(run.fd);
    }
    runs_.clear();
}

}  // namespace kavo
