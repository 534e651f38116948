/*
 * Builds the page-split dialog: two option buttons for the split direction, a box for the number
 * of parts, and OK and Cancel. InitFrom sets the defaults before each showing. OK parses the
 * count, stores it with the direction and accepts. Cancel clears IsSuccess and rejects. Either one
 * ends the exec() the caller started.
 */
#include "imageview/frm_split_num.h"

#include "foundation/core/notifier.h"
#include "foundation/core/numbers.h"
#include "imageview/dialog_controls.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kavo {

frmSplitNum::frmSplitNum(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmSplitNum"));
    setWindowTitle(QStringLiteral("页分割"));
    auto* frame = new QGroupBox(QStringLiteral("分割方式"), this);
    frame->setObjectName(QStringLiteral("Frame1"));
    opt_1 = namedControl<QRadioButton>(frame, QStringLiteral("opt_1"), QStringLiteral("左右分割"));
    opt_0 = namedControl<QRadioButton>(frame, QStringLiteral("opt_0"), QStringLiteral("上下分割"));
    auto* options = new QHBoxLayout(frame);
    options->addWidget(opt_1);
    options->addWidget(opt_0);

    txtSplitNum = new QLineEdit(this);
    txtSplitNum->setObjectName(QStringLiteral("txtSplitNum"));
    auto* count = new QHBoxLayout;
    count->addWidget(namedControl<QLabel>(this, QStringLiteral("Label1"), QStringLiteral("分割成")));
    count->addWidget(txtSplitNum);
    count->addWidget(namedControl<QLabel>(this, QStringLiteral("Label2"), QStringLiteral("页")));

    auto* btnOK = dialogButton(this, QStringLiteral("btnOK"), QStringLiteral("确定"));
    auto* btnCancle = dialogButton(this, QStringLiteral("btnCancle"), QStringLiteral("取消"));
    auto* buttons = buttonRow({btnOK, btnCancle});

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(count);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &frmSplitNum::btnOK_Click);
    connect(btnCancle, &QPushButton::clicked, this, &frmSplitNum::btnCancle_Click);
}

void frmSplitNum::InitFrom()
{
    // Defaults are set before each showing: two parts, with the 左右分割 option checked and the box
    // showing 2. A dialog reused after an earlier OK therefore shows none of the earlier input.
    SplitPageNum = 2;
    iSplitType = 0;
    opt_1->setChecked(true);
    txtSplitNum->setText(QStringLiteral("2"));
}

void frmSplitNum::btnCancle_Click()
{
    // The flag is cleared before reject(), so exec() returns with IsSuccess already false.
    IsSuccess = false;
    reject();
}

void frmSplitNum::btnOK_Click()
{
    // The count is the leading number of the text. One beyond the 16-bit
    // range is refused: splitting into some other number of parts would
    // replace the page with parts the operator did not ask for.
    const auto n = toInt16(leadingNumber(txtSplitNum->text()));
    // A count outside -32768..32767 keeps the dialog open. For example, 40000 is refused; focus
    // returns to the box and its text is selected, so the next typing replaces it.
    if (!n) {
        msgBox(QStringLiteral("分割页数超出范围，请重新输入！"), MsgButtons::Ok, MsgIcon::Information,
               QStringLiteral("提醒"));
        txtSplitNum->setFocus();
        txtSplitNum->selectAll();
        return;
    }
    SplitPageNum = *n;
    // The direction is read from the buttons, not from InitFrom's value: opt_0 checked gives 0,
    // and anything else, including neither button checked, gives 1.
    iSplitType = opt_0->isChecked() ? 0 : 1;
    IsSuccess = true;
    accept();
}

}  // namespace kavo
