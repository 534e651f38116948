/*
 * Shows the six catalogue shortcut letters in edit boxes and writes them back to the settings
 * file. The constructor lays out one label and box for each row of kCatalogueShortcutRows and
 * fills them at once. "保存" writes each box under kShortcutSection with its row's key and accepts
 * only when all six writes succeed; "退出" rejects without writing.
 */
#include "catalogue/frm_kjj.h"

#include "catalogue/dialog_parts.h"
#include "catalogue/shortcut_letters.h"
#include "foundation/core/app_context.h"
#include "foundation/core/notifier.h"
#include "foundation/core/settings.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavo {

frmKJJ::frmKJJ(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmKJJ"));
    setWindowTitle(QStringLiteral("快捷键设置"));
    auto* grid = new QGridLayout;
    // Index i drives the label text, the names Label(i+1) and txt(i+1), and the grid row, so box i
    // always pairs with row i of the table.
    for (int i = 0; i < 6; ++i) {
        auto* label = new QLabel(QString::fromUtf8(kCatalogueShortcutRows[i].label), this);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        txt[i] = new QLineEdit(this);
        txt[i]->setObjectName(QStringLiteral("txt%1").arg(i + 1));
        grid->addWidget(label, i, 0);
        grid->addWidget(txt[i], i, 1);
    }
    auto* btnSave = makeButton(this, "btnSave", QStringLiteral("保存"));
    auto* btnExit = makeButton(this, "btnExit", QStringLiteral("退出"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    addButtonRow(layout, {btnSave, btnExit});
    connect(btnSave, &QPushButton::clicked, this, &frmKJJ::btnSave_Click);
    connect(btnExit, &QPushButton::clicked, this, &frmKJJ::btnExit_Click);
    LoadSetting();  // Form_Load
}

void frmKJJ::LoadSetting()
{
    LoadCatalogueShortcuts();
    // Each box takes the member that its row's pointer-to-member selects from the loaded
    // shortcuts.
    for (int i = 0; i < 6; ++i) txt[i]->setText(catalogueShortcuts().*kCatalogueShortcutRows[i].letter);
}

bool frmKJJ::SaveSetting()
{
    // Writing stops at the first refusal; the rows already written stay written.
    for (int i = 0; i < 6; ++i)
        if (!WriteINI(app().IniPath, kShortcutSection, QLatin1String(kCatalogueShortcutRows[i].key), txt[i]->text()))
            return false;
    return true;
}

void frmKJJ::btnSave_Click()
{
    // Letters the settings file did not take are said so; the dialog stays
    // open with them, so that "保存" can be pressed again.
    if (!SaveSetting()) {
        msgBox(QStringLiteral("保存快捷键设置时出错：设置文件不能写入！"), MsgButtons::Ok, MsgIcon::Critical,
               QStringLiteral("提醒"));
        return;
    }
    accept();
}

void frmKJJ::btnExit_Click() { reject(); }

}  // namespace kavo
