// The document routines that nothing in the programs calls, and the
// DocumentHelper control that forwards to them.
#include "foundation/images_fixture.h"

#include "foundation/core/files.h"
#include "foundation/images/document_helper.h"
#include "foundation/widgets/document_helper_control.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace kavo;
using namespace kavo::test;
namespace tu = kavo::imaging::testutil;

namespace {

// Adds out(), which builds paths under the "out/" folder of the temporary program folder.
class IdleRoutines : public ImagesFixture {
protected:
    QString out(const QString& rel = QString()) const { return path("out/") + rel; }
    // Reports whether the file opens and begins with the JPEG start-of-image marker.
    static bool jpegFile(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) && f.read(2) == QByteArray("\xFF\xD8", 2);
    }
};

}  // namespace

TEST_F(IdleRoutines, SaveAsDocumentWritesEachLayout)
{
    // Document A gets three pages, 10, 20 and 30 pixels wide.
    makeDocument("A", {10, 20, 30});
    struct Case {
        const char* name;
        int type;
        bool perPage;
        int subFolder;
        QStringList files;  // relative to the output folder
    };
    // In these cases, type 0 gives TIFF, 1 JPEG and 2 PDF. With subFolder 0 the name is put before
    // each page number ("N1.tif"), with 1 the pages go into folder N, and with 2 they are plain
    // numbers. A single file asked for as JPEG comes out as PDF.
    const Case cases[] = {
        {"tif per page", 0, true, 0, {"N1.tif", "N2.tif", "N3.tif"}},
        {"tif per page in a folder", 0, true, 1, {"N/1.tif", "N/2.tif", "N/3.tif"}},
        {"jpeg per page, no folder of the name", 1, true, 2, {"1.jpg", "2.jpg", "3.jpg"}},
        {"one tif", 0, false, 0, {"N.tif"}},
        {"one pdf", 2, false, 1, {"N/N.pdf"}},
        {"one file asked as jpeg is a pdf", 1, false, 0, {"N.pdf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case so that files from an earlier case cannot satisfy this one.
        QDir(out()).removeRecursively();
        ASSERT_TRUE(SaveAsDocument(img, "A", c.type, c.perPage, 0, 0, out(), c.subFolder, "N"));
        for (int i = 0; i < c.files.size(); ++i) {
            const QString f = out(c.files[i]);
            ASSERT_TRUE(QFileInfo::exists(f)) << f.toStdString();
            if (c.perPage && c.type == 0) {
                // Page i+1 is 10*(i+1) wide. For example, the third file (i = 2) is 30 wide.
                EXPECT_EQ(tu::tiffFacts(f).width, uint32_t(10 * (i + 1)));
            } else if (c.perPage && c.type == 1) {
                EXPECT_TRUE(jpegFile(f));
            }
        }
        if (c.type == 0 && !c.perPage) {
            // Reads page 3 of the single TIFF, which is the 30-pixel page.
            const auto f = tu::tiffFacts(out(c.files[0]), 3);
            EXPECT_EQ(f.pages, 3);
            EXPECT_EQ(f.width, 30u);
        }
        // The PDF page count is checked only when pdfinfo is installed.
        if (c.type != 0 && !c.perPage && tu::haveTool("pdfinfo")) {
            EXPECT_EQ(tu::pdfPageCount(out(c.files[0])), 3);
        }
        // No temporary ".part" file is left next to the output.
        EXPECT_TRUE(QDir(out()).entryList({"*.part"}).isEmpty());
    }
}

TEST_F(IdleRoutines, SaveAsDocumentFailureRemovesTheFileInWorkAndLogs)
{
    const QStringList names = makeDocument("A", {10, 20, 30});
    // Page 2's image file is removed so that every save fails at page 2.
    ASSERT_TRUE(QFile::remove(GetPageImagePath("A", names[1])));

    // One file: an earlier output stays as it was, no partial file is left.
    QDir().mkpath(out());
    ASSERT_TRUE(writeText(out("N.tif"), "old"));
    EXPECT_FALSE(SaveAsDocument(img, "A", 0, false, 0, 0, out(), 0, "N"));
    EXPECT_EQ(readText(out("N.tif")), "old");
    EXPECT_FALSE(QFileInfo::exists(out("N.tif.part")));
    EXPECT_TRUE(logText().contains("DocumentHelper-SaveAsDocument-按文档保存时出错。页码：2"));

    // Saving per page into folder N fails at page 2. Page 1, written before the failure, stays.
    EXPECT_FALSE(SaveAsDocument(img, "A", 0, true, 0, 0, out(), 1, "N"));
    EXPECT_TRUE(QFileInfo::exists(out("N/1.tif")));
    EXPECT_FALSE(QFileInfo::exists(out("N/2.tif")));
    EXPECT_TRUE(logText().contains("DocumentHelper-SaveAsDocument-按页保存时出错。页码：2"));

    // This layout also fails here, and the log explains how it handles a per-page save without a
    // folder of the document's name.
    EXPECT_FALSE(SaveAsDocument(img, "A", 0, true, 0, 0, out(), 0, "M"));
    EXPECT_TRUE(logText().contains("按页保存，但不以文档名创建目录时，只导出文档第一页，并以文档名作为文件名"));
}

TEST_F(IdleRoutines, SaveAsDocumentRefusesNamesThatLeaveTheFolder)
{
    makeDocument("A", {10});
    for (const char* bad : {"../N", "a/b", "", ".."}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(SaveAsDocument(img, "A", 0, false, 0, 0, out("x"), 1, bad));
    }
    EXPECT_FALSE(SaveAsDocument(img, "../A", 0, false, 0, 0, out("x"), 0, "N"));
    EXPECT_FALSE(QFileInfo::exists(path("out")));
    EXPECT_FALSE(QFileInfo::exists(path("N.tif")));
}

TEST_F(IdleRoutines, DeletePageRemovesOnePageOfAFile)
{
    const QString file = multiPageFile("three.tif", {10, 20, 30});
    EXPECT_TRUE(DeletePage(img, file, 2));
    EXPECT_EQ(tu::tiffFacts(file).pages, 2);
    EXPECT_EQ(tu::tiffFacts(file, 2).width, 30u);

    img.setPicture(page(5));
    EXPECT_FALSE(DeletePage(img, file, 7));
    EXPECT_FALSE(img.hasImage());
    EXPECT_EQ(tu::tiffFacts(file).pages, 2);
    EXPECT_TRUE(logText().contains("DocumentHelper-DeletePage-Err:"));
    EXPECT_TRUE(logText().contains("ImgDelete.ImagError="));
}

TEST_F(IdleRoutines, MakeOnlyOneFileNameFindsTheFirstFreeName)
{
    // A free name comes back unchanged. After that, the first free suffix is used, starting at _2,
    // or at the number given as the second argument.
    EXPECT_EQ(MakeOnlyOneFileName("A"), "A");
    QDir().mkpath(GetDocumentFolder("A"));
    EXPECT_EQ(MakeOnlyOneFileName("A"), "A_2");
    QDir().mkpath(GetDocumentFolder("A_2"));
    EXPECT_EQ(MakeOnlyOneFileName("A"), "A_3");
    EXPECT_EQ(MakeOnlyOneFileName("A", 7), "A_7");
    QDir().mkpath(GetDocumentFolder("A_1000"));
    // A_1000 exists, so the answer is empty. A start of 1001 is also empty even though A_1001 is
    // free.
    EXPECT_EQ(MakeOnlyOneFileName("A", 1000), "");
    EXPECT_EQ(MakeOnlyOneFileName("A", 1001), "");

    // A name leading out of its folder gives an empty result and is logged.
    EXPECT_EQ(MakeOnlyOneFileName("../A"), "");
    EXPECT_TRUE(logText().contains("DocumentHelper-MakeOnlyOneFileName-"));
}

TEST_F(IdleRoutines, MergeDocumentFindsNoFilesInTheFolderLayout)
{
    // Documents made in the folder layout give MergeDocument nothing to join, so every call fails.
    // RootPath gains no entries, and A keeps its single page.
    makeDocument("A", {10});
    makeDocument("B", {20});
    const QStringList before = QDir(app().RootPath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_FALSE(MergeDocument(img, "C", {"A", "B"}));
    EXPECT_FALSE(MergeDocument(img, "C", {"A"}));
    EXPECT_FALSE(MergeDocumentFor奇偶排序("C", {"A", "B"}, true));
    EXPECT_EQ(QDir(app().RootPath).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_EQ(widthsOf("A"), std::vector<int>{10});
}

TEST_F(IdleRoutines, MergeDocumentJoinsTwoMultiPageFiles)
{
    // Two multi-page files are joined into C.tif in RootPath. It has three pages, with the 30-wide
    // page last, and both source files stay.
    multiPageFile("Batchs/B1/A.tif", {10, 20});
    multiPageFile("Batchs/B1/B.tif", {30});
    ASSERT_TRUE(MergeDocument(img, "C", {"A", "B"}));
    const QString joined = app().RootPath + "/C.tif";
    EXPECT_EQ(tu::tiffFacts(joined).pages, 3);
    EXPECT_EQ(tu::tiffFacts(joined, 3).width, 30u);
    EXPECT_TRUE(QFileInfo::exists(app().RootPath + "/A.tif"));
    EXPECT_TRUE(QFileInfo::exists(app().RootPath + "/B.tif"));

    // A target name leading out of the folder is refused, and nothing is written one level up.
    EXPECT_FALSE(MergeDocument(img, "../C", {"A", "B"}));
    EXPECT_FALSE(QFileInfo::exists(path("Batchs/C.tif")));
    EXPECT_TRUE(logText().contains("DocumentHelper-MergeDocument-"));
}

TEST_F(IdleRoutines, HelperControlMakesThumbnailsAndForwards)
{
    DocumentHelper helper;
    const QString file = multiPageFile("big.tif", {200, 300}, 8);
    // page(200) is 200 x 40.
    ASSERT_TRUE(helper.CreateThumbnailImage(file, 4));
    imaging::ImageControl check;
    check.setImageFile(file + "_B");
    ASSERT_EQ(check.ImagError(), 0);
    EXPECT_EQ(check.PixelWidth(), 50);
    EXPECT_EQ(check.PixelHeight(), 10);
    EXPECT_TRUE(jpegFile(file + "_B"));
    EXPECT_FALSE(helper.ImgControl.hasImage());
    EXPECT_FALSE(helper.ImgCrop.hasImage());

    // A factor of 0 fails, and so do a missing file and a factor of 1000.
    EXPECT_FALSE(helper.CreateThumbnailImage(file, 0));
    EXPECT_FALSE(helper.CreateThumbnailImage(path("missing.tif"), 2));
    EXPECT_FALSE(helper.CreateThumbnailImage(file, 1000));

    // The helper's members forward to the free routines tested above, with the same results.
    makeDocument("A", {10, 20});
    ASSERT_TRUE(helper.SaveAsDocument("A", 0, false, 0, 0, out(), 0, "N"));
    EXPECT_EQ(tu::tiffFacts(out("N.tif")).pages, 2);
    EXPECT_EQ(helper.MakeOnlyOneFileName("A"), "A_2");
    ASSERT_TRUE(helper.CreateDocumentForImageFile(file, "D"));
    EXPECT_EQ(widthsOf("D"), (std::vector<int>{200, 300}));
    EXPECT_TRUE(helper.DeleteDocumentForDocumentID("D"));
    EXPECT_FALSE(QFileInfo::exists(GetDocumentFolder("D")));
    EXPECT_TRUE(helper.DeletePage(file, 1));
    EXPECT_EQ(tu::tiffFacts(file).pages, 1);

    // Terminate clears the image held in ImgMerge.
    helper.ImgMerge.setPicture(page(5));
    helper.Terminate();
    EXPECT_FALSE(helper.ImgMerge.hasImage());
    // CommitBatch with an empty list returns false.
    EXPECT_FALSE(BatchHelper().CommitBatch(true, 0, 0, out(), 0, false, {}));
}
