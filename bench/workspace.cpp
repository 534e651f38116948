// Scanning workspace: the split of a 2000-page stack (sample G4 text pages
// of about 90 KB, each page a file of its own) into 200 entries of ten pages.
//
// Goal workspace-split-vs-bare-moves: the split at most 3x a bare program
// moving the same 2000 files into 200 folders by rename, writing each
// folder's page list and the first folder's new list, and flushing what the
// split flushes as the split does (every list's data, every folder once and
// the batch folder, on 8 threads at once; the first folder after its list and
// again after the moves). The split gives
// each page a second name, checks the stack and the targets first and takes
// the old names away last; it never re-encodes a page.
//
// Goal workspace-split-1gb-pending-vs-none: the same split while another
// process has 1 GB of writes pending on the same file system (written
// without a flush just before, still in the page cache), at most 1.2x the
// split with none: the split waits for its own writes only.
//
// Each comparison alternates figure and reference round after round (the
// reference first in odd rounds; the number of rounds is the argument, 7 by
// default) and prints the median ratio with its spread. The stacks are made
// once and put back between rounds by renames (untimed), so that the
// benchmark writes its pages only once; the 1 GB file is removed after each
// round, before anything flushes it. The machine's dirty-page limits are
// printed beside the figures: the pending writes stay pending only while
// they are below the background limit.
#include "foundation/core/app_context.h"
#include "foundation/core/notifier.h"
#include "platform/imaging/image.h"
#include "platform/imaging/tiff_io.h"
#include "workflow/split_stack.h"

#include "interleaved.h"
#include "sample_pages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace kavo;

namespace {

constexpr int kEntries = 200;
constexpr int kPerEntry = 10;
constexpr int kPages = kEntries * kPerEntry;
constexpr long long kPendingBytes = 1LL << 30;

struct YesNotifier : Notifier {
    MsgAnswer show(const Message& m) override
    {
        if (m.buttons == MsgButtons::YesNo) return MsgAnswer::Yes;
        if (m.text != QStringLiteral("拆件成功！")) std::fprintf(stderr, "box: %s\n", qPrintable(m.text));
        return MsgAnswer::Ok;
    }
    void setWaitCursor(bool) override {}
};

std::string pageName(int i) { return QStringLiteral("P%1").arg(i, 5, 10, QChar(u'0')).toStdString(); }

// The page files of a stack: a few sample pages in turn.
const std::vector<QByteArray>& pageFiles()
{
    static const std::vector<QByteArray> files = [] {
        std::vector<QByteArray> out;
        for (unsigned seed = 1; seed <= 4; ++seed)
            out.push_back(kavo::imaging::encodeTiff(kavo::imaging::Image(kavo::bench::textPage(seed)),
                                                    kavo::imaging::TiffCodec::G4, 0));
        return out;
    }();
    return files;
}

bool writeAll(const std::string& path, const char* data, size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    while (ok && size > 0) {
        const ssize_t n = ::write(fd, data, size);
        ok = n > 0;
        if (ok) data += n, size -= size_t(n);
    }
    if (fd >= 0) ok = ::close(fd) == 0 && ok;
    if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return ok;
}

bool flushPath(const std::string& path, bool folder)
{
    const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!ok) std::fprintf(stderr, "cannot flush %s\n", path.c_str());
    return ok;
}

std::string listOf(int from, int to)
{
    std::string list;
    for (int p = from; p <= to; ++p) list += pageName(p) + '$';
    return list;
}

// A stack of kPages page files listed by <first>'s Doc.dat, on disk.
void makeStack(const std::string& batch, const std::string& first)
{
    const std::string folder = batch + '/' + first;
    QDir().mkpath(QString::fromStdString(folder));
    for (int i = 1; i <= kPages; ++i) {
        const QByteArray& page = pageFiles()[size_t(i) % pageFiles().size()];
        writeAll(folder + '/' + pageName(i) + ".tif", page.constData(), size_t(page.size()));
    }
    const std::string list = listOf(1, kPages);
    writeAll(folder + "/Doc.dat", list.data(), list.size());
}

