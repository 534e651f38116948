// The import of a whole image file as a document (ScanRunner::ImportDocumentEX).
#include "scanning/scan_runner.h"

#include "foundation/core/app_context.h"
#include "foundation/core/failure_report.h"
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
    // The import that asked tells a failure in its one box; called alone,
    // this box says it, with the cause.
    FailureReport report;
    const Message failed{QStringLiteral("导入文档失败!"), app().title, MsgIcon::Critical, MsgButtons::Ok};
    try {
        // The document is always the one named: an empty name does not fall
        // back to the file's base name (that imported into a folder no entry
        // owns, and a file named ".tif" named the batch folder itself), and a
        // name that cannot be a folder of the batch ("..", a separator) is
        // refused as well, before any folder is made or deleted.
        if (!isUsableName(sDocName)) {
            noteFailureCause(sDocName.isEmpty() ? QStringLiteral("没有指定导入到哪个目录")
                                                : QStringLiteral("目录名【%1】不能作为档案包中的文件夹名称").arg(sDocName));
            report.tell(failed);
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
            report.tell(failed, QStringLiteral("目录原有的页未改变。"));
            screen_.RefreshScanButtons();
        }
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("ImportDocumentEX-Err:%1 ErrIndex = %2").arg(QString::fromUtf8(e.what())).arg(ErrIndex),
                 app().title + QStringLiteral("[ScanView]"));
        noteFailureCause(QString::fromUtf8(e.what()));
        report.passOn();
    }
    return result;
}

}  // namespace kavo
