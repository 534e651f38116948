// Numbers the operator types into the page-operation dialogs: each either
// does exactly what was typed or is refused with a box, the page untouched.
#include "imageview/frm_split_num.h"
#include "ops_view_fixture.h"
#include "qc_pages.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace kavo;
using namespace kavo::test;

namespace {

class TypedValues : public OpsViewFixture {};

QPushButton* button(QWidget* w, const char* name) { return w->findChild<QPushButton*>(QString::fromLatin1(name)); }

}  // namespace

// The page on show (900 pixels wide) split side by side: the count typed is
// the number of parts, or the count is refused with a box and the document
// keeps its pages and files.
TEST_F(TypedValues, SplitCount)
{
    struct Case {
        const char* typed;
        int parts;  // 0: refused
    } cases[] = {{"3", 3}, {" 4 ", 4}, {"99999", 0}, {"1e300", 0}, {"123456789012345678901234567890", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FolderDelete(GetDocumentFolder(QStringLiteral("D")));
        imaging::Image page(smallTextPage());
        page.setResolution(300, 300);
        openPages({plainPage(120, 80, 1, 0xFFFFFF), page, plainPage(130, 80, 1, 0xFFFFFF)}, 2);
        const auto before = folderState();
        RealBoxes boxes;
        if (c.parts == 0) boxes.press(QMessageBox::Ok);
        bool stayedOpen = false;
        script.then<frmSplitNum>([&](frmSplitNum& d) {
            d.txtSplitNum->selectAll();
            QTest::keyClicks(d.txtSplitNum, QString::fromLatin1(c.typed));
            QTest::mouseClick(button(&d, "btnOK"), Qt::LeftButton);
            stayedOpen = d.isVisible();
            if (stayedOpen) QTest::mouseClick(button(&d, "btnCancle"), Qt::LeftButton);
        });
        view->IO_SplitPage();
        EXPECT_TRUE(script.done());
        EXPECT_TRUE(boxes.done());
        if (c.parts == 0) {
            EXPECT_TRUE(stayedOpen);
            ASSERT_EQ(boxes.shown.size(), 1);
            EXPECT_EQ(boxes.shown[0].text, QStringLiteral("分割页数超出范围，请重新输入！"));
            EXPECT_EQ(view->PageCount(), 3);
            EXPECT_EQ(folderState(), before);
        } else {
            EXPECT_TRUE(boxes.shown.isEmpty());
            ASSERT_EQ(view->PageCount(), 2 + c.parts);
            int width = 0;
            for (int i = 2; i < 2 + c.parts; ++i)
                width += load(file(view->Document()->GetPage(i))).width();
            EXPECT_EQ(width, page.width());
        }
    }
}
