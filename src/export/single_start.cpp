#include "export/single_start.h"

#include "foundation/core/app_context.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "platform/ipc/single_instance.h"

namespace kavo::orvend {

bool claimExportTool(ipc::SingleInstance& instance)
{
    if (instance.claim()) return true;
    if (instance.failure().isEmpty()) return false;  // another instance runs
    const QString text = QStringLiteral("程序文件夹【") + app().programFolder +
                         QStringLiteral("】不能写入，导出工具无法运行：") + instance.failure();
    WriteLog(text, app().title);  // skipped when the log cannot be written either
    msgBox(text, MsgButtons::Ok, MsgIcon::Critical, app().title);
    return false;
}

}  // namespace kavo::orvend
