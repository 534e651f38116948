#pragma once
// frmAdjustValue_边距 "调整": adds blank margins to a page image or takes
// pixels away, per edge, on a preview that the operator may build up in
// several steps (每次"调整" applies the four values again). The caller puts a
// copy of the page and its resolution into Img, calls InitForm, shows it with
// exec(), and when bAdjustted takes AdjusttedHDIB and calls
// ClearTmpImageControl. Nothing is written to disk here.
#include "platform/imaging/image.h"
#include "platform/imaging/image_control.h"

#include "platform/viewer/image_viewer.h"

#include <QDialog>

class QLabel;
class QLineEdit;

namespace kavo {


class frmAdjustValue_边距 : public QDialog {
public:
    explicit frmAdjustValue_边距(QWidget* parent = nullptr);

    imaging::Image AdjusttedHDIB;
    bool bAdjustted = false;

    void InitForm();
    void btnView_Click();
    bool ResizeLeftTop();
    bool ResizeRightBottom();
    void cmdOK_Click();
    void cmdCancel_Click();
    void ClearTmpImageControl();

    imaging::ImageViewer* Img = nullptr;
    imaging::ImageControl ImgMerge;
    imaging::ImageControl ImgSource;
    QLineEdit* txtLeft = nullptr;
    QLineEdit* txtRight = nullptr;
    QLineEdit* txtTop = nullptr;
    QLineEdit* txtBottom = nullptr;
    QLabel* lblImg厘米 = nullptr;

    void done(int result) override;

private:
    // One margin step: the preview pasted at (x, y) on a canvas grown by
    // (dw, dh).
    bool resizeStep(int dw, int dh, int x, int y);
};

}  // namespace kavo
