// The split preview: which entries it samples, their captions and pictures.
#include "../foundation/images_fixture.h"
#include "workflow/frm_check_split.h"
#include "workflow/split_stack.h"

#include <QGroupBox>
#include <QLabel>
#include <QScreen>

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
        {5, ""},                            // step 0: ten empty frames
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

// A frame that shows no sample says so in Chinese, not by the frame's name.
TEST_F(SplitPreviewTest, FramesWithoutASampleAreCaptionedInChinese)
{
    makeDocument("E1", {101, 102, 103});
    frmCheckSplit preview;
    preview.showModal = [](QDialog&) {};
    preview.InitForm("E1", numbered(3));  // at most three samples
    for (int k = 3; k < frmCheckSplit::kFrames; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(preview.Frame1[k]->title(), QStringLiteral("未抽样"));
        EXPECT_TRUE(preview.ImagXpress1[k]->pixmap().isNull());
    }
}

}  // namespace
}  // namespace kavo::test
