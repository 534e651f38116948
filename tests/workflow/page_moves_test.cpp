// Page moves between entries through frmGotoPage, the removal of the moved
// page, and the clearing of an entry.
#include "../foundation/images_fixture.h"
#include "workflow/frm_goto_page.h"
#include "support/real_boxes.h"
#include "workflow/page_moves.h"

#include <QComboBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace kavo::test {
namespace {

// Each page in these documents is made with a distinct width (101, 102, …), so widthsOf reads back
// a document's page order.
class PageMoveTest : public ImagesFixture {
protected:
    void SetUp() override
    {
        ImagesFixture::SetUp();
        makeDocument("A", {101, 102, 103});
        makeDocument("B", {201, 202});
    }
    // The dialog as the workspace fills it: every entry, the source page, a target.
    std::unique_ptr<frmGotoPage> dialog(const QString& source, int page, int target, bool first)
    {
        auto d = std::make_unique<frmGotoPage>();
        // The entries are listed as A, B, C, so target index 0 is A, 1 is B and 2 is C.
        for (const char* e : {"A", "B", "C"}) d->AddML(QString::fromLatin1(e), QString::fromLatin1(e));
        d->InitForm(source, page);
        d->show();
        // A target of -1 leaves no entry chosen, which the refusal cases use.
        if (target >= 0) {
            d->cboML->setCurrentIndex(target);
            // The target's click handler is called directly after its index is set.
            d->cboML_Click();
        }
        // Index 0 places the moved page first in the target and index 1 last, as the expected
        // widths below show.
        d->cboLocal->setCurrentIndex(first ? 0 : 1);
        return d;
    }
    int filesIn(const QString& doc) const
    {
        // Only .tif files are counted, so the page list file is not included.
        return int(QDir(GetDocumentFolder(doc)).entryList({QStringLiteral("*.tif")}, QDir::Files).size());
    }
    QString lastBox() const { return boxes->shown.isEmpty() ? QString() : boxes->shown.last().text; }
    // Every entry below the program folder but the log, links as links, files
    // with their content.
    QStringList everything() const
    {
        QStringList all;
        QDirIterator it(dir.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo f(it.next());
            const QString rel = QDir(dir.path()).relativeFilePath(f.filePath());
            // Log entries are skipped, as the run itself may write there and would make equal
            // states differ.
            if (rel.startsWith(QStringLiteral("Log"))) continue;
            // A link is recorded by its target, so a link that is replaced or points elsewhere
            // shows as a change.
            if (f.isSymLink()) {
                all << rel + QStringLiteral(" -> ") + f.symLinkTarget();
            } else if (f.isFile()) {
                QFile file(f.filePath());
                EXPECT_TRUE(file.open(QIODevice::ReadOnly));
                // Files are recorded with an MD5 of their content, so a rewrite under the same
                // name also shows.
                all << rel + u' ' + QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
            } else {
                all << rel + u'/';
            }
        }
        // Sorting makes the list independent of the iterator's order.
        all.sort();
        return all;
    }
};

TEST_F(PageMoveTest, MovesAPageFirstOrLastAndTakesItOutOfTheSource)
{
    // Page 2 of A (width 102) goes first into B, which is index 1.
    auto d = dialog("A", 2, 1, true);
    EXPECT_EQ(d->txtCurMLName->text(), QStringLiteral("A"));
    EXPECT_EQ(d->txtCurPageIndex->text(), QStringLiteral("2"));
    QTest::mouseClick(d->cmdOk, Qt::LeftButton);
    ASSERT_TRUE(d->SuccessFlag);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(widthsOf("B"), (std::vector<int>{102, 201, 202}));
    // The dialog only copies the page; taking it out of the source is this separate call.
    ASSERT_TRUE(RemoveMovedPage("A", 2));
    EXPECT_EQ(widthsOf("A"), (std::vector<int>{101, 103}));
    // The page file itself is deleted, not just its listing.
    EXPECT_EQ(filesIn("A"), 2);

    // After the removal, page 1 of A is 101; moved last, it ends B.
    d = dialog("A", 1, 1, false);
    d->cmdOk_Click();
    ASSERT_TRUE(d->SuccessFlag);
    EXPECT_EQ(widthsOf("B"), (std::vector<int>{102, 201, 202, 101}));
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(PageMoveTest, IntoANeverScannedEntryAndTheLastPageTakesItsFolder)
{
    makeDocument("D", {401});
    auto d = std::make_unique<frmGotoPage>();
    // C is the only entry listed, so index 0 chooses it, even though C has no folder yet.
    d->AddML("C", "C");
    d->InitForm("D", 1);
    d->cboML->setCurrentIndex(0);
    d->cboML_Click();
    d->cmdOk_Click();
    ASSERT_TRUE(d->SuccessFlag);
    EXPECT_EQ(widthsOf("C"), std::vector<int>{401});
    ASSERT_TRUE(RemoveMovedPage("D", 1));
    // Removing D's only page also removes D's folder.
    EXPECT_FALSE(QFileInfo::exists(GetDocumentFolder("D")));
}

// An entry the split left without pages has an empty page list: it takes the
// moved page like any other.
TEST_F(PageMoveTest, IntoAnEntryTheSplitLeftWithoutPages)
{
    Document emptied;
    ASSERT_TRUE(emptied.CreateDocument("C"));
    ASSERT_TRUE(QDir().mkpath(GetDocumentFolder("C")));
    // Saved with no pages added, C has an empty page list on disk.
    ASSERT_TRUE(emptied.SaveDocument());
    // Index 2 is C; page 3 of A is width 103.
    auto d = dialog("A", 3, 2, true);
    QTest::mouseClick(d->cmdOk, Qt::LeftButton);
    ASSERT_TRUE(d->SuccessFlag);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(widthsOf("C"), std::vector<int>{103});
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(PageMoveTest, RefusalsKeepTheDialogOpenAndChangeNothing)
{
    const struct {
        const char* what;
        const char* source;
        int page;
        int target;  // index in the list, -1 none
        const char* box;
    } cases[] = {
        {"no target", "A", 1, -1, "加载目标目录dat时出错!"},
        {"its own entry", "A", 1, 0, "不能把页面移动到它所在的目录！"},
        {"a source that cannot be loaded", "X", 1, 1, "加载目标目录dat时出错!"},
        {"a page that does not exist", "A", 9, 1, "加载目标目录dat时出错!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with no recorded boxes, so lastBox is this case's box.
        boxes->shown.clear();
        auto d = dialog(QString::fromLatin1(c.source), c.page, c.target, true);
        boxes->answers = {MsgAnswer::Ok};
        d->cmdOk_Click();
        EXPECT_FALSE(d->SuccessFlag);
        EXPECT_TRUE(d->isVisible());
        // The whole box text must match, not just a part of it.
        EXPECT_EQ(lastBox(), QString::fromUtf8(c.box));
        EXPECT_EQ(widthsOf("A"), (std::vector<int>{101, 102, 103}));
        EXPECT_EQ(widthsOf("B"), (std::vector<int>{201, 202}));
        // No page file was copied into B.
        EXPECT_EQ(filesIn("B"), 2);
    }
    // Cancel: nothing.
    auto d = dialog("A", 1, 1, true);
    // Cancelling neither moves a page nor sets SuccessFlag.
    d->cmdCancle_Click();
    EXPECT_FALSE(d->SuccessFlag);
    EXPECT_EQ(widthsOf("B"), (std::vector<int>{201, 202}));
}

TEST_F(PageMoveTest, AFailedTargetSaveRemovesTheNewFileAndReports)
{
    // The hook throws at save step 1 while the target's list is written, after the page was copied
    // into B.
    kavo::detail::setDocumentSaveHook([](int step) {
        if (step == 1) throw std::runtime_error("disk full");
    });
    auto d = dialog("A", 1, 1, true);
    boxes->answers = {MsgAnswer::Ok};
    d->cmdOk_Click();
    // The hook is cleared at once, so later saves run normally.
    kavo::detail::setDocumentSaveHook(nullptr);
    EXPECT_FALSE(d->SuccessFlag);
    // Still two files in B: the page file copied in was removed again.
    EXPECT_EQ(filesIn("B"), 2);
    EXPECT_EQ(widthsOf("B"), (std::vector<int>{201, 202}));
    EXPECT_FALSE(lastBox().isEmpty());
}

TEST_F(PageMoveTest, AFailedSourceRemovalIsReported)
{
    boxes->answers = {MsgAnswer::Ok};
    // Page 7 does not exist in A, so the removal fails, and the box warns that the page is now in
    // both entries.
    EXPECT_FALSE(RemoveMovedPage("A", 7));
    EXPECT_TRUE(lastBox().contains(QStringLiteral("同时存在于两个目录中")));
    EXPECT_EQ(widthsOf("A"), (std::vector<int>{101, 102, 103}));
}

// A damaged list names one page twice: taking one listing out keeps the file
// that the other still names.
TEST_F(PageMoveTest, APageListedTwiceKeepsItsFileWhenOneListingMoves)
{
    Document a;
    ASSERT_TRUE(a.LoadDocument("A"));
    // Appends page 1's name again, so pages 1 and 4 name the same file.
    ASSERT_TRUE(a.AddPage(a.GetPage(1)));
    ASSERT_TRUE(a.SaveDocument());
    auto d = dialog("A", 4, 1, false);
    d->cmdOk_Click();
    ASSERT_TRUE(d->SuccessFlag);
    ASSERT_TRUE(RemoveMovedPage("A", 4));
    // Page 1 still shows width 101, so its file survived moving the other listing.
    EXPECT_EQ(widthsOf("A"), (std::vector<int>{101, 102, 103}));
    EXPECT_EQ(widthsOf("B"), (std::vector<int>{201, 202, 101}));
}

// A folder, page list or page file that a link leads out of the batch folder
// is refused with a box before anything moves; nothing inside or outside the
// batch changes.
TEST_F(PageMoveTest, LinksOutOfTheBatchFolderAreRefusedBeforeAnythingMoves)
{
    // The outside folder lies in the test folder, beyond the batch folder.
    const QString outside = path("outside");
    // Puts a document's folder outside the batch, a link standing in its place.
    auto moveOut = [&](const char* doc) {
        ASSERT_TRUE(QDir().rename(GetDocumentFolder(doc), outside + u'/' + QLatin1String(doc)));
        ASSERT_TRUE(QFile::link(outside + u'/' + QLatin1String(doc), GetDocumentFolder(doc).chopped(1)));
    };
    // Puts one file of a document outside, a link standing in its place.
    auto fileOut = [&](const QString& file) {
        const QString away = outside + u'/' + QFileInfo(file).fileName();
        ASSERT_TRUE(QFile::rename(file, away));
        ASSERT_TRUE(QFile::link(away, file));
    };
    const struct {
        const char* what;
        const char* source;
        int target;  // index in the dialog's list
        std::function<void()> prepare;
        // An empty value means only the fixed part of the box text is checked.
        QString away;  // what the box names
    } cases[] = {
        {"the target's folder", "A", 1, [&] { moveOut("B"); }, app().RootPath + "/B"},
        {"the source's folder", "A", 1, [&] { moveOut("A"); }, app().RootPath + "/A"},
        {"the target's list", "A", 1, [&] { fileOut(GetDocDatPath("B")); }, GetDocDatPath("B")},
        {"the moved page's file", "A", 1, [&] {
             Document a;
             ASSERT_TRUE(a.LoadDocument("A"));
             fileOut(GetPageImagePath("A", a.GetPage(1)));
         }, QString()},
        {"a never scanned target's folder", "A", 2, [&] {
             ASSERT_TRUE(QDir().mkpath(outside + "/C"));
             ASSERT_TRUE(QFile::link(outside + "/C", app().RootPath + "/C"));
         }, app().RootPath + "/C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // QDir with an empty path is the current directory, so the recursive removal below must
        // never get one.
        ASSERT_FALSE(app().RootPath.isEmpty());
        // Each case rebuilds both documents and an empty outside folder from scratch.
        QDir(app().RootPath).removeRecursively();
        QDir(outside).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(outside));
        makeDocument("A", {101, 102, 103});
        makeDocument("B", {201, 202});
        c.prepare();
        // The snapshot is taken after the links are in place, so any change made by the refused
        // move shows.
        const QStringList before = everything();

        auto d = dialog(QString::fromLatin1(c.source), 1, c.target, true);
        {
            // Real boxes are used so that the icon can be checked; pressing Ok answers the one
            // box, and they end with this block.
            RealBoxes realBoxes;
            realBoxes.press(QMessageBox::Ok);
            QTest::mouseClick(d->cmdOk, Qt::LeftButton);
            ASSERT_EQ(realBoxes.shown.size(), 1);
            EXPECT_TRUE(realBoxes.shown[0].text.contains(QStringLiteral("的文件指向档案包文件夹以外【") +
                                                         (c.away.isEmpty() ? QString() : c.away + u'】')))
                << realBoxes.shown[0].text.toStdString();
            EXPECT_EQ(realBoxes.shown[0].icon, QMessageBox::Critical);
        }
        // The scripted notifier is installed again for the next case and the fixture.
        boxes = &installScriptedNotifier();
        EXPECT_FALSE(d->SuccessFlag);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(everything(), before);
    }
}

TEST_F(PageMoveTest, ClearingChecksTheNameAndStaysInTheBatchFolder)
{
    // A folder beside the batch folder, reached from it by ../other; every refused name must leave
    // it in place.
    ASSERT_TRUE(QDir().mkpath(path("Batchs/other")));
    // An empty name, the dot names and a path that climbs out are each refused, leaving A and the
    // other folder untouched.
    for (const QString& bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../other")}) {
        EXPECT_FALSE(ClearEntryDocument(bad)) << bad.toStdString();
        EXPECT_TRUE(QFileInfo::exists(app().RootPath + QStringLiteral("/A/Doc.dat")));
        EXPECT_TRUE(QFileInfo::exists(path("Batchs/other")));
    }
    // An entry with no folder cannot be cleared.
    EXPECT_FALSE(ClearEntryDocument("never-scanned"));
    EXPECT_TRUE(ClearEntryDocument("A"));
    // Clearing A removes its whole folder and leaves B as it was.
    EXPECT_FALSE(QFileInfo::exists(GetDocumentFolder("A")));
    EXPECT_EQ(widthsOf("B"), (std::vector<int>{201, 202}));
}

}  // namespace
}  // namespace kavo::test
