// ImageView: the margin dialog on the current page, the outside editor and
// the cut-out editor on its file, and the colour and resolution text.
#include "imageview/frm_adjust_value_margin.h"
#include "imageview/frm_image_edit.h"
#include "imageview/image_view.h"

#include "foundation/core/app_context.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"

#include <QFileInfo>
#include <QPointer>
#include <QProcess>

#include <exception>
#include <stdexcept>

namespace kavo {

void ImageView::IO_Resize()
{
    // The call does nothing while bandInProgress() is true or when OperationScope is not entered;
    // in both cases the page is left unchanged.
    if (bandInProgress()) return;
    OperationScope scope(*this);
    if (!scope.entered()) return;
    try {
        ImageViewer* viewer = selectedViewer();
        if (!viewer || !viewer->hasImage()) throw std::runtime_error("没有显示的页面");
        frmAdjustValue_边距 dlg(this);
        ImageControl& preview = (*dlg.Img);
        // The preview is filled from CopyDIB() and given both page resolutions before InitForm()
        // runs.
        preview.sethDIB(viewer->CopyDIB());
        preview.setDpiX(viewer->DpiX());
        preview.setDpiY(viewer->DpiY());
        dlg.InitForm();
        dlg.exec();
        // Only an accepted adjustment touches the viewer. The adjusted image is moved in and the
        // page is refit with FitToWindow(2); only after that is the dialog's temporary control
        // cleared.
        if (dlg.bAdjustted) {
            viewer->sethDIB(std::move(dlg.AdjusttedHDIB));
            viewer->FitToWindow(2);
            dlg.ClearTmpImageControl();
        }
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("修改边距时出错 Err:") + QString::fromUtf8(e.what()), MsgButtons::Ok, MsgIcon::Critical);
    }
}

bool ImageView::IO_ModifyPage(const QString& sExeFilePath)
{
    // fail shows the user text in a critical box, logs the shorter description under ImageView and
    // returns false, so each check can simply return it.
    const auto fail = [](const QString& box, const QString& description) {
        msgBox(box, MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("错误"));
        WriteLog(QStringLiteral("ImgView-IO_ModifyPage Err:") + description, QStringLiteral("ImageView"));
        return false;
    };
    const QString path = pageFilePath(mCurrentPage);
    if (path.isEmpty()) return fail(QStringLiteral("调用PS编辑时出错！没有显示的页面"), QStringLiteral("没有显示的页面"));
    const QFileInfo program(sExeFilePath);
    // The path must be non-empty and must name an executable regular file; the log records the
    // path that was tried.
    if (sExeFilePath.isEmpty() || !program.isFile() || !program.isExecutable())
        return fail(QStringLiteral("调用PS编辑时出错！请检查电脑是否安装了Photoshop软件！"),
                    QStringLiteral("找不到图像编辑程序：") + sExeFilePath);
    // The editor gets the page file as its one argument, never through a
    // shell. The process object outlives the view (closing the view must not
    // end the editor); the page is shown anew when the editor has ended.
    auto* editor = new QProcess;
    editor->setProgram(sExeFilePath);
    editor->setArguments({path});
    editor->setProcessChannelMode(QProcess::ForwardedChannels);
    // The handler runs when the editor ends, possibly much later. It captures a guarded pointer to
    // the view, plus the document and page as they are now, for comparison at that time.
    const QPointer<ImageView> self(this);
    const DocumentPtr document = mDocument;
    const int page = mCurrentPage;
    // The process is also the connection's context object, so the connection ends with it;
    // deleteLater frees it after the handler returns.
    QObject::connect(editor, &QProcess::finished, editor, [editor, self, document, page] {
        editor->deleteLater();
        // The page is reloaded only if the view still exists, still shows the same document and
        // page, and no operation or band is under way.
        if (self && self->mDocument == document && self->mCurrentPage == page && !self->operationRunning() &&
            !self->bandInProgress())
            self->SelectPage(int16_t(page));
    });
    editor->start();
    // If the start fails, the object is deleted here at once, and its error string goes into both
    // the box and the log.
    if (!editor->waitForStarted()) {
        const QString error = QStringLiteral("图像编辑程序无法启动（") + editor->errorString() + QStringLiteral("）");
        delete editor;
        return fail(QStringLiteral("调用PS编辑时出错！") + error, error);
    }
    return true;
}

QString ImageView::SelectImageProString()
{
    try {
        if (mCurrentPage <= 0) return {};
        const ImageViewer* viewer = selectedViewer();
        if (!viewer) return {};
        QString kind;
        // Only depths 1, 8 and 24 are named; any other depth returns an empty string rather than a
        // bare resolution.
        switch (viewer->BitsPerPixel()) {
        case 1: kind = QStringLiteral("黑白 "); break;
        case 8: kind = QStringLiteral("灰度 "); break;
        case 24: kind = QStringLiteral("彩色 "); break;
        default: return {};
        }
        // Example: a 24-bit page at 300 by 300 dpi yields 彩色, two spaces, then 分辨率：300 X 300,
        // because the kind word already ends in a space.
        return kind + QStringLiteral(" 分辨率：") + QString::number(viewer->DpiX()) + QStringLiteral(" X ") +
               QString::number(viewer->DpiY());
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("ImgView-SelectImageProString Err:") + QString::fromUtf8(e.what()), app().title, true);
        return {};
    }
}

bool ImageView::IO_EditPage()
{
    if (bandInProgress()) return false;
    OperationScope scope(*this);
    if (!scope.entered()) return false;
    try {
        // With no current page, no editor opens, yet the call still returns true.
        if (mCurrentPage > 0) {
            frmImageEdit editor;
            // The editor works on the page file on disk; the view reloads the page through
            // SelectPage only when the editor reports a saved edit.
            editor.LoadFile(pageFilePath(mCurrentPage));
            editor.exec();
            if (editor.SaveEditImageSuccess) SelectPage(mCurrentPage);
        }
        return true;
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("ImgView-IO_EditPage Err:") + QString::fromUtf8(e.what()), QStringLiteral("ImageView"),
                 true);
        return false;
    }
}

}  // namespace kavo
