// Image commands of the quality-check window, on the page on show or over
// chosen pages.
#include "imageview/frm_image_process.h"

#include "foundation/core/app_context.h"
#include "foundation/core/event_pump.h"
#include "foundation/core/notifier.h"
#include "imageview/frm_image_process_parts.h"
#include "imageview/page_batch.h"

#include <optional>

namespace kavo {

using namespace qcwindow;

// Shows a critical box titled with the shared error title, holding prefix followed by the
// exception's own text.
void frmImageProcess::failureBox(const QString& prefix, const std::exception& e)
{
    msgBox(prefix + describe(e), MsgButtons::Ok, MsgIcon::Critical, kError);
}

// The page dialog gets the document's page count, and each chosen page is handed to
// pageops::runBatch through ImgWorker. The lambda reports every page as processed. The failed
// pages come from the batch report, and they are listed only after the busy state and the
// hourglass have ended.
void frmImageProcess::runOverChosenPages(const std::function<void(imaging::ImageControl&)>& op, bool hourglass,
                                         const QString& action)
{
    // An unset askPageArea counts as a cancel, just like a cancelled dialog.
    const std::optional<QList<int>> pages = askPageArea ? askPageArea(mDocument.PageCount()) : std::nullopt;
    if (!pages) return;
    // This is held in an optional so that it can be ended at a chosen point, before the failure
    // box.
    std::optional<BusyWork> work(std::in_place);  // keys and clicks made meanwhile are dropped
    std::optional<WaitCursor> wait;
    if (hourglass) wait.emplace();
    // Each page is corrected in the worker and written over its own file; a
    // page that does not load, fails or is not written keeps its file.
    const pageops::BatchReport report = pageops::runBatch(
        ImgWorker, mDocument, *pages,
        [&op](imaging::ImageControl& page) {
            op(page);
            return pageops::PageOutcome::Processed;
        },
        {}, QStringLiteral("frmImageProcess-") + action);
    // The worker is emptied after the run, so that it holds no page between runs.
    emptyControl(ImgWorker);
    // The last page of the run is left on show.
    int last = 0;
    // This takes the last in-range entry in list order, not the largest one. With 4 pages and the
    // list {3, 7, 5}, only 3 is in range, so page 3 is shown.
    for (int p : *pages)
        if (pageInRange(p)) last = p;
    // When no chosen page is in range, the page on show and the page buttons stay as they were.
    if (last > 0) {
        mCurPage = int16_t(last);
        ShowPage(mCurPage, true);
        UpdatePageButtons(mCurPage);
    }
    refit();
    wait.reset();
    work.reset();
    if (!report.failed.isEmpty())
        msgBox(pageops::failedPagesText(action + QStringLiteral(" [错误-"), report.failed), MsgButtons::Ok,
               MsgIcon::Critical, kError);
}

// In single mode only the image on show changes; its file is written later by save-and-next. In
// batch mode the action name is the prefix up to its first ASCII comma, so "增加亮度出错,错误：" becomes
// "增加亮度出错". The catch also covers a throw from the batch run.
void frmImageProcess::correction(qc::Correction c, const QString& prefix)
{
    if (mDocument.PageCount() < 1) return;
    try {
        if (singleMode()) {
            qc::applyCorrection(Img, c);
            refit();
        } else {
            runOverChosenPages([c](imaging::ImageControl& page) { qc::applyCorrection(page, c); }, true,
                               prefix.section(u',', 0, 0));
        }
    } catch (const std::exception& e) {
        failureBox(prefix, e);
    }
}

// Unlike correction(), this refits with FitToWindow(2) and runs the batch without the hourglass.
// Its failure box carries the program title and brackets the error text.
void frmImageProcess::rotation(qc::Correction c)
{
    if (mDocument.PageCount() < 1) return;
    try {
        if (singleMode()) {
            qc::applyCorrection(Img, c);
            Img.FitToWindow(2);
        } else {
            runOverChosenPages([c](imaging::ImageControl& page) { qc::applyCorrection(page, c); }, false,
                               QStringLiteral("旋转图像时失败"));
        }
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("旋转图像时失败 [错误-") + describe(e) + QStringLiteral("]"), MsgButtons::Ok,
               MsgIcon::Critical, app().title);
    }
}

void frmImageProcess::btnLeft90_Click() { rotation(qc::Correction::Left90); }
void frmImageProcess::btnRight90_Click() { rotation(qc::Correction::Right90); }
void frmImageProcess::btnRotate180_Click() { rotation(qc::Correction::Rotate180); }
void frmImageProcess::btn1Rotate_Click() { rotation(qc::Correction::Left1); }
void frmImageProcess::btnRotate1_Click() { rotation(qc::Correction::Right1); }

