// The catalogue windows on the operators' screens: inside the screen, every
// button within reach.
#include "catalogue_fixture.h"

#include "catalogue/frm_jlml_field_setting.h"
#include "catalogue/frm_kjj.h"
#include "catalogue/frm_move.h"
#include "support/operator_screens.h"

namespace kavo::test {
namespace {

using CatalogueWindowFit = CatalogueTest;

// All eleven fields active, with long names: three rows of editors.
TEST_F(CatalogueWindowFit, CatalogueWindowWithElevenFields)
{
    if (!onOperatorScreen()) return;
    setFields({{1, "档号（文件编号）"}, {2, "页数", "数字"}, {3, "责任者（单位名称）"}, {4, "文件题名（标题）"},
               {5, "形成日期", "日期"}, {6, "保管期限"}, {7, "密级"}, {8, "备注说明"}, {9, "归档年度"},
               {10, "机构问题"}, {11, "件号"}});
    frmZhuLu& w = open();
    expectInsideScreen(w);
    EXPECT_TRUE(real->shown.isEmpty());
}

TEST_F(CatalogueWindowFit, ItsDialogs)
{
    if (!onOperatorScreen()) return;
    frmZhuLu owner;
    frmKJJ shortcuts(&owner);
    expectInsideScreen(shortcuts);
    frmMove move(&owner);
    move.CurrentJH = QStringLiteral("12");
    expectInsideScreen(move);
    frmJLMLFieldSetting fields;
    expectInsideScreen(fields);
    EXPECT_TRUE(real->shown.isEmpty());
}

}  // namespace
}  // namespace kavo::test
