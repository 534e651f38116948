/*
 * A cut-out dialog. The left viewer holds the page loaded from file, and the right one starts as a
 * blank canvas of the same size, onto which bands dragged on the left are pasted at the same
 * place. Keys trim the source by 15 pixels at an edge, turn it, or copy the whole source into the
 * result with black borders removed. resultTag marks that the result holds something. Save refuses
 * a blank result, checks that the page file has not changed since it was read, and writes the
 * result over that file as TIFF with the source's resolution.
 */
#include "imageview/frm_image_edit.h"

#include "foundation/core/app_context.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/images/image_process.h"
#include "foundation/core/numbers.h"
#include "imageview/dialog_controls.h"
#include "platform/keys/key_translation.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cstdlib>
#include <exception>

namespace kavo {

namespace {

namespace SaveCode = imaging::SaveCode;

const QString kError = QStringLiteral("错误");

QString describe(const std::exception& e) { return QString::fromStdString(e.what()); }

void critical(const QString& text, const QString& title)
{
    msgBox(text, MsgButtons::Ok, MsgIcon::Critical, title);
}

}  // namespace

frmImageEdit::frmImageEdit(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmImageEdit"));
    setWindowTitle(QStringLiteral("抠图处理[快捷键： w-去除顶部 s-去除底部 a-去除左边 d-去除右边  ;-向左旋转90度  "
                                  "'-向右旋转90度  /-上下翻转180度]"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* left = new QGroupBox(QStringLiteral("原图像"), this);
    left->setObjectName(QStringLiteral("Frame1"));
    ImagXpress1 = pagePreview(left, QStringLiteral("ImagXpress1"));
    ImagXpress1->setMinimumSize(420, 560);
    // Strong focus lets the source viewer take keys after a click; CropImage hands focus back to
    // it after each trim.
    ImagXpress1->setFocusPolicy(Qt::StrongFocus);
    (new QVBoxLayout(left))->addWidget(ImagXpress1);
    auto* right = new QGroupBox(QStringLiteral("处理后的图像"), this);
    right->setObjectName(QStringLiteral("Frame2"));
    Xpress2 = pagePreview(right, QStringLiteral("Xpress2"));
    Xpress2->setMinimumSize(420, 560);
    (new QVBoxLayout(right))->addWidget(Xpress2);
    auto* frames = new QHBoxLayout;
    frames->addWidget(left);
    frames->addWidget(right);

    auto* btnClear = dialogButton(this, QStringLiteral("btnClear"), QStringLiteral("清除所有操作"));
    auto* btnUndo = dialogButton(this, QStringLiteral("btnUndo"), QStringLiteral("退回上一步"));
    auto* btnSave = dialogButton(this, QStringLiteral("btnSave"), QStringLiteral("保存[Enter]"));
    auto* btnCancle = dialogButton(this, QStringLiteral("btnCancle"), QStringLiteral("退出"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnClear);
    buttons->addWidget(btnUndo);
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancle);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(frames, 1);
    layout->addLayout(buttons);

    connect(btnClear, &QPushButton::clicked, this, &frmImageEdit::btnClear_Click);
    connect(btnUndo, &QPushButton::clicked, this, &frmImageEdit::btnUndo_Click);
    connect(btnSave, &QPushButton::clicked, this, &frmImageEdit::btnSave_Click);
    connect(btnCancle, &QPushButton::clicked, this, &frmImageEdit::btnCancle_Click);
    // The viewer reports the pointer in twips; the band works in image pixels.
    const auto imagePoint = [this](float x, float y) {
        const QPointF widget(x / ImagXpress1->twipsPerPixelX(), y / ImagXpress1->twipsPerPixelY());
        const QPointF image = ImagXpress1->widgetToImage(widget);
        return QPoint(int(roundHalfEven(image.x())), int(roundHalfEven(image.y())));
    };
    connect(ImagXpress1, &imaging::ImageViewer::mouseDown, this,
            [this, imagePoint](int, int, int, float x, float y) { ImagXpress1_MouseDown(imagePoint(x, y)); });
    connect(ImagXpress1, &imaging::ImageViewer::mouseMove, this,
            [this, imagePoint](int, int, int, float x, float y) { ImagXpress1_MouseMove(imagePoint(x, y)); });
    connect(ImagXpress1, &imaging::ImageViewer::mouseUp, this,
            [this, imagePoint](int, int, int, float x, float y) { ImagXpress1_MouseUp(imagePoint(x, y)); });
    // Key preview: the window sees every key before the focused control;
    // Shift, Ctrl and Alt are not looked at.
    new keys::KeyPreview(
        this, [this](QObject* receiver) { return receiver == this || isAncestorOf(qobject_cast<QWidget*>(receiver)); },
        [this](int& keyCode, int) {
            // Only events for this window or its children reach the handler; a key that
            // Form_KeyDown handles has its code set to 0.
            if (Form_KeyDown(keyCode)) keyCode = 0;
        });
}

void frmImageEdit::LoadFile(const QString& sFileName)
{
    imaging::ImageControl& source = *ImagXpress1;
    source.setImageFile(QString());
    source.Refresh();
    source.setImageFile(sFileName);
    // Fitted before the error check, so a failed load still refits the viewer.
    ImagXpress1->FitToWindow(2);
    // On a load error the canvas, the result and resultTag keep their previous state.
    if (source.ImagError() != 0) {
        msgBox(QStringLiteral("加载图像时出错!"), MsgButtons::Ok, MsgIcon::None);
        return;
    }
    // The canvas matches the source's size and depth; Clear restores the result from it, and Save
    // compares against it.
    imgCreate.CreateBlankImage(source.PixelWidth(), source.PixelHeight(), source.BitsPerPixel(), kSystemWindowColor);
    Xpress2->sethDIB(imgCreate.CopyDIB());
    Xpress2->FitToWindow(2);
    // A fresh result is blank, so it cannot be saved until something is pasted or copied into it.
    resultTag.clear();
}

namespace {
// The band between two corners: from the smaller to the larger coordinates,
// as wide and high as the pointer travelled.
QRect bandBetween(QPoint a, QPoint b)
{
    // Example: dragging from (50, 80) to (20, 30) gives the rectangle at (20, 30) of size 30 x 50.
    return {QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
            QSize(std::abs(b.x() - a.x()), std::abs(b.y() - a.y()))};
}
}  // namespace

void frmImageEdit::ImagXpress1_MouseDown(QPoint at)
{
    // The start is kept in image pixels, while the rubber band is drawn in widget coordinates, so
    // the point is mapped back.
    bandStart_ = at;
    const QPointF w = ImagXpress1->imageToWidget(at);
    ImagXpress1->StartRubberBand(true, int(w.x()), int(w.y()), false);
    mBandActive = true;
}

void frmImageEdit::ImagXpress1_MouseMove(QPoint at)
{
    // Moves without a press are ignored.
    if (!mBandActive) return;
    const QPointF w = ImagXpress1->imageToWidget(at);
    ImagXpress1->UpdateRubberBand(int(w.x()), int(w.y()));
}

void frmImageEdit::ImagXpress1_MouseUp(QPoint at)
{
    const bool hadBand = mBandActive;
    // Cleared before anything below can throw, so later moves stop drawing the band whatever
    // happens.
    mBandActive = false;
    // A release without a press gives an empty band, which pastes nothing.
    const QRect band = hadBand ? bandBetween(bandStart_, at) : QRect();
    ImagXpress1->StartRubberBand(false, 0, 0, false);
    try {
        const imaging::ImageControl& source = *ImagXpress1;
        // The band is clipped to the source and to the canvas on every side
        // (a turned source reaches beyond the canvas); a click without a
        // band, or a band that puts nothing on the canvas, pastes nothing and
        // leaves the result unmarked.
        if (!Xpress2->hasImage()) return;
        // Example: a 1000 x 1400 source turned to 1400 x 1000, over a 1000 x 1400 canvas, clips
        // the band (900, 100, 300, 200) to (900, 100, 100, 200).
        const QRect piece = band.intersected(QRect(0, 0, source.PixelWidth(), source.PixelHeight()))
                                .intersected(QRect(0, 0, Xpress2->PixelWidth(), Xpress2->PixelHeight()));
        if (piece.isEmpty()) return;
        imaging::Image cut = source.CopyDIB();
        // The piece is cut from a copy, so the source stays whole; it is pasted at the same place
        // below.
        const int error = imaging::cropImage(cut, piece.x(), piece.y(), piece.width(), piece.height());
        if (error != imaging::ImagErr::Ok) throw imaging::ImagingError(error, QStringLiteral("RubberBandDIB"));
        imaging::ImageControl& result = *Xpress2;
        result.SetPasteArea(true, piece.x(), piece.y(), piece.width(), piece.height());
        result.SetPasteMode(true, 0, 0, false, 0, 0, 0);
        result.PasteEnabled = true;
        result.sethDIB(std::move(cut));
        // Later whole-image assignments (trim, N, clear) replace the result.
        result.SetPasteArea(false, 0, 0, 0, 0);
        result.SetPasteMode(false, 0, 0, false, 0, 0, 0);
        result.PasteEnabled = false;
        resultTag = QStringLiteral("OK");
    } catch (const std::exception& e) {
        critical(QStringLiteral("取消选择区域！错误：") + describe(e), kError);
    }
}

// Empties the result viewer, then assigns image as the whole result and refits it.
void frmImageEdit::resultFromImage(const imaging::Image& image)
{
    imaging::ImageControl& result = *Xpress2;
    result.setImageFile(QString());
    result.setPicture(imaging::Image());
    result.Refresh();
    result.sethDIB(image);
    Xpress2->FitToWindow(2);
}

void frmImageEdit::CropImage(int16_t iLeft, int16_t iUp, int16_t iRight, int16_t iBottom)
{
    WaitCursor wait;
    try {
        imaging::ImageControl& source = *ImagXpress1;
        if (!source.hasImage()) throw imaging::ImagingError(imaging::ImagErr::NoImage, QStringLiteral("CropRect"));
        // Computed in long long: trimming 15 from a 10-pixel-wide source gives -5, and that trim
        // is refused.
        const long long w = (long long)source.PixelWidth() - iLeft - iRight;
        const long long h = (long long)source.PixelHeight() - iUp - iBottom;
        // A trim that would leave no pixel is refused and changes nothing.
        if (w < 1 || h < 1) throw imaging::ImagingError(imaging::ImagErr::BadArgument, QStringLiteral("CropRect"));
        source.CropRect(iLeft, iUp, int(w), int(h));
        ImagXpress1->FitToWindow(2);
        source.Refresh();
        // After a trim the result becomes a copy of the whole trimmed source, replacing any pasted
        // pieces.
        resultFromImage(source.CopyDIB());
        resultTag = QStringLiteral("OK");
        // Focus goes back to the source so the next key trims again.
        ImagXpress1->setFocus();
    } catch (const std::exception& e) {
        critical(QStringLiteral("去黑边出错,错误：") + describe(e), kError);
    }
}

void frmImageEdit::ResetResultFromSource()
{
    try {
        resultFromImage(ImagXpress1->CopyDIB());
        // The result takes the whole source, and black borders are removed from the result only;
        // failures are only logged.
        Xpress2->RemoveBlackBorder(0.3f, 1);
        Xpress2->FitToWindow(2);
        resultTag = QStringLiteral("OK");
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("frmImageEdit-ResetResultFromSource Err:") + describe(e), app().title);
    }
}

void frmImageEdit::turnSource(double degrees)
{
    try {
        // Only the source turns; the canvas keeps its size, which is why pasted bands are clipped
        // to both.
        ImagXpress1->RotateBy(degrees);
        ImagXpress1->FitToWindow(2);
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("frmImageEdit-RotateBy Err:") + describe(e), app().title);
    }
}

void frmImageEdit::btnClear_Click()
{
    try {
        // With a file loaded, the paste state is cleared and the result is reset to the blank
        // canvas; resultTag is cleared either way.
        if (!ImagXpress1->ImageFile().isEmpty()) {
            imaging::ImageControl& result = *Xpress2;
            result.SetPasteArea(false, 0, 0, 0, 0);
            result.SetPasteMode(false, 0, 0, false, 0, 0, 0);
            result.sethDIB(imaging::Image());
            resultFromImage(imgCreate.CopyDIB());
        }
        resultTag.clear();
    } catch (const std::exception& e) {
        critical(QStringLiteral("清除选择/剪取的内容,错误：") + describe(e), kError);
    }
}

// resultTag is left as it is; the blank-canvas check at Save covers an undo that removes the only
// piece.
void frmImageEdit::btnUndo_Click() { Xpress2->UndoLast(); }

bool frmImageEdit::SaveImageEx2(imaging::ImageControl& Img, const QString& sSaveFilePath, bool bCompression)
{
    try {
        // An empty path returns false without writing anything.
        if (sSaveFilePath.isEmpty()) return false;
        // The page is replaced whole (old or new page after a crash): the old
        // file is not removed first.
        Img.SaveFileName = sSaveFilePath;
        Img.SaveAppendPage = false;
        // More than 1 bit per pixel is saved as colour TIFF with JPEG compression, 1 bit as
        // bitonal TIFF with G4; without compression, both are saved as plain uncompressed TIFF.
        if (Img.BitsPerPixel() > 1) {
            Img.SaveFormat = SaveCode::FormatTiffColor;
            Img.SaveTiffCompression = SaveCode::TiffJpeg;
        } else {
            Img.SaveFormat = SaveCode::FormatTiffBitonal;
            Img.SaveTiffCompression = SaveCode::TiffG4;
        }
        if (!bCompression) {
            Img.SaveFormat = SaveCode::FormatTiff;
            Img.SaveTiffCompression = SaveCode::TiffNone;
        }
        Img.SaveToFile();
        // A save error reported by the control is turned into an exception, so it is logged below
        // and returns false.
        if (Img.ImagError() != imaging::ImagErr::Ok)
            throw imaging::ImagingError(Img.ImagError(), QStringLiteral("SaveToFile"));
        return true;
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("frmImageEdit-SaveImageEx2-") + describe(e), app().title);
        return false;
    }
}

