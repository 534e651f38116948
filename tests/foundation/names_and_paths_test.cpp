// Page names, document IDs and the path builders.
#include "foundation/core/app_context.h"
#include "foundation/core/paths.h"
#include "support/temp_program_folder.h"

#include <QFile>
#include <QDir>

namespace kavo {
namespace {

class NamesAndPaths : public test::TempProgramFolder {};

TEST_F(NamesAndPaths, PageNamesCarryTimeAndAGrowingCounter)
{
    // The eighth name of a run on 10 December at 19:23:53.
    QStringList names;
    // 1001 names are made at one fixed clock time. The counter is zero-padded to three digits and
    // grows to four after 999, making the name 15 characters, and all names differ.
    for (int i = 0; i < 1001; ++i) names << GeneratePageName();
    EXPECT_EQ(names[7], QStringLiteral("P1210192353007"));
    EXPECT_EQ(names[999], QStringLiteral("P1210192353999"));
    EXPECT_EQ(names[1000], QStringLiteral("P12101923531000"));
    EXPECT_EQ(names[1000].size(), 15);
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());

    // A new clock time changes the time part: month, day, hour, minute and second, two digits
    // each, after the P.
    clockTime = QDateTime(QDate(2027, 1, 5), QTime(8, 4, 9));
    EXPECT_TRUE(GeneratePageName().startsWith(QStringLiteral("P0105080409")));
    // The document ID keeps its own counter, which is still at 000 after all the page names.
    EXPECT_EQ(GenerateDocumentID(), QStringLiteral("D0105080409000"));
}

TEST_F(NamesAndPaths, CounterGoesPast16BitsWithoutWrapping)
{
    // Starting at 32766, the counter passes 32767 to 32768, so it is not held in a 16-bit signed
    // value.
    resetNameCounters(32766);
    EXPECT_EQ(GeneratePageName(), QStringLiteral("P121019235332766"));
    EXPECT_EQ(GeneratePageName(), QStringLiteral("P121019235332767"));
    EXPECT_EQ(GeneratePageName(), QStringLiteral("P121019235332768"));
}

TEST_F(NamesAndPaths, NameOfAnExistingPageFileIsSkipped)
{
    // A second run in the same second restarts the counter at 0: the name of a
    // page stored by the first run must not come again.
    const QString folder = path(QStringLiteral("doc"));
    QDir().mkpath(folder);
    // Empty files for counters 000 and 001 are created in the folder, so generating a name for
    // that folder skips to 002.
    for (const char* n : {"P1210192353000", "P1210192353001"}) {
        QFile f(folder + u'/' + QLatin1String(n) + QStringLiteral(".tif"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(GeneratePageName(folder), QStringLiteral("P1210192353002"));
}

TEST_F(NamesAndPaths, BuildersFollowRootPath)
{
    // Every document path builder joins onto RootPath. The document folder ends in a slash, page
    // paths add .tif, and the batch ID is RootPath's last folder name.
    app().RootPath = path(QStringLiteral("Batchs/A001"));
    const QString root = app().RootPath;
    EXPECT_EQ(GetDocumentFolder(QStringLiteral("D1")), root + QStringLiteral("/D1/"));
    EXPECT_EQ(GetPageImagePath(QStringLiteral("D1"), QStringLiteral("P1210192353007")),
              root + QStringLiteral("/D1/P1210192353007.tif"));
    EXPECT_EQ(GetDocDatPath(QStringLiteral("D1")), root + QStringLiteral("/D1/Doc.dat"));
    EXPECT_EQ(GetCurrentBatchID(), QStringLiteral("A001"));
    // Batch folders are built from BatchsPath, not RootPath.
    EXPECT_EQ(GetBatchFolder(QStringLiteral("A002")), app().BatchsPath + QStringLiteral("/A002"));
}

TEST_F(NamesAndPaths, NoPathFromAnEmptyRootOrAnUnusableName)
{
    // With RootPath still empty there is no batch ID and no document folder.
    EXPECT_EQ(GetCurrentBatchID(), QString());
    EXPECT_EQ(GetDocumentFolder(QStringLiteral("D1")), QString());  // RootPath empty

    app().RootPath = path(QStringLiteral("Batchs/A001"));
    // Empty names, dot names, either kind of separator, a line break and a NUL character are all
    // refused, and every builder then returns an empty string.
    const QStringList bad = {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
                             QStringLiteral("..\\x"), QStringLiteral("a\nb"), QString(QChar(0)) + u'x'};
    for (const QString& name : bad) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(isUsableName(name));
        EXPECT_FALSE(isUsableFileName(name));
        EXPECT_EQ(GetDocumentFolder(name), QString());
        EXPECT_EQ(GetDocDatPath(name), QString());
        EXPECT_EQ(GetPageImagePath(QStringLiteral("D1"), name), QString());
        EXPECT_EQ(GetPageImagePath(name, QStringLiteral("P1")), QString());
        EXPECT_EQ(GetBatchFolder(name), QString());
    }
    EXPECT_TRUE(isUsableName(QStringLiteral("卷 001.a")));

    // Hidden names (the import's work folders are named so) and names longer
    // than a folder name can be (255 bytes of UTF-8) are no archive number or
    // document name; a file inside a folder may begin with ".".
    const QString title85(85, QChar(0x5377));  // 255 bytes
    struct Case {
        QString name;
        bool usable, usableFile;
    } cases[] = {
        {QStringLiteral(".x.new"), false, true},     {QStringLiteral(".hidden"), false, true},
        {QStringLiteral(".tif"), false, true},       {QString(255, u'a'), true, true},
        {QString(256, u'a'), false, false},          {title85, true, true},
        {title85 + u'a', false, false},              {QString(100, QChar(0x5377)), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(isUsableName(c.name), c.usable);
        EXPECT_EQ(isUsableFileName(c.name), c.usableFile);
        EXPECT_EQ(GetDocumentFolder(c.name).isEmpty(), !c.usable);
        EXPECT_EQ(GetBatchFolder(c.name).isEmpty(), !c.usable);
    }
    // A work folder name is a dot, the name and the suffix, so "x" with ".new" gives ".x.new/". A
    // name already starting with a dot is refused, and title85 plus the 5 added bytes exceeds 255.
    EXPECT_EQ(GetDocumentWorkFolder(QStringLiteral("x"), QStringLiteral(".new")), app().RootPath + QStringLiteral("/.x.new/"));
    EXPECT_EQ(GetDocumentWorkFolder(QStringLiteral(".x"), QStringLiteral(".new")), QString());
    EXPECT_EQ(GetDocumentWorkFolder(title85, QStringLiteral(".new")), QString());  // too long with its marks
}

TEST_F(NamesAndPaths, InsideTestResolvesDots)
{
    const QString batchs = app().BatchsPath;
    // isInside means strictly below after dots are resolved. The folder itself is not inside,
    // A1/../.. climbs above it, and a sibling whose name only starts with the same text is not
    // inside either.
    EXPECT_TRUE(isInside(batchs + QStringLiteral("/A1"), batchs));
    EXPECT_TRUE(isInside(batchs + QStringLiteral("/A1/D1/"), batchs));
    EXPECT_FALSE(isInside(batchs, batchs));
    EXPECT_FALSE(isInside(batchs + QStringLiteral("/A1/../.."), batchs));
    EXPECT_FALSE(isInside(batchs + QStringLiteral("x/A1"), batchs));
}

TEST_F(NamesAndPaths, ProgramFolderAnchorsSettingsAndBatches)
{
    // The temporary program folder holds the settings file and both batch folders.
    EXPECT_EQ(app().IniPath, dir.path() + QStringLiteral("/data.ini"));
    EXPECT_EQ(app().BatchsPath, dir.path() + QStringLiteral("/Batchs"));
    EXPECT_EQ(app().CommittedBatchsPath, dir.path() + QStringLiteral("/CommittedBatchs"));
}

}  // namespace
}  // namespace kavo
