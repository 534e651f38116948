// The magnifier control and its window.
#include "foundation/images_fixture.h"

#include "imageview/frm_eye_ball.h"
#include "imageview/image_eyeball.h"
#include "imageview/image_view.h"

#include <gtest/gtest.h>

using namespace kavo;
using namespace kavo::test;

namespace {
// The fixture adds nothing to ImagesFixture; it only gives these tests their group name.
class Magnifier : public ImagesFixture {};

// Re-exports ImageView's mEyeBall and ShowEyeBall so the last test can call ShowEyeBall and
// inspect the window pointer it keeps.
class EyeBallView : public ImageView {
public:
    using ImageView::mEyeBall;
    using ImageView::ShowEyeBall;
};
}  // namespace

TEST_F(Magnifier, ControlShowsAFileOrTakesAnImageAndFillsItself)
{
    ImageEyeball eye;
    eye.resize(300, 120);
    eye.show();
    EXPECT_EQ(eye.Img.geometry(), QRect(0, 0, 300, 120));

    const QString file = multiPageFile("p.tif", {70, 80});
    eye.ShowEyeBallFromImage(file);
    EXPECT_EQ(eye.Img.PixelWidth(), 70);

    imaging::Image handle = page(33);
    // The handle passed in is left null afterwards, so the control has taken the image over and
    // the caller must not use the handle again.
    eye.ShowEyeBallFromDIB(handle);
    EXPECT_EQ(eye.Img.PixelWidth(), 33);
    EXPECT_TRUE(handle.isNull());  // the control owns it now

    // A missing file clears the control's image and writes a log line naming the method, but shows
    // no message box.
    eye.ShowEyeBallFromImage(path("missing.tif"));
    EXPECT_FALSE(eye.Img.hasImage());
    EXPECT_TRUE(logText().contains("ImageEyeball.ShowEyeBallFromImage-"));
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(Magnifier, WindowMethodsDoNotReachTheControl)
{
    frmEyeBall w;
    EXPECT_EQ(w.windowTitle(), "区域放大");
    imaging::Image handle = page(33);
    // The window's own ShowEyeBall methods do not pass the image to ImageEyeball1 and leave the
    // handle untouched.
    w.ShowEyeBallFromDIB(handle);
    w.ShowEyeBallFromImage(multiPageFile("p.tif", {70}));
    EXPECT_FALSE(w.ImageEyeball1->Img.hasImage());
    EXPECT_FALSE(handle.isNull());
}

TEST_F(Magnifier, PageViewOpensOneWindowOnlyWhenAllowed)
{
    EyeBallView view;
    imaging::Image handle = page(33);
    // Until setAllowShowEyeBall(true), ShowEyeBall creates no window at all.
    view.ShowEyeBall(handle);
    EXPECT_TRUE(view.mEyeBall.isNull());

    view.setAllowShowEyeBall(true);
    view.ShowEyeBall(handle);
    ASSERT_FALSE(view.mEyeBall.isNull());
    frmEyeBall* first = view.mEyeBall;
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->parentWidget(), &view);
    // A second call reuses the window it made before, so the view never holds more than one
    // frmEyeBall child.
    view.ShowEyeBall(handle);
    EXPECT_EQ(view.mEyeBall.data(), first);
    EXPECT_EQ(view.findChildren<frmEyeBall*>().size(), 1);
}
