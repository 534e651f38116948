#pragma once
// frmMergeSetting "合并页": shows the previous and the next page and asks
// with which of them, and how, the current page is merged. There is no
// cancel button: the close box cancels. The caller creates it, calls
// InitFrom, shows it with exec() and reads IsSuccess, iMergeType and
// bUpDownMerge.
#include "platform/viewer/image_viewer.h"

#include <QDialog>

class QPushButton;
class QRadioButton;

namespace kavo {


class frmMergeSetting : public QDialog {
    Q_OBJECT
public:
    explicit frmMergeSetting(QWidget* parent = nullptr);

    bool IsSuccess = false;
    // -1 the previous page, 1 the next page, 0 until a button is pressed.
    int16_t iMergeType = 0;
    // True "上下合并" (one above the other), false "左右合并" (side by side).
    bool bUpDownMerge = false;

    // The files of the previous and the next page; "" where there is none.
    void InitFrom(const QString& sPerPagePath, const QString& sNextPagePath);
    void btnOpPre_Click();
    void btnOpNext_Click();

    imaging::ImageViewer* ImagPrePage = nullptr;
    imaging::ImageViewer* ImagNextPage = nullptr;
    QRadioButton* optType_0 = nullptr;  // "上下合并"
    QRadioButton* optType_1 = nullptr;  // "左右合并"
    QPushButton* btnOpPre = nullptr;
    QPushButton* btnOpNext = nullptr;
};

}  // namespace kavo