// Puts a split or moved stack back (untimed): every page renamed back into
// <first>, its list whole again, the other folders gone.
void restoreStack(const std::string& batch, const std::string& first)
{
    const QDir root(QString::fromStdString(batch));
    const std::string home = batch + '/' + first + '/';
    for (const QString& d : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (d.toStdString() == first) continue;
        const QDir folder(root.filePath(d));
        for (const QString& f : folder.entryList(QDir::Files | QDir::Hidden)) {
            const std::string from = folder.filePath(f).toStdString();
            if (!f.endsWith(QStringLiteral(".tif")) || ::rename(from.c_str(), (home + f.toStdString()).c_str()) != 0)
                ::unlink(from.c_str());
        }
        root.rmdir(d);
    }
    const std::string list = listOf(1, kPages);
    writeAll(home + "Doc.dat", list.data(), list.size());
    int pages = 0;
    for (int i = 1; i <= kPages; ++i) pages += ::access((home + pageName(i) + ".tif").c_str(), F_OK) == 0;
    if (pages != kPages) std::fprintf(stderr, "the stack in %s has %d pages\n", batch.c_str(), pages);
}

// Everything written so far put on disk (untimed), so that each timed run
// starts with nothing of this program's pending.
void settle(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) std::fprintf(stderr, "cannot flush %s\n", folder.c_str());
    if (fd >= 0) ::close(fd);
}

// Flushes the files' data and the folders' entries on 8 threads at once, as
// the split does.
void flushOnThreads(const std::vector<std::pair<std::string, bool>>& paths)
{
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (size_t i; (i = next++) < paths.size();) flushPath(paths[i].first, paths[i].second);
        });
    for (std::thread& t : threads) t.join();
}

// The bare program: the stack's pages renamed from E1 into F2..F200, each
// folder's list written; then, on as many threads as the split, each list's
// data, each folder and the batch folder flushed; then E1's list replaced
// (written, flushed, renamed, folder flushed) and E1 flushed again, as the
// split flushes it after the old names went.
void bareMoves(const std::string& batch)
{
    const std::string first = batch + "/E1/";
    std::vector<std::pair<std::string, bool>> flushes;
    for (int e = kEntries; e >= 2; --e) {
        const std::string folder = batch + "/F" + std::to_string(e);
        ::mkdir(folder.c_str(), 0777);
        const int from = (e - 1) * kPerEntry + 1, to = e * kPerEntry;
        for (int p = from; p <= to; ++p) {
            const std::string name = pageName(p) + ".tif";
            if (::rename((first + name).c_str(), (folder + '/' + name).c_str()) != 0)
                std::fprintf(stderr, "cannot move %s\n", name.c_str());
        }
        const std::string list = listOf(from, to);
        writeAll(folder + "/Doc.dat", list.data(), list.size());
        flushes.emplace_back(folder + "/Doc.dat", false);
        flushes.emplace_back(folder, true);
    }
    flushes.emplace_back(batch, true);
    flushOnThreads(flushes);
    const std::string list = listOf(1, kPerEntry), temp = first + "Doc.dat.new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, list.data(), list.size()) != ssize_t(list.size()) || ::fsync(fd) != 0 ||
        ::close(fd) != 0 || ::rename(temp.c_str(), (first + "Doc.dat").c_str()) != 0)
        std::fprintf(stderr, "cannot replace the first list\n");
    flushPath(first, true);
    flushPath(first, true);
}

// Another program's writes: a child process writes `bytes` into `file`
// without a flush and ends; its data stays in the page cache, to be written
// to disk later.
void leavePendingWrites(const std::string& file, long long bytes)
{
    static const std::vector<char> chunk(8 << 20, 'x');
    const pid_t child = ::fork();
    if (child == 0) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        for (long long left = bytes; fd >= 0 && left > 0;) {
            const ssize_t n = ::write(fd, chunk.data(), size_t(std::min<long long>(left, (long long)chunk.size())));
            if (n <= 0) ::_exit(1);
            left -= n;
        }
        ::_exit(fd >= 0 && ::close(fd) == 0 ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "the writing process failed\n");
}

// A line of /proc/meminfo in megabytes ("Dirty", "Writeback", "MemAvailable").
double meminfoMB(const std::string& key)
{
    std::ifstream in("/proc/meminfo");
    std::string name;
    long long kb = 0;
    std::string unit;
    while (in >> name >> kb) {
        std::getline(in, unit);
        if (name == key + ":") return double(kb) / 1024.0;
    }
    return -1;
}

