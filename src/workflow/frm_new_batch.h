#pragma once
// frmNewBatch "新建档案": registers a batch under a new archive number. The
// number must be a usable folder name and not yet registered (letter case
// ignored); the batch row is inserted in state 创建档案, no folder is made.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kavo {

class frmNewBatch : public QDialog {
    Q_OBJECT
public:
    explicit frmNewBatch(QWidget* parent = nullptr);

    // Results, readable after the dialog has closed.
    bool IsSuccess = false;  // a batch was created in this showing
    QString BatchID;         // the number of the last OK, without surrounding blanks

    void cmdOK_Click();
    void cmdCancel_Click();

    QLabel* Label1;
    QLineEdit* txtDNNO;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;
};

}  // namespace kavo
