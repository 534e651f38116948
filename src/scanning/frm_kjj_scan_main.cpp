/*
 * A single dialog that edits the scan screen's shortcut letters. instance() builds it on first
 * use. The constructor makes one box per row of kScanShortcutRows, puts the first three in the
 * page row and the rest in a grid, then loads the stored letters. Typing is turned into upper
 * case. Save checks every box before writing any of them to the settings file, under section
 * "kuaijiejian" with each row's key.
 */
#include "scanning/frm_kjj_scan_main.h"

#include "scanning/scan_shortcuts.h"

#include "foundation/core/app_context.h"
#include "foundation/core/notifier.h"
#include "foundation/core/settings.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavo {

namespace {
// QPointer becomes null if the dialog is destroyed, so instance() then builds a new one instead of
// returning a dangling one.
QPointer<frmKJJ_ScanMain> shared;
}

frmKJJ_ScanMain& frmKJJ_ScanMain::instance()
{
    if (!shared) {
        shared = new frmKJJ_ScanMain;
        // Deletes the dialog when the application object goes away. Deleting a null pointer does
        // nothing.
        qAddPostRoutine([] { delete shared.data(); });
    }
    return *shared;
}

frmKJJ_ScanMain::frmKJJ_ScanMain(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmKJJ_ScanMain"));
    setWindowTitle(QStringLiteral("快捷键设置"));
    // Each index is used in txt, which holds 22 boxes, so the number of rows must fit in it.
    for (int i = 0; i < kScanShortcutCount; ++i) {
        txt[size_t(i)] = new QLineEdit(this);
        txt[size_t(i)]->setObjectName(QStringLiteral("txt_%1").arg(i));
        // The row's tag is kept on the box so that Save's messages can name the row.
        txt[size_t(i)]->setProperty("Tag", QString::fromUtf8(kScanShortcutRows[i].tag));
        txt[size_t(i)]->setMaximumWidth(60);
        // i is captured by value, so each box reports its own index.
        connect(txt[size_t(i)], &QLineEdit::textChanged, this, [this, i] { txt_Change(i); });
    }
    auto label = [this](const char* name, const QString& caption) {
        auto* l = new QLabel(caption, this);
        l->setObjectName(QLatin1String(name));
        return l;
    };

    auto* Frame1 = new QGroupBox(QStringLiteral("页操作"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    auto* pages = new QHBoxLayout(Frame1);
    pages->addWidget(label("lbl", QStringLiteral("目录（件）内移动页：")));
    pages->addWidget(txt[0]);
    pages->addSpacing(20);
    pages->addWidget(label("Label19", QStringLiteral("翻页（上一页：")));
    pages->addWidget(txt[1]);
    pages->addWidget(label("Label20", QStringLiteral("下一页：")));
    pages->addWidget(txt[2]);
    pages->addWidget(new QLabel(QStringLiteral("    ）"), this));
    pages->addStretch();

    auto* Frame3 = new QGroupBox(QStringLiteral("图像处理"), this);
    Frame3->setObjectName(QStringLiteral("Frame3"));
    auto* grid = new QGridLayout(Frame3);
    // Rows from 3 on fill the grid three to a row, each as a label and box pair. For example, i=7
    // gives n=4, which puts the label at row 1, column 2 and the box at column 3.
    for (int i = 3; i < kScanShortcutCount; ++i) {
        const int n = i - 3;
        auto* l = new QLabel(QString::fromUtf8(kScanShortcutRows[i].tag) + QStringLiteral("："), Frame3);
        l->setObjectName(QStringLiteral("lblTxt_%1").arg(i));
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(l, n / 3, (n % 3) * 2);
        grid->addWidget(txt[size_t(i)], n / 3, (n % 3) * 2 + 1);
    }

    auto* btnSave = new QPushButton(QStringLiteral("保存"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    // With auto-default off, Enter in a box presses neither Save nor Exit.
    btnSave->setAutoDefault(false);
    auto* btnExit = new QPushButton(QStringLiteral("退出"), this);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    btnExit->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnExit);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
    layout->addWidget(Frame3);
    layout->addLayout(buttons);
    connect(btnSave, &QPushButton::clicked, this, &frmKJJ_ScanMain::btnSave_Click);
    connect(btnExit, &QPushButton::clicked, this, &frmKJJ_ScanMain::btnExit_Click);
    LoadSetting();  // Form_Load
}

void frmKJJ_ScanMain::LoadSetting()
{
    for (int i = 0; i < kScanShortcutCount; ++i) txt[size_t(i)]->setText(LoadScanShortcut(i));
}

bool frmKJJ_ScanMain::SaveSetting()
{
    // Rows are written in order and the loop stops at the first failure, so earlier rows stay
    // written.
    for (int i = 0; i < kScanShortcutCount; ++i)
        if (!WriteINI(app().IniPath, QStringLiteral("kuaijiejian"), QLatin1String(kScanShortcutRows[i].key),
                      txt[size_t(i)]->text()))
            return false;
    return true;
}

void frmKJJ_ScanMain::txt_Change(int Index)
{
    QLineEdit* box = txt[size_t(Index)];
    // setText fires textChanged again. On that second call the text is already upper case, so the
    // comparison stops the recursion. The cursor is put back because setText moves it.
    const QString upper = box->text().toUpper();
    if (upper != box->text()) {
        const int cursor = box->cursorPosition();
        box->setText(upper);
        box->setCursorPosition(cursor);
    }
}

void frmKJJ_ScanMain::btnSave_Click()
{
    const auto refuse = [this](int box, const QString& text) {
        msgBox(text, MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("提醒"));
        txt[size_t(box)]->setFocus();
    };
    const auto tag = [this](int i) { return txt[size_t(i)]->property("Tag").toString(); };
    for (int i = 0; i < kScanShortcutCount; ++i) {
        const QString a = txt[size_t(i)]->text();
        // "S" is refused in either case.
        if (a == QLatin1String("S") || a == QLatin1String("s")) {
            refuse(i, tag(i) + QStringLiteral("的快捷键不能设置为S，请修改！"));
            return;
        }
        // Each pair is compared once, with j after i. Focus goes to the later box. The comparison
        // ignores case, so "a" and "A" clash, and two empty boxes also count as duplicates.
        for (int j = i + 1; j < kScanShortcutCount; ++j) {
            const QString b = txt[size_t(j)]->text();
            if (a == b || a.toLower() == b.toLower()) {
                refuse(j, tag(i) + QStringLiteral("与") + tag(j) + QStringLiteral("的快捷键重复，请修改！"));
                return;
            }
        }
    }
    // Letters the settings file did not take are said so; the dialog stays
    // open with them, so that "保存" can be pressed again.
    if (!SaveSetting()) {
        msgBox(QStringLiteral("保存快捷键设置时出错：设置文件不能写入！"), MsgButtons::Ok, MsgIcon::Critical,
               QStringLiteral("提醒"));
        return;
    }
    accept();
}

void frmKJJ_ScanMain::btnExit_Click() { reject(); }

}  // namespace kavo
