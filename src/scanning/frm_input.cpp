/*
 * A modal prompt for one line of text. InitForm sets the caption, the prompt and whether empty
 * input is allowed, clears the box and blocks in exec(). OK trims the text, refuses an empty one
 * when the check is on, and otherwise stores it in sName and accepts. Cancel, Esc and the close
 * box all end in rejected, which clears sName and sets IsCancel.
 */
#include "scanning/frm_input.h"

#include "foundation/core/notifier.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavo {

frmInput::frmInput(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmInput"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    txtInput = new QLineEdit(this);
    txtInput->setObjectName(QStringLiteral("txtInput"));
    cmdOK = new QPushButton(QStringLiteral("确定"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    // Being the default button, Enter in the text box presses OK.
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("取消"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(txtInput);
    layout->addLayout(buttons);
    connect(cmdOK, &QPushButton::clicked, this, &frmInput::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmInput::cmdCancel_Click);
    // The close box and Esc act as Cancel.
    connect(this, &QDialog::rejected, this, [this] {
        sName.clear();
        IsCancel = true;
    });
}

// The two unnamed flags are ignored.
void frmInput::InitForm(const QString& sCaption, const QString& sDesc, bool, bool, bool checkEmpty)
{
    setWindowTitle(sCaption);
    Label1->setText(sDesc);
    bCheckEmptyString = checkEmpty;
    // Clearing the box keeps a reused dialog from showing the previous answer.
    txtInput->clear();
    txtInput->setFocus();
    exec();
}

void frmInput::cmdOK_Click()
{
    // Trimmed first, so text made only of spaces counts as empty.
    const QString text = txtInput->text().trimmed();
    if (bCheckEmptyString && text.isEmpty()) {
        msgBox(QStringLiteral("输入的值不能为空!"), MsgButtons::Ok, MsgIcon::Exclamation);
        txtInput->setFocus();
        // Returning without accept() keeps the dialog open for another try.
        return;
    }
    sName = text;
    IsCancel = false;
    accept();
}

void frmInput::cmdCancel_Click() { reject(); }

}  // namespace kavo
