// The export tool's window on the operators' screens: inside the screen,
// every button within reach.
#include "export/frm_main.h"
#include "foundation/core/app_context.h"
#include "support/operator_screens.h"
#include "support/temp_program_folder.h"

namespace kavo::orvend {
namespace {

using ExportWindowFit = test::TempProgramFolder;

TEST_F(ExportWindowFit, ExportWindow)
{
    if (!test::onOperatorScreen()) return;
    app().title = kOrvendTitle;
    frmMain w;
    test::expectInsideScreen(w);
    EXPECT_TRUE(boxes->shown.isEmpty());
}

}  // namespace
}  // namespace kavo::orvend
