#include "export/frm_main.h"

#include "foundation/core/app_context.h"

namespace kavo::orvend {

frmMain::frmMain(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(app().title);
}

}  // namespace kavo::orvend
