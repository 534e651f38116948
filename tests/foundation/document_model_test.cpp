// Document model: Doc.dat reading and writing, the list operations and a save
// that is cut off at every step.
#include "foundation/core/app_context.h"
#include "foundation/core/log.h"
#include "foundation/core/paths.h"
#include "foundation/document/document.h"
#include "platform/fs/atomic_file.h"
#include "support/temp_program_folder.h"

#include <QDir>
#include <QFile>

#include <sys/wait.h>
#include <unistd.h>

namespace kavo::test {
namespace {

class DocumentTest : public TempProgramFolder {
protected:
    void SetUp() override
    {
        TempProgramFolder::SetUp();
        app().RootPath = path("Batchs/B1");
        QDir().mkpath(docFolder());
    }
    void TearDown() override
    {
        detail::setDocumentSaveHook(nullptr);
        TempProgramFolder::TearDown();
    }

    QString docFolder(const QString& doc = QStringLiteral("D1")) const { return app().RootPath + u'/' + doc; }
    QString datPath(const QString& doc = QStringLiteral("D1")) const { return docFolder(doc) + QStringLiteral("/Doc.dat"); }

    void writeDat(const QByteArray& bytes, const QString& doc = QStringLiteral("D1"))
    {
        QFile f(datPath(doc));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray readDat(const QString& doc = QStringLiteral("D1")) const
    {
        QFile f(datPath(doc));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static QStringList pagesOf(const Document& d)
    {
        QStringList out;
        for (int i = 1; i <= d.PageCount(); ++i) out << d.GetPage(i);
        return out;
    }
    static Document withPages(const QStringList& pages)
    {
        Document d;
        EXPECT_TRUE(d.CreateDocument(QStringLiteral("D1")));
        for (const QString& p : pages) EXPECT_TRUE(d.AddPage(p));
        return d;
    }
    QString log() const { return readText(dailyLogPath()); }
    QStringList folderEntries() const { return QDir(docFolder()).entryList(QDir::Files | QDir::Hidden); }
};

TEST_F(DocumentTest, LoadReadsTheListAsWritten)
{
    struct Case {
        const char* name;
        QByteArray content;
        bool ok;
        QStringList pages;
        QString logPart;  // expected in the log when not empty
    };
    const Case cases[] = {
        {"two pages", "P1$P2$", true, {"P1", "P2"}, {}},
        {"no final $", "P1$P2", true, {"P1"}, {}},
        {"doubled $", "P1$$P2$", true, {"P1", "P2"}, {}},
        {"blanks kept", "  P1 $ P2$  ", true, {"P1 ", " P2"}, {}},
        {"blank pieces skipped", " $ $  $", true, {}, {}},
        {"name without $", "P1", true, {}, {}},
        {"line break after the list", "P1$P2$\r\n", true, {"P1", "P2"}, {}},
        {"only blanks", "    ", false, {}, QStringLiteral("InitDocument-文档名【D1】 数据文件为空")},
        {"zero bytes", "", false, {}, {}},  // a list saved without pages: no fault, no line
        {"binary garbage", QByteArray("\xff\xfe\x00\x81$\xc3", 6), false, {}, QStringLiteral("InitDocument-")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeDat(c.content);
        const QString logBefore = log();
        Document d;
        ASSERT_TRUE(d.AddPage(QStringLiteral("stale")));
        EXPECT_EQ(d.LoadDocument(QStringLiteral("D1")), c.ok);
        EXPECT_EQ(pagesOf(d), c.pages);
        EXPECT_EQ(d.DocName(), QStringLiteral("D1"));
        if (!c.logPart.isEmpty()) {
            EXPECT_TRUE(log().mid(logBefore.size()).contains(c.logPart)) << log().toStdString();
        } else {
            EXPECT_EQ(log(), logBefore);
        }
    }
}

// The workspace reads an entry's list as a page list: an empty one (the split
// leaves an entry so) is a document of 0 pages, without a log line; a list
// that is missing or cannot be read still fails.
TEST_F(DocumentTest, AnEmptyPageListLoadsAsZeroPages)
{
    const struct {
        const char* name;
        QByteArray content;
        bool ok;
        QStringList pages;
    } cases[] = {
        {"zero bytes", "", true, {}},
        {"only blanks", "    ", true, {}},
        {"two pages", "P1$P2$", true, {"P1", "P2"}},
        {"binary garbage", QByteArray("\xff\xfe\x00\x81$\xc3", 6), false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeDat(c.content);
        const QString logBefore = log();
        Document d;
        ASSERT_TRUE(d.AddPage(QStringLiteral("stale")));
        EXPECT_EQ(d.LoadPageList(QStringLiteral("D1"), false), c.ok);
        EXPECT_EQ(pagesOf(d), c.pages);
        EXPECT_EQ(d.DocName(), QStringLiteral("D1"));
        if (c.ok) { EXPECT_EQ(log(), logBefore); }
    }
    // A list saved empty reads back as 0 pages and takes a page.
    Document emptied;
    ASSERT_TRUE(emptied.CreateDocument(QStringLiteral("D1")));
    ASSERT_TRUE(emptied.SaveDocument());
    Document again;
    ASSERT_TRUE(again.LoadPageList(QStringLiteral("D1")));
    EXPECT_EQ(again.PageCount(), 0);
    ASSERT_TRUE(again.AddPage(QStringLiteral("P9")));
    EXPECT_TRUE(again.SaveDocument());
    // Without a list there is no document.
    QFile::remove(GetDocDatPath(QStringLiteral("D1")));
    EXPECT_FALSE(again.LoadPageList(QStringLiteral("D1")));
}

TEST_F(DocumentTest, LoadWithoutDocDatFailsButKeepsTheNameForASave)
{
    Document d;
    EXPECT_FALSE(d.LoadDocument(QStringLiteral("D1")));
    EXPECT_TRUE(log().contains(QStringLiteral("Document:InitDocument-文档名【D1】找不到当前文档的数据文件【Doc.dat】")));
    EXPECT_EQ(d.PageCount(), 0);
    ASSERT_TRUE(d.AddPage(QStringLiteral("P9")));
    EXPECT_TRUE(d.SaveDocument());
    EXPECT_EQ(readDat(), QByteArray("P9$"));
}

TEST_F(DocumentTest, FailedLoadDropsThePagesOfTheDocumentBefore)
{
    writeDat("A$B$");
    QDir().mkpath(docFolder(QStringLiteral("D2")));
    Document d;
    ASSERT_TRUE(d.LoadDocument(QStringLiteral("D1")));
    EXPECT_FALSE(d.LoadDocument(QStringLiteral("D2")));
    EXPECT_EQ(d.PageCount(), 0);
    EXPECT_TRUE(d.SaveDocument());
    EXPECT_EQ(readDat(QStringLiteral("D2")), QByteArray());
}

TEST_F(DocumentTest, SaveWritesEveryNameWithItsDollarAndReadsBack)
{
    Document d = withPages({"P1", "P2"});
    ASSERT_TRUE(d.SaveDocument());
    EXPECT_EQ(readDat(), QByteArray("P1$P2$"));
    Document back;
    ASSERT_TRUE(back.LoadDocument(QStringLiteral("D1")));
    EXPECT_EQ(pagesOf(back), QStringList({"P1", "P2"}));
    EXPECT_EQ(folderEntries(), QStringList({"Doc.dat"}));  // no backup or temporary file left

    // An emptied document is saved as an empty file, which a load refuses.
    ASSERT_TRUE(d.RemovePage(1) && d.RemovePage(1));
    ASSERT_TRUE(d.SaveDocument());
    EXPECT_EQ(readDat(), QByteArray());
    EXPECT_FALSE(back.LoadDocument(QStringLiteral("D1")));
}

// A killed process cannot show whether the list reached the disk (the page
// cache outlives it; a power cut does not): the flushes are counted. Each save
// flushes the new list before it takes the name Doc.dat and the folder after,
// the first save of a document as well as one that replaces its list.
TEST_F(DocumentTest, SaveFlushesTheListAndItsFolderToDisk)
{
    for (const QStringList& pages : {QStringList{"P1", "P2"}, QStringList{"P2", "P1", "P3"}}) {
        SCOPED_TRACE(pages.join(u',').toStdString());
        const int files = detail::fileFlushCount();
        const int folders = detail::folderFlushCount();
        Document d = withPages(pages);
        ASSERT_TRUE(d.SaveDocument());
        EXPECT_EQ(detail::fileFlushCount(), files + 1);
        EXPECT_EQ(detail::folderFlushCount(), folders + 1);
    }
    // A list loaded, changed and saved again.
    Document loaded;
    ASSERT_TRUE(loaded.LoadDocument(QStringLiteral("D1")));
    ASSERT_TRUE(loaded.MovePage(3, 1));
    const int files = detail::fileFlushCount();
    const int folders = detail::folderFlushCount();
    ASSERT_TRUE(loaded.SaveDocument());
    EXPECT_EQ(detail::fileFlushCount(), files + 1);
    EXPECT_EQ(detail::folderFlushCount(), folders + 1);
    EXPECT_EQ(readDat(), QByteArray("P3$P2$P1$"));

    // Saved without durability (for a caller that flushes many lists at once
    // afterwards), nothing is flushed.
    ASSERT_TRUE(withPages({"P9"}).SaveDocument(QString(), false));
    EXPECT_EQ(detail::fileFlushCount(), files + 1);
    EXPECT_EQ(detail::folderFlushCount(), folders + 1);
    EXPECT_EQ(readDat(), QByteArray("P9$"));
}

TEST_F(DocumentTest, SaveFailures)
{
    Document never;
    EXPECT_FALSE(never.SaveDocument());
    EXPECT_TRUE(log().contains(QStringLiteral("InitDocument-文档名【】文档路径不存在")));

    Document missingFolder;
    ASSERT_TRUE(missingFolder.CreateDocument(QStringLiteral("NoSuchFolder")));
    ASSERT_TRUE(missingFolder.AddPage(QStringLiteral("P1")));
    EXPECT_FALSE(missingFolder.SaveDocument());
    EXPECT_TRUE(log().contains(QStringLiteral("SaveDocument-")));
    EXPECT_FALSE(QFileInfo::exists(docFolder(QStringLiteral("NoSuchFolder"))));

    // Doc.dat cannot be replaced (a folder stands in its place): nothing is left behind.
    QDir().mkpath(datPath());
    Document blocked = withPages({"P1"});
    EXPECT_FALSE(blocked.SaveDocument());
    EXPECT_EQ(folderEntries(), QStringList());
}

TEST_F(DocumentTest, CreateDocumentRefusesUnusableNames)
{
    Document d = withPages({"P1"});
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_FALSE(d.CreateDocument(QString()));
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("CreateDocument-文档名【】为空，所以不能创建文档"));
    EXPECT_EQ(boxes->shown[0].title, QStringLiteral("Document"));
    EXPECT_EQ(boxes->shown[0].icon, MsgIcon::Critical);
    EXPECT_TRUE(log().contains(QStringLiteral("CreateDocument-文档名【】为空，所以不能创建文档")));
    for (const char* bad : {"..", "a/b", "a\\b"}) EXPECT_FALSE(d.CreateDocument(QString::fromUtf8(bad))) << bad;
    EXPECT_EQ(d.DocName(), QStringLiteral("D1"));
    EXPECT_EQ(d.PageCount(), 1);  // a refused create changes nothing
}

TEST_F(DocumentTest, AddPagePositions)
{
    struct Case {
        QStringList before;
        int insertTo;
        bool ok;
        QStringList after;
    };
    const Case cases[] = {
        {{"A", "B"}, -1, true, {"A", "B", "X"}},
        {{"A", "B"}, -7, true, {"A", "B", "X"}},
        {{"A", "B"}, 1, true, {"X", "A", "B"}},
        {{"A", "B"}, 2, true, {"A", "X", "B"}},
        {{}, 5, true, {"X"}},
        {{}, 0, true, {"X"}},
        {{"A", "B"}, 0, false, {"A", "B"}},
        {{"A", "B"}, 3, false, {"A", "B"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.insertTo);
        Document d = withPages(c.before);
        EXPECT_EQ(d.AddPage(QStringLiteral("X"), c.insertTo), c.ok);
        EXPECT_EQ(pagesOf(d), c.after);
    }
    EXPECT_TRUE(log().contains(QStringLiteral("Document:AddPage-")));

    // Names that would not read back as one page are refused.
    Document d = withPages({"A"});
    EXPECT_FALSE(d.AddPage(QString()));
    EXPECT_FALSE(d.AddPage(QStringLiteral("P1$P2")));
    EXPECT_EQ(pagesOf(d), QStringList({"A"}));
}

TEST_F(DocumentTest, MovePageOnFourPages)
{
    struct Case {
        int source, before;
        bool ok;
        const char* after;
    };
    const Case cases[] = {
        {1, 2, true, "BACD"}, {1, 3, true, "BACD"}, {1, 4, true, "BCAD"},  {4, 1, true, "DABC"},
        {3, 1, true, "CABD"}, {2, 2, true, "ABCD"}, {3, 4, true, "ABDC"},  {4, 5, false, "ABCD"},
        {0, 2, false, "ABCD"}, {5, 1, false, "ABCD"}, {2, 0, false, "ABCD"}, {-1, 0, false, "ABCD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << "->" << c.before);
        Document d = withPages({"A", "B", "C", "D"});
        EXPECT_EQ(d.MovePage(c.source, c.before), c.ok);
        EXPECT_EQ(pagesOf(d).join(QString()), QString::fromLatin1(c.after));
    }
    EXPECT_TRUE(log().contains(QStringLiteral("Document:MovePage-")));
}

TEST_F(DocumentTest, GetRemoveAndRemoveForName)
{
    Document d = withPages({"A", "B", "A", "a"});
    const QString logBefore = log();
    EXPECT_EQ(d.GetPage(0), QString());
    EXPECT_EQ(d.GetPage(5), QString());
    EXPECT_EQ(d.GetPage(2), QStringLiteral("B"));
    EXPECT_EQ(log(), logBefore);  // out-of-range reads are silent

    EXPECT_FALSE(d.RemovePage(0));
    EXPECT_FALSE(d.RemovePage(5));
    EXPECT_TRUE(log().contains(QStringLiteral("Document:RemovePage-")));
    EXPECT_EQ(d.RemovePageForName(QStringLiteral("A")), QStringLiteral("True"));
    EXPECT_EQ(pagesOf(d), QStringList({"B", "a"}));
    EXPECT_TRUE(d.RemovePage(2));
    EXPECT_EQ(pagesOf(d), QStringList({"B"}));
}

TEST_F(DocumentTest, PageLimitIs32767)
{
    Document d;
    ASSERT_TRUE(d.CreateDocument(QStringLiteral("D1")));
    for (int i = 0; i < Document::kMaxPages; ++i) ASSERT_TRUE(d.AddPage(QStringLiteral("P%1").arg(i)));
    EXPECT_FALSE(d.AddPage(QStringLiteral("one more")));
    EXPECT_FALSE(d.AddPage(QStringLiteral("one more"), 1));
    EXPECT_EQ(d.PageCount(), Document::kMaxPages);
    EXPECT_TRUE(log().contains(QStringLiteral("Document:AddPage-溢出")));
    // A full list can still be reordered.
    EXPECT_TRUE(d.MovePage(Document::kMaxPages, 1));
    EXPECT_EQ(d.GetPage(1), QStringLiteral("P32766"));
    ASSERT_TRUE(d.SaveDocument());

    // A file listing more pages than that is refused rather than cut short.
    writeDat(readDat() + "P-extra$");
    Document big;
    EXPECT_FALSE(big.LoadDocument(QStringLiteral("D1")));
    EXPECT_EQ(big.PageCount(), 0);
}

// A child process saves a new list and dies right after one step of the save;
// the list on disk must then be the old or the new one, whole.
TEST_F(DocumentTest, SaveCutOffAtAnyStepLeavesALoadableList)
{
    const QStringList oldPages{"P1", "P2", "P3"};
    const QStringList newPages{"P3", "P9", "P1", "P2"};
    for (bool firstSave : {true, false}) {
        for (int crashAfter = 1; crashAfter <= 3; ++crashAfter) {
            SCOPED_TRACE(testing::Message() << "first save " << firstSave << ", crash after step " << crashAfter);
            QDir(docFolder()).removeRecursively();
            QDir().mkpath(docFolder());
            if (!firstSave) {
                Document old = withPages(oldPages);
                ASSERT_TRUE(old.SaveDocument());
            }
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                detail::setDocumentSaveHook([crashAfter](int step) {
                    if (step == crashAfter) _exit(0);
                });
                Document d = withPages(newPages);
                d.SaveDocument();
                _exit(1);  // the hook did not fire
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_EQ(WEXITSTATUS(status), 0);

            Document after;
            const bool loaded = after.LoadDocument(QStringLiteral("D1"));
            if (crashAfter == 3) {
                EXPECT_TRUE(loaded);
                EXPECT_EQ(pagesOf(after), newPages);
            } else if (firstSave) {
                EXPECT_FALSE(QFileInfo::exists(datPath()));
            } else {
                EXPECT_TRUE(loaded);
                EXPECT_EQ(pagesOf(after), oldPages);
            }
            // The leftover of the cut-off save does not stop the next one.
            Document again = withPages(newPages);
            EXPECT_TRUE(again.SaveDocument());
            ASSERT_TRUE(after.LoadDocument(QStringLiteral("D1")));
            EXPECT_EQ(pagesOf(after), newPages);
        }
    }
}

}  // namespace
}  // namespace kavo::test
