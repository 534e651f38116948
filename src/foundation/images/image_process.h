#pragma once
// Page image routines over imaging controls that the caller owns: save an
// image as a page file, load one page of an image file and save it
// elsewhere, count pages, test for a blank page, merge two pages into one,
// cut a page into strips and build a whole document from a multi-page file.
// The routines change the given controls' images and save settings.
//
// Each traps its own errors: a log line with the application title as
// source, no box, and False (TifPagesCount: 1). A save that the control
// completes with ImagError set is no error: False without a log line.
//
// Page files are always real TIFF: a grey or colour page that SaveImage
// writes is a JPEG-compressed TIFF (format 18, compression 6), never JPEG
// data under a ".tif" name.
#include "platform/imaging/image_control.h"

#include <QString>

namespace kavo {

using imaging::ImageControl;

// Reduces img to 1 bit, ignores a margin of 50 pixels left and top and 250
// right and bottom, and tests the rest for blankness. Alters img: pass a
// scratch control holding a copy. False for a page of at most 300 pixels in
// a direction (with its log line).
bool IsBlankPage(ImageControl& img);
// IsBlankPage in two halves, for a test made on a worker thread, which must
// not write the log: TestBlankPage tests and keeps the description of a
// failure; AnswerBlankPage, on the window thread, logs that failure as
// IsBlankPage does and gives the answer.
struct BlankPageTest {
    bool blank = false;
    bool failed = false;  // the test could not be done, for this reason:
    QString failure;
};
BlankPageTest TestBlankPage(ImageControl& img);
bool AnswerBlankPage(const BlankPageTest& test);

// Saves img's image to path (folders made): compressed, 1 bit as G4 TIFF,
// grey or colour as JPEG TIFF; uncompressed as plain TIFF. With multiPage
// the page is added to an existing file. The image stays in img.
bool SaveImageEx2(ImageControl& img, const QString& path, bool compress, bool multiPage);
bool SaveImageEx(ImageControl& img, const QString& path, bool compress, bool multiPage);
// Before an edited page held in img is written back over its file: true when
// another program (an outside editor, another window) wrote the file anew or
// removed it since img read it. The operator is then told (a box) and the
// caller writes nothing; the shown image would undo that program's work. A
// folder in the file's place is no page: the write fails as any other.
bool PageFileChangedSinceRead(const ImageControl& img, const QString& path);
// The settings SaveImageEx2 writes img's page with (it sets them on img):
// for a caller that writes a copy of the page elsewhere, e.g. on a thread.
imaging::SaveSettings PageSaveSettings(ImageControl& img, const QString& path, bool compress, bool multiPage);

// Why page `page` of `file` could not be read (an ImagErr code), as the
// operator reads it: the file cannot be opened at all, or that page is damaged.
QString PageReadFailure(const QString& file, int page, int imagError);

// Loads page `pageNumber` of `source` into img and saves it to `target`
// (an empty target replaces the source file). `level` 1 and 2 set the JPEG
// factor pair to 20/20 and 40/40; other levels keep img's. img is emptied
// afterwards. A page that cannot be read or written notes why for an open
// failure report.
bool SaveImage(ImageControl& img, const QString& source, int pageNumber, const QString& target, bool compress,
               int level, bool multiPage);
// The same, writing PDF (G4 for 1 bit, DCT otherwise; Flate uncompressed).
bool SavePDF(ImageControl& img, const QString& source, int pageNumber, const QString& target, bool compress,
             int level, bool multiPage);

// The same, writing a JPEG file (one page; a 1-bit page becomes grey).
bool SaveJPG(ImageControl& img, const QString& source, int pageNumber, const QString& target, int level);

// Builds the document `docName` from every page of `source`, as page files
// and Doc.dat. The new document is built beside an existing one of that name
// and replaces it only when every page went in; on failure the old document
// is as it was.
bool CreateDocumentForImage(ImageControl& img, ImageControl& img2, const QString& source, const QString& docName);
// True for the folders CreateDocumentForImage works in (".<name>.new" and
// ".<name>.old"); one left by a crash is no document of the batch.
bool IsImportWorkFolder(const QString& folderName);
// Puts back under its name every document of the batch in work (RootPath)
// that CreateDocumentForImage had set aside when it was cut short: where the
// file system cannot exchange two folders in one step, the old document is
// renamed to ".<name>.old" before the new one takes the name. Called with the
// batch held, before its documents are read.
void RestoreSetAsideDocuments();

// Joins img2 below (beside) img1 on a white canvas wide (tall) enough for
// both, with the higher depth of the two and img1's resolution; the result
// is left in img1, work is emptied.
bool MergeImageForTowPage_UpDown(ImageControl& img1, ImageControl& img2, ImageControl& work);
bool MergeImageForTowPage_LeftRigth(ImageControl& img1, ImageControl& img2, ImageControl& work);

// Cuts strip `part` of `count` (from 1) out of `handle`, which img takes
// over (pass a fresh CopyDIB for each strip), and saves it to target. The
// strips of one page cover it exactly: strip k holds the rows (columns) from
// size * (k - 1) / count up to size * k / count, rounded down, so stacking
// them again gives back the page. An empty handle gives False without a log
// line; a strip of no rows (more strips than rows) is a failure.
bool SplitImageH(ImageControl& img, imaging::Image& handle, int part, int count, const QString& target, bool compress);
bool SplitImageV(ImageControl& img, imaging::Image& handle, int part, int count, const QString& target, bool compress);

// Pages of an image file, read through img1 (and img2 when img1 says 1);
// 1 with a log line when the file cannot be counted.
int TifPagesCount(ImageControl& img1, ImageControl& img2, const QString& path);

}  // namespace kavo
