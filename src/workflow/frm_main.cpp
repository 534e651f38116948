#include "workflow/frm_main.h"

#include "foundation/core/app_context.h"

namespace kavo {

frmMain::frmMain(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(app().title);
    resize(1024, 700);
    setAttribute(Qt::WA_DeleteOnClose);
}

}  // namespace kavo
