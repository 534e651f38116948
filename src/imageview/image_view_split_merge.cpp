// ImageView: splitting the current page into strips and merging it with a
// neighbour; both rewrite the page list at once.
#include "imageview/frm_merge_setting.h"
#include "imageview/frm_split_num.h"
#include "imageview/image_view.h"
#include "imageview/page_structure.h"

#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/images/image_process.h"

#include <exception>
#include <stdexcept>

namespace kavo {

namespace {

const QString kErrorTitle = QStringLiteral("错误");

void reportFailure(const QString& lead, const QString& logLead, const QString& description)
{
    msgBox(lead + description, MsgButtons::Ok, MsgIcon::Critical, kErrorTitle);
    WriteLog(logLead + description, QStringLiteral("ImageView"));
}

}  // namespace

void ImageView::IO_SplitPage()
{
    if (bandInProgress()) return;
    OperationScope scope(*this);
    if (!scope.entered()) return;
    try {
        frmSplitNum dlg(this);
        dlg.InitFrom();
        dlg.exec();
        if (!dlg.IsSuccess) return;
        WaitCursor wait;
        if (!mDocument) throw std::runtime_error("没有打开的文档");
        // The parts are cut from the page as the viewer holds it, unsaved edits included.
        if (!selectedViewShowsCurrentPage()) throw std::runtime_error("选定的视图没有显示当前页的图像");
        // Cut from the shown image, a page another program wrote anew since would lose that work.
        if (PageFileChangedSinceRead(*selectedViewer(), pageFilePath(mCurrentPage))) return;
        const QString failure =
            pageops::splitPage(*mDocument, mCurrentPage, selectedViewer()->CopyDIB(), dlg.SplitPageNum, dlg.iSplitType,
                               ImgCrop);
        if (!failure.isEmpty()) throw std::runtime_error(failure.toStdString());
        fillPageBox();
        SelectPage(mCurrentPage);
    } catch (const std::exception& e) {
        reportFailure(QStringLiteral("分割页时出错,错误："), QStringLiteral("ImgView-IO_SplitPage Err:"),
                      QString::fromUtf8(e.what()));
    }
}

void ImageView::IO_MergePage()
{
    if (bandInProgress()) return;
    OperationScope scope(*this);
    if (!scope.entered()) return;
    try {
        if (!mDocument) throw std::runtime_error("没有打开的文档");
        const int c = mCurrentPage;
        const int count = mDocument->PageCount();
        if (count < 2) {
            msgBox(QStringLiteral("只有一页，不能合并！"), MsgButtons::Ok, MsgIcon::Information, QStringLiteral("提醒"));
            return;
        }
        frmMergeSetting dlg(this);
        dlg.InitFrom(c > 1 ? pageFilePath(c - 1) : QString(), c < count ? pageFilePath(c + 1) : QString());
        dlg.exec();
        if (!dlg.IsSuccess) return;
        WaitCursor wait;
        if (!selectedViewShowsCurrentPage()) throw std::runtime_error("选定的视图没有显示当前页的图像");
        // Cut from the shown image, a page another program wrote anew since would lose that work.
        if (PageFileChangedSinceRead(*selectedViewer(), pageFilePath(mCurrentPage))) return;
        int current = c;
        const pageops::MergeFailure failure = pageops::mergePage(
            *mDocument, c, selectedViewer()->CopyDIB(), dlg.iMergeType == -1, dlg.bUpDownMerge, ImgInsert, ImgMerge,
            current);
        if (failure != pageops::MergeFailure::None)
            msgBox(pageops::mergeFailureText(failure), MsgButtons::Ok, MsgIcon::Critical, kErrorTitle);
        else
            mCurrentPage = int16_t(current);
        fillPageBox();
        SelectPage(mCurrentPage);
    } catch (const std::exception& e) {
        reportFailure(QStringLiteral("合并页时出错,错误："), QStringLiteral("ImgView-IO_MergePage Err:"),
                      QString::fromUtf8(e.what()));
    }
}

}  // namespace kavo
