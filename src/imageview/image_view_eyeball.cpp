// The magnifier of the page view.
#include "imageview/frm_eye_ball.h"
#include "imageview/image_view.h"

namespace kavo {

void ImageView::ShowEyeBall(imaging::Image& handle)
{
    if (!mAllowShowEyeBall) return;
    if (!mEyeBall) {
        mEyeBall = new frmEyeBall(this);
        mEyeBall->setWindowFlag(Qt::Tool);
        mEyeBall->show();
    }
    mEyeBall->ShowEyeBallFromDIB(handle);
}

}  // namespace kavo
