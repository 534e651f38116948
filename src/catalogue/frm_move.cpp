/*
 * Moves one catalogue item of a batch to a new item number in T_FMInfo and shifts the items in
 * between up by one. Each showing puts CurrentJH into the sentence. "确定" checks that the typed
 * target starts with a number of at least 1, then runs MoveItem, whose result goes to IsModify.
 * MoveItem reads the items numbered from the target to the current number in Field1 order, builds
 * every UPDATE statement first, and runs them in one transaction. Texts outside the 32-bit range
 * throw Overflow; that and database errors end in a box and a log line.
 */
#include "catalogue/frm_move.h"

#include "catalogue/dialog_parts.h"
#include "foundation/core/failure_report.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/core/numbers.h"
#include "foundation/database/database.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>
#include <optional>

namespace kavo {

namespace {
const QString kRemind = QStringLiteral("提醒");

struct Overflow {};

// A text's number as a 32-bit whole number; beyond that range it overflows.
long long toLong(const QString& text)
{
    const double value = leadingNumber(text);
    // NaN and infinities throw as well, since the range comparisons alone would let NaN through.
    if (!std::isfinite(value) || value < -2147483648.5 || value > 2147483647.5) throw Overflow{};
    return roundHalfEven(value);
}
}  // namespace

// Example: parts A, B, C and 42 give A-B-C-00000042, and -42 gives A-B-C--00000042. A number of
// more than eight digits keeps all of them.
QString itemCode(const QString& part2, const QString& part3, const QString& part4, long long number)
{
    const QString digits = QStringLiteral("%1").arg(number < 0 ? -number : number, 8, 10, QChar(u'0'));
    return part2 + u'-' + part3 + u'-' + part4 + u'-' + (number < 0 ? QStringLiteral("-") : QString()) + digits;
}

frmMove::frmMove(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmMove"));
    setWindowTitle(QStringLiteral("移动目录"));
    Label1 = makeLabel(this, "Label1", QStringLiteral("把件号【2003】移动到件号"));
    txtPreJH = new QLineEdit(this);
    txtPreJH->setObjectName(QStringLiteral("txtPreJH"));
    auto* Label2 = makeLabel(this, "Label2", QStringLiteral("前面。"));
    auto* btnFinish = makeButton(this, "btnFinish", QStringLiteral("确定"));
    auto* btnExit = makeButton(this, "btnExit", QStringLiteral("退出"));
    auto* sentence = new QHBoxLayout;
    sentence->addWidget(Label1);
    sentence->addWidget(txtPreJH);
    sentence->addWidget(Label2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(sentence);
    addButtonRow(layout, {btnFinish, btnExit});
    connect(btnFinish, &QPushButton::clicked, this, &frmMove::btnFinish_Click);
    connect(btnExit, &QPushButton::clicked, this, &frmMove::btnExit_Click);
}

void frmMove::showEvent(QShowEvent* event)
{
    Form_Load();
    QDialog::showEvent(event);
}

// This is called from showEvent, so CurrentJH must be set before the dialog shows; the sentence is
// rebuilt at every showing.
void frmMove::Form_Load() { Label1->setText(QStringLiteral("把件号【") + CurrentJH + QStringLiteral("】移动到件号")); }

void frmMove::btnExit_Click() { reject(); }

void frmMove::btnFinish_Click()
{
    if (txtPreJH->text().isEmpty()) {
        msgBox(QStringLiteral("请输入目标件号！"), MsgButtons::Ok, MsgIcon::None, kRemind);
        txtPreJH->setFocus();
        return;
    }
    // The target is the leading number of the text; a text that holds none
    // would renumber the items from 0 up, a number the operator never typed,
    // and a number below 1 would take the moved item out of the numbering.
    const std::optional<double> target = readLeadingNumber(txtPreJH->text());
    if (!target || *target < 1) {
        msgBox(target ? QStringLiteral("目标件号必须大于0，请重新输入！") : QStringLiteral("目标件号必须是数字，请重新输入！"),
               MsgButtons::Ok, MsgIcon::Information, kRemind);
        txtPreJH->setFocus();
        txtPreJH->selectAll();
        return;
    }
    // The dialog accepts whether or not the move succeeded. MoveItem has already shown its own box
    // on failure, and IsModify tells the caller whether to reload.
    IsModify = MoveItem();
    accept();
}

bool frmMove::MoveItem()
{
    struct Statement {
        QString sql;
        QVariantList params;
    };
    try {
        const long long to = toLong(txtPreJH->text());
        const long long from = toLong(CurrentJH);
        std::vector<Statement> statements;
        RecordSet rs;
        // The selection below takes its last row for the moving item: with no
        // item of that number, another item would be moved in its place.
        RecordSet moving;
        if (!OpenRecordset(moving, QStringLiteral("SELECT 1 FROM T_FMInfo WHERE BatchID=? AND Field6=? LIMIT 1"),
                           {mBatchID, from}))
            return false;
        if (moving.isEmpty()) {
            msgBox(QStringLiteral("件号【") + CurrentJH + QStringLiteral("】的目录不存在，目录移动失败！"), MsgButtons::Ok,
                   MsgIcon::Information, kRemind);
            return false;
        }
        // Only a target at or below the current number selects rows. A higher target, or a failed
        // read, leaves no statements, so changed stays 0 and the failure box shows.
        if (OpenRecordset(rs,
                          QStringLiteral("SELECT * FROM T_FMInfo WHERE BatchID=? AND Field6>=? AND Field6<=? ORDER BY Field1"),
                          {mBatchID, to, from}) &&
            !rs.isEmpty()) {
            const Row& moving = rs[rs.RecordCount() - 1];
            // The moving row is parked under the marker Field1 value 'Field1', so the final
            // statement can find it once its old number belongs to another row.
            statements.push_back({QStringLiteral("UPDATE T_FMInfo SET Field1='Field1' WHERE BatchID=? AND Field6=?"),
                                  {mBatchID, moving["Field6"]}});
            long long n = from;
            // The loop runs from the highest remaining row down. With target 3 and current 5, row
            // 4 becomes 5, then row 3 becomes 4, and the parked row becomes 3. Going upward would
            // leave two rows numbered 4, and the next update would hit both.
            for (int i = rs.RecordCount() - 2; i >= 0; --i) {
                const Row& row = rs[i];
                statements.push_back(
                    {QStringLiteral("UPDATE T_FMInfo SET Field1=?, Field6=? WHERE BatchID=? AND Field6=?"),
                     {itemCode(row.text("Field2"), row.text("Field3"), row.text("Field4"), n), n, mBatchID, row["Field6"]}});
                --n;
            }
            statements.push_back(
                {QStringLiteral("UPDATE T_FMInfo SET Field1=?, Field6=? WHERE BatchID=? AND Field1='Field1'"),
                 {itemCode(moving.text("Field2"), moving.text("Field3"), moving.text("Field4"), to), to, mBatchID}});
        }
        if (!CheckConnection()) return false;
        long long changed = 0;
        {
            FailureReport report;  // a refused write is told once, by the box below
            Transaction transaction;
            for (const auto& s : statements) changed += Conn().Execute(s.sql, s.params);
            transaction.Commit();
        }
        // Zero means no statement matched a row, and that includes an empty statement list.
        if (changed == 0) {
            msgBox(QStringLiteral("目录移动失败！"), MsgButtons::Ok, MsgIcon::Information, kRemind);
            return false;
        }
        return true;
    } catch (const Overflow&) {
        msgBox(QStringLiteral("目录移动时出错：溢出"), MsgButtons::Ok, MsgIcon::Critical, kRemind);
        WriteLog(QStringLiteral("MoveItem :溢出"), QStringLiteral("frmZhuLu"));
    } catch (const DbError& e) {
        // The transaction has been rolled back on leaving its scope.
        msgBox(QStringLiteral("目录移动时出错：") + e.text(), MsgButtons::Ok, MsgIcon::Critical, kRemind);
        WriteLog(QStringLiteral("MoveItem :") + e.text(), QStringLiteral("frmZhuLu"));
    }
    // This line is reached only after one of the two catches has shown its box.
    return false;
}

}  // namespace kavo
