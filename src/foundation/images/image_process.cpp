#include "foundation/images/image_process.h"

#include "foundation/core/app_context.h"
#include "foundation/core/event_pump.h"
#include "foundation/core/failure_report.h"
#include "foundation/core/files.h"
#include "foundation/core/log.h"
#include "foundation/core/notifier.h"
#include "foundation/core/numbers.h"
#include "foundation/core/paths.h"
#include "foundation/document/document.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <stdio.h>

namespace kavo {

namespace {

using imaging::ImagErr::Ok;
namespace SaveCode = imaging::SaveCode;

void logTitle(const QString& text) { WriteLog(text, app().title); }

QString errorText(const std::exception& e) { return QString::fromStdString(e.what()); }

// "ImageFile = "", Refresh, Picture = Nothing".
void empty(ImageControl& img)
{
    img.setImageFile(QString());
    img.Refresh();
    img.setPicture(imaging::Image());
}

void makeParentFolders(const QString& path)
{
    const QString parent = GetParentPath(path, QStringLiteral("/"));
    if (!parent.isEmpty()) CreateFolderPath(parent);
}

// The JPEG factor pair by level: 1 is 20/20, 2 is 40/40, others keep the control's.
void factorsByLevel(ImageControl& img, int level)
{
    if (level == 1) {
        img.SaveJpegFactor1 = 20;
        img.SaveJpegFactor2 = 20;
    } else if (level == 2) {
        img.SaveJpegFactor1 = 40;
        img.SaveJpegFactor2 = 40;
    }
}

// The TIFF settings: uncompressed, G4 for a bitonal page, else JPEG data;
// true when the JPEG factors apply.
bool chooseTiff(ImageControl& img, bool compress, bool bitonal)
{
    if (!compress) {
        img.SaveFormat = SaveCode::FormatTiff;
        img.SaveTiffCompression = SaveCode::TiffNone;
        return false;
    }
    if (bitonal) {
        img.SaveFormat = SaveCode::FormatTiffBitonal;
        img.SaveTiffCompression = SaveCode::TiffG4;
        return false;
    }
    // Page files are real TIFF: JPEG data inside a TIFF, not a bare JPEG file.
    img.SaveFormat = SaveCode::FormatTiffColor;
    img.SaveTiffCompression = SaveCode::TiffJpeg;
    return true;
}

enum class Writer { Tiff, Pdf, Jpeg };

// SaveImage and SavePDF: load a page, save it elsewhere, empty the control.
bool loadAndSave(Writer writer, ImageControl& img, const QString& source, int pageNumber, const QString& target,
                 bool compress, int level, bool multiPage)
{
    const QString name = writer == Writer::Tiff  ? QStringLiteral("SaveImage")
                         : writer == Writer::Pdf ? QStringLiteral("SavePDF")
                                                 : QStringLiteral("SaveJPG");
    try {
        if (img.ImagError() != Ok) {
            img.SaveAppendPage = false;
            empty(img);
        }
        img.SaveAppendPage = multiPage;
        img.LoadPageNumber = pageNumber;
        img.setImageFile(source);
        if (img.ImagError() != Ok) {
            noteFailureCause(PageReadFailure(source, pageNumber, img.ImagError()));
            throw imaging::ImagingError(img.ImagError(), QStringLiteral("ImageFile"));
        }
        if (!target.isEmpty()) {
            img.SaveFileName = target;
            makeParentFolders(target);
        } else {
            img.SaveFileName = img.ImageFile();
        }
        const bool bitonal = img.BitsPerPixel() < 2;
        if (writer == Writer::Tiff) {
            if (chooseTiff(img, compress, bitonal)) factorsByLevel(img, level);
        } else if (writer == Writer::Jpeg) {
            img.SaveFormat = SaveCode::FormatJpeg;
            img.SaveAppendPage = false;
            factorsByLevel(img, level);
        } else {
            img.SaveFormat = SaveCode::FormatPdf;
            if (bitonal) {
                img.SavePdfCompression = SaveCode::PdfG4;
            } else {
                img.SavePdfCompression = SaveCode::PdfDct;
                factorsByLevel(img, level);
            }
            if (!compress) img.SavePdfCompression = SaveCode::PdfFlate;
        }
        img.SaveToFile();
        doEvents();
        const bool ok = img.ImagError() == Ok;
        if (!ok)
            noteFailureCause(QStringLiteral("页面文件【%1】不能写入：%2")
                                 .arg(img.SaveFileName, imaging::imagErrorText(img.ImagError())));
        empty(img);
        return ok;
    } catch (const std::exception& e) {
        const int code = img.ImagError();
        img.SaveAppendPage = false;
        empty(img);
        logTitle(QStringLiteral("mdlImageProcess-") + name + QStringLiteral("-") + errorText(e) +
                 QStringLiteral(" ImgControl.ImagError =") + QString::number(code));
        return false;
    }
}

// The merge of both directions; `below` puts img2 under img1, else beside it.
bool merge(ImageControl& img1, ImageControl& img2, ImageControl& work, bool below)
{
    const auto clearPaste = [&work] {
        work.SetPasteArea(false, 0, 0, 0, 0);
        work.SetPasteMode(false, 0, 0, false, 0, 0, 0);
        work.PasteEnabled = false;
    };
    const auto pasteAt = [&work](int x, int y, int w, int h, imaging::Image image) {
        work.SetPasteArea(true, x, y, w, h);
        work.PasteEnabled = true;
        work.SetPasteMode(true, 0, 0, true, 0, 0, 0);
        work.sethDIB(std::move(image));
    };
    try {
        const int w1 = img1.PixelWidth(), h1 = img1.PixelHeight();
        const int w2 = img2.PixelWidth(), h2 = img2.PixelHeight();
        if (!img1.hasImage() || !img2.hasImage())
            throw imaging::ImagingError(imaging::ImagErr::NoImage, QStringLiteral("hDIB"));
        clearPaste();
        // The canvas holds both pages whole: nothing of the second page is cut away.
        const long long cw = below ? std::max(w1, w2) : (long long)w1 + w2;
        const long long ch = below ? (long long)h1 + h2 : std::max(h1, h2);
        if (cw > INT32_MAX || ch > INT32_MAX)
            throw imaging::ImagingError(imaging::ImagErr::TooLarge, QStringLiteral("CreateBlankImage"));
        // The deeper of the two pages: a colour page joined to a 1-bit one keeps its colour.
        work.CreateBlankImage(int(cw), int(ch), std::max(img1.BitsPerPixel(), img2.BitsPerPixel()),
                              kSystemWindowColor);
        pasteAt(0, 0, w1, h1, img1.CopyDIB());
        doEvents();
        clearPaste();
        if (below)
            pasteAt(0, h1, w2, h2, img2.CopyDIB());
        else
            pasteAt(w1, 0, w2, h2, img2.CopyDIB());
        clearPaste();
        img1.sethDIB(work.CopyDIB());
        work.setPicture(imaging::Image());
        work.setImageFile(QString());
        return true;
    } catch (const std::exception& e) {
        clearPaste();
        logTitle((below ? QStringLiteral("mdlImageProcess-MergeImageForTowPage_UpDown Err:")
                        : QStringLiteral("mdlImageProcess-MergeImageForTowPage_LeftRigth Err:")) +
                 errorText(e));
        return false;
    }
}

bool split(ImageControl& img, imaging::Image& handle, int part, int count, const QString& target, bool compress,
           bool horizontal)
{
    if (handle.isNull()) return false;
    try {
        if (count < 1 || part < 1 || part > count)
            throw imaging::ImagingError(imaging::ImagErr::BadArgument, QStringLiteral("CropRect"));
        img.CropEnabled = true;
        img.sethDIB(std::move(handle));
        handle = imaging::Image();
        // Strip k runs from size * (k - 1) / count to size * k / count (whole
        // pixels, rounded down): the strips cover the page exactly, each row
        // (column) in one strip, and differ in size by one pixel at most.
        const long long whole = horizontal ? img.PixelHeight() : img.PixelWidth();
        const long long start = whole * (part - 1) / count;
        const long long size = whole * part / count - start;
        if (horizontal)
            img.CropRect(0, int(start), img.PixelWidth(), int(size));
        else
            img.CropRect(int(start), 0, int(size), img.PixelHeight());
        const bool ok = SaveImageEx(img, target, compress, false);
        img.CropEnabled = false;
        img.setPicture(imaging::Image());
        return ok;
    } catch (const std::exception& e) {
        logTitle((horizontal ? QStringLiteral("mdlImageProcess-SplitImageH Err:")
                             : QStringLiteral("mdlImageProcess-SplitImageV Err:")) +
                 errorText(e));
        return false;
    }
}

}  // namespace

QString PageReadFailure(const QString& file, int page, int imagError)
{
    const QString name = QFileInfo(file).fileName();
    QString what = imaging::imagErrorText(imagError);
    if (imagError == imaging::ImagErr::FileNotFound) {
        // Missing, or there and not to be read: the system says which.
        const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        else
            what = SystemErrorText(errno);
    }
    switch (imagError) {
    case imaging::ImagErr::FileNotFound:
    case imaging::ImagErr::NotAnImage:
    case imaging::ImagErr::GuardedFile: return QStringLiteral("不能打开图像文件【%1】：%2").arg(name, what);
    default: return QStringLiteral("文件【%1】的第%2页无法读取：%3").arg(name).arg(page).arg(what);
    }
}

bool IsBlankPage(ImageControl& img) { return AnswerBlankPage(TestBlankPage(img)); }

BlankPageTest TestBlankPage(ImageControl& img)
{
    BlankPageTest test;
    try {
        if (img.BitsPerPixel() != 1) img.ConvertBitDepth(1, 1, 0);
        img.CropRect(50, 50, img.PixelWidth() - 300, img.PixelHeight() - 300);
        img.DetectBlankPage(5, 20, 5, false);
        test.blank = img.IsBlankResult();
    } catch (const std::exception& e) {
        test.failed = true;
        test.failure = errorText(e);
    }
    return test;
}

bool AnswerBlankPage(const BlankPageTest& test)
{
    if (!test.failed) return test.blank;
    logTitle(QStringLiteral("mdlImageProcess-IsBlankPage-") + test.failure);
    return false;
}

bool SaveImageEx2(ImageControl& img, const QString& path, bool compress, bool multiPage)
{
    try {
        if (path.isEmpty()) {
            logTitle(QStringLiteral("mdlImageProcess-SaveImageEx2-Img.SaveFileName的路径为空"));
            return false;
        }
        makeParentFolders(path);
        PageSaveSettings(img, path, compress, multiPage);
        img.SaveToFile();
        if (img.ImagError() == Ok) return true;
        noteFailureCause(QStringLiteral("页面文件【%1】不能写入：%2").arg(path, imaging::imagErrorText(img.ImagError())));
        return false;
    } catch (const std::exception& e) {
        logTitle(QStringLiteral("mdlImageProcess-SaveImageEx2-") + errorText(e));
        noteFailureCause(errorText(e));
        return false;
    }
}

bool PageFileChangedSinceRead(const ImageControl& img, const QString& path)
{
    if (fileStamp(path) == img.LoadedFileStamp() || QFileInfo(path).isDir()) return false;
    WriteLog(QStringLiteral("页面文件在显示后已被修改或删除，未保存：") + path, QStringLiteral("mdlImageProcess"));
    msgBox(QStringLiteral("当前页的图像文件在显示后已被其他程序修改或删除，未保存！请撤消所有处理，重新载入该页后再编辑。"),
           MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("提醒"));
    return true;
}

imaging::SaveSettings PageSaveSettings(ImageControl& img, const QString& path, bool compress, bool multiPage)
{
    img.SaveFileName = path;
    img.SaveAppendPage = multiPage;
    chooseTiff(img, compress, img.BitsPerPixel() == 1);
    return img.saveSettings();
}

bool SaveImageEx(ImageControl& img, const QString& path, bool compress, bool multiPage)
{
    return SaveImageEx2(img, path, compress, multiPage);
}

bool SaveImage(ImageControl& img, const QString& source, int pageNumber, const QString& target, bool compress,
               int level, bool multiPage)
{
    return loadAndSave(Writer::Tiff, img, source, pageNumber, target, compress, level, multiPage);
}

bool SavePDF(ImageControl& img, const QString& source, int pageNumber, const QString& target, bool compress,
             int level, bool multiPage)
{
    return loadAndSave(Writer::Pdf, img, source, pageNumber, target, compress, level, multiPage);
}

bool SaveJPG(ImageControl& img, const QString& source, int pageNumber, const QString& target, int level)
{
    return loadAndSave(Writer::Jpeg, img, source, pageNumber, target, true, level, false);
}

bool IsImportWorkFolder(const QString& folderName)
{
    return folderName.startsWith(u'.') &&
           (folderName.endsWith(QStringLiteral(".new")) || folderName.endsWith(QStringLiteral(".old")));
}

void RestoreSetAsideDocuments()
{
    const QString root = app().RootPath;
    if (root.isEmpty()) return;
    const QDir batch(root);
    const QString suffix = QStringLiteral(".old");
    for (const QString& aside : batch.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        if (!aside.startsWith(u'.') || !aside.endsWith(suffix)) continue;
        const QString name = aside.mid(1, aside.size() - 1 - suffix.size());
        if (!isUsableName(name) || QFileInfo::exists(batch.filePath(name))) continue;
        const bool back = QDir(root).rename(aside, name);
        WriteLog(QStringLiteral("RestoreSetAsideDocuments-") + (back ? QStringLiteral("文档已恢复：") : QStringLiteral("文档恢复失败：")) +
                     batch.filePath(name),
                 QStringLiteral("mdlImageProcess"));
    }
}

bool CreateDocumentForImage(ImageControl& img, ImageControl& img2, const QString& source, const QString& docName)
{
    const QString root = app().RootPath;
    QString staging;
    try {
        // A document set aside by a run cut short comes back first: the run
        // below would otherwise take the old pages for gone.
        RestoreSetAsideDocuments();
        const QString folder = GetDocumentFolder(docName);
        if (folder.isEmpty()) return false;
        // A page list that is there but cannot be read may name pages of the
        // document: replaced, they would go with it. It stays for mending.
        if (Document held; QFileInfo(GetDocDatPath(docName)).isFile() && !held.LoadPageList(docName, false)) {
            WriteLog(QStringLiteral("CreateDocumentForImage-页列表已损坏，文档未替换：") + GetDocDatPath(docName),
                     QStringLiteral("mdlImageProcess"));
            noteFailureCause(QStringLiteral("目录【%1】的页列表（Doc.dat）已损坏，不能读取，原有的页没有替换").arg(docName));
            return false;
        }
        // The pages go into a folder beside the document; it replaces the
        // document only when every page is in.
        staging = GetDocumentWorkFolder(docName, QStringLiteral(".new"));
        if (staging.isEmpty()) return false;
        FolderDelete(staging, root);
        if (!CreateFolderPath(staging)) return false;

        const int count = TifPagesCount(img2, img, source);
        if (count < 1) {
            FolderDelete(staging, root);
            return false;
        }
        Document doc;
        bool ok = doc.CreateDocument(docName);
        for (int i = 1; ok && i <= count; ++i) {
            const QString name = GeneratePageName(staging);
            ok = SaveImage(img, source, i, staging + name + QStringLiteral(".tif"), true, 0, false) &&
                 doc.AddPage(name);
        }
        ok = ok && doc.SaveDocument(staging);
        if (!ok) {
            FolderDelete(staging, root);
            return false;
        }
        // Swap: the old document is set aside, the new one takes its name,
        // then the old one goes. Where the file system can exchange two
        // folders in one step, a crash leaves one whole document under the name.
        const QString target = folder.chopped(1);
        const QString aside = GetDocumentWorkFolder(docName, QStringLiteral(".old")).chopped(1);
        QDir batch(root);
        const bool hadOld = QFileInfo(target).isDir();
        if (hadOld && ::renameat2(AT_FDCWD, QFile::encodeName(staging.chopped(1)).constData(), AT_FDCWD,
                                  QFile::encodeName(target).constData(), RENAME_EXCHANGE) == 0) {
            FolderDelete(staging, root);  // it now holds the old document
            return true;
        }
        if (hadOld) {
            FolderDelete(aside + QStringLiteral("/"), root);
            if (::rename(QFile::encodeName(target).constData(), QFile::encodeName(aside).constData()) != 0) {
                const QString cause = QStringLiteral("无法移开文件夹【%1】：%2").arg(target, SystemErrorText(errno));
                FolderDelete(staging, root);
                WriteLog(QStringLiteral("CreateDocumentForImage-") + cause, QStringLiteral("mdlImageProcess"));
                noteFailureCause(cause);
                return false;
            }
        }
        if (::rename(QFile::encodeName(staging.chopped(1)).constData(), QFile::encodeName(target).constData()) != 0) {
            const QString cause = QStringLiteral("无法把新页放到文件夹【%1】：%2").arg(target, SystemErrorText(errno));
            if (hadOld) batch.rename(aside, target);
            FolderDelete(staging, root);
            WriteLog(QStringLiteral("CreateDocumentForImage-") + cause, QStringLiteral("mdlImageProcess"));
            noteFailureCause(cause);
            return false;
        }
        if (hadOld) FolderDelete(aside + QStringLiteral("/"), root);
        return true;
    } catch (const std::exception& e) {
        if (!staging.isEmpty()) FolderDelete(staging, root);
        WriteLog(QStringLiteral("CreateDocumentForImage-") + errorText(e), QStringLiteral("mdlImageProcess"));
        noteFailureCause(errorText(e));
        return false;
    }
}

bool MergeImageForTowPage_UpDown(ImageControl& img1, ImageControl& img2, ImageControl& work)
{
    return merge(img1, img2, work, true);
}

bool MergeImageForTowPage_LeftRigth(ImageControl& img1, ImageControl& img2, ImageControl& work)
{
    return merge(img1, img2, work, false);
}

bool SplitImageH(ImageControl& img, imaging::Image& handle, int part, int count, const QString& target, bool compress)
{
    return split(img, handle, part, count, target, compress, true);
}

bool SplitImageV(ImageControl& img, imaging::Image& handle, int part, int count, const QString& target, bool compress)
{
    return split(img, handle, part, count, target, compress, false);
}

int TifPagesCount(ImageControl& img1, ImageControl& img2, const QString& path)
{
    try {
        for (ImageControl* c : {&img1, &img2})
            if (c->ImagError() != Ok) empty(*c);
        int count = img1.FilePageCount(path);
        if (count == 1) count = img2.FilePageCount(path);
        return std::min(count, int(kInt16Max));
    } catch (const std::exception& e) {
        logTitle(QStringLiteral("mdlImageProcess-TifPagesCount Err:") + errorText(e));
        return 1;
    }
}

}  // namespace kavo
