#include "catalogue/frm_kjj.h"

#include "catalogue/shortcut_letters.h"
#include "foundation/core/app_context.h"
#include "foundation/core/settings.h"

#include <QGridLayout>
#include <QHBoxLayout>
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
    for (int i = 0; i < 6; ++i) {
        auto* label = new QLabel(QString::fromUtf8(kCatalogueShortcutRows[i].label), this);
        label->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        txt[i] = new QLineEdit(this);
        txt[i]->setObjectName(QStringLiteral("txt%1").arg(i + 1));
        grid->addWidget(label, i, 0);
        grid->addWidget(txt[i], i, 1);
    }
    auto* btnSave = new QPushButton(QStringLiteral("保存"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    auto* btnExit = new QPushButton(QStringLiteral("退出"), this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    for (auto* b : {btnSave, btnExit}) b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnExit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    connect(btnSave, &QPushButton::clicked, this, &frmKJJ::btnSave_Click);
    connect(btnExit, &QPushButton::clicked, this, &frmKJJ::btnExit_Click);
    LoadSetting();  // Form_Load
}

void frmKJJ::LoadSetting()
{
    LoadCatalogueShortcuts();
    for (int i = 0; i < 6; ++i) txt[i]->setText(catalogueShortcuts().*kCatalogueShortcutRows[i].letter);
}

void frmKJJ::SaveSetting()
{
    for (int i = 0; i < 6; ++i)
        WriteINI(app().IniPath, kShortcutSection, QLatin1String(kCatalogueShortcutRows[i].key), txt[i]->text());
}

void frmKJJ::btnSave_Click()
{
    SaveSetting();
    accept();
}

void frmKJJ::btnExit_Click() { reject(); }

}  // namespace kavo
