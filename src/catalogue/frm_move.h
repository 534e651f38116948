#pragma once
// frmMove "移动目录": renumbers the items of a batch in T_FMInfo so that item
// CurrentJH takes the typed number and the items from there up to its old
// number move one up. All statements of a move run in one transaction.
#include <QDialog>

class QLabel;
class QLineEdit;

namespace kavo {

class frmMove : public QDialog {
    Q_OBJECT
public:
    explicit frmMove(QWidget* parent = nullptr);

    // Set by the caller before the dialog shows.
    QString CurrentJH;
    QString mBatchID;
    // Read by the caller after it closed: the move changed rows.
    bool IsModify = false;

    void Form_Load();
    void btnFinish_Click();
    void btnExit_Click();

    QLineEdit* txtPreJH = nullptr;
    QLabel* Label1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool MoveItem();
};

// The item code: the three parts and the number with at least eight digits.
QString itemCode(const QString& part2, const QString& part3, const QString& part4, long long number);

}  // namespace kavo
