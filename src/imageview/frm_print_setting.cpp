/*
 * Builds and runs the print settings dialog: a frame of three option buttons (current page, listed
 * pages, all pages) with a text box for the page list beside the second. InitForm adds the page
 * count to the frame's caption and shows the dialog modally. OK or Cancel fill mPrintType and
 * mPrintPages and then hide the dialog, which ends the modal loop, so the opener reads those two
 * fields once InitForm returns.
 */
#include "imageview/frm_print_setting.h"

#include "foundation/core/notifier.h"
#include "imageview/dialog_controls.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kavo {

frmPrintSetting::frmPrintSetting(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPrintSetting"));
    setWindowTitle(QStringLiteral("打印设置"));
    Frame1 = namedControl<QGroupBox>(this, QStringLiteral("Frame1"), QStringLiteral("打印图像"));
    const QString captions[3] = {QStringLiteral("当前页"), QStringLiteral("指定页码(页码间用逗号分割)"),
                                 QStringLiteral("所有页")};
    // Option i goes in row i, column 0, and the page-list box shares row 1 with the listed-pages
    // option, so the box stands beside the option that uses it.
    auto* grid = new QGridLayout(Frame1);
    for (int i = 0; i < 3; ++i) {
        optPrintType[i] = namedControl<QRadioButton>(Frame1, QStringLiteral("optPrintType_%1").arg(i), captions[i]);
        grid->addWidget(optPrintType[i], i, 0);
    }
    txtPrintPages = new QLineEdit(Frame1);
    txtPrintPages->setObjectName(QStringLiteral("txtPrintPages"));
    grid->addWidget(txtPrintPages, 1, 1);

    auto* cmdOK = dialogButton(this, QStringLiteral("cmdOK"), QStringLiteral("确定"));
    auto* cmdCancle = dialogButton(this, QStringLiteral("cmdCancle"), QStringLiteral("取消"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancle);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Frame1);
    layout->addLayout(buttons);
    connect(cmdOK, &QPushButton::clicked, this, &frmPrintSetting::cmdOK_Click);
    connect(cmdCancle, &QPushButton::clicked, this, &frmPrintSetting::cmdCancle_Click);
}

void frmPrintSetting::InitForm(int iPageCount)
{
    // The count is appended to the caption the frame already has, e.g. with 12 pages the caption
    // 打印图像 becomes 打印图像(总页数:12).
    Frame1->setTitle(Frame1->title() + QStringLiteral("(总页数:") + QString::number(iPageCount) +
                     QStringLiteral(")"));
    exec();
}

void frmPrintSetting::cmdCancle_Click()
{
    // -1 tells the opener that nothing is to be printed, and the page list is emptied so that a
    // list typed before cancelling is not read.
    mPrintType = -1;
    mPrintPages.clear();
    hide();
}

void frmPrintSetting::cmdOK_Click()
{
    const QString pages = txtPrintPages->text().trimmed();
    // This check runs before anything is stored: with the listed-pages option and a blank or
    // all-space list, the dialog stays open with focus in the box, and both fields keep their
    // values.
    if (optPrintType[1]->isChecked() && pages.isEmpty()) {
        msgBox(QStringLiteral("打印方式选择为<指定页码>时，请输入要打印的相关页码(页码间用逗号分割)!"), MsgButtons::Ok,
               MsgIcon::Information, windowTitle());
        txtPrintPages->setFocus();
        return;
    }
    // The first checked option gives mPrintType, and the trimmed page list is kept only for option
    // 1. With no option checked, mPrintType and mPrintPages keep their earlier values.
    for (int i = 0; i < 3; ++i) {
        if (!optPrintType[i]->isChecked()) continue;
        mPrintType = i;
        if (i == 1) mPrintPages = pages;
        break;
    }
    hide();
}

}  // namespace kavo
