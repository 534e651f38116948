// ImportDocumentEX: a whole image file becomes a document.
#include "runner_fixture.h"


#include <QFile>
#include <QFileInfo>

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace kavo;
using namespace kavo::test;

namespace {

// The runner is wired as in the scanning tests, but the backend has no sources, since an import
// only reads a file.
class Imports : public RunnerFixture {
protected:
    QString multiPage(const QString& name, int pages)
    {
        const QString file = path(name);
        for (int i = 0; i < pages; ++i) {
            imaging::SaveSettings s;
            s.fileName = file;
            // The first page creates the file and the later pages are appended, so there is one
            // file holding `pages` pages. Page i is 50 + i wide.
            s.appendPage = i > 0;
            EXPECT_EQ(imaging::saveImageFile(fakePage(50 + i, 30, 8, 300), s), 0);
        }
        return file;
    }
    std::shared_ptr<FakeScannerBackend> backend = std::make_shared<FakeScannerBackend>();
    scanner::ScannerSession session{backend};
    ScanRunner runner{screen, session};
};

}  // namespace

TEST_F(Imports, FileReplacesTheNamedDocument)
{
    makeDocument(QStringLiteral("0001"), 5);
    ASSERT_TRUE(runner.ImportDocumentEX(multiPage(QStringLiteral("x.tif"), 3), QStringLiteral("0001")));
    EXPECT_EQ(runner.DocumentID, QStringLiteral("0001"));
    // Five pages become three. The .tif count of three also shows the old page files are gone.
    EXPECT_EQ(pagesOf(QStringLiteral("0001")).size(), 3);
    EXPECT_EQ(filesIn(QStringLiteral("0001")), 3);
    // The third imported page is 50 + 2 = 52 wide.
    EXPECT_EQ(pageImage(QStringLiteral("0001"), 3).width(), 52);
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(Imports, WithoutAUsableNameNothingIsTouched)
{
    // An empty name no longer falls back to the file's base name: "0001.tif"
    // would replace the document 0001, ".tif" the batch folder itself.
    const QStringList before = makeDocument(QStringLiteral("0001"), 2);
    runner.DocumentID = QStringLiteral("bound");
    QDir().mkpath(path(QStringLiteral("in")));
    // There are five refusals in all: three files with no target name, then "..", then "a/b".
    boxes->answers.assign(5, MsgAnswer::Ok);  // one refusal per import
    for (const QString& file : {multiPage(QStringLiteral("in/0001.tif"), 1), multiPage(QStringLiteral(".tif"), 1),
                                multiPage(QStringLiteral("nodot"), 1)})
        EXPECT_FALSE(runner.ImportDocumentEX(file));
    EXPECT_FALSE(runner.ImportDocumentEX(path(QStringLiteral("in/0001.tif")), QStringLiteral("..")));
    EXPECT_FALSE(runner.ImportDocumentEX(path(QStringLiteral("in/0001.tif")), QStringLiteral("a/b")));
    ASSERT_EQ(boxes->shown.size(), 5);
    // Box 0 belongs to the first file, which has no target; box 3 belongs to "..".
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("导入文档失败!\n原因：没有指定导入到哪个目录"));
    EXPECT_EQ(boxes->shown[3].text, QStringLiteral("导入文档失败!\n原因：目录名【..】不能作为档案包中的文件夹名称"));
    EXPECT_EQ(runner.DocumentID, QStringLiteral("bound"));
    // The files under "in" sit beside the batch folder, not in it, so the batch root still holds
    // only 0001.
    EXPECT_EQ(QDir(app().RootPath).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{QStringLiteral("0001")});
    EXPECT_EQ(pagesOf(QStringLiteral("0001")), before);
}

TEST_F(Imports, BrokenFileLeavesTheOldDocument)
{
    const QStringList before = makeDocument(QStringLiteral("doc"), 2);
    const QString broken = path(QStringLiteral("broken.tif"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The length is given explicitly because the literal has an embedded null. The 28 bytes are
    // its 27 characters plus the closing null: the file begins like a TIFF, but no page can be
    // read from it.
    f.write("II*\0garbage that is no TIFF", 28);
    f.close();
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_FALSE(runner.ImportDocumentEX(broken, QStringLiteral("doc")));
    ASSERT_EQ(boxes->shown.size(), 1);
    // The message names the file and its first page, and says the folder's old pages are
    // unchanged. The next two checks confirm that.
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("导入文档失败!\n原因：文件【broken.tif】的第1页无法读取：图像文件已损坏或不完整\n"
                                                   "目录原有的页未改变。"));
    EXPECT_EQ(pagesOf(QStringLiteral("doc")), before);
    EXPECT_EQ(filesIn(QStringLiteral("doc")), 2);
}
