#pragma once
// ImageControl: one imaging control instance, visible (behind a viewer) or
// hidden (a worker). It holds one image, the save settings, the paste area
// and mode, BackColor and one step of undo, under the names the programs
// use. Every call has finished when it returns.
//
// Errors: loading and saving report through ImagError() only (0 when the
// last load or save succeeded). The other operations that cannot be done
// set ImagError() and raise ImagingError, which the callers' error traps
// catch and log.
//
// Ownership: sethDIB() takes the given image over (no copy); CopyDIB()
// returns a new copy; Picture() is read and setPicture() copies.
#include "platform/fs/file_stamp.h"
#include "platform/imaging/imag_error.h"
#include "platform/imaging/image.h"
#include "platform/imaging/image_ops.h"
#include "platform/imaging/image_save.h"

#include <QFont>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>

namespace kavo::imaging {

class ImageControl {
public:
    ImageControl() = default;
    ImageControl(const ImageControl&) = delete;
    ImageControl& operator=(const ImageControl&) = delete;

    // ---- Holding -------------------------------------------------------
    // Page of a multi-page file that the next setImageFile() reads, from 1.
    int LoadPageNumber = 1;
    // Loads page LoadPageNumber of the file at once; "" unloads. A failed
    // load sets ImagError and leaves the control empty, so that no older
    // image can be saved in the failed page's place.
    void setImageFile(const QString& path);
    // The same with the page already read from path (on another thread, by
    // loadImageFile): image is what it gave, error its ImagErr code.
    // stamp: what the file was just before it was read.
    void setImageFileLoaded(const QString& path, Image image, int error, FileStamp stamp = {});
    const QString& ImageFile() const { return imageFile_; }
    // What the file of ImageFile was when it was read (or last written by
    // the holder, see setLoadedFileStamp): a changed stamp means another
    // program wrote or removed the file since.
    const FileStamp& LoadedFileStamp() const { return loadedStamp_; }
    void setLoadedFileStamp(FileStamp stamp) { loadedStamp_ = stamp; }
    // The held image (empty when none); setPicture copies an image in, an
    // empty one empties the control ("Picture = Nothing").
    const Image& Picture() const { return image_; }
    void setPicture(const Image& image);
    // Redraws a viewer that shows this control; nothing else.
    void Refresh();
    // Replaces the image by the one given, which the control now owns; an
    // empty image empties it ("hDIB = 0"). When the paste area and the paste
    // mode are set and PasteEnabled, it is pasted into the area instead.
    void sethDIB(Image image);
    // Replaces the image like sethDIB, keeping the old one as the undo step
    // (an edit, not a new page).
    void replaceImage(Image image);
    // A new copy of the image (empty when none).
    Image CopyDIB() const { return image_; }
    // Pages of an image file (a TIFF's page count, 1 for other formats).
    // Raises ImagingError when the file is missing or no image.
    int FilePageCount(const QString& path);
    bool hasImage() const { return !image_.isNull(); }

    // ---- Facts -----------------------------------------------------------
    int PixelWidth() const { return image_.width(); }
    int PixelHeight() const { return image_.height(); }
    int BitsPerPixel() const { return image_.bitsPerPixel(); }  // 1, 8 or 24; 0 when empty
    // Resolution in dots per inch; 0 when the image has none.
    double DpiX() const { return image_.dpiX(); }
    double DpiY() const { return image_.dpiY(); }
    void setDpiX(double dpi);
    void setDpiY(double dpi);
    // The unit the programs ask for: 2 (inches), the only one used; the
    // value is kept and handed on, DpiX/DpiY are always dots per inch.
    int DpiUnit = 2;