bool frmImageEdit::resultIsBlankCanvas() const
{
    const imaging::Image result = Xpress2->CopyDIB();
    const imaging::Image canvas = imgCreate.CopyDIB();
    // A null result counts as blank, and a result of another size than the canvas counts as not
    // blank without any pixel comparison.
    if (result.isNull()) return true;
    if (canvas.isNull() || result.width() != canvas.width() || result.height() != canvas.height()) return false;
    l_int32 same = 0;
    // pixEqual returns 0 when the comparison ran, and sets same to 1 when every pixel matches.
    return pixEqual(result.pix(), canvas.pix(), &same) == 0 && same;
}

void frmImageEdit::btnSave_Click()
{
    // A blank canvas never goes over the page: neither before the first piece
    // nor once undo has taken the only piece away again.
    if (resultTag != QStringLiteral("OK") || resultIsBlankCanvas()) {
        critical(QStringLiteral("空白页不能保存！"), QStringLiteral("提醒"));
        return;
    }
    imaging::ImageControl& source = *ImagXpress1;
    imaging::ImageControl& result = *Xpress2;
    // When the page file has changed since it was read, nothing is written and the dialog stays
    // open with SaveEditImageSuccess false.
    if (PageFileChangedSinceRead(source, source.ImageFile())) {
        SaveEditImageSuccess = false;
        return;
    }
    // The result gets the source's resolution, so the file written over the page keeps it.
    result.DpiUnit = source.DpiUnit;
    result.setDpiX(source.DpiX());
    result.setDpiY(source.DpiY());
    // The result is written to the source's own path, with compression.
    if (!SaveImageEx2(result, source.ImageFile(), true)) {
        critical(QStringLiteral("处理后的图像保存失败！"), kError);
        SaveEditImageSuccess = false;
        return;
    }
    SaveEditImageSuccess = true;
    accept();
}

