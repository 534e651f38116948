// The import of a whole image file as a document (ScanRunner::ImportDocumentEX).
#include "scanning/scan_runner.h"

#include "foundation/core/app_context.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/core/paths.h"
#include "foundation/images/image_process.h"

namespace kavo {

bool ScanRunner::ImportDocumentEX(const QString& sFileName, const QString& sDocName)
{
    ScaningType = 0;
    int ErrIndex = 0;
    bool result = false;
    try {
        // The document is always the one named: an empty name does not fall
        // back to the file's base name (that imported into a folder no entry
        // owns, and a file named ".tif" named the batch folder itself), and a
        // name that cannot be a folder of the batch ("..", a separator) is
        // refused as well, before any folder is made or deleted.
        if (!isUsableName(sDocName)) {
            msgBox(QStringLiteral("导入文档失败!"), MsgButtons::Ok, MsgIcon::Critical);
            screen_.RefreshScanButtons();
            return false;
        }
        DocumentID = sDocName;
        ErrIndex = 1;
        if (CreateDocumentForImage(ImgControl, ImgPageCount, sFileName, DocumentID)) {
            ErrIndex = 2;
            result = true;
            ErrIndex = 3;
            screen_.RefreshScanButtons();
        } else {
            msgBox(QStringLiteral("导入文档失败!"), MsgButtons::Ok, MsgIcon::Critical);
            screen_.RefreshScanButtons();
        }
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("ImportDocumentEX-Err:%1 ErrIndex = %2").arg(QString::fromUtf8(e.what())).arg(ErrIndex),
                 app().title + QStringLiteral("[ScanView]"));
    }
    return result;
}

}  // namespace kavo