    // ---- Saving (codes: image_save.h) -------------------------------------
    QString SaveFileName;
    int SaveFormat = SaveCode::FormatTiff;
    int SaveTiffCompression = SaveCode::TiffNone;
    int SavePdfCompression = SaveCode::PdfFlate;
    int SaveJpegFactor1 = kDefaultJpegFactor;
    int SaveJpegFactor2 = kDefaultJpegFactor;
    bool SaveAppendPage = false;
    // False: SaveToFile does not flush to disk (SaveSettings::durable).
    bool SaveDurable = true;
    // Writes the image to SaveFileName with the settings above; the result
    // is in ImagError. The folder must exist.
    void SaveToFile();
    int ImagError() const { return imagError_; }
    SaveSettings saveSettings() const;

    // ---- Geometry and paint --------------------------------------------
    // Turns by degrees, positive counter-clockwise; uncovered corners take BackColor.
    void RotateBy(double degrees);
    // Keeps the rectangle, clipped to the image; no size or wholly outside raises.
    void CropRect(int x, int y, int width, int height);
    // A flag the split routines set around their crops; crops work either way.
    bool CropEnabled = false;
    // Scales the image to width x height pixels.
    void ScaleTo(int width, int height);
    // The same; `mode` (0 in every call) is accepted for any value.
    void ResizeImage(int mode, int width, int height);
    // A new image of that size and depth (1, 8 or 24) filled with a colour,
    // without resolution.
    void CreateBlankImage(int width, int height, int bitsPerPixel, uint32_t color);
    // The rectangle that the next sethDIB pastes into and PaintArea fills.
    void SetPasteArea(bool enabled, int x, int y, int width, int height);
    // fit: 0 pastes at the area's top-left at the image's own size (cut at
    // the area), 3 stretches it to the area. The other values (alignment, a
    // flag, a colour, a percentage, a last value) are accepted as the
    // programs pass them and change nothing: every paste is opaque.
    void SetPasteMode(bool enabled, int fit, int alignment, bool flag, uint32_t color, int percent, int last);
    bool PasteEnabled = false;
    // Fills the paste area (the whole image when no area is set) with the
    // colour r, g, b; `mode` 1 is a plain fill, the only one used.
    void PaintArea(int mode, int r, int g, int b);
    // Packed colour of a pixel (red in the low byte); raises outside the image.
    uint32_t PixelColor(int x, int y);
    // The rectangle from (left, top) to (right, bottom), the right and
    // bottom edges not included, in colour. `filled` False draws only the
    // border; `clip` False refuses a rectangle reaching outside the image.
    void FillRectangle(int left, int top, int right, int bottom, uint32_t color, bool filled, bool clip);
    // Draws text with its top-left corner at (x, y) in Font, in black;
    // `mode` (0 in every call) is accepted for any value. Needs a running
    // QGuiApplication.
    void DrawTextAt(int x, int y, const QString& text, int mode);
    QFont Font;
    // Background colour: the colour of uncovered corners after RotateBy, and
    // what a viewer shows around the page. Packed, red in the low byte.
    uint32_t BackColor = 0xFFFFFF;
    // Removes a page from a multi-page TIFF file in place (the page before
    // it is linked past it); the last page of a file cannot be removed.
    // Result in ImagError.
    void DeletePageOfFile(const QString& path, int page);

    // ---- Undo --------------------------------------------------------------
    // One step: operations that change the image keep a copy of it first
    // and mark the image changed (beginEdit); restoreUndoStep brings that
    // copy back. Loading,
    // emptying and switching undo off drop the kept step.
    bool UndoEnabled() const { return undoEnabled_; }
    void setUndoEnabled(bool enabled);
    void beginEdit();
    bool hasUndoStep() const { return !undo_.isNull(); }
    const Image& undoImage() const { return undo_; }
    bool restoreUndoStep();

