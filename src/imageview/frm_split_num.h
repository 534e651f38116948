#pragma once
// frmSplitNum "页分割": asks into how many parts, and along which direction,
// a page is to be split. The caller creates it, calls InitFrom, shows it with
// exec() and reads IsSuccess, iSplitType and SplitPageNum; cancel and the
// close box leave IsSuccess false.
#include <QDialog>

class QLineEdit;
class QRadioButton;

namespace kavo {

class frmSplitNum : public QDialog {
    Q_OBJECT
public:
    explicit frmSplitNum(QWidget* parent = nullptr);

    bool IsSuccess = false;
    // 0 "上下分割": strips stacked top to bottom; 1 "左右分割": side by side.
    int16_t iSplitType = 0;
    // The number of parts as typed; 0 and negative values are passed on.
    int16_t SplitPageNum = 0;

    void InitFrom();
    void btnOK_Click();
    void btnCancle_Click();

    QRadioButton* opt_0 = nullptr;  // "上下分割"
    QRadioButton* opt_1 = nullptr;  // "左右分割"
    QLineEdit* txtSplitNum = nullptr;
};

}  // namespace kavo
