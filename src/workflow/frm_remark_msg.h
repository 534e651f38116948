#pragma once
// frmRemarkMsg "数字化处理备注": edits the remark of one batch. The remark is
// stored when OK is pressed; a failed save is shown and keeps the dialog open.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kavo {

class frmRemarkMsg : public QDialog {
    Q_OBJECT
public:
    // batchId: the batch the workspace was opened on.
    explicit frmRemarkMsg(const QString& batchId, QWidget* parent = nullptr);

    void Form_Load();
    void cmdOK_Click();
    void cmdCancel_Click() { reject(); }

    QLabel* Label1;
    QLineEdit* txtInput;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString batchId_;
};

}  // namespace kavo