void frmImageEdit::btnCancle_Click()
{
    SaveEditImageSuccess = false;
    // The file names of all three controls are cleared before the dialog closes.
    for (imaging::ImageControl* c : std::initializer_list<imaging::ImageControl*>{ImagXpress1, Xpress2, &imgCreate}) {
        c->setImageFile(QString());
        c->Refresh();
    }
    reject();
}

bool frmImageEdit::Form_KeyDown(int keyCode)
{
    // Codes are Windows virtual-key codes: 13 Enter, 27 Esc, 46 Delete. Returning true marks the
    // key as handled.
    switch (keyCode) {
    case 13: btnSave_Click(); return true;
    case 27: btnCancle_Click(); return true;
    case 46: btnClear_Click(); return true;
    // A trims the left edge, W the top, D the right and S the bottom, 15 pixels each.
    case 65: CropImage(15, 0, 0, 0); return true;
    case 87: CropImage(0, 15, 0, 0); return true;
    case 68: CropImage(0, 0, 15, 0); return true;
    case 83: CropImage(0, 0, 0, 15); return true;
    // N copies the source into the result and removes black borders.
    case 78: ResetResultFromSource(); return true;
    // 186 is ';' (turns by 90), 222 is the apostrophe (turns by -90) and 191 is '/' (turns by
    // -180).
    case 186: turnSource(90.0); return true;
    case 222: turnSource(-90.0); return true;
    case 191: turnSource(-180.0); return true;
    default: return false;
    }
}

}  // namespace kavo
