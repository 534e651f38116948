/*
 * Dialog that moves the current page to another entry. AddML fills two parallel combos, the
 * visible names in cboML and the hidden document ids in cboMLDocID, index for index; InitForm
 * records the source entry and page. OK hands these, the id at the chosen index and whether 首页 is
 * chosen to CopyPageToEntry, and closes with SuccessFlag set only when that call returns true.
 */
#include "workflow/frm_goto_page.h"

#include "foundation/core/app_context.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "platform/imaging/image_control.h"
#include "workflow/page_moves.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavo {

// The ImageControl is owned for the dialog's lifetime and reused on every OK; because its type is
// only forward-declared in the header, the destructor is defaulted here, where the type is
// complete.
frmGotoPage::frmGotoPage(QWidget* parent) : QDialog(parent), ImgControl(std::make_unique<imaging::ImageControl>())
{
    setObjectName(QStringLiteral("frmGotoPage"));
    setWindowTitle(QStringLiteral("移动目录页"));
    auto named = [this](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    txtCurMLName = named(new QLabel(this), "txtCurMLName");
    txtCurPageIndex = named(new QLabel(this), "txtCurPageIndex");
    cboML = named(new QComboBox(this), "cboML");
    cboMLDocID = named(new QComboBox(this), "cboMLDocID");
    // Never shown: it only carries the id that belongs to the cboML item at the same index.
    cboMLDocID->hide();
    cboLocal = named(new QComboBox(this), "cboLocal");
    cboLocal->addItems({QStringLiteral("首页"), QStringLiteral("尾页")});
    cmdOk = named(new QPushButton(QStringLiteral("确定"), this), "cmdOk");
    cmdOk->setDefault(true);
    cmdCancle = named(new QPushButton(QStringLiteral("取消"), this), "cmdCancle");
    cmdCancle->setAutoDefault(false);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("当前目录："), this), 0, 0);
    grid->addWidget(txtCurMLName, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("当前页码："), this), 1, 0);
    grid->addWidget(txtCurPageIndex, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("移到到目录："), this), 2, 0);
    grid->addWidget(cboML, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("插入位置："), this), 3, 0);
    grid->addWidget(cboLocal, 3, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOk);
    buttons->addWidget(cmdCancle);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // Load: "首页" chosen, no target yet.
    cboLocal->setCurrentIndex(0);
    // No target is chosen at first; cboMLDocID follows only when the operator picks one in cboML.
    cboML->setCurrentIndex(-1);
    SuccessFlag = false;

    // activated fires only on a choice by the user, not on the setCurrentIndex(-1) calls in AddML.
    connect(cboML, &QComboBox::activated, this, [this] { cboML_Click(); });
    connect(cmdOk, &QPushButton::clicked, this, [this] { cmdOk_Click(); });
    connect(cmdCancle, &QPushButton::clicked, this, [this] { cmdCancle_Click(); });
}

frmGotoPage::~frmGotoPage() = default;

void frmGotoPage::AddML(const QString& sName, const QString& sDocID)
{
    cboML->addItem(sName);
    cboMLDocID->addItem(sDocID);
    // Every added entry clears both selections again, so after the last AddML the operator has to
    // pick a target.
    cboML->setCurrentIndex(-1);
    cboMLDocID->setCurrentIndex(-1);
}

void frmGotoPage::InitForm(const QString& sCurName, int sCurPageIndex)
{
    curName_ = sCurName;
    curPage_ = sCurPageIndex;
    txtCurMLName->setText(sCurName);
    txtCurPageIndex->setText(QString::number(sCurPageIndex));
}

// Keeps the id combo at the picked name's index; this depends on AddML adding each name and its id
// together.
void frmGotoPage::cboML_Click() { cboMLDocID->setCurrentIndex(cboML->currentIndex()); }

void frmGotoPage::cmdOk_Click()
{
    try {
        bool ok;
        {
            WaitCursor wait;
            // The last argument is true for 首页 (insert as first page) and false for 尾页 (last
            // page).
            ok = CopyPageToEntry(*ImgControl, curName_, curPage_, cboMLDocID->currentText(),
                                 cboLocal->currentText() == QStringLiteral("首页"));
        }
        if (!ok) return;  // shown; the dialog stays open for another choice
        SuccessFlag = true;
        accept();
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("移动图像到指定目录时出现错误，请重试!"), MsgButtons::Ok, MsgIcon::Critical,
               QStringLiteral("提醒"));
        WriteLog(QStringLiteral("frmGotoPage-cmdOk_Click Err:") + QString::fromUtf8(e.what()), app().title);
    }
}

}  // namespace kavo
