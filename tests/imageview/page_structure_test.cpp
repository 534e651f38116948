// Split and merge of pages in a document: the new page list, the page files
// and their content, and the faults that must leave every file and Doc.dat
// as they were.
#include "imageview/page_structure.h"
#include "page_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

using namespace kavo;
using namespace kavo::test;
using pageops::MergeFailure;

namespace {

// Split and merge fixture. Flat pages of distinct widths let widthsOf read the page order back
// from disk, and a test's fault hook makes a named step fail.
class PageStructure : public PageFixture {
protected:
    void TearDown() override
    {
        // The fault hook is global, so it is cleared here; otherwise one test's hook would make
        // steps of the next test fail.
        pageops::detail::setPageStructureFault(nullptr);
        PageFixture::TearDown();
    }
    // A grey page of width w whose every pixel is `level`.
    static imaging::Image flat(int w, int h, int level, int dpi = 300)
    {
        // Multiplying level by 0x010101 puts the same value in all three channels, so 10 gives
        // 0x0A0A0A.
        imaging::Image img = imaging::Image::blank(w, h, 8, uint32_t(level) * 0x010101u);
        img.setResolution(dpi, dpi);
        return img;
    }
    DocumentPtr fivePages()
    {
        // Widths of 100 to 140 in steps of 10 let each page's width show where it went. Levels of
        // 10 to 50 let its darkness show which page came first.
        return makeDocumentOf(QStringLiteral("D1"), {flat(100, 80, 10), flat(110, 80, 20), flat(120, 80, 30),
                                                     flat(130, 80, 40), flat(140, 80, 50)});
    }
    QString pageFile(const Document& d, int i) const { return GetPageImagePath(d.DocName(), d.GetPage(i)); }
    static QString docDat() { return readText(GetDocDatPath(QStringLiteral("D1"))); }
    // These scratch controls are handed to splitPage (crop) and to mergePage (insert, mergeWork),
    // and are kept across cases.
    imaging::ImageControl crop, insert, mergeWork;
};

}  // namespace

