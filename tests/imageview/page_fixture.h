#pragma once
// Pages for the page-operation tests: documents whose page files are real
// TIFF pages, readers of what a page file holds, and a file-size limit that
// makes a write fail half-way (for root too).
#include "foundation/images_fixture.h"
#include "foundation/core/files.h"
#include "platform/imaging/image_file.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace kavo::test {

// While it lives, no file can grow beyond `bytes`: writes fail half-way.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved_;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
};

// A page of noise (it compresses badly, so its file is large), 1, 8 or 24 bit.
inline imaging::Image noisyPage(int w, int h, int depth, int dpi = 300)
{
    imaging::Image img = imaging::Image::blank(w, h, depth == 1 ? 1 : 24 == depth ? 24 : 8, 0xFFFFFF);
    PIX* p = img.edit();
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            const uint32_t v = (seed >> 16) & 0xFF;
            if (depth == 1)
                pixSetPixel(p, x, y, v & 1);
            else if (depth == 8)
                pixSetPixel(p, x, y, v);
            else
                pixSetPixel(p, x, y, (v << 24) | (v << 16) | ((255 - v) << 8));
        }
    img.setResolution(dpi, dpi);
    return img;
}

// Writes img as a page file of doc (G4 for 1 bit, LZW otherwise) and returns
// its name; adds it to the document when one is given.
inline QString writePage(const QString& doc, const imaging::Image& img, Document* d = nullptr)
{
    QDir().mkpath(GetDocumentFolder(doc));
    const QString name = GeneratePageName(GetDocumentFolder(doc));
    imaging::SaveSettings s;
    s.fileName = GetPageImagePath(doc, name);
    s.format = img.bitsPerPixel() == 1 ? imaging::SaveCode::FormatTiffBitonal : imaging::SaveCode::FormatTiff;
    s.tiffCompression = img.bitsPerPixel() == 1 ? imaging::SaveCode::TiffG4 : imaging::SaveCode::TiffLzw;
    EXPECT_EQ(imaging::saveImageFile(img, s), 0);
    if (d) {
        EXPECT_TRUE(d->AddPage(name));
    }
    return name;
}

// A saved document of these pages.
inline DocumentPtr makeDocumentOf(const QString& doc, const QList<imaging::Image>& pages)
{
    auto d = std::make_shared<Document>();
    EXPECT_TRUE(d->CreateDocument(doc));
    for (const imaging::Image& img : pages) writePage(doc, img, d.get());
    EXPECT_TRUE(d->SaveDocument());
    return d;
}

// The image of a file, empty when it does not load.
inline imaging::Image load(const QString& file)
{
    int error = 0;
    return imaging::loadImageFile(file, 1, error);
}

// Bytes of a file (to show it was not touched).
inline QByteArray bytes(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file's inode: an atomic rewrite gives the name a new one.
inline ino_t inode(const QString& file)
{
    struct stat st {};
    return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? st.st_ino : 0;
}

// Every file of the document folder with its content.
inline QMap<QString, QByteArray> folderState(const QString& doc)
{
    QMap<QString, QByteArray> out;
    const QDir folder(GetDocumentFolder(doc));
    for (const QString& f : folder.entryList(QDir::Files | QDir::Hidden)) out[f] = bytes(folder.filePath(f));
    return out;
}

using PageFixture = ImagesFixture;

}  // namespace kavo::test
