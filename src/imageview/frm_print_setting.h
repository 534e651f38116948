#pragma once
// frmPrintSetting "打印设置": asks which pages to print (the current page,
// listed pages, all pages). Nothing in the programs opens it.
#include <QDialog>

class QGroupBox;
class QLineEdit;
class QRadioButton;

namespace kavo {

class frmPrintSetting : public QDialog {
    Q_OBJECT
public:
    explicit frmPrintSetting(QWidget* parent = nullptr);

    // Adds the page count to the frame's caption and shows the dialog
    // modally; returns when it has been hidden.
    void InitForm(int iPageCount);

    // Read by the opener: -1 after cancelling, else the chosen option's
    // index; the page list typed for option 1.
    int mPrintType = 0;
    QString mPrintPages;

    void cmdOK_Click();
    void cmdCancle_Click();
    // The close box and Escape cancel.
    void reject() override { cmdCancle_Click(); }

    QGroupBox* Frame1 = nullptr;
    QRadioButton* optPrintType[3] = {};
    QLineEdit* txtPrintPages = nullptr;
};

}  // namespace kavo
