// Files written whole or not at all, also when their flush to disk is left
// to a worker thread.
#include "platform/fs/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>

using namespace kavo;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList leftovers(const QString& folder)
{
    QStringList names;
    for (const QString& n : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (isAtomicTemporary(n)) names << n;
    return names;
}

}  // namespace

TEST(DeferredCommits, FilesGetTheirNamesWhenFinishedAndFailuresAreNamed)
{
    QTemporaryDir dir;
    const QString replaced = dir.filePath(QStringLiteral("old.bin"));
    ASSERT_TRUE(writeFileAtomically(replaced, "old content"));
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));  // a folder where the file should go

    QStringList failed;
    {
        DeferredCommits flushes(dir.path());
        for (int i = 0; i < 12; ++i)  // more than are kept waiting at once
            ASSERT_TRUE(writeFileAtomically(dir.filePath(QStringLiteral("f%1.bin").arg(i)), QByteArray(100000, char('a' + i))));
        ASSERT_TRUE(writeFileAtomically(replaced, "new content"));
        // Handed over: the failure shows when finished, not at commit.
        EXPECT_TRUE(writeFileAtomically(blocked, "never"));
        // Another thread's writes are not deferred, nor those outside the folder.
        std::thread([&] {
            EXPECT_FALSE(writeFileAtomically(blocked, "never"));
        }).join();
        QTemporaryDir elsewhere;
        const QString outside = elsewhere.filePath(QStringLiteral("blocked"));
        ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/inside")));
        EXPECT_FALSE(writeFileAtomically(outside, "never"));
        failed = flushes.finish();
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(readAll(dir.filePath(QStringLiteral("f%1.bin").arg(i))), QByteArray(100000, char('a' + i)));
        EXPECT_EQ(readAll(replaced), "new content");
        EXPECT_TRUE(flushes.finish().isEmpty());  // reported once
    }
    EXPECT_EQ(failed, QStringList{blocked});
    EXPECT_TRUE(QFileInfo(blocked).isDir());
    EXPECT_TRUE(leftovers(dir.path()).isEmpty());

    // Outside the scope commits are immediate again.
    EXPECT_FALSE(writeFileAtomically(blocked, "never"));
    const QString later = dir.filePath(QStringLiteral("later.bin"));
    ASSERT_TRUE(writeFileAtomically(later, "now"));
    EXPECT_EQ(readAll(later), "now");
}

TEST(DeferredCommits, EndingTheScopeWaitsForPendingFiles)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("page.bin"));
    {
        DeferredCommits flushes(dir.path());
        AtomicFile f(file);
        ASSERT_TRUE(f.open());
        ASSERT_TRUE(f.write(QByteArray(1 << 20, 'x')));
        ASSERT_TRUE(f.commit());
    }
    EXPECT_EQ(readAll(file).size(), 1 << 20);
    EXPECT_TRUE(leftovers(dir.path()).isEmpty());
}

TEST(FolderFlushOnce, CommitsInTheFolderLeaveOneFlushToTheEnd)
{
    QTemporaryDir dir, elsewhere;
    const int before = detail::folderFlushCount();
    {
        FolderFlushOnce once(dir.path());
        // Commits on any thread: each file is whole under its name at once.
        std::thread other([&] {
            for (int i = 0; i < 5; ++i)
                EXPECT_TRUE(writeFileAtomically(dir.filePath(QStringLiteral("t%1.bin").arg(i)), QByteArray(5000, 't')));
        });
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(writeFileAtomically(dir.filePath(QStringLiteral("m%1.bin").arg(i)), QByteArray(5000, 'm')));
        other.join();
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(readAll(dir.filePath(QStringLiteral("t%1.bin").arg(i))), QByteArray(5000, 't'));
            EXPECT_EQ(readAll(dir.filePath(QStringLiteral("m%1.bin").arg(i))), QByteArray(5000, 'm'));
        }
        // Another folder (a subfolder too) and undurable writes are not its business.
        ASSERT_TRUE(writeFileAtomically(elsewhere.filePath(QStringLiteral("x.bin")), "x"));
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
        ASSERT_TRUE(writeFileAtomically(dir.filePath(QStringLiteral("sub/y.bin")), "y"));
        ASSERT_TRUE(writeFileAtomically(dir.filePath(QStringLiteral("z.bin")), "z", nullptr, false));
        EXPECT_EQ(detail::folderFlushCount(), before + 2);
        once.flush();
        EXPECT_EQ(detail::folderFlushCount(), before + 3);
        once.flush();  // nothing new to flush
        ASSERT_TRUE(writeFileAtomically(dir.filePath(QStringLiteral("last.bin")), "last"));
        EXPECT_EQ(detail::folderFlushCount(), before + 3);
    }
    EXPECT_EQ(detail::folderFlushCount(), before + 4);  // the last commit's, when the scope ended
    EXPECT_TRUE(leftovers(dir.path()).isEmpty());
    { FolderFlushOnce unused(dir.path()); }
    EXPECT_EQ(detail::folderFlushCount(), before + 4);
    ASSERT_TRUE(writeFileAtomically(dir.filePath(QStringLiteral("after.bin")), "after"));
    EXPECT_EQ(detail::folderFlushCount(), before + 5);  // each commit flushes again
}