    // ---- Clean-up operations: image_control_cleanup.cpp ----------------------
    // In place on the held image, with the arguments the page commands pass;
    // what each value means is written beside the operation in
    // platform/imaging/cleanup/cleanup.h. Each keeps the page's resolution
    // and, when it changes the image, keeps the image before it as the undo
    // step. One that cannot be done (no image, a depth it does not take, an
    // argument out of range) changes nothing, sets ImagError (NoImage or
    // BadArgument) and raises ImagingError.
    void RemoveSpecks();
    void RemoveSpecksBitonal(int16_t maxWidth, int16_t maxHeight);
    void StraightenImage(int32_t maxAngle);
    void StraightenBitonal(double minAngle, int16_t minConfidence, uint32_t fillColor, bool growCanvas,
                           int16_t centralPercent);
    void RemoveBlackBorder(float tolerance, int16_t mode);
    void RemoveBlackBorderBitonal();
    void RemoveHoles(int32_t x, int32_t y, int32_t w, int32_t h, int32_t minArea, int32_t maxArea, int16_t roundness);
    void RemoveBackground(int32_t method, int32_t r, int32_t g, int32_t b, int32_t dotSize, int32_t white,
                          int32_t level, int32_t mode);
    // Cleans the paste area (SetPasteArea), or the whole image when none is set.
    void CleanArea(int16_t maxMark, int16_t grow, int16_t lightPercent, int16_t whiten);
    void FadeBackground(int16_t local, int16_t red, int16_t green, int16_t blue);
    void SharpenText(int16_t strength, int32_t threshold);
    void SmoothText(int16_t strength, int32_t threshold);
    void ChangeBrightness(int16_t value);
    void ChangeContrast(int16_t value);
    void ChangeTextDarkness(float factor);
    void ConvertBitDepth(int16_t bits, int32_t method, int32_t dither);
    // Tests the held image, which it leaves as it is; the answer is IsBlankResult.
    void DetectBlankPage(int16_t marginPerMille, int16_t dustSize, int16_t maxInk, bool keepBorder);
    bool IsBlankResult() const { return isBlankResult_; }
    // Takes back the last change when a step is kept (see Undo); otherwise nothing.
    void UndoLast();

    // ---- Edits -----------------------------------------------------------------
    // True when the held image may differ from what its file holds: it was
    // changed (or replaced) since it was loaded or since markWritten. A step
    // taken back returns to the state the image had then.
    bool Edited() const { return edited_; }
    // The holder wrote the held image to its file: the image is now what the
    // file holds, and a kept undo step no longer is.
    void markWritten();

    // ---- For a viewer ---------------------------------------------------------
    // Exchanges what the two controls hold for a page: the image, ImageFile,
    // SaveFileName and the undo step (a page view moves pages between its
    // viewers as one unit). Both are told of the change.
    void swapHeld(ImageControl& other);
    // Called after every change of the held image (and on Refresh).
    void setChangeListener(std::function<void()> listener) { listener_ = std::move(listener); }
    // The image for operations in place (clean-up): drops kept file data.
    Image& editableImage()
    {
        edited_ = true;
        return image_;
    }

protected:
    // Sets ImagError and raises ImagingError when code is not Ok.
    void check(int code, const char* operation);
    void changed();
    // The held image was changed (true) or is the file's (false); a viewer
    // that takes over another's page takes over its state with it.
    void setEdited(bool edited) { edited_ = edited; }

private:
    Image image_;
    QString imageFile_;
    FileStamp loadedStamp_;
    int imagError_ = ImagErr::Ok;
    bool pasteAreaOn_ = false;
    QRect pasteArea_;
    bool pasteModeOn_ = false;
    PasteMode pasteMode_;
    bool undoEnabled_ = true;
    Image undo_;
    bool edited_ = false;      // see Edited()
    bool undoEdited_ = false;  // Edited() of the image kept as the undo step
    std::function<void()> listener_;
    bool isBlankResult_ = false;
    // Runs one clean-up operation on the held image (image_control_cleanup.cpp).
    void cleanUp(const char* operation, const std::function<PixPtr(PIX*)>& op);
};

}  // namespace kavo::imaging
