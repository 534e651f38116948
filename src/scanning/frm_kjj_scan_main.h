#pragma once
// frmKJJ_ScanMain "快捷键设置": the 22 letters of the scan screen's shortcuts.
// One shared instance for the program, shown modally by the scan screen's
// "设置快捷键" button. Boxes turn what is typed into upper case; "保存"
// refuses "S" and duplicates (the first problem in box order, with the
// focus in the box to correct), else writes the boxes (a file that cannot be
// written is said so in a box and the dialog stays open); "退出" and the close
// box write nothing.
#include <QDialog>

#include <array>

class QLineEdit;

namespace kavo {

class frmKJJ_ScanMain : public QDialog {
    Q_OBJECT
public:
    static frmKJJ_ScanMain& instance();

    // Reads every letter (defaults written back) and shows it in its box.
    void LoadSetting();
    bool SaveSetting();  // false at the first letter the settings file did not take

    std::array<QLineEdit*, 22> txt{};

    void btnSave_Click();
    void btnExit_Click();

private:
    explicit frmKJJ_ScanMain(QWidget* parent = nullptr);
    void txt_Change(int Index);
};

}  // namespace kavo
