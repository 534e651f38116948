#pragma once
// frmImageEdit: the cut-out editor. The page file is the source on the left;
// the result on the right starts as a blank canvas of the same size and
// depth, and every band dragged on the source is copied onto it at the same
// place. Keys trim 15-pixel strips off the source (the result becomes the
// trimmed source), turn the source, or make the result a border-cleaned
// copy. Save writes the result over the page file, atomically.
//
// The caller creates it, calls LoadFile, shows it with exec() and reads
// SaveEditImageSuccess.
#include "platform/imaging/image_control.h"

#include "platform/viewer/image_viewer.h"

#include <QDialog>

namespace kavo {


class frmImageEdit : public QDialog {
    Q_OBJECT
public:
    explicit frmImageEdit(QWidget* parent = nullptr);

    // True once the result was written over the page file.
    bool SaveEditImageSuccess = false;

    void LoadFile(const QString& sFileName);
    // Writes Img to the path as a page file (G4 TIFF for 1 bit, JPEG TIFF
    // otherwise; uncompressed without bCompression), replacing it whole.
    bool SaveImageEx2(imaging::ImageControl& Img, const QString& sSaveFilePath, bool bCompression);
    // Cuts that many pixels off each edge of the source; refused when less
    // than one pixel would be left.
    void CropImage(int16_t iLeft, int16_t iUp, int16_t iRight, int16_t iBottom);

    void btnSave_Click();
    void btnCancle_Click();
    void btnUndo_Click();
    void btnClear_Click();

    // The band of the source in image pixels, as the mouse gives it.
    void ImagXpress1_MouseDown(QPoint at);
    void ImagXpress1_MouseMove(QPoint at);
    void ImagXpress1_MouseUp(QPoint at);
    // The key code of a key press as the editor reads it (Windows codes);
    // returns true when the key was one of the editor's.
    bool Form_KeyDown(int keyCode);

    imaging::ImageViewer* ImagXpress1 = nullptr;  // source
    imaging::ImageViewer* Xpress2 = nullptr;      // result
    imaging::ImageControl imgCreate;      // the blank canvas made at loading
    // "OK" while the result holds something worth saving.
    QString resultTag;

private:
    void ResetResultFromSource();
    void turnSource(double degrees);
    void resultFromImage(const imaging::Image& image);
    // True when the result holds nothing but the canvas made at loading.
    bool resultIsBlankCanvas() const;
    bool mBandActive = false;
    QPoint bandStart_;
};

}  // namespace kavo