TEST_F(PageStructure, SplitPutsThePartsInPlaceOfThePage)
{
    struct Case {
        const char* name;
        int page, parts, type;
        std::vector<int> widths;  // of every page afterwards
    };
    // Type 1 cuts side by side, so page 3 at 120 wide becomes two 60-wide pages in its place. Type
    // 0 stacks, so page 5 gives three pages of its full 140 width. Zero or negative parts change
    // nothing and still count as success.
    const Case cases[] = {
        {"page 3 of 5 in two side by side", 3, 2, 1, {100, 110, 60, 60, 130, 140}},
        {"the last page in three stacked", 5, 3, 0, {100, 110, 120, 130, 140, 140, 140}},
        {"no parts", 2, 0, 0, {100, 110, 120, 130, 140}},
        {"negative parts", 2, -3, 1, {100, 110, 120, 130, 140}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FolderDelete(GetDocumentFolder(QStringLiteral("D1")));
        DocumentPtr d = fivePages();
        const QString oldFile = pageFile(*d, c.page);
        const imaging::Image image = load(oldFile);
        // An empty string is success; any other string is the failure text.
        EXPECT_EQ(pageops::splitPage(*d, c.page, image, c.parts, c.type, crop), QString());
        EXPECT_EQ(widthsOf(QStringLiteral("D1")), c.widths);
        EXPECT_EQ(d->PageCount(), int(c.widths.size()));
        // The split page's file is removed once its parts replace it, and it stays when there was
        // nothing to split.
        EXPECT_EQ(QFile::exists(oldFile), c.parts < 1);
    }
}

TEST_F(PageStructure, SplitOfTheOnlyPageCutsStripsFromTheGivenImage)
{
    // splitPage cuts from the image it is given, not from the page file, so the edit held only in
    // memory must reach the parts.
    DocumentPtr d = makeDocumentOf(QStringLiteral("D1"), {flat(100, 90, 200)});
    // The viewer's image, with an unsaved edit: black in its lower third.
    imaging::Image edited = flat(100, 90, 200);
    imaging::fillRect(edited, QRect(0, 60, 100, 30), 0);
    EXPECT_EQ(pageops::splitPage(*d, 1, edited, 3, 0, crop), QString());
    ASSERT_EQ(d->PageCount(), 3);
    const imaging::Image third = load(pageFile(*d, 3));
    // Stacked in three, 90 rows give 30-row parts. The third part holds rows 60 to 89, the black
    // area, and keeps the 300 dpi.
    EXPECT_EQ(third.height(), 30);
    EXPECT_EQ(third.dpiX(), 300);
    uint32_t c = 0;
    imaging::pixelColor(third, 50, 10, c);
    // A blue channel far below the page's 200 shows that the black came from the passed image.
    EXPECT_LT(c & 0xFF, 40u);
    // Doc.dat now lists exactly the three part names, each ended by '$', and the old page is gone.
    EXPECT_EQ(docDat(), d->GetPage(1) + u'$' + d->GetPage(2) + u'$' + d->GetPage(3) + u'$');
}

TEST_F(PageStructure, ASplitThatFailsAtAnyStepChangesNothing)
{
    // The hook is called with a step name, and returning true makes that step fail.
    for (const char* step : {"part", "list"}) {
        SCOPED_TRACE(step);
        FolderDelete(GetDocumentFolder(QStringLiteral("D1")));
        DocumentPtr d = fivePages();
        const auto files = folderState(QStringLiteral("D1"));
        const QStringList pages = {d->GetPage(1), d->GetPage(2), d->GetPage(3), d->GetPage(4), d->GetPage(5)};
        int calls = 0;
        const QString failing = QString::fromLatin1(step);
        // The second part fails, or the list.
        pageops::detail::setPageStructureFault([&](const QString& s) { return s == failing && ++calls == (failing == QStringLiteral("part") ? 2 : 1); });
        EXPECT_NE(pageops::splitPage(*d, 2, load(pageFile(*d, 2)), 3, 1, crop), QString());
        // Every file, Doc.dat included, keeps its old bytes, no part file is left, and the
        // in-memory page list keeps its order.
        EXPECT_EQ(folderState(QStringLiteral("D1")), files);
        EXPECT_EQ(d->PageCount(), 5);
        for (int i = 1; i <= 5; ++i) EXPECT_EQ(d->GetPage(i), pages[i - 1]);
    }
    // A real write that fails half-way: a noisy page whose parts do not fit.
    pageops::detail::setPageStructureFault(nullptr);
    FolderDelete(GetDocumentFolder(QStringLiteral("D1")));
    // A 600×600 noisy grey page split into two stacked halves is expected to exceed 8192 bytes, so
    // a real write fails part-way.
    DocumentPtr d = makeDocumentOf(QStringLiteral("D1"), {noisyPage(600, 600, 8), flat(50, 50, 9)});
    const auto files = folderState(QStringLiteral("D1"));
    {
        FileSizeLimit limit(8192);
        EXPECT_NE(pageops::splitPage(*d, 1, load(pageFile(*d, 1)), 2, 0, crop), QString());
    }
    EXPECT_EQ(folderState(QStringLiteral("D1")), files);
    EXPECT_EQ(d->PageCount(), 2);
}

TEST_F(PageStructure, MergeWithEitherNeighbour)
{
    struct Case {
        const char* name;
        bool withPrevious, upDown;
        int current;        // afterwards
        QSize size;         // of the merged page
        QPoint secondAt;    // where the later page starts
        std::vector<int> widths;
    };
    // Stacking page 4 (130×80) under page 3 (120×80) takes the wider width and the summed height,
    // 130×160, with page 4 starting at row 80, and the current page moves to 3. Side by side with
    // page 5 (140×80), the result is 130+140 = 270 by 80, page 5 starts at column 130, and current
    // stays 4.
    const Case cases[] = {
        {"page 4 with the previous, stacked", true, true, 3, {130, 160}, {0, 80}, {100, 110, 130, 140}},
        {"page 4 with the next, side by side", false, false, 4, {270, 80}, {130, 0}, {100, 110, 120, 270}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FolderDelete(GetDocumentFolder(QStringLiteral("D1")));
        DocumentPtr d = fivePages();
        // The merged page keeps the earlier page's name, while the later page's file is absorbed
        // and must be gone.
        const QString earlierName = d->GetPage(c.withPrevious ? 3 : 4);
        const QString absorbed = pageFile(*d, c.withPrevious ? 4 : 5);
        int current = 0;
        // The current page's image is passed in, and the neighbour is read from its file, as the
        // damaged-neighbour case below relies on.
        EXPECT_EQ(pageops::mergePage(*d, 4, load(pageFile(*d, 4)), c.withPrevious, c.upDown, insert, mergeWork, current),
                  MergeFailure::None);
        EXPECT_EQ(current, c.current);
        EXPECT_EQ(d->GetPage(c.current), earlierName);
        EXPECT_EQ(widthsOf(QStringLiteral("D1")), c.widths);
        EXPECT_FALSE(QFile::exists(absorbed));
        const imaging::Image merged = load(pageFile(*d, c.current));
        EXPECT_EQ(merged.width(), c.size.width());
        EXPECT_EQ(merged.height(), c.size.height());
        uint32_t first = 0, second = 0;
        imaging::pixelColor(merged, 0, 0, first);
        imaging::pixelColor(merged, c.secondAt.x(), c.secondAt.y(), second);
        // Levels 30, 40 and 50 put the darker earlier page first, and the blue channels are
        // compared.
        EXPECT_LT(first & 0xFF, second & 0xFF);  // the earlier (darker) page comes first
        EXPECT_EQ(folderState(QStringLiteral("D1")).size(), 5);  // Doc.dat and four pages, no temporary file
    }
}

TEST_F(PageStructure, MergeKeepsTheFirstResolutionAndTheDeeperDepth)
{
    // Page 1 is white and 1 bit, page 2 is noisy and 24 bit at 200 dpi, and page 1's image is
    // passed in at 400 dpi.
    DocumentPtr d = makeDocumentOf(QStringLiteral("D1"), {imaging::Image::blank(100, 80, 1, 0xFFFFFF), noisyPage(100, 60, 24, 200)});
    imaging::Image bitonal = imaging::Image::blank(100, 80, 1, 0xFFFFFF);
    bitonal.setResolution(400, 400);
    int current = 0;
    // Stacked with the next page, the result is 80 + 60 = 140 high. Its depth is raised to page
    // 2's 24 bits, and its resolution comes from the passed first image (400), not from page 2
    // (200).
    EXPECT_EQ(pageops::mergePage(*d, 1, bitonal, false, true, insert, mergeWork, current), MergeFailure::None);
    const imaging::Image merged = load(pageFile(*d, 1));
    EXPECT_EQ(merged.bitsPerPixel(), 24);
    EXPECT_EQ(merged.dpiX(), 400);
    EXPECT_EQ(merged.height(), 140);
}

// The program is killed at each step of a merge in turn (a child process ends
// itself there, as kill -9 would): the list is then the old one or the merged
// one, every page it names is whole, and a second merge finishes the work.
TEST_F(PageStructure, AfterAKillAtAnyStepOfAMergeNoPageIsLostAndASecondMergeFinishes)
{
    // Each pass kills the child one step later. The loop ends only with the first child that runs
    // the merge to its end.
    const std::vector<int> before{100, 110, 120, 130, 140}, merged{100, 110, 120, 270};
    for (int killAt = 0;; ++killAt) {
        SCOPED_TRACE(killAt);
        FolderDelete(GetDocumentFolder(QStringLiteral("D1")));
        const QString earlierName = fivePages()->GetPage(4);
        // fork gives the child its own process, so its death leaves only what it wrote to disk for
        // the parent to inspect.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int steps = 0;
            // Every fault-hook call and every document save counts as one step. _exit(9) at step
            // killAt leaves the files as a kill would, running no exit handlers and flushing no
            // stdio buffers.
            auto maybeDie = [&] {
                if (steps++ == killAt) _exit(9);
            };
            pageops::detail::setPageStructureFault([&](const QString&) {
                maybeDie();
                // Returning false lets every step succeed, so the exit is the only fault.
                return false;
            });
            kavo::detail::setDocumentSaveHook([&](int) { maybeDie(); });
            Document d;
            int current = 0;
            // The child loads the document from disk itself rather than using the parent's object.
            const bool ok = d.LoadDocument(QStringLiteral("D1")) &&
                            pageops::mergePage(d, 4, load(pageFile(d, 4)), false, false, insert, mergeWork, current) ==
                                MergeFailure::None;
            // Exit status 0 means the merge got past killAt steps without being killed.
            _exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        const bool finished = WEXITSTATUS(status) == 0;
        // Any other exit, or a signal, is a test failure, not a kill point.
        ASSERT_TRUE(finished || WEXITSTATUS(status) == 9);

        const std::vector<int> widths = widthsOf(QStringLiteral("D1"));
        EXPECT_TRUE(widths == before || widths == merged) << ::testing::PrintToString(widths);

        // Reopened: the merge is done again where it had not come to its end.
        Document d;
        ASSERT_TRUE(d.LoadDocument(QStringLiteral("D1")));
        // A count of 5 means the merged list was never saved, so the merge is redone from the page
        // files that were left.
        if (d.PageCount() == 5) {
            int current = 0;
            EXPECT_EQ(pageops::mergePage(d, 4, load(pageFile(d, 4)), false, false, insert, mergeWork, current),
                      MergeFailure::None);
        }
        EXPECT_EQ(widthsOf(QStringLiteral("D1")), merged);
        if (finished) {
            EXPECT_EQ(d.GetPage(4), earlierName);  // a whole merge keeps the earlier page's name
            break;
        }
    }
}

TEST_F(PageStructure, AMergeThatFailsAtAnyStepChangesNothing)
{
    // Each named step fails on every call. All three must report Save and leave every file,
    // Doc.dat included, with its old bytes.
    for (const char* step : {"part", "list", "replace"}) {
        SCOPED_TRACE(step);
        FolderDelete(GetDocumentFolder(QStringLiteral("D1")));
        DocumentPtr d = fivePages();
        const auto files = folderState(QStringLiteral("D1"));
        const QString failing = QString::fromLatin1(step);
        pageops::detail::setPageStructureFault([&](const QString& s) { return s == failing; });
        int current = 0;
        EXPECT_EQ(pageops::mergePage(*d, 2, load(pageFile(*d, 2)), true, true, insert, mergeWork, current),
                  MergeFailure::Save);
        EXPECT_EQ(folderState(QStringLiteral("D1")), files);
        EXPECT_EQ(d->PageCount(), 5);
    }
    pageops::detail::setPageStructureFault(nullptr);
    // A neighbour that does not load: nothing is written.
    FolderDelete(GetDocumentFolder(QStringLiteral("D1")));
    DocumentPtr d = fivePages();
    // Page 3 is overwritten with text, so the neighbour of a merge of page 2 with the next page
    // does not load.
    writeText(pageFile(*d, 3), QStringLiteral("damaged"));
    const auto files = folderState(QStringLiteral("D1"));
    int current = 0;
    EXPECT_EQ(pageops::mergePage(*d, 2, load(pageFile(*d, 2)), false, true, insert, mergeWork, current),
              MergeFailure::Merge);
    EXPECT_EQ(folderState(QStringLiteral("D1")), files);
    // A real write that fails half-way.
    FolderDelete(GetDocumentFolder(QStringLiteral("D1")));
    // Both noisy 300×300 grey pages are written before the limit is set. Merging them side by side
    // is expected to fail its save under 40000 bytes.
    d = makeDocumentOf(QStringLiteral("D1"), {noisyPage(300, 300, 8), noisyPage(300, 300, 8)});
    const auto noisyFiles = folderState(QStringLiteral("D1"));
    {
        FileSizeLimit limit(40000);
        EXPECT_EQ(pageops::mergePage(*d, 2, load(pageFile(*d, 2)), true, false, insert, mergeWork, current),
                  MergeFailure::Save);
    }
    EXPECT_EQ(folderState(QStringLiteral("D1")), noisyFiles);
    // The text shown for a failed save asks the user to try again.
    EXPECT_EQ(pageops::mergeFailureText(MergeFailure::Save), QStringLiteral("保存合并页时失败，请重试！"));
}
