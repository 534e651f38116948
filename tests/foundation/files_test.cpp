// File and folder routines.
#include "foundation/core/files.h"
#include "support/temp_program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <stdexcept>

namespace kavo {
namespace {

// Gives each test an empty temporary program folder and the recording `boxes` stub.
class Files : public test::TempProgramFolder {};

TEST_F(Files, ExistenceTestsTellFilesFromFolders)
{
    ASSERT_TRUE(writeText(path(QStringLiteral("a/f.tif")), QStringLiteral("x")));
    EXPECT_TRUE(FileExist(path(QStringLiteral("a/f.tif"))));
    EXPECT_FALSE(FileExist(path(QStringLiteral("a"))));
    EXPECT_TRUE(FolderExist(path(QStringLiteral("a"))));
    // A trailing slash still counts as a folder. An empty path is not one.
    EXPECT_TRUE(FolderExist(path(QStringLiteral("a/"))));
    EXPECT_FALSE(FolderExist(path(QStringLiteral("a/f.tif"))));
    EXPECT_FALSE(FolderExist(QString()));
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(Files, CopyReplacesCreatesFoldersAndKeepsAFileCopiedOntoItself)
{
    const QString src = path(QStringLiteral("src.tif"));
    ASSERT_TRUE(writeText(src, QStringLiteral("new")));
    // A missing source returns false and shows no box.
    EXPECT_FALSE(DialogFileCopy(path(QStringLiteral("missing.tif")), path(QStringLiteral("x.tif"))));
    EXPECT_TRUE(boxes->shown.isEmpty());

    // Neither deep nor deep/er exists yet, so the copy must create both folders first.
    const QString dst = path(QStringLiteral("deep/er/dst.tif"));
    EXPECT_TRUE(DialogFileCopy(src, dst));
    // Overwriting dst with "old" checks that a second copy replaces an existing file instead of
    // refusing.
    ASSERT_TRUE(writeText(dst, QStringLiteral("old")));
    EXPECT_TRUE(DialogFileCopy(src, dst));
    EXPECT_EQ(readText(dst), QStringLiteral("new"));

    // Whatever the destination's extension, its last part is the file, not a folder.
    for (const char* name : {"p/x.png", "q/r/y.jpeg", "s/book.xlsx", "t/noext"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(DialogFileCopy(src, path(QLatin1String(name))));
        EXPECT_EQ(readText(path(QLatin1String(name))), QStringLiteral("new"));
    }
    // With true, FileMove also creates the missing folders u and u/v.
    EXPECT_TRUE(FileMove(path(QStringLiteral("p/x.png")), path(QStringLiteral("u/v/x.gif")), true));
    EXPECT_EQ(readText(path(QStringLiteral("u/v/x.gif"))), QStringLiteral("new"));
    EXPECT_TRUE(boxes->shown.isEmpty());

    EXPECT_TRUE(DialogFileCopy(src, src));
    EXPECT_TRUE(DialogFileCopy(src, dir.path() + QStringLiteral("/./src.tif")));
    EXPECT_EQ(readText(src), QStringLiteral("new"));
}

TEST_F(Files, MoveAndRename)
{
    const QString src = path(QStringLiteral("a.tif"));
    ASSERT_TRUE(writeText(src, QStringLiteral("page")));
    // Folder b does not exist, so the move has to create it.
    EXPECT_TRUE(FileMove(src, path(QStringLiteral("b/a.tif")), true));
    EXPECT_FALSE(QFile::exists(src));
    EXPECT_EQ(readText(path(QStringLiteral("b/a.tif"))), QStringLiteral("page"));
    EXPECT_TRUE(RenameFile(path(QStringLiteral("b/a.tif")), path(QStringLiteral("b/c.tif"))));
    // Moving a file onto itself succeeds and keeps its content.
    EXPECT_TRUE(FileMove(path(QStringLiteral("b/c.tif")), path(QStringLiteral("b/c.tif")), true));
    EXPECT_EQ(readText(path(QStringLiteral("b/c.tif"))), QStringLiteral("page"));
    // A missing source fails.
    EXPECT_FALSE(FileMove(path(QStringLiteral("nothing.tif")), path(QStringLiteral("b/d.tif")), true));
}

TEST_F(Files, DeleteReportsAMissingFile)
{
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_FALSE(FileDelete(path(QStringLiteral("none.tif")), true));
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].title, QStringLiteral("FileDelete"));
    // The failure is also written to the day's log file under Log/ in the program folder.
    EXPECT_TRUE(readText(path(QStringLiteral("Log/20261210.log"))).contains(QStringLiteral("mdlFolderAndFile:FileDelete Err:")));
    EXPECT_FALSE(FileDelete(path(QStringLiteral("none.tif")), false));
    EXPECT_EQ(boxes->shown.size(), 1);
}

TEST_F(Files, FolderDeleteWithOrWithoutSlashAndOnlyInsideItsParent)
{
    ASSERT_TRUE(writeText(path(QStringLiteral("Batchs/A1/D1/Doc.dat")), QStringLiteral("P1$")));
    QFile::setPermissions(path(QStringLiteral("Batchs/A1/D1/Doc.dat")), QFile::ReadOwner);
    EXPECT_FALSE(FolderDelete(path(QStringLiteral("Batchs/A1/..")), app().BatchsPath));
    EXPECT_FALSE(FolderDelete(app().BatchsPath, app().BatchsPath));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("Batchs/A1/D1/Doc.dat"))));
    EXPECT_TRUE(FolderDelete(path(QStringLiteral("Batchs/A1/")), app().BatchsPath));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("Batchs/A1"))));
    EXPECT_FALSE(FolderDelete(path(QStringLiteral("Batchs/A1"))));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("x"))));
    // With no parent given, any existing folder can be deleted.
    EXPECT_TRUE(FolderDelete(path(QStringLiteral("x"))));
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(Files, FolderCopyRefusesItsOwnInsideAndReplacesTheDestination)
{
    ASSERT_TRUE(writeText(path(QStringLiteral("s/d/p.tif")), QStringLiteral("1")));
    // Two Ok answers are queued for the two refused copies below.
    boxes->answers = {MsgAnswer::Ok, MsgAnswer::Ok};
    // A copy into the source's own subfolder, or onto the source through a trailing slash, is
    // refused and creates nothing.
    EXPECT_FALSE(FolderCopy(path(QStringLiteral("s")), path(QStringLiteral("s/inner"))));
    EXPECT_FALSE(FolderCopy(path(QStringLiteral("s")), path(QStringLiteral("s/"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("s/inner"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("s/d/p.tif"))));

    // t already holds a stale file. The copy replaces the whole destination folder, so that file
    // is gone afterwards.
    ASSERT_TRUE(writeText(path(QStringLiteral("t/stale.tif")), QStringLiteral("0")));
    EXPECT_TRUE(FolderCopy(path(QStringLiteral("s")), path(QStringLiteral("t"))));
    EXPECT_EQ(readText(path(QStringLiteral("t/d/p.tif"))), QStringLiteral("1"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("t/stale.tif"))));

    // The parent m does not exist, so FolderMove has to create it.
    EXPECT_TRUE(FolderMove(path(QStringLiteral("s")), path(QStringLiteral("m/s"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("s"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("m/s/d/p.tif"))));
}

TEST_F(Files, CreateFolderPathTakesOnlyTheLastPartAsAFileName)
{
    // Each case gives `in`, the folder that must then exist, and a path that must not exist. In
    // these cases a last part with a dot is taken as a file name and is not created. A last part
    // without a dot ("k/l") becomes a folder. A dotted part in the middle ("h.dat/i") is still a
    // folder.
    const struct { const char* in; const char* folder; const char* notCreated; } cases[] = {
        {"a/b/c/", "a/b/c", nullptr},
        {"e/f/page.TIF", "e/f", "e/f/page.TIF"},
        {"g/Doc.datbak", "g", "g/Doc.datbak"},
        {"h.dat/i", "h.dat/i", nullptr},  // only the last part can name a file
        {"j/out.pdf", "j", "j/out.pdf"},
        {"k/l", "k/l", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_TRUE(CreateFolderPath(path(QLatin1String(c.in))));
        EXPECT_TRUE(QFileInfo(path(QLatin1String(c.folder))).isDir());
        if (c.notCreated) {
            EXPECT_FALSE(QFileInfo::exists(path(QLatin1String(c.notCreated))));
        }
    }
    // A path of one part has nothing to create.
    const QString single = QStringLiteral("kavo-single-part-%1").arg(QCoreApplication::applicationPid());
    EXPECT_TRUE(CreateFolderPath(single));
    EXPECT_FALSE(QFileInfo::exists(single));
    ASSERT_TRUE(writeText(path(QStringLiteral("file")), QStringLiteral("x")));
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_FALSE(CreateFolderPath(path(QStringLiteral("file/sub/"))));
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_TRUE(boxes->shown[0].text.startsWith(QStringLiteral("创建文件夹失败： ")));
    EXPECT_EQ(boxes->shown[0].title, QStringLiteral("提醒"));
}

TEST_F(Files, PathTextRoutines)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("dir"))));
    QString padded = QStringLiteral("  ") + path(QStringLiteral("dir")) + QStringLiteral(" ");
    EXPECT_EQ(GetPathType(padded), 2);
    EXPECT_EQ(padded, path(QStringLiteral("dir")));
    ASSERT_TRUE(writeText(path(QStringLiteral("f.tif")), QStringLiteral("x")));
    QString file = path(QStringLiteral("f.tif"));
    EXPECT_EQ(GetPathType(file), 1);
    QString relative = QStringLiteral("dir");
    // A relative path gives -1, just as a missing absolute path does.
    EXPECT_EQ(GetPathType(relative), -1);
    QString missing = path(QStringLiteral("nothing"));
    EXPECT_EQ(GetPathType(missing), -1);

    // The parent keeps its trailing separator. A separator that is not in the path gives an empty
    // string.
    EXPECT_EQ(GetParentPath(QStringLiteral("/a/b.tif"), QStringLiteral("/")), QStringLiteral("/a/"));
    EXPECT_EQ(GetParentPath(QStringLiteral("/a/b.tif"), QStringLiteral("\\")), QString());
    // The separator added is "/". An empty path becomes "/", and a path that already ends in one
    // stays as it is.
    EXPECT_EQ(AddBackslash(QString()), QStringLiteral("/"));
    EXPECT_EQ(AddBackslash(QStringLiteral("/a/")), QStringLiteral("/a/"));
    // Only the last extension is removed. A file name with no extension throws, even when a folder
    // in its path has a dot.
    EXPECT_EQ(GetFileBaseName(QStringLiteral("/a/b.c.tif")), QStringLiteral("b.c"));
    EXPECT_THROW(GetFileBaseName(QStringLiteral("/a.d/readme")), std::invalid_argument);
}

