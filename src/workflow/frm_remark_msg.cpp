#include "workflow/frm_remark_msg.h"

#include "foundation/core/notifier.h"
#include "foundation/database/database.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavo {

frmRemarkMsg::frmRemarkMsg(const QString& batchId, QWidget* parent) : QDialog(parent), batchId_(batchId)
{
    setObjectName(QStringLiteral("frmRemarkMsg"));
    setWindowTitle(QStringLiteral("数字化处理备注"));
    Label1 = new QLabel(QStringLiteral("备注信息："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    txtInput = new QLineEdit(this);
    txtInput->setObjectName(QStringLiteral("txtInput"));
    cmdOK = new QPushButton(QStringLiteral("确定"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("取消"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setAutoDefault(false);
    auto* row = new QHBoxLayout;
    row->addWidget(Label1);
    row->addWidget(txtInput, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    resize(480, 110);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    Form_Load();
}

void frmRemarkMsg::Form_Load()
{
    try {
        RecordSet rs;
        if (OpenRecordset(rs, QStringLiteral("SELECT Remark FROM T_BatchInfo WHERE BatchID=?"), {batchId_}) &&
            !rs.isEmpty())
            txtInput->setText(rs[0].text(QStringLiteral("Remark")));
    } catch (const std::exception& e) {
        msgBox(QStringLiteral("加载档案包备注时出错 Err:") + QString::fromUtf8(e.what()), MsgButtons::Ok,
               MsgIcon::Critical);
    }
}

void frmRemarkMsg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    txtInput->setFocus();
}

void frmRemarkMsg::cmdOK_Click()
{
    const QString text = txtInput->text().trimmed();
    if (text.isEmpty()) {
        msgBox(QStringLiteral("输入的值不能为空!"), MsgButtons::Ok, MsgIcon::Exclamation);
        txtInput->setFocus();
        return;
    }
    if (!AddBatchRemark(batchId_, text)) {
        msgBox(QStringLiteral("保存备注失败，请重试！"), MsgButtons::Ok, MsgIcon::Critical);
        txtInput->setFocus();
        return;
    }
    accept();
}

}  // namespace kavo
