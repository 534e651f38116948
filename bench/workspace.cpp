// Scanning workspace: the split of a 2000-page stack (sample G4 text pages
// of about 90 KB) into 200 entries of ten pages, beside a bare rename of the
// same 2000 files into 200 folders in the same run, flushed the same way (one
// flush of the file system at the end). Figure and reference alternate on
// fresh copies of the stack (the number of rounds is the argument, 7 by
// default); the median ratio and its spread are printed.
// Goal workspace-split-vs-rename: the split at most 3x the bare renames (it
// gives each page a second name and writes 201 small lists; it never
// re-encodes a page).
#include "foundation/core/app_context.h"
#include "foundation/core/notifier.h"
#include "foundation/document/document.h"
#include "platform/imaging/image.h"
#include "platform/imaging/tiff_io.h"
#include "workflow/split_stack.h"

#include "interleaved.h"
#include "sample_pages.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace kavo;
namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 200;
constexpr int kPerEntry = 10;
constexpr int kPages = kEntries * kPerEntry;

struct YesNotifier : Notifier {
    MsgAnswer show(const Message& m) override
    {
        if (m.buttons == MsgButtons::YesNo) return MsgAnswer::Yes;
        if (m.text != QStringLiteral("拆件成功！")) std::fprintf(stderr, "box: %s\n", qPrintable(m.text));
        return MsgAnswer::Ok;
    }
    void setWaitCursor(bool) override {}
};

QString pageName(int i) { return QStringLiteral("P%1").arg(i, 5, 10, QChar(u'0')); }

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

// A stack of kPages page files listed by E1's Doc.dat.
void makeStack(const QString& batch)
{
    const QString first = batch + QStringLiteral("/E1");
    QDir().mkpath(first);
    QByteArray list;
    for (int i = 1; i <= kPages; ++i) {
        QFile f(first + u'/' + pageName(i) + QStringLiteral(".tif"));
        f.open(QIODevice::WriteOnly);
        f.write(pageFiles()[size_t(i) % pageFiles().size()]);
        list += pageName(i).toUtf8() + '$';
    }
    QFile dat(first + QStringLiteral("/Doc.dat"));
    dat.open(QIODevice::WriteOnly);
    dat.write(list);
    dat.close();
    // Scanned pages are on disk before anyone splits them (their saves are flushed).
    ::sync();
}

}  // namespace

// The flush the split ends with: everything written on the folder's file system.
void flushFileSystem(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || ::syncfs(fd) != 0) std::fprintf(stderr, "cannot flush %s\n", qPrintable(folder));
    if (fd >= 0) ::close(fd);
}

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const int kRounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 7;
    QTemporaryDir dir;
    setProgramFolder(dir.path());
    setNotifier(std::make_unique<YesNotifier>());
    WorkspaceEntries entries;
    for (int i = 1; i <= kEntries; ++i) entries.push_back({QStringLiteral("E%1").arg(i), QString::number(kPerEntry)});

    bench::Comparison c;
    bool failed = false;
    for (int round = 0; round < kRounds; ++round) {
        // Both stacks made first (untimed), then timed in turn: the reference
        // first in odd rounds, so neither always runs on a warmer machine.
        const QString batch = dir.filePath(QStringLiteral("Batchs/S%1").arg(round));
        const QString plain = dir.filePath(QStringLiteral("Plain/R%1").arg(round));
        makeStack(batch);
        makeStack(plain);
        // Figure: the split of a fresh stack.
        const auto splitStack = [&] {
            app().RootPath = batch;
            failed = failed || !SplitScannedStack(entries, kPages);
        };
        // Reference: the same files renamed into 200 folders.
        const auto renameFiles = [&] {
            for (int e = 1; e <= kEntries; ++e) {
                const fs::path folder = fs::path(plain.toStdString()) / ("F" + std::to_string(e));
                fs::create_directory(folder);
                for (int p = (e - 1) * kPerEntry + 1; p <= e * kPerEntry; ++p) {
                    const std::string name = pageName(p).toStdString() + ".tif";
                    fs::rename(fs::path(plain.toStdString()) / "E1" / name, folder / name);
                }
            }
            flushFileSystem(plain);
        };
        double s = 0, r = 0;
        if (round % 2) {
            r = bench::timed(renameFiles);
            s = bench::timed(splitStack);
        } else {
            s = bench::timed(splitStack);
            r = bench::timed(renameFiles);
        }
        if (failed) {
            std::fprintf(stderr, "the split failed\n");
            return 1;
        }
        c.figure.values.push_back(s);
        c.reference.values.push_back(r);
        c.ratio.values.push_back(s / r);
        QDir(batch).removeRecursively();
        QDir(plain).removeRecursively();
    }
    std::printf("split of %d pages into %d entries, beside the bare renames:\n", kPages, kEntries);
    bench::printRatio("split / renames", c);
    kavo::bench::printLoad();
    bench::printGoal("workspace-split-vs-rename", c.ratio.median(), "<=", 3.0);
    return 0;
}
