// Keys and clicks the operator makes while the catalogue window reads an
// Excel workbook are dropped: nothing of them happens after the import.
#include "../platform/xlsx_test_files.h"
#include "catalogue_fixture.h"
#include "catalogue/shortcut_letters.h"
#include "foundation/core/event_pump.h"
#include "foundation/widgets/input_dropping_pump.h"
#include "support/window_system_input.h"

#include <QPushButton>
#include <QTest>

using namespace kavo;
using namespace kavo::test;

namespace {

class InputDuringImport : public CatalogueTest {
protected:
    void SetUp() override
    {
        CatalogueTest::SetUp();
        setEventPump(pumpEventsDroppingInput);  // the programs' own pump
    }
    void TearDown() override
    {
        setEventPump(nullptr);
        CatalogueTest::TearDown();
    }
};

}  // namespace

// During the import: a second click on Excel导入, a click on 提交 and the
// delete key chord (Alt and the window's delete letter) with a row selected.
TEST_F(InputDuringImport, KeysAndClicksAreDropped)
{
    setNameAndPages();
    frmZhuLu& w = open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    addRow({"kept", "1"});
    select(0);
    const QString book = path(QStringLiteral("book.xlsx"));
    std::vector<std::vector<QString>> rows = {{QStringLiteral("名称"), QStringLiteral("页数")}};
    for (int i = 1; i <= 50; ++i) rows.push_back({QStringLiteral("r%1").arg(i), QStringLiteral("2")});
    ASSERT_TRUE(writeTextRows(book, rows, false));

    const QString deleteLetter = catalogueShortcuts().ShortcutDelete;
    ASSERT_FALSE(deleteLetter.isEmpty());
    const Qt::Key deleteKey = Qt::Key(Qt::Key_A + (deleteLetter.at(0).toUpper().unicode() - u'A'));
    int chosen = 0;
    setFileChooser([&](const FileDialogRequest&) {
        if (++chosen == 1) {  // the workbook is read next
            queueMouseClick(w.findChild<QPushButton*>(QStringLiteral("btnExcelInput")));
            queueMouseClick(w.findChild<QPushButton*>(QStringLiteral("btnCommit")));
            queueKeyClick(&w, deleteKey, Qt::AltModifier);
        }
        return QStringList{book};
    });
    click("btnExcelInput");
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(w.rowCount(), 51);
    EXPECT_EQ(w.rowText(0, 1), QStringLiteral("kept"));
    EXPECT_TRUE(real->shown.isEmpty()) << lastBox().toStdString();  // no commit, no delete question
    EXPECT_EQ(stored(), QString());
}
