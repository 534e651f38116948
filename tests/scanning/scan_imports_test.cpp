// ImportDocumentEX: a whole image file becomes a document.
#include "runner_fixture.h"

#include "foundation/core/log.h"

#include <QFile>
#include <QFileInfo>

using namespace kavo;
using namespace kavo::test;

namespace {

class Imports : public RunnerFixture {
protected:
    QString multiPage(const QString& name, int pages)
    {
        const QString file = path(name);
        for (int i = 0; i < pages; ++i) {
            imaging::SaveSettings s;
            s.fileName = file;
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

TEST_F(Imports, FileWithoutDocumentNameReplacesTheDocumentOfItsBaseName)
{
    makeDocument(QStringLiteral("0001"), 5);
    QDir().mkpath(path(QStringLiteral("in")));
    ASSERT_TRUE(runner.ImportDocumentEX(multiPage(QStringLiteral("in/0001.tif"), 3)));
    EXPECT_EQ(runner.DocumentID, QStringLiteral("0001"));
    EXPECT_EQ(pagesOf(QStringLiteral("0001")).size(), 3);
    EXPECT_EQ(filesIn(QStringLiteral("0001")), 3);
    EXPECT_EQ(pageImage(QStringLiteral("0001"), 3).width(), 52);
    EXPECT_TRUE(boxes->shown.isEmpty());

    ASSERT_TRUE(runner.ImportDocumentEX(multiPage(QStringLiteral("x.tif"), 2), QStringLiteral("entry")));
    EXPECT_EQ(runner.DocumentID, QStringLiteral("entry"));
    EXPECT_EQ(pagesOf(QStringLiteral("entry")).size(), 2);
}

TEST_F(Imports, NameWithoutDotIsLoggedWithErrIndexZero)
{
    EXPECT_FALSE(runner.ImportDocumentEX(multiPage(QStringLiteral("nodot"), 1)));
    EXPECT_TRUE(boxes->shown.isEmpty());
    EXPECT_TRUE(readText(dailyLogPath()).contains(QStringLiteral("ImportDocumentEX-Err:")));
    EXPECT_TRUE(readText(dailyLogPath()).contains(QStringLiteral(" ErrIndex = 0")));
}

TEST_F(Imports, UnusableNamesTouchNoFolder)
{
    const QStringList before = makeDocument(QStringLiteral("keep"), 2);
    const QString file = multiPage(QStringLiteral(".tif"), 1);
    EXPECT_FALSE(runner.ImportDocumentEX(file));  // the base name is empty
    EXPECT_FALSE(runner.ImportDocumentEX(file, QStringLiteral("..")));
    EXPECT_EQ(boxes->shown.size(), 2);
    EXPECT_EQ(QDir(app().RootPath).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{QStringLiteral("keep")});
    EXPECT_EQ(pagesOf(QStringLiteral("keep")), before);
}

TEST_F(Imports, BrokenFileLeavesTheOldDocument)
{
    const QStringList before = makeDocument(QStringLiteral("doc"), 2);
    const QString broken = path(QStringLiteral("broken.tif"));
    QFile f(broken);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("II*\0garbage that is no TIFF", 28);
    f.close();
    EXPECT_FALSE(runner.ImportDocumentEX(broken, QStringLiteral("doc")));
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("导入文档失败!"));
    EXPECT_EQ(pagesOf(QStringLiteral("doc")), before);
    EXPECT_EQ(filesIn(QStringLiteral("doc")), 2);
}
