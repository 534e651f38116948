// The split preview: which entries it samples, their captions and pictures.
#include "../foundation/images_fixture.h"
#include "scan_main_fixture.h"
#include "workflow/frm_check_split.h"
#include "workflow/split_stack.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolBar>

namespace kavo::test {
namespace {

WorkspaceEntries numbered(int n, const QString& count = QStringLiteral("1"))
{
    WorkspaceEntries e;
    for (int i = 1; i <= n; ++i) e.push_back({QStringLiteral("E%1").arg(i), count});
    return e;
}

TEST(SplitPreviewSamples, FollowTheStepAndTakeTheLastEntry)
{
    const struct {
        int entries;
        const char* sampled;  // 1-based entry numbers
    } cases[] = {
        {14, "1 2 3 4 5 6 7 8 9 10"},
        {25, "2 4 6 8 10 12 14 16 18 20"},  // 2.5 rounds to 2
        {15, "2 4 6 8 10 12 14 15"},
        // A small batch (n / 10 rounds to 0) is sampled entry by entry.
        {1, "1"},
        {3, "1 2 3"},
        {5, "1 2 3 4 5"},
        {10, "1 2 3 4 5 6 7 8 9 10"},
        {11, "1 2 3 4 5 6 7 8 9 10"},
        {0, ""},
    };
    for (const auto& c : cases) {
        QStringList got;
        for (const SplitSample& s : SplitPreviewSamples(numbered(c.entries))) got << QString::number(s.entry + 1);
        EXPECT_EQ(got.join(u' ').toStdString(), c.sampled) << c.entries;
    }
    // The start pages are those of the split.
    const auto s = SplitPreviewSamples(numbered(20, QStringLiteral("3")));
    ASSERT_EQ(s.size(), 10u);
    EXPECT_EQ(s[0].from, 4);   // entry 2
    EXPECT_EQ(s[9].from, 58);  // entry 20
}

class SplitPreviewTest : public ImagesFixture {};

TEST_F(SplitPreviewTest, CaptionsAndPicturesOfTheSampledEntries)
{
    makeDocument("E1", {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112});
    WorkspaceEntries entries = numbered(12);
    entries[11].pageCountText = QStringLiteral("1");
    frmCheckSplit preview;
    int shown = 0;
    preview.showModal = [&](QDialog&) { ++shown; };
    preview.InitForm("E1", entries);
    EXPECT_EQ(shown, 1);
    // The whole window fits the screen: no row of samples lies below its edge.
    const QSize room = preview.screen()->availableGeometry().size();
    EXPECT_LE(preview.width(), room.width());
    EXPECT_LE(preview.height(), room.height());
    EXPECT_EQ(preview.Frame1[0]->title(), QStringLiteral("E1  未分件前页码：1"));
    EXPECT_EQ(preview.Frame1[9]->title(), QStringLiteral("E10  未分件前页码：10"));
    EXPECT_FALSE(preview.ImagXpress1[9]->pixmap().isNull());
    EXPECT_TRUE(boxes->shown.isEmpty());

    // A start page beyond the stack shows no picture, only a note.
    frmCheckSplit beyond;
    beyond.showModal = [](QDialog&) {};
    beyond.InitForm("E1", numbered(10, QStringLiteral("2")));
    EXPECT_EQ(beyond.Frame1[9]->title(), QStringLiteral("E10  未分件前页码：19"));
    EXPECT_TRUE(beyond.ImagXpress1[9]->pixmap().isNull());

    // No document: the refusal, nothing shown.
    frmCheckSplit none;
    none.showModal = [&](QDialog&) { ++shown; };
    boxes->answers = {MsgAnswer::Ok};
    none.InitForm("missing", entries);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("加载档案数据失败，分件失败"));
}

// Each sampled entry's frame shows its caption and its first page; a frame
// without an entry shows nothing, not even a caption.
TEST_F(SplitPreviewTest, EveryFrameShowsItsEntryOrNothing)
{
    makeDocument("E1", std::vector<int>(25, 120));
    const struct {
        int entries;
        std::vector<int> sampled;  // 1-based entry numbers, frame by frame
    } cases[] = {
        {1, {1}},
        {3, {1, 2, 3}},
        {5, {1, 2, 3, 4, 5}},
        {10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {25, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries);
        frmCheckSplit preview;
        int shown = 0;
        preview.showModal = [&](QDialog&) { ++shown; };
        preview.InitForm("E1", numbered(c.entries));
        ASSERT_EQ(shown, 1);
        for (int k = 0; k < frmCheckSplit::kFrames; ++k) {
            SCOPED_TRACE(k);
            if (k < int(c.sampled.size())) {
                const int entry = c.sampled[size_t(k)];  // one page each: it starts on page `entry`
                EXPECT_EQ(preview.Frame1[k]->title(), QStringLiteral("E%1  未分件前页码：%1").arg(entry));
                EXPECT_FALSE(preview.ImagXpress1[k]->pixmap().isNull());
            } else {
                EXPECT_EQ(preview.Frame1[k]->title(), QString());
                EXPECT_TRUE(preview.ImagXpress1[k]->pixmap().isNull());
                EXPECT_EQ(preview.ImagXpress1[k]->text(), QString());
            }
        }
    }
    EXPECT_TRUE(boxes->shown.isEmpty());
}

// The operator's way: a batch of three entries of one page each, its stack
// scanned into the first entry, previewed from the toolbar.
using SplitPreviewOfABatch = ScanMainTest;

TEST_F(SplitPreviewOfABatch, ThreeEntriesShowTheirPages)
{
    for (int i = 1; i <= 3; ++i) addEntry(i, QStringLiteral("E%1").arg(i), QStringLiteral("1"));
    auto w = open(3);
    for (int i = 0; i < 3; ++i) feeder->pages.push_back(fakePage(60 + i, 40, 8, 300));
    QTest::mouseClick(w->ScanView1->btnScanNewDoc, Qt::LeftButton);
    ASSERT_EQ(w->ScanView1->PageCount(), 3);
    w->show();
    QStringList titles;
    int pictures = 0;
    onModal = [&](QDialog& d) {
        auto* preview = qobject_cast<frmCheckSplit*>(&d);
        ASSERT_NE(preview, nullptr);
        for (int k = 0; k < frmCheckSplit::kFrames; ++k) {
            titles << preview->Frame1[k]->title();
            if (!preview->ImagXpress1[k]->pixmap().isNull()) ++pictures;
        }
    };
    QWidget* splitCheck = w->tlMain->widgetForAction(w->button(QStringLiteral("SplitCheck")));
    ASSERT_NE(splitCheck, nullptr);
    QTest::mouseClick(splitCheck, Qt::LeftButton);
    EXPECT_EQ(titles.mid(0, 3), (QStringList{QStringLiteral("E1  未分件前页码：1"), QStringLiteral("E2  未分件前页码：2"),
                                             QStringLiteral("E3  未分件前页码：3")}));
    EXPECT_EQ(titles.mid(3), QStringList(7, QString()));
    EXPECT_EQ(pictures, 3);
    EXPECT_TRUE(boxes->shown.isEmpty());
}

}  // namespace
}  // namespace kavo::test
