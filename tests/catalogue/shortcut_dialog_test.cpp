// frmKJJ: the catalogue window's six letters in data.ini.
#include "catalogue/frm_kjj.h"
#include "catalogue/shortcut_letters.h"
#include "foundation/core/settings.h"
#include "support/temp_program_folder.h"

#include <QLineEdit>
#include <QPushButton>

using namespace kavo;
using namespace kavo::test;

using ShortcutDialogTest = TempProgramFolder;

// Loads the shortcut dialog over a data.ini that holds one letter, then checks that the boxes show
// it and the defaults, that 保存 writes the typed letters but leaves the loaded shortcuts in memory
// alone, and that leaving by btnExit writes nothing.
TEST_F(ShortcutDialogTest, LoadsDefaultsAndSavesAsTyped)
{
    // The "?" fallback tells an unwritten key apart from an empty value.
    auto ini = [this](const char* key) {
        return ReadINI(app().IniPath, QStringLiteral("kuaijiejian"), QLatin1String(key), QStringLiteral("?"));
    };
    WriteINI(app().IniPath, QStringLiteral("kuaijiejian"), QStringLiteral("KJJ_Edit"), QStringLiteral("x"));
    {
        frmKJJ dialog;
        // The second box shows the stored "x" and the other boxes show defaults.
        const char* shown[] = {"I", "x", "M", "D", "C", "A"};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(dialog.txt[i]->text(), QLatin1String(shown[i]));
        EXPECT_EQ(dialog.txt[0]->objectName(), QStringLiteral("txt1"));
        EXPECT_EQ(ini("KJJ_Commit"), QStringLiteral("C"));  // defaults written back on load
        dialog.txt[0]->setText(QStringLiteral("i"));
        dialog.txt[5]->setText(QStringLiteral("i"));  // the same letter twice passes
        dialog.findChild<QPushButton*>(QStringLiteral("btnSave"))->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    // txt[0] is KJJ_Insert and txt[5] is KJJ_Add, so both keys keep the lowercase letter as typed.
    EXPECT_EQ(ini("KJJ_Insert"), QStringLiteral("i"));
    EXPECT_EQ(ini("KJJ_Add"), QStringLiteral("i"));
    EXPECT_EQ(catalogueShortcuts().ShortcutInsert, QStringLiteral("I"));  // memory keeps what was loaded
    {
        frmKJJ dialog;
        dialog.txt[2]->setText(QStringLiteral("Q"));
        dialog.findChild<QPushButton*>(QStringLiteral("btnExit"))->click();
    }
    // The "Q" typed before btnExit was not written, so KJJ_Move keeps its default.
    EXPECT_EQ(ini("KJJ_Move"), QStringLiteral("M"));
}
