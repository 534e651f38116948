#pragma once
// frmInput: a small modal dialog that asks for one text. The caller reads
// sName (trimmed; empty after Cancel) and IsCancel once it has closed.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace kavo {

class frmInput : public QDialog {
    Q_OBJECT
public:
    explicit frmInput(QWidget* parent = nullptr);

    // Sets the caption and the prompt and shows the dialog modally; returns
    // when it has closed. With bCheckEmptyString an empty text is refused.
    // The two name checks are accepted and not used by any caller.
    void InitForm(const QString& sCaption, const QString& sDesc, bool CheckValidName = true,
                  bool CheckFileName = true, bool bCheckEmptyString = true);

    QString sName;
    bool IsCancel = true;

    QLabel* Label1 = nullptr;
    QLineEdit* txtInput = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;

    void cmdOK_Click();
    void cmdCancel_Click();

private:
    bool bCheckEmptyString = true;
};

}  // namespace kavo
