#pragma once
// DocumentHelper: a control with its own hidden imaging instances that offers
// document-level operations over the document page routines. Nothing in the
// programs creates it.
#include "platform/imaging/image_control.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class QGroupBox;

namespace kavo {

class DocumentHelper : public QWidget {
    Q_OBJECT
public:
    explicit DocumentHelper(QWidget* parent = nullptr);

    bool CreateDocumentForImageFile(const QString& sFilePath, const QString& sDocumentName);
    bool MergeDocument(const QString& sNewDocumentID, const QStringList& aryMergedDoc);
    bool MergeDocumentFor奇偶排序(const QString& sNewDocumentID, const QStringList& aryMergedDoc,
                                  bool MergeDirectionForBack);
    bool SaveAsDocument(const QString& DocumentID, int SaveFileType, bool IsPageFile, int CompressionType,
                        int CompressionRatios, const QString& SavePath, int SubFolderType,
                        const QString& NewDocumentID);
    bool DeletePage(const QString& sFileName, int iPageNum);
    bool DeleteDocumentForDocumentID(const QString& sDocumentID);
    QString MakeOnlyOneFileName(const QString& sDocumentID, int iStartIndex = 2);
    // Saves page 1 of the file, scaled down by ImageThumbSize in each
    // direction, as a JPEG file named the file path & "_B".
    bool CreateThumbnailImage(const QString& sFilePath, int ImageThumbSize);
    // Releases the images of the hidden instances.
    void Terminate();

    // The hidden instances, for tests.
    imaging::ImageControl ImgControl, ImgCrop, ImgDelete, ImgInsert, ImgMerge, ImgPageCount;

private:
    // Empties every hidden instance.
    void ResetImageControls();
    QGroupBox* Frame1 = nullptr;
};

// BatchHelper: kept for the vocabulary; its one member does nothing.
class BatchHelper {
public:
    bool CommitBatch(bool IsPageFile, int CompressionType, int ReNameType, const QString& SavePath,
                     int SubFolderType, bool IsDeleteBatch, const QStringList& NewDocuments);
};

}  // namespace kavo
