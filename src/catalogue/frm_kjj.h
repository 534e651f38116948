#pragma once
// frmKJJ "快捷键设置": the six letters of the catalogue window's Alt shortcuts.
// A new instance for each opening, shown modally; "保存" writes the boxes as
// typed (a file that cannot be written is said so in a box and the dialog
// stays open), "退出" and the close box write nothing.
#include <QDialog>

class QLineEdit;

namespace kavo {

class frmKJJ : public QDialog {
    Q_OBJECT
public:
    explicit frmKJJ(QWidget* parent = nullptr);

    void LoadSetting();
    bool SaveSetting();  // false at the first letter the settings file did not take

    QLineEdit* txt[6] = {};  // txt1 .. txt6

private:
    void btnSave_Click();
    void btnExit_Click();
};

}  // namespace kavo