// Changes made without AtomicFile (links, removals) are flushed with the
// folder's commits, once; a flush that cannot be made is reported.
TEST(FolderFlushOnce, NotedChangesAreFlushedOnceAndAFailedFlushIsReported)
{
    QTemporaryDir dir;
    const QString gone = dir.filePath(QStringLiteral("gone"));
    ASSERT_TRUE(QDir().mkpath(gone));
    QStringList flushed;
    detail::setFlushObserver([&](const QString& path, bool folder) { flushed << (folder ? "folder " : "file ") + path; });
    {
        FolderFlushOnce once(dir.path());
        FolderFlushOnce missing(gone);
        EXPECT_TRUE(once.flush());  // nothing to flush
        once.changed();
        once.changed();
        ASSERT_TRUE(writeFileAtomically(dir.filePath(QStringLiteral("a.bin")), "a"));
        EXPECT_TRUE(once.flush());
        EXPECT_TRUE(once.flush());
        ASSERT_TRUE(QDir(gone).removeRecursively());
        missing.changed();
        EXPECT_FALSE(missing.flush());
    }
    EXPECT_FALSE(syncFolder(gone));
    detail::setFlushObserver(nullptr);
    const QString folder = QDir::cleanPath(dir.path()), goneFolder = QDir::cleanPath(gone);
    EXPECT_EQ(flushed, (QStringList{"file " + folder + "/a.bin", "folder " + folder, "folder " + goneFolder,
                                    "folder " + goneFolder}));
}

// Flushes run together: each is made, and one that fails fails the whole.
TEST(FlushTogether, EveryFlushIsMadeAndOneFailureFailsTheWhole)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("b.bin")), missing = dir.filePath(QStringLiteral("none.bin"));
    ASSERT_TRUE(writeFileAtomically(file, "b", nullptr, false));
    QStringList flushed;
    detail::setFlushObserver([&](const QString& path, bool folder) { flushed << (folder ? "folder " : "file ") + path; });
    EXPECT_TRUE(flushTogether({}));
    EXPECT_TRUE(flushTogether({[&] { return syncFile(file); }}));
    std::vector<std::function<bool()>> many;
    for (int i = 0; i < 20; ++i) many.push_back([&] { return syncFolder(dir.path()); });
    many.push_back([&] { return syncFile(missing); });
    many.push_back([&] { return syncFile(file); });
    EXPECT_FALSE(flushTogether(many));
    detail::setFlushObserver(nullptr);
    QStringList expected = {"file " + file, "file " + missing, "file " + file};
    for (int i = 0; i < 20; ++i) expected << "folder " + QDir::cleanPath(dir.path());
    expected.sort();
    flushed.sort();
    EXPECT_EQ(flushed, expected);
}

TEST(AtomicFile, FailedReplaceIsNamedAndPermissionsFollowTheTarget)
{
    QTemporaryDir dir;
    // A folder in the target's place: the rename fails, the reason names the step.
    const QString blocked = dir.filePath(QStringLiteral("blocked"));
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral("/inside")));
    QString error;
    EXPECT_FALSE(writeFileAtomically(blocked, "never", &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("无法替换【"))) << error.toStdString();
    EXPECT_TRUE(leftovers(dir.path()).isEmpty());

    // A new file gets the usual permissions, a replaced one keeps its own.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const QString fresh = dir.filePath(QStringLiteral("fresh.bin"));
    ASSERT_TRUE(writeFileAtomically(fresh, "a"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask);
    ASSERT_EQ(::chmod(QFile::encodeName(fresh).constData(), 0640), 0);
    ASSERT_TRUE(writeFileAtomically(fresh, "b"));
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readAll(fresh), "b");
}

// Temporary files carry one name form, so that those a killed writer left can
// be found and removed; nothing else in the folder is taken for one.
TEST(AtomicFile, TemporariesCarryOneNameFormAndCanBeRemoved)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("B1-D01.pdf"));
    const QString fresh = freshTemporaryPath(target);
    EXPECT_TRUE(fresh.startsWith(dir.path() + QStringLiteral("/.kavo-tmp-B1-D01.pdf.")));
    EXPECT_TRUE(isAtomicTemporary(QFileInfo(fresh).fileName()));
    EXPECT_NE(fresh, freshTemporaryPath(target));
    // A name of 255 bytes still gives a temporary name a folder can hold.
    const QString longTarget = dir.filePath(QString(85, QChar(0x5377)));
    EXPECT_LE(QFile::encodeName(QFileInfo(freshTemporaryPath(longTarget)).fileName()).size(), 255);
    ASSERT_TRUE(writeFileAtomically(longTarget, "x"));

    for (const QString& name : {QFileInfo(fresh).fileName(), QStringLiteral("keep.tmp.Ab12Zx"),
                                QStringLiteral(".kavo-tmp-short"), QStringLiteral("notes.txt")}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(removeAtomicTemporaries(dir.path()), 1);
    EXPECT_FALSE(QFile::exists(fresh));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 4);
}
