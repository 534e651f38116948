/*
 * Wraps the document page routines of the images module as members of a widget. Most operations
 * first empty all six hidden image instances, then hand the routine of the same name the instance
 * it works with: ImgControl for create, merge and save-as, ImgDelete for page deletion. The
 * thumbnail is made here instead, with ImgControl loading the page and ImgCrop scaling and saving
 * it. Terminate empties the instances again and logs a failure instead of passing it on.
 */
#include "foundation/widgets/document_helper_control.h"

#include "foundation/core/log.h"
#include "foundation/images/document_helper.h"
#include "foundation/images/image_process.h"

#include <QGroupBox>

#include <exception>

namespace kavo {

DocumentHelper::DocumentHelper(QWidget* parent) : QWidget(parent)
{
    // The frame only names the hidden instances, as on the designer's sheet.
    Frame1 = new QGroupBox(QStringLiteral("临时处理的Imaging控件"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->hide();
}

void DocumentHelper::ResetImageControls()
{
    // Each instance is emptied in the same three steps (file name cleared, refreshed, picture
    // replaced by an empty image), so no page loaded by an earlier call reaches the next routine.
    for (imaging::ImageControl* c : {&ImgControl, &ImgCrop, &ImgDelete, &ImgInsert, &ImgMerge, &ImgPageCount}) {
        c->setImageFile(QString());
        c->Refresh();
        c->setPicture(imaging::Image());
    }
}

bool DocumentHelper::CreateDocumentForImageFile(const QString& sFilePath, const QString& sDocumentName)
{
    return CreateDocumentForImage(ImgControl, ImgPageCount, sFilePath, sDocumentName);
}

bool DocumentHelper::MergeDocument(const QString& sNewDocumentID, const QStringList& aryMergedDoc)
{
    ResetImageControls();
    return kavo::MergeDocument(ImgControl, sNewDocumentID, aryMergedDoc);
}

bool DocumentHelper::MergeDocumentFor奇偶排序(const QString& sNewDocumentID, const QStringList& aryMergedDoc,
                                              bool MergeDirectionForBack)
{
    ResetImageControls();
    return kavo::MergeDocumentFor奇偶排序(sNewDocumentID, aryMergedDoc, MergeDirectionForBack);
}

bool DocumentHelper::SaveAsDocument(const QString& DocumentID, int SaveFileType, bool IsPageFile,
                                    int CompressionType, int CompressionRatios, const QString& SavePath,
                                    int SubFolderType, const QString& NewDocumentID)
{
    ResetImageControls();
    return kavo::SaveAsDocument(ImgControl, DocumentID, SaveFileType, IsPageFile, CompressionType,
                                CompressionRatios, SavePath, SubFolderType, NewDocumentID);
}

bool DocumentHelper::DeletePage(const QString& sFileName, int iPageNum)
{
    ResetImageControls();
    return kavo::DeletePage(ImgDelete, sFileName, iPageNum);
}

bool DocumentHelper::DeleteDocumentForDocumentID(const QString& sDocumentID)
{
    // The deletion needs no hidden instance, so none is emptied first.
    return DeleteDocumentEx(sDocumentID);
}

QString DocumentHelper::MakeOnlyOneFileName(const QString& sDocumentID, int iStartIndex)
{
    return kavo::MakeOnlyOneFileName(sDocumentID, iStartIndex);
}

bool DocumentHelper::CreateThumbnailImage(const QString& sFilePath, int ImageThumbSize)
{
    ResetImageControls();
    bool ok = false;
    try {
        // Only page 1 is loaded. Unless the load reports Ok and the divisor is positive, nothing
        // is saved and false is returned.
        ImgControl.LoadPageNumber = 1;
        ImgControl.setImageFile(sFilePath);
        if (ImgControl.ImagError() == imaging::ImagErr::Ok && ImageThumbSize > 0) {
            ImgCrop.sethDIB(ImgControl.CopyDIB());
            // Each side is divided by ImageThumbSize with integer division: a 2480×3508 page with
            // 4 becomes 620×877.
            ImgCrop.ScaleTo(ImgCrop.PixelWidth() / ImageThumbSize, ImgCrop.PixelHeight() / ImageThumbSize);
            // The thumbnail lies beside its source, so scan.tif gives scan.tif_B.
            ImgCrop.SaveFileName = sFilePath + QStringLiteral("_B");
            ImgCrop.SaveFormat = imaging::SaveCode::FormatJpeg;
            ImgCrop.SaveAppendPage = false;
            ImgCrop.SaveToFile();
            ok = ImgCrop.ImagError() == imaging::ImagErr::Ok;
        }
    } catch (const std::exception&) {
        ok = false;
    }
    // Runs after success, failure and a caught exception alike, so no image stays in the instances
    // once the call returns.
    ResetImageControls();
    return ok;
}

void DocumentHelper::Terminate()
{
    try {
        ResetImageControls();
    } catch (const std::exception& e) {
        // A failure while emptying is only logged, so Terminate never throws a std::exception.
        WriteLog(QStringLiteral("Terminate-Err:") + QString::fromStdString(e.what()),
                 QStringLiteral("[DocumentHelper]"));
    }
}

// Ignores every argument and always reports failure.
bool BatchHelper::CommitBatch(bool, int, int, const QString&, int, bool, const QStringList&) { return false; }

}  // namespace kavo
