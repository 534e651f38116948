#include "imageview/page_batch.h"

#include "foundation/core/app_context.h"
#include "foundation/core/log.h"
#include "foundation/core/paths.h"
#include "foundation/images/image_process.h"
#include "platform/fs/atomic_file.h"
#include "platform/imaging/image_file.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <future>
#include <optional>
#include <vector>

#include <sys/stat.h>

namespace kavo::pageops {

namespace {

void logPage(const QString& member, int page, const QString& what)
{
    WriteLog(member + QStringLiteral("-Err:第") + QString::number(page) + QStringLiteral("页") + what,
             app().title + QStringLiteral("[ImageView]"));
}

// Pages being written at once: enough to overlap encoding and flushing of
// several pages, few enough to bound the memory held.
constexpr size_t kWritesInFlight = 4;
// Pages read and decoded ahead: two, so that a page that is slow to decode
// (or a busy machine) does not hold up the operation on the next one.
constexpr int kReadsAhead = 2;

struct Loaded {
    imaging::Image image;
    int error = imaging::ImagErr::Ok;
};

std::atomic<int> pageFileReads{0};

// Reads and decodes a page on a helper thread. Its pixels are needed in
// full, so the strict decode of the load is the page's check.
std::future<Loaded> readAhead(const QString& path)
{
    ++pageFileReads;
    return std::async(std::launch::async, [path] {
        Loaded out;
        try {
            out.image = imaging::loadImageFile(path, 1, out.error, imaging::DataCheck::ByDecode);
            if (out.error == imaging::ImagErr::Ok && !out.image.pix()) out.error = imaging::ImagErr::Corrupt;
        } catch (const std::exception&) {
            out.image = imaging::Image();
            out.error = imaging::ImagErr::TooLarge;
        }
        return out;
    });
}

// What tells one version of a file from another: a page file rewritten by
// anyone (a new file renamed over it, or changed in place) differs in it.
struct FileVersion {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    timespec modified{}, changed{};
    bool operator==(const FileVersion& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
               changed.tv_nsec == o.changed.tv_nsec;
    }
};

std::optional<FileVersion> fileVersion(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return FileVersion{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The 1-bit pages the last batch wrote as G4 (lossless: the file decodes to
// exactly these pixels), with the version of the file it left. The next
// batch takes a page from here instead of reading and decoding it again, as
// long as the file is still that version; any other write of the file, or
// damage to it, changes the version and the page is read from the file. Only
// the last batch's pages are kept, up to kKeptBytes of pixels.
struct WrittenPage {
    FileVersion version;
    imaging::Image image;
};
QHash<QString, WrittenPage>& writtenPages()
{
    static QHash<QString, WrittenPage> pages;
    return pages;
}
constexpr size_t kKeptBytes = size_t(256) << 20;

size_t pixelBytes(const imaging::Image& img)
{
    PIX* pix = img.pix();
    return pix ? size_t(pixGetWpl(pix)) * 4 * size_t(pixGetHeight(pix)) : 0;
}

bool decodesToItsPixels(const imaging::Image& img, const imaging::SaveSettings& s)
{
    return img.depth() == 1 && !s.appendPage && s.tiffCompression == imaging::SaveCode::TiffG4 &&
           (s.format == imaging::SaveCode::FormatTiff || s.format == imaging::SaveCode::FormatTiffBitonal);
}

std::future<Loaded> ready(imaging::Image image)
{
    std::promise<Loaded> p;
    p.set_value(Loaded{std::move(image), imaging::ImagErr::Ok});
    return p.get_future();
}

}  // namespace

namespace detail {
int batchPageFileReads() { return pageFileReads.load(); }
}  // namespace detail

BatchReport runBatch(imaging::ImageControl& worker, const Document& doc, const QList<int>& pages,
                     const std::function<PageOutcome(imaging::ImageControl&)>& apply,
                     const std::function<void(int i, int n)>& progress, const QString& member)
{
    BatchReport report;
    const int n = int(pages.size());
    // Each page file is worked on once: a list that names one file under two
    // page numbers has it processed (and written) at its first page only.
    std::vector<QString> paths;
    std::vector<bool> repeated;
    QSet<QString> seen;
    for (int page : pages) {
        const QString name = doc.GetPage(page);
        const QString path = name.isEmpty() ? QString() : GetPageImagePath(doc.DocName(), name);
        repeated.push_back(!path.isEmpty() && seen.contains(path));
        seen.insert(path);
        paths.push_back(repeated.back() ? QString() : path);
    }

    // A few pages are encoded and written at once, each on its own thread;
    // the loop waits for the oldest when the window is full.
    struct Written {
        int code = imaging::ImagErr::Ok;
        std::optional<FileVersion> version;  // set when the page may be kept
        imaging::Image image;
    };
    struct Write {
        int page;
        QString path;
        std::future<Written> result;
    };
    std::deque<Write> writing;
    // The pages of the last batch; this batch keeps its own in their place.
    QHash<QString, WrittenPage> previous;
    previous.swap(writtenPages());
    previous.removeIf([&seen](const auto& kept) { return !seen.contains(kept.key()); });
    size_t keptBytes = 0;
    const auto settleOldest = [&] {
        Write w = std::move(writing.front());
        writing.pop_front();
        Written done = w.result.get();
        const int code = done.code;
        if (code == imaging::ImagErr::Ok) {
            ++report.written;
            const size_t bytes = pixelBytes(done.image);
            if (done.version && keptBytes + bytes <= kKeptBytes) {
                keptBytes += bytes;
                writtenPages().insert(w.path, WrittenPage{*done.version, std::move(done.image)});
            }
        } else {
            logPage(member, w.page, QStringLiteral("保存失败：") + imaging::imagErrorText(code));
            report.failed << w.page;
        }
    };
    // Each page is flushed before it replaces its file; the document folder's
    // entries are flushed once, when every page has been written.
    FolderFlushOnce folderFlush(GetDocumentFolder(doc.DocName()));
    // No undo step is kept for a page that is written at once.
    const bool undo = worker.UndoEnabled();
    worker.setUndoEnabled(false);
    // The reads of the pages after the current one, in page order (none for
    // a page that is not in the document).
    std::deque<std::optional<std::future<Loaded>>> ahead;
    int queued = 0;
    const auto readMore = [&] {
        while (queued < n && int(ahead.size()) < kReadsAhead) {
            const QString& p = paths[size_t(queued++)];
            if (p.isEmpty()) {
                ahead.push_back(std::nullopt);
                continue;
            }
            const auto kept = previous.find(p);
            if (kept != previous.end() && fileVersion(p) == kept->version) {
                ahead.push_back(ready(std::move(kept->image)));
            } else {
                ahead.push_back(readAhead(p));
            }
            if (kept != previous.end()) previous.erase(kept);
        }
    };
    readMore();

    for (int i = 1; i <= n; ++i) {
        const int page = pages[i - 1];
        const QString& path = paths[size_t(i - 1)];
        if (progress) progress(i, n);
        std::optional<std::future<Loaded>> current = std::move(ahead.front());
        ahead.pop_front();
        readMore();

        worker.setImageFile(QString());
        worker.Refresh();
        worker.setPicture(imaging::Image());
        if (repeated[size_t(i - 1)]) continue;
        if (!current) {
            logPage(member, page, QStringLiteral("不在文档中"));
            report.failed << page;
            continue;
        }
        Loaded loaded = current->get();
        if (loaded.error != imaging::ImagErr::Ok) {
            // A page that does not load is never written back.
            logPage(member, page, QStringLiteral("读取失败：") + imaging::imagErrorText(loaded.error));
            report.failed << page;
            continue;
        }
        worker.sethDIB(std::move(loaded.image));
        try {
            if (apply(worker) == PageOutcome::Skipped) {
                ++report.skipped;
                continue;
            }
        } catch (const std::exception& e) {
            logPage(member, page, QStringLiteral("处理失败：") + QString::fromStdString(e.what()));
            report.failed << page;
            continue;
        }
        const imaging::SaveSettings settings = PageSaveSettings(worker, path, true, false);
        if (writing.size() >= kWritesInFlight) settleOldest();
        auto write = [image = worker.CopyDIB(), settings]() mutable {
            Written out;
            out.code = imaging::saveImageFile(image, settings);
            if (out.code == imaging::ImagErr::Ok && decodesToItsPixels(image, settings)) {
                out.version = fileVersion(settings.fileName);
                out.image = std::move(image);
            }
            return out;
        };
        writing.push_back(Write{page, path, std::async(std::launch::async, std::move(write))});
    }
    while (!writing.empty()) settleOldest();
    folderFlush.flush();
    worker.setUndoEnabled(undo);
    std::sort(report.failed.begin(), report.failed.end());
    return report;
}

void forgetWrittenPages() { writtenPages().clear(); }

QString failedPagesText(const QString& lead, const QList<int>& failed)
{
    QStringList numbers;
    for (int p : failed) numbers << QString::number(p);
    return lead + QStringLiteral("以下页未能处理，页文件保持原样：") + numbers.join(QStringLiteral("、")) +
           QStringLiteral("]");
}

}  // namespace kavo::pageops
