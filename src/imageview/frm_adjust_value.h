#pragma once
// frmAdjustValue: the strength of one adjustment (1 background contrast,
// 2 brightness, 3 text darkness) chosen with a slider while the preview
// shows the source image with that value applied. The caller gives ImgSource
// a copy of the page, calls InitForm, shows it with exec() and reads
// bAdjustted and AdjustValue; cancel and the close box leave bAdjustted
// false. The caller applies the value itself.
#include "platform/imaging/image.h"

#include "platform/viewer/image_viewer.h"

#include <QDialog>

#include <functional>

class QSlider;

namespace kavo {


class frmAdjustValue : public QDialog {
    Q_OBJECT
public:
    explicit frmAdjustValue(QWidget* parent = nullptr);

    int16_t AdjustValue = 0;
    bool bAdjustted = false;
    // A copy of the preview taken at OK.
    imaging::Image AdjusttedHDIB;

    // Sets the caption and the slider for the mode and builds the preview.
    void InitForm(int16_t iAdjustType);
    void cmdOK_Click();
    void cmdCancel_Click();

    imaging::ImageViewer* ImgSource = nullptr;  // hidden: the source, never changed
    imaging::ImageViewer* Img = nullptr;        // the preview
    QSlider* SValue = nullptr;

    void done(int result) override;

private:
    void SValue_Change();
    void preview(const char* routine, const QString& failure, const std::function<void()>& apply);
    void AdjustContrast();
    void AdjustBrightness();
    void AdjustFontBlack();

    int16_t AdjustMode = 0;
};

}  // namespace kavo