// A second name: a hard link on one file system, a whole copy across two;
// never over an existing file.
TEST_F(Files, LinkOrCopyGivesASecondNameWithoutReplacing)
{
    // Returns the inode number, or 0 when stat fails.
    auto inode = [](const QString& f) {
        struct stat st {};
        return ::stat(QFile::encodeName(f).constData(), &st) == 0 ? st.st_ino : 0;
    };
    const QString a = path("a.tif"), b = path("b.tif");
    ASSERT_TRUE(writeText(a, "page"));
    ASSERT_TRUE(LinkOrCopyFile(a, b));
    // The same inode means b is a hard link to a, not a copy.
    EXPECT_EQ(inode(a), inode(b));
    // An existing destination is refused, never replaced.
    EXPECT_FALSE(LinkOrCopyFile(a, b));               // b exists
    EXPECT_FALSE(LinkOrCopyFile(path("none.tif"), path("c.tif")));
    // A missing source creates nothing at the destination.
    EXPECT_FALSE(QFileInfo::exists(path("c.tif")));

    // /dev/shm is another file system here when it is a tmpfs: the copy path.
    QTemporaryDir other(QStringLiteral("/dev/shm/kavo-XXXXXX"));
    struct stat s1 {}, s2 {};
    // The test is skipped unless the second folder exists and sits on a different device than the
    // test folder.
    if (!other.isValid() || ::stat(QFile::encodeName(dir.path()).constData(), &s1) != 0 ||
        ::stat(QFile::encodeName(other.path()).constData(), &s2) != 0 || s1.st_dev == s2.st_dev)
        GTEST_SKIP() << "no second file system";
    const QString c = other.filePath(QStringLiteral("c.tif"));
    ASSERT_TRUE(LinkOrCopyFile(a, c));
    EXPECT_EQ(readText(c), QStringLiteral("page"));
    // Different inodes show the cross-device case made a whole copy.
    EXPECT_NE(inode(a), inode(c));
    EXPECT_FALSE(LinkOrCopyFile(a, c));
}

}  // namespace
}  // namespace kavo
