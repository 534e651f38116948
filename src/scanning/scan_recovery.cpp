// The pages of a scan run that ended without its page list (the program was
// killed during the run) are offered back when the document is opened.
#include "scanning/scan_view.h"

#include "foundation/core/app_context.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "scanning/scan_journal.h"

namespace kavo {

void ScanView::offerInterruptedScans(const QString& docName)
{
    const std::unique_ptr<InterruptedScans> runs = InterruptedScans::find(docName);
    if (!runs) return;
    const int pages = runs->pageCount();
    if (pages == 0) {  // every page of the run is listed, or none was stored
        runs->discard();
        return;
    }
    const MsgAnswer answer =
        msgBox(QStringLiteral("文档【%1】上次扫描没有正常结束，已扫描的 %2 页还没有列入文档。\n"
                              "是否按扫描顺序把这些页加回文档？")
                   .arg(docName)
                   .arg(pages),
               MsgButtons::YesNo, MsgIcon::Question, app().title);
    if (answer != MsgAnswer::Yes) {
        runs->discard();
        logError(QStringLiteral("LoadImage-上次扫描未列入文档【%1】的 %2 页没有加回，页文件留在文档文件夹中").arg(docName).arg(pages));
        return;
    }
    if (runs->restore()) {
        logError(QStringLiteral("LoadImage-上次扫描未列入文档【%1】的 %2 页已加回文档").arg(docName).arg(pages));
        return;
    }
    logError(QStringLiteral("LoadImage-Err:上次扫描的页加回文档【%1】失败").arg(docName));
    msgBox(QStringLiteral("把上次扫描的页加回文档【%1】失败！页文件仍在文档文件夹中，下次打开文档时会再次询问。").arg(docName),
           MsgButtons::Ok, MsgIcon::Critical, app().title);
}

}  // namespace kavo
