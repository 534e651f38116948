// Creation, LoadImage, ClearAll and the plain properties of the page view.
#include "view_fixture.h"

namespace kavo::test {
namespace {

using Lifecycle = ViewFixture;

TEST_F(Lifecycle, StartsEmptyWithTheToolbarDisabled)
{
    EXPECT_EQ(view->ViewMode(), 1);
    EXPECT_EQ(view->SelectedPageNum().toInt(), -1);
    EXPECT_EQ(view->PageCount(), 0);
    EXPECT_EQ(view->Document(), nullptr);
    EXPECT_FALSE(view->tlPage->isEnabled());
}

TEST_F(Lifecycle, LoadImageSelectsThePageOrPageOne)
{
    makeDoc(5);
    // Only 3 lies within the five pages; 0, -3 and 6 each fall back to page 1, so asking for 6
    // selects and shows page 1.
    for (int asked : {3, 0, -3, 6}) {
        view->LoadImage(QStringLiteral("D"), int16_t(asked));
        const int expected = asked == 3 ? 3 : 1;
        EXPECT_EQ(view->SelectedPageNum().toInt(), expected) << asked;
        EXPECT_EQ(shown(0), expected) << asked;
        // The first viewer's Tag holds the selected page number as text, e.g. "3".
        EXPECT_EQ(view->ImgView(0)->Tag, QString::number(expected));
        EXPECT_EQ(view->cboPage->count(), 5);
        EXPECT_TRUE(view->tlPage->isEnabled());
    }
}

TEST_F(Lifecycle, MissingPageListLeavesTheViewEmptyWithoutABox)
{
    // No document of this name is made, so loading finds no page list and must fail quietly.
    view->LoadImage(QStringLiteral("NoSuchDoc"), 1);
    EXPECT_EQ(view->PageCount(), 0);
    EXPECT_FALSE(view->tlPage->isEnabled());
    EXPECT_FALSE(view->ImgView(0)->hasImage());
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(Lifecycle, ClearAllRaisesPageViewTypeFirstAndKeepsThePageBox)
{
    open(3);
    bool hadImageWhenRaised = false;
    int raised = -1;
    // The handler records whether the first viewer still had its image when the signal came, which
    // proves the signal is raised before the view is cleared.
    QObject::connect(view.get(), &ImageView::PageViewType, [&](int32_t t) {
        raised = t;
        hadImageWhenRaised = view->ImgView(0)->hasImage();
    });
    view->ClearAll();
    EXPECT_EQ(raised, 0);
    EXPECT_TRUE(hadImageWhenRaised);
    EXPECT_EQ(view->SelectedPageNum().toInt(), -1);
    EXPECT_EQ(view->PageCount(), 0);
    EXPECT_EQ(view->Document(), nullptr);
    // The page combo keeps its three entries even though PageCount drops to 0.
    EXPECT_EQ(view->cboPage->count(), 3);
    EXPECT_FALSE(view->ImgView(0)->hasImage());
    EXPECT_TRUE(view->ImgView(0)->Tag.isEmpty());
}

TEST_F(Lifecycle, PropertiesReadBackAndAllowDrawingSwitchesTwoViewers)
{
    view->setRotateAndSave(true);
    EXPECT_TRUE(view->RotateAndSave());
    EXPECT_TRUE(view->chkRotateSave->isChecked());
    view->setAllowDrawing(true);
    EXPECT_TRUE(view->AllowDrawing());
    // Setting the property enables tools 6, 7 and 8 on viewers 0 and 1 only; viewer 2 stays
    // without them.
    for (int tool : {6, 7, 8}) {
        EXPECT_TRUE(view->ImgView(0)->ToolEnabled(tool));
        EXPECT_TRUE(view->ImgView(1)->ToolEnabled(tool));
        EXPECT_FALSE(view->ImgView(2)->ToolEnabled(tool));
    }
}

}  // namespace
}  // namespace kavo::test