std::string procValue(const char* path)
{
    std::ifstream in(path);
    std::string v;
    std::getline(in, v);
    return v;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int kRounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 7;
    QTemporaryDir dir;
    setProgramFolder(dir.path());
    setNotifier(std::make_unique<YesNotifier>());
    WorkspaceEntries entries;
    for (int i = 1; i <= kEntries; ++i) entries.push_back({QStringLiteral("E%1").arg(i), QString::number(kPerEntry)});
    const std::string root = dir.path().toStdString();
    const std::string pending = root + "/pending.bin";

    // Three stacks, each put back after every use: the split's two (the
    // comparison with pending writes splits one per side) and the bare program's.
    const std::string batchA = root + "/Batchs/A", batchB = root + "/Batchs/B", plain = root + "/Plain";
    for (const std::string& b : {batchA, batchB, plain}) makeStack(b, "E1");
    settle(root);

    bool failed = false;
    const auto split = [&](const std::string& batch) {
        app().RootPath = QString::fromStdString(batch);
        failed = !SplitScannedStack(entries, kPages) || failed;
    };

    bench::Comparison moves, pendingWrites;
    bench::Series dirtyWith, dirtyWithAfter, dirtyWithout;
    for (int round = 0; round < kRounds; ++round) {
        // Split against the bare moves.
        double s = 0, r = 0;
        if (round % 2) r = bench::timed([&] { bareMoves(plain); });
        s = bench::timed([&] { split(batchA); });
        if (round % 2 == 0) r = bench::timed([&] { bareMoves(plain); });
        moves.figure.values.push_back(s);
        moves.reference.values.push_back(r);
        moves.ratio.values.push_back(s / r);
        restoreStack(batchA, "E1");
        restoreStack(plain, "E1");
        settle(root);

        // The split with another program's 1 GB pending, and with none.
        const auto withPending = [&] {
            leavePendingWrites(pending, kPendingBytes);
            dirtyWith.values.push_back(meminfoMB("Dirty"));
            const double t = bench::timed([&] { split(batchA); });
            dirtyWithAfter.values.push_back(meminfoMB("Dirty"));
            ::unlink(pending.c_str());  // its pages are dropped unwritten
            return t;
        };
        const auto withNone = [&] {
            dirtyWithout.values.push_back(meminfoMB("Dirty"));
            return bench::timed([&] { split(batchB); });
        };
        double w = 0, n = 0;
        if (round % 2) n = withNone();
        w = withPending();
        if (round % 2 == 0) n = withNone();
        pendingWrites.figure.values.push_back(w);
        pendingWrites.reference.values.push_back(n);
        pendingWrites.ratio.values.push_back(w / n);
        restoreStack(batchA, "E1");
        restoreStack(batchB, "E1");
        settle(root);
        if (failed) {
            std::fprintf(stderr, "the split failed\n");
            return 1;
        }
    }
    std::printf("split of %d pages into %d entries:\n", kPages, kEntries);
    bench::printRatio("split / bare moves", moves);
    bench::printRatio("split 1 GB pending / none", pendingWrites);
    std::printf("dirty pages when the split began: %.0f MB with the other program's writes (%.0f MB when it "
                "ended), %.0f MB without (medians)\n",
                dirtyWith.median(), dirtyWithAfter.median(), dirtyWithout.median());
    std::printf("the machine's limits: dirty_background_ratio %s %%, dirty_ratio %s %%, dirty_background_bytes %s, "
                "dirty_bytes %s, dirty_expire_centisecs %s; available memory %.0f MB\n",
                procValue("/proc/sys/vm/dirty_background_ratio").c_str(), procValue("/proc/sys/vm/dirty_ratio").c_str(),
                procValue("/proc/sys/vm/dirty_background_bytes").c_str(), procValue("/proc/sys/vm/dirty_bytes").c_str(),
                procValue("/proc/sys/vm/dirty_expire_centisecs").c_str(), meminfoMB("MemAvailable"));
    kavo::bench::printLoad();
    bench::printGoal("workspace-split-vs-bare-moves", moves.ratio.median(), "<=", 3.0);
    bench::printGoal("workspace-split-1gb-pending-vs-none", pendingWrites.ratio.median(), "<=", 1.2);
    return 0;
}
