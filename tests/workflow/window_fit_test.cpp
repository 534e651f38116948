// The batch list, the workspace and their dialogs on the operators' screens:
// inside the screen, every button within reach.
#include "batch_list_fixture.h"
#include "scan_main_fixture.h"

#include "support/operator_screens.h"
#include "workflow/frm_check_split.h"
#include "workflow/frm_goto_page.h"
#include "workflow/frm_new_batch.h"
#include "workflow/frm_remark_msg.h"

namespace kavo::test {
namespace {

using BatchListFit = BatchListTest;
using WorkspaceFit = ScanMainTest;

TEST_F(BatchListFit, BatchListWindow)
{
    if (!onOperatorScreen()) return;
    addBatch(QStringLiteral("2024-WS-0001-长期-办公室"), kStateCatalogued, QStringLiteral("2024-01-02 08:00:00"), 12, 340);
    expectInsideScreen(open());
    EXPECT_TRUE(boxes->shown.isEmpty());
}

TEST_F(WorkspaceFit, WorkspaceAndItsDialogs)
{
    if (!onOperatorScreen()) return;
    addEntry(1, QStringLiteral("E1"), QStringLiteral("2"));
    addEntry(2, QStringLiteral("E2"), QStringLiteral("1"));
    auto w = open(3);
    expectInsideScreen(*w);

    frmNewBatch newBatch(w.get());
    expectInsideScreen(newBatch);
    frmRemarkMsg remark(batch, w.get());
    expectInsideScreen(remark);
    frmGotoPage gotoPage(w.get());
    gotoPage.InitForm(QStringLiteral("E1"), 1);
    expectInsideScreen(gotoPage);
    makeDocument(QStringLiteral("E1"), 3);
    frmCheckSplit preview(w.get());
    preview.showModal = [](QDialog& d) { expectInsideScreen(d); };
    preview.InitForm(QStringLiteral("E1"), entries({QStringLiteral("2"), QStringLiteral("1")}));
    EXPECT_TRUE(boxes->shown.isEmpty());
}

}  // namespace
}  // namespace kavo::test
