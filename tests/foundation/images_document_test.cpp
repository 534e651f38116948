// Document page routines: inserting pages of image files, deleting a
// document, splitting a range of pages into a new document.
#include "foundation/images_fixture.h"

#include "foundation/core/files.h"
#include "foundation/images/document_helper.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace kavo;
using namespace kavo::test;

namespace {

class DocumentPages : public ImagesFixture {};

}  // namespace

TEST_F(DocumentPages, InsertAllKeepsTheFileOrderBeforeThePosition)
{
    struct Case {
        const char* name;
        int position;
        std::vector<int> expected;
    };
    // X = 1, Y = 2; the file's pages A, B, C are 10, 20, 30 wide.
    const Case cases[] = {
        {"before page 2", 2, {1, 10, 20, 30, 2}},
        {"before page 1", 1, {10, 20, 30, 1, 2}},
        {"appended", -1, {1, 2, 10, 20, 30}},
    };
    const QString file = multiPageFile("abc.tif", {10, 20, 30});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(DeleteDocumentEx("X") || !QDir(GetDocumentFolder("X")).exists());
        makeDocument("X", {1, 2});
        Document doc;
        ASSERT_TRUE(doc.LoadDocument("X"));
        ASSERT_TRUE(InsertAllPageToDocument(img2, img, file, doc, c.position));
        ASSERT_TRUE(doc.SaveDocument());
        EXPECT_EQ(widthsOf("X"), c.expected);
        EXPECT_TRUE(boxes->shown.isEmpty());
    }
}

TEST_F(DocumentPages, AFailedSecondPageKeepsTheFirstAndSaysSo)
{
    makeDocument("X", {1});
    const QString file = multiPageFile("two.tif", {10, 20}, 32);
    {
        // Page 2 claims a size no page can have.
        TIFF* t = TIFFOpen(file.toLocal8Bit().constData(), "r+");
        ASSERT_TRUE(TIFFSetDirectory(t, 1));
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 20000);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, 20000);
        TIFFRewriteDirectory(t);
        TIFFClose(t);
    }
    Document doc;
    ASSERT_TRUE(doc.LoadDocument("X"));
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_FALSE(InsertAllPageToDocument(img2, img, file, doc, -1));
    EXPECT_EQ(doc.PageCount(), 2);
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("插入页失败！\n原因：文件【two.tif】的第2页无法读取：图像太大"));
    EXPECT_EQ(boxes->shown[0].icon, MsgIcon::Critical);
    EXPECT_EQ(boxes->shown[0].title, app().title);
    // Only the first page's file was added to the folder.
    EXPECT_EQ(QDir(GetDocumentFolder("X")).entryList({"*.tif"}, QDir::Files).size(), 2);
}

// A file that cannot be read is said so; a page that cannot be written is a
// failed save.
TEST_F(DocumentPages, ARefusedFileIsNoFailedSave)
{
    makeDocument("X", {1});
    const QString good = multiPageFile("one.tif", {10});
    ASSERT_TRUE(writeText(path("notes.tif"), QStringLiteral("not an image")));
    const struct {
        const char* name;
        QString file;
        bool blockFolder;
        QString box;
    } cases[] = {
        {"missing file", path("gone.tif"), false,
         QStringLiteral("插入页失败！\n原因：不能打开图像文件【gone.tif】：文件或文件夹不存在（No such file or directory）")},
        {"not an image", path("notes.tif"), false,
         QStringLiteral("插入页失败！\n原因：不能打开图像文件【notes.tif】：不是图像文件")},
        {"document folder not writable", good, true,
         QStringLiteral("插入页失败-保存失败!\n原因：无法创建文件夹【") + path("Batchs/B1/Y/") +
             QStringLiteral("】：已经存在（File exists）")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Document doc;
        ASSERT_TRUE(doc.LoadDocument("X"));
        if (c.blockFolder) {
            // A file where the document folder is: no page file can go there.
            ASSERT_TRUE(doc.CreateDocument("Y"));
            ASSERT_TRUE(writeText(GetDocumentFolder("Y").chopped(1), QStringLiteral("x")));
        }
        boxes->shown.clear();
        boxes->answers = {MsgAnswer::Ok};
        // One box: the folder routine that cannot make the folder only says why.
        EXPECT_FALSE(InsertPageToDocument(img, c.file, doc, -1, 1));
        ASSERT_EQ(boxes->shown.size(), 1);
        EXPECT_EQ(boxes->shown.last().text, c.box);
    }
}

TEST_F(DocumentPages, InsertAtABadPositionRemovesTheNewFile)
{
    makeDocument("X", {1, 2});
    Document doc;
    ASSERT_TRUE(doc.LoadDocument("X"));
    const QString file = multiPageFile("one.tif", {10});
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_FALSE(InsertPageToDocument(img, file, doc, 5, 1));
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("插入页失败！\n原因：插入位置5不在文档【X】的第1到第2页之间"));
    EXPECT_EQ(doc.PageCount(), 2);
    EXPECT_EQ(QDir(GetDocumentFolder("X")).entryList({"*.tif"}, QDir::Files).size(), 2);
}

TEST_F(DocumentPages, DeleteDocumentExRemovesTheFolderOrSaysNothing)
{
    makeDocument("X", {1, 2});
    EXPECT_TRUE(DeleteDocumentEx("X"));
    EXPECT_FALSE(QDir(GetDocumentFolder("X")).exists());
    EXPECT_FALSE(DeleteDocumentEx("X"));
    EXPECT_FALSE(DeleteDocumentEx(".."));
    EXPECT_TRUE(QDir(app().RootPath).exists());
    EXPECT_TRUE(boxes->shown.isEmpty());
}

