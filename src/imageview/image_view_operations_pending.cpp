// Page image operations not built yet: each logs a line and does nothing.
// This file goes once they are implemented.
#include "imageview/image_view.h"

#include "foundation/core/log.h"

namespace kavo {
namespace {

// Each stub writes the member name with a fixed not-available suffix under ImageView::logSource();
// nothing else changes.
void pending(const char* member)
{
    WriteLog(QString::fromUtf8(member) + QStringLiteral("-Err:not available yet"), ImageView::logSource());
}

}  // namespace

// The arguments are ignored, so the rotation and the batch flag have no effect.
void ImageView::IO_Rotate(int16_t, bool) { pending("IO_Rotate"); }
void ImageView::IO_BackClear(bool) { pending("IO_BackClear"); }
void ImageView::IO_Despeckle(bool) { pending("IO_Despeckle"); }
void ImageView::IO_Deskew(bool) { pending("IO_Deskew"); }
void ImageView::IO_RemovalBlob(bool) { pending("IO_RemovalBlob"); }
void ImageView::IO_Brightness(bool) { pending("IO_Brightness"); }
void ImageView::IO_Background_Color(bool) { pending("IO_Background_Color"); }
void ImageView::IO_Background_Auto(bool) { pending("IO_Background_Auto"); }
void ImageView::IO_AdjustFont(bool) { pending("IO_AdjustFont"); }
void ImageView::IO_Remove_BW_Background(bool) { pending("IO_Remove_BW_Background"); }
void ImageView::IO_SharpenFont(bool) { pending("IO_SharpenFont"); }
void ImageView::IO_SoftenFont(bool) { pending("IO_SoftenFont"); }
void ImageView::IO_SplitPage() { pending("IO_SplitPage"); }
void ImageView::IO_MergePage() { pending("IO_MergePage"); }
// Returns false, so a caller sees no editor as having started.
bool ImageView::IO_ModifyPage(const QString&)
{
    pending("IO_ModifyPage");
    return false;
}
void ImageView::IO_ToBW(bool) { pending("IO_ToBW"); }
void ImageView::IO_ChangeToA3(bool) { pending("IO_ChangeToA3"); }
void ImageView::IO_ChangeToA4(bool) { pending("IO_ChangeToA4"); }
void ImageView::IO_Resize() { pending("IO_Resize"); }
// Returns empty text, the same result as having no page to describe.
QString ImageView::SelectImageProString()
{
    pending("SelectImageProString");
    return {};
}
// Returns false, so a caller sees the page as not edited.
bool ImageView::IO_EditPage()
{
    pending("IO_EditPage");
    return false;
}

}  // namespace kavo