void frmImageProcess::btnAddBrightness_Click()
{
    correction(qc::Correction::AddBrightness, QStringLiteral("增加亮度出错,错误："));
}
void frmImageProcess::btnSubBrightness_Click()
{
    correction(qc::Correction::SubBrightness, QStringLiteral("减少亮度出错,错误："));
}
void frmImageProcess::btnAddContrast_Click()
{
    correction(qc::Correction::AddContrast, QStringLiteral("增加对比度出错,错误："));
}
void frmImageProcess::btnSubContrast_Click()
{
    correction(qc::Correction::SubContrast, QStringLiteral("减少对比度出错,错误："));
}
void frmImageProcess::btnAutoDeskew_Click() { correction(qc::Correction::Deskew, QStringLiteral("去歪斜出错,错误：")); }
void frmImageProcess::btnBackClear_Click()
{
    correction(qc::Correction::BlackBorder, QStringLiteral("去黑边出错,错误："));
}
void frmImageProcess::btnDespeckle_Click() { correction(qc::Correction::Despeckle, QStringLiteral("去噪点出错,错误：")); }

// Returns true for a bitonal page and for an empty view. Only a page that is loaded and not
// bitonal leads to the Yes/No question. In batch mode only the page on show is checked, not the
// chosen pages.
bool frmImageProcess::warnNotBitonal()
{
    if (qc::isBitonal(Img) && Img.hasImage()) return true;
    if (!Img.hasImage()) return true;  // the command reports the missing page itself
    return msgBox(QStringLiteral("该功能只支持黑白图像！是否继续操作？"), MsgButtons::YesNo, MsgIcon::None, kRemind) ==
           MsgAnswer::Yes;
}

// Works on Img alone, whatever the mode, under a wait cursor. It returns false after showing the
// failure box when op throws.
bool frmImageProcess::cleanUpOnShow(const std::function<void(imaging::ImageControl&)>& op, const QString& prefix)
{
    try {
        WaitCursor wait;
        op(Img);
        refit();
        return true;
    } catch (const std::exception& e) {
        failureBox(prefix, e);
        return false;
    }
}

bool frmImageProcess::RemoveBlobs(int iArea)
{
    return cleanUpOnShow([iArea](imaging::ImageControl& page) { qc::removeBlobs(page, iArea); },
                         QStringLiteral("当前页去装订孔时出错,错误："));
}

bool frmImageProcess::RemoveLines()
{
    return cleanUpOnShow([](imaging::ImageControl& page) { qc::removeLines(page); },
                         QStringLiteral("当前页去线时出错,错误："));
}

// The bitonal warning comes before the size dialog, and an unset askBlobRemoval counts as a
// cancel. The returned value is passed unchanged as the area given to qc::removeBlobs.
void frmImageProcess::btnBlobRemoval_Click()
{
    if (mDocument.PageCount() < 1) return;
    try {
        if (!warnNotBitonal()) return;
        const std::optional<int> side = askBlobRemoval ? askBlobRemoval() : std::nullopt;
        if (!side) return;
        if (singleMode())
            RemoveBlobs(*side);
        else
            runOverChosenPages([s = *side](imaging::ImageControl& page) { qc::removeBlobs(page, s); }, true,
                               QStringLiteral("去装订孔出错"));
    } catch (const std::exception& e) {
        failureBox(QStringLiteral("去装订孔出错,错误："), e);
    }
}

void frmImageProcess::btnLineRemoval_Click()
{
    if (mDocument.PageCount() < 1) return;
    try {
        if (!warnNotBitonal()) return;
        if (singleMode())
            RemoveLines();
        else
            runOverChosenPages([](imaging::ImageControl& page) { qc::removeLines(page); }, true,
                               QStringLiteral("删除线出错"));
    } catch (const std::exception& e) {
        failureBox(QStringLiteral("删除线出错,错误："), e);
    }
}

// Always works on the page on show, with no single or batch branch. It passes ImagSF and
// mTextLevel to qc::textStep; save-and-next and cancel empty ImagSF.
void frmImageProcess::textStep(bool darken)
{
    if (mDocument.PageCount() < 1) return;
    try {
        if (!warnNotBitonal()) return;
        WaitCursor wait;
        qc::textStep(Img, ImagSF, mTextLevel, darken);
        refit();
    } catch (const std::exception& e) {
        failureBox(QStringLiteral("加深颜色出错,错误："), e);
    }
}

void frmImageProcess::btnAddBlack_Click() { textStep(true); }
void frmImageProcess::btnSubBlack_Click() { textStep(false); }

}  // namespace kavo