// The page list goes before any page file: a deletion cut short (a kill, a
// power cut) leaves an entry without a list, never a list naming page files
// that are gone. The order is read from the folder's delete events.
TEST_F(DocumentPages, DeleteDocumentExRemovesThePageListFirst)
{
    makeDocument("X", {1, 2, 3, 4, 5, 6});
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(GetDocumentFolder("X")).constData(), IN_DELETE), 0);
    EXPECT_TRUE(DeleteDocumentEx("X"));
    QStringList deleted;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            if (e->len > 0) deleted << QString::fromLocal8Bit(e->name);
            p += sizeof(inotify_event) + e->len;
        }
    close(watch);
    ASSERT_EQ(deleted.size(), 7);
    EXPECT_EQ(deleted.first(), QStringLiteral("Doc.dat"));
    EXPECT_FALSE(QDir(GetDocumentFolder("X")).exists());

    // A document folder that is a link out of the batch goes as a link: the
    // list behind it stays.
    makeDocument("Away", {1});
    const QString away = QDir::cleanPath(app().RootPath + QStringLiteral("/../away"));
    ASSERT_TRUE(QDir().rename(QDir::cleanPath(GetDocumentFolder("Away")), away));
    ASSERT_TRUE(QFile::link(away, QDir::cleanPath(GetDocumentFolder("Away"))));
    EXPECT_TRUE(DeleteDocumentEx("Away"));
    EXPECT_TRUE(QFileInfo::exists(away + QStringLiteral("/Doc.dat")));
    EXPECT_FALSE(QFileInfo(QDir::cleanPath(GetDocumentFolder("Away"))).isSymLink());
}

TEST_F(DocumentPages, SplitMovesARangeAndDeletesOnlyAfterDocDatIsWritten)
{
    struct Case {
        const char* name;
        int first, last;
        bool ok;
        std::vector<int> moved;
    };
    const Case cases[] = {
        {"pages 3 to 5", 3, 5, true, {3, 4, 5}},
        {"one page", 7, 7, true, {7}},
        {"nothing (first above last)", 5, 4, true, {}},
        {"beyond the end", 6, 9, false, {}},
        {"page 0", 0, 2, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteDocumentEx("S");
        DeleteDocumentEx("N");
        const QStringList names = makeDocument("S", {1, 2, 3, 4, 5, 6, 7});
        Document src;
        ASSERT_TRUE(src.LoadDocument("S"));
        EXPECT_EQ(SplitDocument(src, "N", c.first, c.last), c.ok);
        EXPECT_EQ(src.PageCount(), 7);  // the source object is not changed
        if (c.ok) {
            EXPECT_EQ(widthsOf("N"), c.moved);
            for (int i = 1; i <= 7; ++i) {
                const bool moved = i >= c.first && i <= c.last;
                EXPECT_EQ(QFile::exists(GetPageImagePath("S", names[i - 1])), !moved) << i;
            }
        } else {
            // The new folder is gone and every source file is still there.
            EXPECT_FALSE(QDir(GetDocumentFolder("N")).exists());
            for (const QString& n : names) EXPECT_TRUE(QFile::exists(GetPageImagePath("S", n)));
        }
    }
}

TEST_F(DocumentPages, SplitIntoAFolderItDidNotMakeKeepsThatFolder)
{
    const QStringList names = makeDocument("S", {1, 2, 3});
    // "N" exists already, and its Doc.dat cannot be written (a folder stands in its place).
    QDir().mkpath(GetDocumentFolder("N") + "Doc.dat");
    writeText(GetDocumentFolder("N") + "keep.txt", "other work");
    Document src;
    ASSERT_TRUE(src.LoadDocument("S"));
    EXPECT_FALSE(SplitDocument(src, "N", 1, 2));
    EXPECT_TRUE(QFile::exists(GetDocumentFolder("N") + "keep.txt"));
    EXPECT_FALSE(QFile::exists(GetPageImagePath("N", names[0])));  // its own copies are gone
    for (const QString& n : names) EXPECT_TRUE(QFile::exists(GetPageImagePath("S", n)));
}

// A failed split into a folder it made takes back its own copies only: a file
// that another program put into that folder meanwhile keeps it, and the folder.
TEST_F(DocumentPages, AFailedSplitKeepsWhatOthersPutIntoTheFolderItMade)
{
    const QStringList names = makeDocument("S", {1, 2, 3});
    Document src;
    ASSERT_TRUE(src.LoadDocument("S"));
    kavo::detail::setDocumentSaveHook([&](int step) {
        if (step != 1) return;
        // Meanwhile: another program's file, and a folder where the list must go.
        writeText(GetDocumentFolder("N") + "other.tif", "other work");
        QDir().mkpath(GetDocumentFolder("N") + "Doc.dat");
    });
    EXPECT_FALSE(SplitDocument(src, "N", 1, 2));
    kavo::detail::setDocumentSaveHook(nullptr);
    EXPECT_TRUE(QFile::exists(GetDocumentFolder("N") + "other.tif"));
    EXPECT_FALSE(QFile::exists(GetPageImagePath("N", names[0])));
    EXPECT_FALSE(QFile::exists(GetPageImagePath("N", names[1])));
    for (const QString& n : names) EXPECT_TRUE(QFile::exists(GetPageImagePath("S", n)));
}

TEST_F(DocumentPages, SplitIntoItsOwnNameRewritesOnlyTheList)
{
    const QStringList names = makeDocument("S", {1, 2, 3, 4});
    Document src;
    ASSERT_TRUE(src.LoadDocument("S"));
    ASSERT_TRUE(SplitDocument(src, "S", 2, 3));
    EXPECT_EQ(widthsOf("S"), (std::vector<int>{2, 3}));
    for (const QString& n : names) EXPECT_TRUE(QFile::exists(GetPageImagePath("S", n)));
}
