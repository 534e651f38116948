/*
 * Edits one batch's remark: the constructor loads the stored remark into the box, and OK saves the
 * trimmed text, refusing an empty one and keeping the dialog open with the cause shown when the
 * save fails.
 */
#include "workflow/frm_remark_msg.h"

#include "foundation/core/failure_report.h"
#include "foundation/core/notifier.h"
#include "foundation/database/database.h"
#include "workflow/one_line_dialog.h"

#include <QLineEdit>
#include <QPushButton>

namespace kavo {

frmRemarkMsg::frmRemarkMsg(const QString& batchId, QWidget* parent) : QDialog(parent), batchId_(batchId)
{
    setObjectName(QStringLiteral("frmRemarkMsg"));
    setWindowTitle(QStringLiteral("数字化处理备注"));
    const OneLineDialog parts =
        buildOneLineDialog(this, QStringLiteral("备注信息："), "txtInput", "cmdOK", "cmdCancel");
    Label1 = parts.label;
    txtInput = parts.edit;
    cmdOK = parts.ok;
    cmdCancel = parts.cancel;
    resize(480, 110);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    // Called last, once txtInput exists, so the stored remark fills the box before the dialog is
    // shown.
    Form_Load();
}

void frmRemarkMsg::Form_Load()
{
    try {
        RecordSet rs;
        // When the query fails or finds no row, the box stays empty and no message is shown.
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
    FailureReport report;  // the box below tells why
    // The trimmed text is what gets stored, so surrounding blanks are never saved.
    if (!AddBatchRemark(batchId_, text)) {
        msgBox(report.text(QStringLiteral("保存备注失败，请重试！")), MsgButtons::Ok, MsgIcon::Critical);
        txtInput->setFocus();
        return;
    }
    accept();
}

}  // namespace kavo
