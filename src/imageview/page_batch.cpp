#include "imageview/page_batch.h"

#include "foundation/core/app_context.h"
#include "foundation/core/log.h"
#include "foundation/core/paths.h"
#include "foundation/images/image_process.h"
#include "platform/fs/atomic_file.h"
#include "platform/imaging/image_file.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <deque>
#include <exception>
#include <future>
#include <optional>
#include <vector>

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

// Reads and decodes a page on a helper thread.
std::future<Loaded> readAhead(const QString& path)
{
    return std::async(std::launch::async, [path] {
        Loaded out;
        try {
            out.image = imaging::loadImageFile(path, 1, out.error);
            if (out.error == imaging::ImagErr::Ok && !out.image.pix()) out.error = imaging::ImagErr::Corrupt;
        } catch (const std::exception&) {
            out.image = imaging::Image();
            out.error = imaging::ImagErr::TooLarge;
        }
        return out;
    });
}

}  // namespace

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
    struct Write {
        int page;
        std::future<int> result;
    };
    std::deque<Write> writing;
    const auto settleOldest = [&] {
        Write w = std::move(writing.front());
        writing.pop_front();
        const int code = w.result.get();
        if (code == imaging::ImagErr::Ok) {
            ++report.written;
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
            ahead.push_back(p.isEmpty() ? std::nullopt : std::optional(readAhead(p)));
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
        writing.push_back(Write{page, std::async(std::launch::async, [image = worker.CopyDIB(), settings] {
                                    return imaging::saveImageFile(image, settings);
                                })});
    }
    while (!writing.empty()) settleOldest();
    folderFlush.flush();
    worker.setUndoEnabled(undo);
    std::sort(report.failed.begin(), report.failed.end());
    return report;
}

QString failedPagesText(const QString& lead, const QList<int>& failed)
{
    QStringList numbers;
    for (int p : failed) numbers << QString::number(p);
    return lead + QStringLiteral("以下页未能处理，页文件保持原样：") + numbers.join(QStringLiteral("、")) +
           QStringLiteral("]");
}

}  // namespace kavo::pageops
