/*
 * Registers a new archive number: each OK trims the typed text, refuses an empty number, one
 * unusable as a folder name, or one the database already holds, then inserts the batch row and
 * accepts. Keys typed into the number box pass an event filter first, and every way out other than
 * a successful OK leaves IsSuccess false for the caller to read after closing.
 */
#include "workflow/frm_new_batch.h"

#include "foundation/core/failure_report.h"
#include "foundation/core/notifier.h"
#include "foundation/core/paths.h"
#include "foundation/database/database.h"
#include "foundation/widgets/file_dialogs.h"
#include "workflow/one_line_dialog.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

namespace kavo {
namespace {

const QString kRemind = QStringLiteral("提醒");

// Every refusal in the OK step uses this plain Ok box under the reminder caption, and the dialog
// stays open for another try.
void remind(const QString& text) { msgBox(text, MsgButtons::Ok, MsgIcon::None, kRemind); }

}  // namespace

frmNewBatch::frmNewBatch(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmNewBatch"));
    setWindowTitle(QStringLiteral("新建档案"));
    const OneLineDialog parts =
        buildOneLineDialog(this, QStringLiteral("档案号："), "txtDNNO", "cmdOK", "cmdCancel");
    Label1 = parts.label;
    txtDNNO = parts.edit;
    cmdOK = parts.ok;
    cmdCancel = parts.cancel;
    txtDNNO->installEventFilter(this);
    resize(360, 110);

    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

void frmNewBatch::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only a show the program asks for resets the form; a show the window system causes keeps the
    // typed number and the last result.
    if (event->spontaneous()) return;
    txtDNNO->clear();
    IsSuccess = false;
    txtDNNO->setFocus();
}

// Typed characters that cannot stand in a file name are dropped with a notice.
bool frmNewBatch::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtDNNO && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Keys with no text or with more than one character pass unchecked; returning true
        // swallows the key before the box sees it.
        if (text.size() == 1 && FilterInvalidFileNameKey(text.at(0).unicode()) == 0) return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmNewBatch::cmdOK_Click()
{
    IsSuccess = false;
    // A database failure is told once, in this dialog's box, with its cause.
    FailureReport report;
    try {
        BatchID = txtDNNO->text().trimmed();
        if (BatchID.isEmpty()) {
            remind(QStringLiteral("档案号不能为空，如有问题，请联系管理员！"));
            return;
        }
        // The number becomes the batch folder's name: pasted text is checked as a whole.
        if (!isUsableName(BatchID)) {
            remind(QStringLiteral("档案号【") + BatchID +
                   QStringLiteral("】不能作为文件夹名称：不能以“.”开头，不能含有“/”、“\\”或控制字符，不能长于255字节！"));
            return;
        }
        RecordSet rs;
        if (!OpenRecordset(rs, QStringLiteral("SELECT BatchID FROM T_BatchInfo WHERE BatchID=?"), {BatchID})) {
            remind(report.text(QStringLiteral("档案号检验时，访问数据库出错，如有问题，请联系管理员！")));
            return;
        }
        // Any row with this number means it is taken, and the insert is not tried.
        if (!rs.isEmpty()) {
            remind(QStringLiteral("当前档案号已存在，请不要重复录入！"));
            return;
        }
        if (!AddBatchInfo(BatchID)) {
            remind(report.text(QStringLiteral("创建档案失败：【") + BatchID + QStringLiteral("】失败！")));
            return;
        }
        IsSuccess = true;
        accept();
    } catch (const std::exception& e) {
        // An exception from any step above ends here, with no batch reported as created.
        IsSuccess = false;
        msgBox(QStringLiteral("新建档案时出错 Err:") + QString::fromUtf8(e.what()), MsgButtons::Ok, MsgIcon::Critical);
    }
}

void frmNewBatch::cmdCancel_Click() { reject(); }

// Cancel, Esc and the close box all come through here, so a dialog closed without a successful OK
// never reports success.
void frmNewBatch::reject()
{
    IsSuccess = false;
    QDialog::reject();
}

}  // namespace kavo
