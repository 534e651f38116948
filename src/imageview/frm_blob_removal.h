#pragma once
// frmBlobRemoval "装书孔设置": on which part of the page the binding holes
// lie. It always opens with "全部"; each confirmed choice is written to the
// settings file (section Local, key BlobRemoval). The caller creates it,
// shows it with exec() and reads IsSuccess and iSelectIndex.
#include <QDialog>

#include <array>

class QRadioButton;

namespace kavo {

class frmBlobRemoval : public QDialog {
    Q_OBJECT
public:
    explicit frmBlobRemoval(QWidget* parent = nullptr);

    bool IsSuccess = false;
    // 0 "全部", 1 "左边", 2 "右边", 3 "顶部", 4 "底部".
    int16_t iSelectIndex = 0;

    void btnOK_Click();
    void btnCancle_Click();

    std::array<QRadioButton*, 5> optLocation{};

private:
    void SaveBlobRemovalSetting();
    // Checks the stored position; a stored value outside 0..4 reads as 0.
    void LoadBlobRemovalSetting();
};

}  // namespace kavo
