// The export run end to end: a temporary program folder with a database and a
// batch tree of 1-bit, grey and colour pages, exported headless, every output
// read back with a library.
#include "export/batch_export.h"
#include "export/document_export.h"
#include "export/naming.h"
#include "foundation/core/app_context.h"
#include "foundation/core/event_pump.h"
#include "foundation/core/log.h"
#include "foundation/core/numbers.h"
#include "foundation/core/paths.h"
#include "foundation/database/database.h"
#include "foundation/document/document.h"
#include "foundation/images/image_process.h"
#include "output_readers.h"
#include "platform/imaging/image_control.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/image_save.h"
#include "support/damaged_pages.h"
#include "support/helper_said.h"
#include "support/small_disk.h"
#include "support/temp_program_folder.h"

#include "../../bench/sample_pages.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <sqlite3.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace kavo::orvend {
namespace {

using test::JpegInfo;
using kavo::test::said;
using test::PdfInfo;
using test::TiffPage;

enum class Kind { Bitonal, Grey, Colour };

constexpr int kDpiX = 300;
constexpr int kDpiY = 200;

imaging::Image makePage(Kind kind)
{
    const int bpp = kind == Kind::Bitonal ? 1 : kind == Kind::Grey ? 8 : 24;
    imaging::Image img = imaging::Image::blank(240, 320, bpp, kSystemWindowColor);
    PIX* pix = img.edit();
    // A dark block and a stripe, so the page is no blank sheet.
    const l_uint32 ink = kind == Kind::Bitonal ? 1 : kind == Kind::Grey ? 40 : 0x20406000;
    for (int y = 40; y < 120; ++y)
        for (int x = 30; x < 200; ++x) pixSetPixel(pix, x, y, (x / 10 + y / 10) % 2 ? ink : (kind == Kind::Bitonal ? 0 : 0xC0C0C000));
    img.setResolution(kDpiX, kDpiY);
    return img;
}

class ExportRun : public kavo::test::TempProgramFolder {
public:
    using TempProgramFolder::path;
    using TempProgramFolder::writeText;

protected:
    void SetUp() override
    {
        TempProgramFolder::SetUp();
        app().title = kOrvendTitle;
        out = path(QStringLiteral("out"));
        ASSERT_TRUE(QDir().mkpath(out));
        ASSERT_TRUE(CheckConnection());
    }
    void TearDown() override
    {
        CloseConnection();
        TempProgramFolder::TearDown();
    }

    void addBatch(const QString& id, const QString& created, const QString& state = kStateScanned)
    {
        Conn().Execute(QStringLiteral("INSERT INTO T_BatchInfo(BatchID, BatchState, CreateDate) VALUES(?, ?, ?)"),
                       {id, state, created});
    }
    // A document folder made as the main program makes one: pages saved as
    // scanned pages are (G4 for 1-bit pages, JPEG in TIFF for grey and colour
    // ones) and listed in Doc.dat by the document model. Names the model
    // refuses get their Doc.dat written here directly.
    void addDocument(const QString& batch, const QString& doc, const QList<Kind>& pages)
    {
        QList<imaging::Image> images;
        for (Kind k : pages) images << makePage(k);
        addPages(batch, doc, images);
    }
    void addPages(const QString& batch, const QString& doc, const QList<imaging::Image>& pages)
    {
        const QString folder = path(QStringLiteral("Batchs/")) + batch + u'/' + doc;
        ASSERT_TRUE(QDir().mkpath(folder));
        app().RootPath = GetBatchFolder(batch);
        const bool modelled = isUsableName(doc);
        Document d;
        if (modelled) { ASSERT_TRUE(d.CreateDocument(doc)); }
        QString list;
        imaging::ImageControl control;
        for (const imaging::Image& page : pages) {
            const QString name = GeneratePageName(folder);
            control.setPicture(page);
            ASSERT_TRUE(SaveImageEx(control, folder + u'/' + name + QStringLiteral(".tif"), true, false));
            if (modelled) { ASSERT_TRUE(d.AddPage(name)); }
            list += name + u'$';
        }
        if (modelled)
            ASSERT_TRUE(pages.isEmpty() ? writeText(folder + QStringLiteral("/Doc.dat"), QString()) : d.SaveDocument());
        else
            ASSERT_TRUE(writeText(folder + QStringLiteral("/Doc.dat"), list));
        app().RootPath.clear();
    }

    // Only this batch, committed, its catalogue of two entries D1 and D2 and
    // their two pages each; the output folder empty.
    void twoDocumentBatch(const QString& batch)
    {
        Conn().Execute(QStringLiteral("DELETE FROM T_BatchInfo"));
        Conn().Execute(QStringLiteral("DELETE FROM T_JNML_Auto"));
        ASSERT_TRUE(QDir(path(QStringLiteral("Batchs"))).removeRecursively());
        ASSERT_TRUE(QDir(out).removeRecursively() && QDir().mkpath(out));
        addBatch(batch, QStringLiteral("2026-01-01 08:00:00"));
        Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET JS=2, PaperNum=4 WHERE BatchID=?"), {batch});
        for (int i = 1; i <= 2; ++i) {
            addDocument(batch, QStringLiteral("D%1").arg(i), {Kind::Bitonal, Kind::Bitonal});
            Conn().Execute(QStringLiteral("INSERT INTO T_JNML_Auto(BatchID,XH,Field1,Field2) VALUES(?,?,?,'2')"),
                           {batch, i, QStringLiteral("D%1").arg(i)});
        }
    }

public:
    QString pagePath(const QString& batch, const QString& doc, int page)
    {
        app().RootPath = GetBatchFolder(batch);
        Document d;
        d.LoadDocument(doc);
        const QString p = GetPageImagePath(doc, d.GetPage(page));
        app().RootPath.clear();
        return p;
    }
    // Every byte of the page list after its first page set to `fill`.
    void spoilList(const QString& relative, char fill)
    {
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray list = f.readAll();
        const qsizetype first = list.indexOf('$') + 1;
        ASSERT_GT(first, 0);
        ASSERT_TRUE(f.seek(first));
        ASSERT_EQ(f.write(QByteArray(list.size() - first, fill)), list.size() - first);
    }

protected:

    ExportOptions options(int format, bool multi, const QString& rule = allNamingRules()[3]) const
    {
        ExportOptions o;
        o.SavePath = out + u'/';
        o.SaveFileType = format;
        o.IsMutiPage = multi;
        o.renameRule = rule;
        o.ReNameSp1 = QStringLiteral("-");
        o.ReNameSp2 = QStringLiteral("-");
        o.digitsText = QStringLiteral("3");
        return o;
    }

    QStringList run(const ExportOptions& o, std::function<void(const QString&)> onLine = {})
    {
        QStringList lines;
        imaging::ImageControl control;
        BatchExportRun r(o, control);
        r.stopRequested = &stop;
        r.retryPauseMs = retryPauseMs;
        r.addLine = [&](const QString& line, bool) {
            lines << line;
            if (onLine) onLine(line);
        };
        started = r.run();
        return lines;
    }

    QString column(const QString& id, const char* name)
    {
        RecordSet rs;
        EXPECT_TRUE(OpenRecordset(rs, QStringLiteral("SELECT * FROM T_BatchInfo WHERE BatchID=?"), {id}));
        return rs.isEmpty() ? QString() : rs[0].text(QLatin1String(name));
    }
    QString state(const QString& id) { return column(id, "BatchState"); }
    QString remark(const QString& id) { return column(id, "Remark"); }
    QString outFile(const QString& relative) const { return out + u'/' + relative; }
    // Every file under the output folder, relative, sorted.
    QStringList outputFiles() const
    {
        QStringList files;
        QDir root(out);
        std::function<void(const QString&)> walk = [&](const QString& rel) {
            QDir d(out + u'/' + rel);
            for (const QFileInfo& fi : d.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                                       QDir::Name)) {
                const QString r = rel.isEmpty() ? fi.fileName() : rel + u'/' + fi.fileName();
                if (fi.isDir())
                    walk(r);
                else
                    files << r;
            }
        };
        walk(QString());
        return files;
    }

    QString out;
    int retryPauseMs = 200;
    bool stop = false;
    bool started = false;
};

const QString kStarted = QStringLiteral("开始导出...");
const QString kNone = QStringLiteral(" 没有扫描完成的档案！");
const QString kMarked = QStringLiteral("档案导出成果成功！");

TEST_F(ExportRun, BatchesOldestFirstPerPageTiff)
{
    addBatch(QStringLiteral("B2"), QStringLiteral("2026-01-02 08:00:00"));
    addBatch(QStringLiteral("B1"), QStringLiteral("2026-01-01 08:00:00"));
    addBatch(QStringLiteral("B3"), QStringLiteral("2026-01-03 08:00:00"));
    addBatch(QStringLiteral("B0"), QStringLiteral("2025-12-01 08:00:00"), kStateCatalogued);
    addDocument(QStringLiteral("B1"), QStringLiteral("D01"), {Kind::Bitonal, Kind::Grey, Kind::Colour});
    addDocument(QStringLiteral("B2"), QStringLiteral("D01"), {Kind::Bitonal});
    // An import cut short by a crash leaves its work folder: it is no document.
    addDocument(QStringLiteral("B2"), QStringLiteral(".D01.new"), {Kind::Bitonal});
    // B3 has a folder without documents; a sub-folder without Doc.dat is passed over.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Batchs/B3/notes"))));

    ExportOptions o = options(kSaveTif, false, allNamingRules()[4]);
    o.IsCreateBatchFolder = true;
    const QStringList lines = run(o);
    EXPECT_TRUE(started);
    const QStringList expected{
        QStringLiteral("档案：B1") + kStarted, QStringLiteral("D01 导出成功！"), kMarked, QStringLiteral(" "),
        QStringLiteral("档案：B2") + kStarted, QStringLiteral("D01 导出成功！"), kMarked, QStringLiteral(" "),
        QStringLiteral("档案：B3") + kStarted, kMarked, QStringLiteral(" "), kNone};
    EXPECT_EQ(lines, expected);
    for (const char* id : {"B1", "B2", "B3"}) EXPECT_EQ(state(QLatin1String(id)), kStateExported) << id;
    EXPECT_EQ(state(QStringLiteral("B0")), kStateCatalogued);
    EXPECT_TRUE(stop);
    EXPECT_EQ(app().RootPath, GetBatchFolder(QStringLiteral("B3")));

    EXPECT_EQ(outputFiles(), (QStringList{QStringLiteral("B1/B1-D01-001.tif"), QStringLiteral("B1/B1-D01-002.tif"),
                                          QStringLiteral("B1/B1-D01-003.tif"), QStringLiteral("B2/B2-D01-001.tif")}));
    struct Expect {
        const char* file;
        int compression, bits, samples;
    } expect[] = {
        {"B1/B1-D01-001.tif", COMPRESSION_CCITTFAX4, 1, 1},
        {"B1/B1-D01-002.tif", COMPRESSION_JPEG, 8, 1},
        {"B1/B1-D01-003.tif", COMPRESSION_JPEG, 8, 3},
    };
    for (const Expect& e : expect) {
        const QList<TiffPage> pages = test::readTiff(outFile(QLatin1String(e.file)));
        ASSERT_EQ(pages.size(), 1) << e.file;
        EXPECT_EQ(pages[0].compression, e.compression) << e.file;
        EXPECT_EQ(pages[0].bitsPerSample, e.bits) << e.file;
        EXPECT_EQ(pages[0].samplesPerPixel, e.samples) << e.file;
        EXPECT_EQ(pages[0].xResolution, kDpiX) << e.file;
        EXPECT_EQ(pages[0].yResolution, kDpiY) << e.file;
    }
    // The batch folder tree is only read.
    EXPECT_TRUE(QFileInfo::exists(pagePath(QStringLiteral("B1"), QStringLiteral("D01"), 1)));

    // A second run finds nothing left.
    EXPECT_EQ(run(o), QStringList{kNone});
}

TEST_F(ExportRun, OneFilePerDocumentInEveryFormat)
{
    struct Case {
        int format;
        int compressionType;
        const char* file;
    } cases[] = {
        {kSaveTif, 0, "B1-D01.tif"},
        {kSaveTif, 1, "B1-D01.tif"},
        {kSavePdf, 0, "B1-D01.pdf"},
        {kSavePdf, 1, "B1-D01.pdf"},
        {kSaveJpg, 0, "B1-D01.pdf"},  // one file per document in JPG format is a PDF, named so
        {7, 0, "B1-D01.pdf"},
    };
    addBatch(QStringLiteral("B1"), QStringLiteral("2026-01-01 08:00:00"));
    addDocument(QStringLiteral("B1"), QStringLiteral("D01"), {Kind::Bitonal, Kind::Grey, Kind::Colour});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format * 10 + c.compressionType);
        Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET BatchState=?"), {kStateScanned});
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        ExportOptions o = options(c.format, true);
        o.CompressionType = c.compressionType;
        run(o);
        EXPECT_EQ(state(QStringLiteral("B1")), kStateExported);
        ASSERT_EQ(outputFiles(), QStringList{QLatin1String(c.file)});
        const QString file = outFile(QLatin1String(c.file));
        if (QString::fromLatin1(c.file).endsWith(QLatin1String(".tif"))) {
            const QList<TiffPage> pages = test::readTiff(file);
            ASSERT_EQ(pages.size(), 3);
            const int compressed[] = {COMPRESSION_CCITTFAX4, COMPRESSION_JPEG, COMPRESSION_JPEG};
            const int plain[] = {COMPRESSION_NONE, COMPRESSION_NONE, COMPRESSION_LZW};
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(pages[i].compression, c.compressionType == 0 ? compressed[i] : plain[i]) << i;
                EXPECT_EQ(pages[i].xResolution, kDpiX);
                EXPECT_EQ(pages[i].yResolution, kDpiY);
            }
            EXPECT_EQ(pages[0].bitsPerSample, 1);
            EXPECT_EQ(pages[2].samplesPerPixel, 3);
        } else {
            const PdfInfo pdf = test::readPdf(file);
            EXPECT_TRUE(pdf.valid);
            EXPECT_EQ(pdf.pages, 3);
            ASSERT_EQ(pdf.images.size(), 3);
            const char* compressed[] = {"ccitt", "jpeg", "jpeg"};
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(pdf.images[i].encoding, QLatin1String(c.compressionType == 0 ? compressed[i] : "image")) << i;
                EXPECT_EQ(pdf.images[i].xPpi, kDpiX) << i;
                EXPECT_EQ(pdf.images[i].yPpi, kDpiY) << i;
            }
            EXPECT_EQ(pdf.images[0].bitsPerComponent, 1);
            EXPECT_EQ(pdf.images[2].color, QStringLiteral("rgb"));
        }
    }
}

TEST_F(ExportRun, PerPageJpegAndPdf)
{
    addBatch(QStringLiteral("B1"), QStringLiteral("2026-01-01 08:00:00"));
    addDocument(QStringLiteral("B1"), QStringLiteral("D01"), {Kind::Bitonal, Kind::Colour});
    for (int compressionType : {0, 1}) {
        Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET BatchState=?"), {kStateScanned});
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        ExportOptions o = options(kSaveJpg, false, allNamingRules()[0]);
        o.CompressionType = compressionType;
        o.digitsText = QStringLiteral("2");
        run(o);
        // A ".jpg" file always holds JPEG data: the 1-bit page as 8-bit grey.
        ASSERT_EQ(outputFiles(), (QStringList{QStringLiteral("D0101.jpg"), QStringLiteral("D0102.jpg")}));
        const JpegInfo grey = test::readJpeg(outFile(QStringLiteral("D0101.jpg")));
        const JpegInfo colour = test::readJpeg(outFile(QStringLiteral("D0102.jpg")));
        ASSERT_TRUE(grey.valid);
        ASSERT_TRUE(colour.valid);
        EXPECT_EQ(grey.components, 1);
        EXPECT_EQ(colour.components, 3);
        for (const JpegInfo& j : {grey, colour}) {
            EXPECT_EQ(j.densityUnit, 1);
            EXPECT_EQ(j.xDensity, kDpiX);
            EXPECT_EQ(j.yDensity, kDpiY);
        }
    }

    Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET BatchState=?"), {kStateScanned});
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    run(options(kSavePdf, false, allNamingRules()[1]));
    ASSERT_EQ(outputFiles(), (QStringList{QStringLiteral("001.pdf"), QStringLiteral("002.pdf")}));
    for (const char* f : {"001.pdf", "002.pdf"}) {
        const PdfInfo pdf = test::readPdf(outFile(QLatin1String(f)));
        EXPECT_TRUE(pdf.valid) << f;
        EXPECT_EQ(pdf.pages, 1) << f;
    }
}

// The pages of an archive's document as scanners deliver them, each saved as
// the main program saves a page: 1-bit text (G4), grey and colour (JPEG in
// TIFF), at 200, 300 and 600 dpi, A4 and A3, portrait and landscape, of odd
// widths, and two without a resolution.
QList<imaging::Image> archivePages()
{
    using imaging::adopt;
    using imaging::PixPtr;
    const auto withDpi = [](PixPtr p, int dpi) {
        pixSetResolution(p.get(), dpi, dpi);
        return imaging::Image(std::move(p));
    };
    const auto cut = [](PIX* p, int w, int h) {
        BOX* b = boxCreate(0, 0, w, h);
        PixPtr part = adopt(pixClipRectangle(p, b, nullptr));
        boxDestroy(&b);
        return part;
    };
    const auto widened = [](PIX* p, int w) {  // the page on paper one column wider
        PixPtr wide = adopt(pixCreate(w, pixGetHeight(p), pixGetDepth(p)));
        if (pixGetDepth(p) != 1) pixSetAll(wide.get());
        pixRasterop(wide.get(), 0, 0, pixGetWidth(p), pixGetHeight(p), PIX_SRC, p, 0, 0);
        return wide;
    };
    const PixPtr text = bench::textPage(2), colour = bench::colourPage(3), grey = bench::greyPage(4);
    PixPtr a3 = adopt(pixCreate(4961, 3508, 1));  // two A4 pages side by side
    pixRasterop(a3.get(), 0, 0, 2480, 3508, PIX_SRC, text.get(), 0, 0);
    const PixPtr second = bench::textPage(5);
    pixRasterop(a3.get(), 2481, 0, 2480, 3508, PIX_SRC, second.get(), 0, 0);
    return {
        withDpi(adopt(pixCopy(nullptr, text.get())), 300),
        withDpi(adopt(pixScale(grey.get(), 2.0f / 3, 2.0f / 3)), 200),
        withDpi(adopt(pixRotate90(colour.get(), 1)), 300),
        withDpi(cut(adopt(pixScaleBinary(text.get(), 2, 2)).get(), 2481, 3508), 600),  // the upper left of A4
        withDpi(std::move(a3), 300),
        withDpi(widened(grey.get(), 2481), 300),
        withDpi(cut(colour.get(), 1241, 1754), 0),
        withDpi(widened(cut(text.get(), 1240, 1754).get(), 1241), 0),
    };
}

// A page as another program writes it, in one strip: 1-bit G4 with 0 for
// black (PhotometricInterpretation MinIsBlack), or colour JPEG data in RGB
// (no YCbCr). The import keeps such data as it is.
bool writeOutsideTiff(const QString& file, PIX* page, int dpi)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "w");
    if (!tif) return false;
    const int w = pixGetWidth(page), h = pixGetHeight(page), depth = pixGetDepth(page);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, depth == 1 ? 1 : 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, depth == 1 ? 1 : 3);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(dpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(dpi));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (depth == 1) {
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    } else {
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
    }
    std::vector<uint8_t> row(size_t(depth == 1 ? (w + 7) / 8 : w * 3));
    bool ok = true;
    for (int y = 0; ok && y < h; ++y) {
        const l_uint32* line = pixGetData(page) + size_t(y) * size_t(pixGetWpl(page));
        for (int x = 0; x < w; ++x) {
            if (depth == 1) {
                if (x % 8 == 0) row[size_t(x / 8)] = 0xFF;
                if (GET_DATA_BIT(line, x)) row[size_t(x / 8)] &= uint8_t(~(0x80 >> (x % 8)));  // ink is 0
            } else {
                l_int32 r, g, b;
                extractRGBValues(line[x], &r, &g, &b);
                row[size_t(x) * 3] = uint8_t(r), row[size_t(x) * 3 + 1] = uint8_t(g), row[size_t(x) * 3 + 2] = uint8_t(b);
            }
        }
        ok = TIFFWriteScanline(tif, row.data(), uint32_t(y), 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

// How far a delivered page is from its source page: the share of pixels
// whose black or white differs (1-bit pages), or the mean difference per
// sample (grey and colour pages); -1 when the sizes or the kinds differ.
double distance(const test::Raster& source, const test::Raster& delivered, bool bitonal)
{
    if (source.width != delivered.width || source.height != delivered.height || source.width == 0) return -1;
    // A grey page may come back with three equal channels.
    if (!bitonal && source.channels == 3 && delivered.channels != 3) return -1;
    double sum = 0;
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) {
            if (bitonal) {
                sum += (source.at(x, y) < 128) != (delivered.at(x, y, 0) < 128);
                continue;
            }
            for (int c = 0; c < source.channels; ++c) sum += std::abs(int(source.at(x, y, c)) - int(delivered.at(x, y, c)));
        }
    return sum / (double(source.width) * source.height * (bitonal ? 1 : source.channels));
}

// An export form: the format, one file per page or per document, the
// compression option and the JPEG strength.
enum class Out { Tif, Jpg, Pdf };
struct Form {
    int format;
    bool multi;
    int compressionType;
    int ratio;
    Out out;  // what the files are
};

class Deliverables : public ExportRun {
protected:
    // Exports one document of archivePages() and the pages an import keeps as
    // they came (from outside files) in each form and reads every file back.
    void deliverAndCheck(std::initializer_list<Form> forms)
    {
        QList<imaging::Image> pages = archivePages();
        const imaging::PixPtr text = bench::textPage(6), colour = bench::colourPage(7);
        for (PIX* p : {text.get(), colour.get()}) {
            BOX* half = boxCreate(0, 0, 1241, 1754);
            const imaging::PixPtr part = imaging::adopt(pixClipRectangle(p, half, nullptr));
            boxDestroy(&half);
            const QString file = path(QStringLiteral("outside.tif"));
            ASSERT_TRUE(writeOutsideTiff(file, part.get(), 150));
            int error = -1;
            pages << imaging::loadImageFile(file, 1, error);
            ASSERT_EQ(error, imaging::ImagErr::Ok);
        }
        addBatch(QStringLiteral("B1"), QStringLiteral("2026-01-01 08:00:00"));
        addPages(QStringLiteral("B1"), QStringLiteral("D01"), pages);
        QList<test::Raster> sources;
        for (int i = 1; i <= pages.size(); ++i)
            sources << test::decodeTiffPage(pagePath(QStringLiteral("B1"), QStringLiteral("D01"), i), 0);

        for (const Form& f : forms) {
            SCOPED_TRACE(QStringLiteral("format %1, %2, compression type %3, strength %4")
                             .arg(f.format)
                             .arg(f.multi ? "one file" : "per page")
                             .arg(f.compressionType)
                             .arg(f.ratio)
                             .toStdString());
            Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET BatchState=?"), {kStateScanned});
            QDir(out).removeRecursively();
            QDir().mkpath(out);
            ExportOptions o = options(f.format, f.multi, allNamingRules()[f.multi ? 3 : 4]);
            o.CompressionType = f.compressionType;
            o.CompressionRatios = f.ratio;
            run(o);
            ASSERT_EQ(state(QStringLiteral("B1")), kStateExported);
            const QString ext = f.out == Out::Tif   ? QStringLiteral(".tif")
                                : f.out == Out::Jpg ? QStringLiteral(".jpg")
                                                    : QStringLiteral(".pdf");
            const auto fileOf = [&](int i) {
                return outFile(f.multi ? QStringLiteral("B1-D01") + ext
                                       : QStringLiteral("B1-D01-%1").arg(i + 1, 3, 10, QChar(u'0')) + ext);
            };
            ASSERT_EQ(outputFiles().size(), f.multi ? 1 : pages.size());
            if (f.out == Out::Pdf && f.multi) {
                const PdfInfo pdf = test::readPdf(fileOf(0));
                EXPECT_TRUE(pdf.valid);
                EXPECT_EQ(pdf.pages, pages.size());
            }
            if (f.out == Out::Tif && f.multi) {
                EXPECT_EQ(test::readTiff(fileOf(0)).size(), pages.size());
            }
            const bool compress = f.compressionType == 0;
            for (int i = 0; i < pages.size(); ++i) {
                SCOPED_TRACE(i + 1);
                const imaging::Image& page = pages[i];
                const bool bitonal = page.depth() == 1, colour = page.depth() == 32;
                const int dpi = page.dpiX();
                const QString file = fileOf(i);
                test::Raster delivered;
                bool lossless = bitonal;
                if (f.out == Out::Tif) {
                    EXPECT_EQ(test::tiffinfoComplaints(file), QString());
                    const QList<TiffPage> tags = test::readTiff(file);
                    ASSERT_EQ(tags.size(), f.multi ? pages.size() : 1);
                    const TiffPage& t = tags[f.multi ? i : 0];
                    EXPECT_EQ(t.xResolution, dpi);
                    EXPECT_EQ(t.yResolution, dpi);
                    if (dpi > 0) {
                        EXPECT_EQ(t.resolutionUnit, RESUNIT_INCH);
                    }
                    // Without compression 1-bit and grey pages are stored plain, colour ones with LZW.
                    const int expected = compress ? (bitonal ? COMPRESSION_CCITTFAX4 : COMPRESSION_JPEG)
                                                  : (colour ? COMPRESSION_LZW : COMPRESSION_NONE);
                    EXPECT_EQ(t.compression, expected);
                    EXPECT_EQ(t.bitsPerSample, bitonal ? 1 : 8);
                    delivered = test::decodeTiffPage(file, f.multi ? i : 0);
                    lossless = bitonal || !compress;
                } else if (f.out == Out::Jpg) {
                    const JpegInfo j = test::readJpeg(file);
                    EXPECT_EQ(j.densityUnit, dpi > 0 ? 1 : 0);
                    if (dpi > 0) {
                        EXPECT_EQ(j.xDensity, dpi);
                        EXPECT_EQ(j.yDensity, dpi);
                    }
                    delivered = test::decodeJpeg(file);
                    lossless = false;
                } else {
                    if (!f.multi) {
                        const PdfInfo pdf = test::readPdf(file);
                        EXPECT_TRUE(pdf.valid);
                        EXPECT_EQ(pdf.pages, 1);
                    }
                    const int drawn = dpi > 0 ? dpi : 72;
                    const QList<QPair<double, double>> sizes = test::pdfPageSizes(file);
                    ASSERT_EQ(sizes.size(), f.multi ? pages.size() : 1);
                    const QPair<double, double> box = sizes[f.multi ? i : 0];
                    EXPECT_NEAR(box.first, page.width() * 72.0 / drawn, 0.01);
                    EXPECT_NEAR(box.second, page.height() * 72.0 / drawn, 0.01);
                    const int at = f.multi ? i + 1 : 1;
                    const double seen = distance(
                        sources[i], test::renderPdfPage(file, at, page.width(), page.height(), colour), bitonal);
                    EXPECT_GE(seen, 0);
                    EXPECT_LE(seen, bitonal ? 0.04 : 8.0);  // as a reader draws it: not inverted, no colours swapped
                    delivered = test::extractPdfImage(file, at);
                    lossless = bitonal || !compress;
                }
                const double d = distance(sources[i], delivered, bitonal);
                EXPECT_GE(d, 0) << delivered.width << "x" << delivered.height << " for " << page.width() << "x"
                                << page.height();
                // JPEG data keeps the page within a few levels per sample, even at the strength 高.
                EXPECT_LE(d, lossless ? (bitonal ? 0.0 : 0.5) : bitonal ? 0.01 : 4.0);
            }
        }
    }
};

TEST_F(Deliverables, TiffAndJpegFilesShowEveryKindOfPageAsScanned)
{
    deliverAndCheck({{kSaveTif, false, 0, 0, Out::Tif}, {kSaveTif, false, 1, 0, Out::Tif}, {kSaveTif, true, 0, 0, Out::Tif},
                     {kSaveTif, true, 1, 0, Out::Tif}, {kSaveJpg, false, 0, 0, Out::Jpg}, {kSaveJpg, false, 0, 2, Out::Jpg},
                     {kSaveJpg, false, 1, 0, Out::Jpg}});
}

TEST_F(Deliverables, PdfFilesShowEveryKindOfPageAsScanned)
{
    deliverAndCheck({{kSavePdf, false, 0, 0, Out::Pdf}, {kSavePdf, true, 0, 0, Out::Pdf}, {kSavePdf, true, 1, 0, Out::Pdf},
                     {kSaveJpg, true, 0, 2, Out::Pdf}});  // one file per document in JPG format is a PDF
}

TEST_F(ExportRun, StrengthChangesColourFilesOnly)
{
    addBatch(QStringLiteral("B1"), QStringLiteral("2026-01-01 08:00:00"));
    addDocument(QStringLiteral("B1"), QStringLiteral("D01"), {Kind::Colour});
    qint64 sizes[3] = {};
    for (int ratio = 0; ratio < 3; ++ratio) {
        Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET BatchState=?"), {kStateScanned});
        ExportOptions o = options(kSaveJpg, false);
        o.CompressionRatios = ratio;
        run(o);
        sizes[ratio] = QFileInfo(outFile(QStringLiteral("B1-D01001.jpg"))).size();
    }
    EXPECT_GT(sizes[0], sizes[1]);
    EXPECT_GT(sizes[1], sizes[2]);
}

// A failing batch: its lines and remark, its state kept, nothing half-written,
// and the run goes on with the next batch and ends by itself. The line after
// a failed document's tells why it failed.
TEST_F(ExportRun, FailedBatchIsReportedAndTheNextIsExported)
{
    const QString unreadList = QStringLiteral("页列表（Doc.dat）不存在、为空或已损坏，不能读取");
    struct Case {
        const char* name;
        std::function<void(ExportRun&)> damage;
        bool missingFolder;
        const char* logged;  // the document export's own log line, if any
        QString cause;       // %1: the name of D02's second page file
    } cases[] = {
        {"missing batch folder", [](ExportRun& t) { QDir(t.path(QStringLiteral("Batchs/A"))).removeRecursively(); }, true,
         nullptr, {}},
        {"empty Doc.dat",
         [](ExportRun& t) { ASSERT_TRUE(writeText(t.path(QStringLiteral("Batchs/A/D02/Doc.dat")), QString())); }, false,
         nullptr, unreadList},
        // A page list damaged on the disk, its length kept: not a shorter list.
        {"Doc.dat zeroed after its first page",
         [](ExportRun& t) { t.spoilList(QStringLiteral("Batchs/A/D02/Doc.dat"), '\0'); }, false,
         "InitDocument-文档名【D02】数据文件已损坏", unreadList},
        {"Doc.dat with foreign bytes after its first page",
         [](ExportRun& t) { t.spoilList(QStringLiteral("Batchs/A/D02/Doc.dat"), char(0xFF)); }, false,
         "InitDocument-文档名【D02】数据文件不是UTF-8文本", unreadList},
        {"missing page file", [](ExportRun& t) { QFile::remove(t.pagePath(QStringLiteral("A"), QStringLiteral("D02"), 2)); },
         false, "DocumentHelper-SaveAsDocument-按多页文件保存时出错。页码：2",
         QStringLiteral("第2页：不能打开图像文件【%1】：文件或文件夹不存在（No such file or directory）")},
        {"corrupt page file",
         [](ExportRun& t) { ASSERT_TRUE(writeText(t.pagePath(QStringLiteral("A"), QStringLiteral("D02"), 2), QStringLiteral("II*\0garbage"))); },
         false, "DocumentHelper-SaveAsDocument-按多页文件保存时出错。页码：2",
         QStringLiteral("第2页：文件【%1】的第1页无法读取：图像文件已损坏或不完整")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(dailyLogPath());
        Conn().Execute(QStringLiteral("DELETE FROM T_BatchInfo"));
        QDir(path(QStringLiteral("Batchs"))).removeRecursively();
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
        addBatch(QStringLiteral("B"), QStringLiteral("2026-01-02 08:00:00"));
        addDocument(QStringLiteral("A"), QStringLiteral("D01"), {Kind::Bitonal});
        addDocument(QStringLiteral("A"), QStringLiteral("D02"), {Kind::Grey, Kind::Colour, Kind::Bitonal});
        addDocument(QStringLiteral("A"), QStringLiteral("D03"), {Kind::Grey});
        addDocument(QStringLiteral("B"), QStringLiteral("D01"), {Kind::Colour});
        const QString secondPage = QFileInfo(pagePath(QStringLiteral("A"), QStringLiteral("D02"), 2)).fileName();
        c.damage(*this);

        const QStringList lines = run(options(kSavePdf, true));
        QStringList expected{QStringLiteral("档案：A") + kStarted};
        if (c.missingFolder)
            expected << QStringLiteral("档案：A处理失败【档案找不到！】...");
        else
            expected << QStringLiteral("D01 导出成功！") << QStringLiteral("D02 导出失败！")
                     << QStringLiteral("D02 原因：") + QString(c.cause).replace(QStringLiteral("%1"), secondPage);
        expected << QStringLiteral(" ") << QStringLiteral("档案：B") + kStarted << QStringLiteral("D01 导出成功！")
                 << kMarked << QStringLiteral(" ") << kNone;
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(state(QStringLiteral("A")), kStateScanned);
        EXPECT_EQ(remark(QStringLiteral("A")),
                  c.missingFolder ? QStringLiteral("档案扫描件找不到！") : QStringLiteral("成果输出失败！"));
        EXPECT_EQ(state(QStringLiteral("B")), kStateExported);
        // The failed document left no file, whole or partial; the earlier one stays.
        const QStringList expectedFiles = c.missingFolder
                                              ? QStringList{QStringLiteral("B-D01.pdf")}
                                              : QStringList{QStringLiteral("A-D01.pdf"), QStringLiteral("B-D01.pdf")};
        EXPECT_EQ(outputFiles(), expectedFiles);
        if (c.logged) { EXPECT_TRUE(readText(dailyLogPath()).contains(QString::fromUtf8(c.logged))); }
    }
}

// Page files are flushed to disk on a worker thread: a page file that cannot
// be written (a folder stands at its name) still fails its document, with
// the page named in the log; the pages before it are on disk whole and no
// temporary file is left behind.
TEST_F(ExportRun, PageFileThatCannotBeRenamedFailsItsDocument)
{
    addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
    addDocument(QStringLiteral("A"), QStringLiteral("D01"), {Kind::Bitonal, Kind::Colour, Kind::Grey});
    ASSERT_TRUE(QDir().mkpath(out + QStringLiteral("/A-D01002.tif/inside")));
    const QStringList lines = run(options(kSaveTif, false));
    EXPECT_TRUE(lines.contains(QStringLiteral("D01 导出失败！"))) << qPrintable(lines.join(u'|'));
    EXPECT_EQ(state(QStringLiteral("A")), kStateScanned);
    EXPECT_TRUE(readText(dailyLogPath()).contains(QStringLiteral("DocumentHelper-SaveAsDocument-按页保存时出错。页码：2")));
    const QStringList left = QDir(out).entryList(QDir::Files);
    for (const QString& f : left) EXPECT_FALSE(f.contains(QStringLiteral(".tmp"))) << qPrintable(f);
    EXPECT_EQ(test::readTiff(outFile(QStringLiteral("A-D01001.tif"))).size(), 1);
}

// A page list without pages: the output folder is made, nothing is written,
// and the document counts as exported.
TEST_F(ExportRun, DocumentWithoutPagesCountsAsExported)
{
    addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
    addDocument(QStringLiteral("A"), QStringLiteral("D01"), {});
    ASSERT_TRUE(writeText(path(QStringLiteral("Batchs/A/D01/Doc.dat")), QStringLiteral("$ $$")));
    ExportOptions o = options(kSavePdf, true);
    o.IsCreateDocFolder = true;
    const QStringList lines = run(o);
    EXPECT_TRUE(lines.contains(QStringLiteral("D01 导出成功！")));
    EXPECT_EQ(state(QStringLiteral("A")), kStateExported);
    EXPECT_TRUE(QFileInfo(outFile(QStringLiteral("D01"))).isDir());
    EXPECT_TRUE(outputFiles().isEmpty());
}

TEST_F(ExportRun, FailedBatchWithBatchFolderLeavesNoFolder)
{
    addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
    addDocument(QStringLiteral("A"), QStringLiteral("D01"), {Kind::Bitonal});
    addDocument(QStringLiteral("A"), QStringLiteral("D02"), {Kind::Grey});
    QFile::remove(pagePath(QStringLiteral("A"), QStringLiteral("D02"), 1));
    ExportOptions o = options(kSaveTif, false);
    o.IsCreateBatchFolder = true;
    o.IsCreateDocFolder = true;
    run(o);
    EXPECT_FALSE(QFileInfo::exists(outFile(QStringLiteral("A"))));
    EXPECT_TRUE(QFileInfo(out).isDir());
    EXPECT_EQ(remark(QStringLiteral("A")), QStringLiteral("成果输出失败！"));
}

// An output folder that cannot be made (a file stands where the batch's
// folder goes): the document fails, and the log says why in Chinese with
// the system's words in brackets.
TEST_F(ExportRun, OutputFolderThatCannotBeMadeIsNamedInChinese)
{
    addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
    addDocument(QStringLiteral("A"), QStringLiteral("D01"), {Kind::Bitonal});
    QFile blocker(outFile(QStringLiteral("A")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ExportOptions o = options(kSaveTif, false);
    o.IsCreateBatchFolder = true;
    const QStringList lines = run(o);
    EXPECT_TRUE(lines.contains(QStringLiteral("D01 导出失败！"))) << qPrintable(lines.join(u'\n'));
    const QString log = readText(dailyLogPath());
    EXPECT_TRUE(log.contains(QStringLiteral("创建输出文件夹失败：已经存在（"))) << qPrintable(log);
    EXPECT_EQ(state(QStringLiteral("A")), kStateScanned);
}

// An output that cannot be written: a read-only output folder (not for
// root, who writes anyway) or a target name taken by a folder.
TEST_F(ExportRun, UnwritableOutputFailsTheBatch)
{
    addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
    addDocument(QStringLiteral("A"), QStringLiteral("D01"), {Kind::Bitonal, Kind::Grey});
    ASSERT_TRUE(QDir().mkpath(outFile(QStringLiteral("A-D01.tif"))));
    QStringList lines = run(options(kSaveTif, true));
    EXPECT_TRUE(lines.contains(QStringLiteral("D01 导出失败！")));
    EXPECT_EQ(state(QStringLiteral("A")), kStateScanned);
    EXPECT_TRUE(outputFiles().isEmpty());
    QDir(out).removeRecursively();
    QDir().mkpath(out);

    if (::geteuid() == 0) return;
    QFile::setPermissions(out, QFile::ReadOwner | QFile::ExeOwner);
    lines = run(options(kSaveTif, true));
    QFile::setPermissions(out, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(lines.contains(QStringLiteral("D01 导出失败！")));
    EXPECT_EQ(state(QStringLiteral("A")), kStateScanned);
    EXPECT_TRUE(outputFiles().isEmpty());
}

// Documents whose files would get the same names: the second one fails
// instead of replacing the first one's files.
TEST_F(ExportRun, SameOutputNameFailsTheSecondDocument)
{
    addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
    addDocument(QStringLiteral("A"), QStringLiteral("D01"), {Kind::Bitonal, Kind::Grey});
    addDocument(QStringLiteral("A"), QStringLiteral("D02"), {Kind::Colour});
    const QStringList lines = run(options(kSaveTif, false, allNamingRules()[1]));
    EXPECT_TRUE(lines.contains(QStringLiteral("D01 导出成功！")));
    EXPECT_TRUE(lines.contains(QStringLiteral("D02 导出失败！")));
    EXPECT_EQ(state(QStringLiteral("A")), kStateScanned);
    EXPECT_EQ(outputFiles(), (QStringList{QStringLiteral("001.tif"), QStringLiteral("002.tif")}));
    EXPECT_EQ(test::readTiff(outFile(QStringLiteral("001.tif")))[0].compression, COMPRESSION_CCITTFAX4);

    // With document folders the same names are fine.
    ExportOptions o = options(kSaveTif, false, allNamingRules()[1]);
    o.IsCreateDocFolder = true;
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    run(o);
    EXPECT_EQ(state(QStringLiteral("A")), kStateExported);
    EXPECT_EQ(outputFiles(), (QStringList{QStringLiteral("D01/001.tif"), QStringLiteral("D01/002.tif"),
                                          QStringLiteral("D02/001.tif")}));
}

// Names that cannot be folder names fail their batch; nothing is written or
// deleted outside the output folder.
TEST_F(ExportRun, UnusableNamesFailTheirBatch)
{
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("victim"))));
    ASSERT_TRUE(writeText(path(QStringLiteral("victim/keep.txt")), QStringLiteral("x")));
    addBatch(QStringLiteral("../victim"), QStringLiteral("2026-01-01 08:00:00"));
    addBatch(QStringLiteral("B"), QStringLiteral("2026-01-02 08:00:00"));
    addDocument(QStringLiteral("B"), QStringLiteral("bad\\name"), {Kind::Bitonal});
    ExportOptions o = options(kSaveTif, false);
    o.IsCreateBatchFolder = true;
    const QStringList lines = run(o);
    EXPECT_TRUE(lines.contains(QStringLiteral("../victim 导出失败！")));
    EXPECT_TRUE(lines.contains(QStringLiteral("bad\\name 导出失败！")));
    EXPECT_EQ(state(QStringLiteral("../victim")), kStateScanned);
    EXPECT_EQ(remark(QStringLiteral("../victim")), QStringLiteral("成果输出失败！"));
    EXPECT_EQ(state(QStringLiteral("B")), kStateScanned);
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("victim/keep.txt"))));
    EXPECT_TRUE(outputFiles().isEmpty());
    // A separator that leads out of the folder: the run does not start.
    addDocument(QStringLiteral("B"), QStringLiteral("fine"), {Kind::Bitonal});
    QDir(path(QStringLiteral("Batchs/B/bad\\name"))).removeRecursively();
    o.ReNameSp1 = QStringLiteral("/../../");
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_TRUE(run(o).isEmpty());
    EXPECT_FALSE(started);
    EXPECT_EQ(state(QStringLiteral("B")), kStateScanned);
    EXPECT_TRUE(outputFiles().isEmpty());
}

// A folder whose name begins with "." is no document: an import's work folder
// beside its document is passed over; any other one (a document set aside by
// an import that was cut short, a hidden folder) fails its batch instead of
// letting the batch count as exported without it.
TEST_F(ExportRun, HiddenFoldersAreNoDocuments)
{
    struct Case {
        const char* extra;
        bool exported;
    } cases[] = {{".x.new", true}, {".x.old", true}, {".y.old", false}, {".hidden", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        Conn().Execute(QStringLiteral("DELETE FROM T_BatchInfo"));
        QDir(path(QStringLiteral("Batchs"))).removeRecursively();
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
        addDocument(QStringLiteral("A"), QStringLiteral("x"), {Kind::Bitonal});
        addDocument(QStringLiteral("A"), QLatin1String(c.extra), {Kind::Grey});
        const QStringList lines = run(options(kSaveTif, false, allNamingRules()[0]));
        EXPECT_EQ(state(QStringLiteral("A")), c.exported ? kStateExported : kStateScanned);
        EXPECT_EQ(lines.contains(QLatin1String(c.extra) + QStringLiteral(" 导出失败！")), !c.exported);
        if (c.exported) { EXPECT_EQ(outputFiles(), QStringList{QStringLiteral("x001.tif")}); }
    }
    // An output file may begin with ".": with no rule chosen, one file per
    // document is named by its extension alone.
    QDir(path(QStringLiteral("Batchs/A/.hidden"))).removeRecursively();
    Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET BatchState=?"), {kStateScanned});
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    run(options(kSaveTif, true, QString()));
    EXPECT_EQ(state(QStringLiteral("A")), kStateExported);
    EXPECT_EQ(outputFiles(), QStringList{QStringLiteral(".tif")});
}

// Archive numbers that cannot lead a path, even empty or NULL ones in a
// supplied database, fail their own batch; the batches behind them are
// exported in the same run.
TEST_F(ExportRun, EmptyAndNullArchiveNumbersFailOnlyTheirBatch)
{
    // A supplied database whose batch table allows a NULL archive number.
    CloseConnection();
    for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(databasePath() + QLatin1String(suffix));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(databasePath()).constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE T_BatchInfo(BatchID TEXT COLLATE NOCASE, BatchState TEXT, JS INTEGER,"
                               " PaperNum INTEGER, Remark TEXT, CreateDate TEXT)",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    ASSERT_TRUE(CheckConnection());
    addBatch(QString(), QStringLiteral("2026-01-01 08:00:00"));
    Conn().Execute(QStringLiteral("INSERT INTO T_BatchInfo(BatchID, BatchState, CreateDate) VALUES(NULL, ?, ?)"),
                   {kStateScanned, QStringLiteral("2026-01-01 09:00:00")});
    addBatch(QStringLiteral("B1"), QStringLiteral("2026-01-02 08:00:00"));
    addBatch(QStringLiteral("B2"), QStringLiteral("2026-01-03 08:00:00"));
    addDocument(QStringLiteral("B1"), QStringLiteral("D01"), {Kind::Bitonal});
    addDocument(QStringLiteral("B2"), QStringLiteral("D01"), {Kind::Grey});

    const QStringList lines = run(options(kSaveTif, false));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("档案：") + kStarted, QStringLiteral(" 导出失败！"), QStringLiteral(" "),
                                  QStringLiteral("档案：") + kStarted, QStringLiteral(" 导出失败！"), QStringLiteral(" "),
                                  QStringLiteral("档案：B1") + kStarted, QStringLiteral("D01 导出成功！"), kMarked,
                                  QStringLiteral(" "), QStringLiteral("档案：B2") + kStarted,
                                  QStringLiteral("D01 导出成功！"), kMarked, QStringLiteral(" "), kNone}));
    EXPECT_EQ(state(QStringLiteral("B1")), kStateExported);
    EXPECT_EQ(state(QStringLiteral("B2")), kStateExported);
    RecordSet rs;
    ASSERT_TRUE(OpenRecordset(rs, QStringLiteral("SELECT BatchState, Remark FROM T_BatchInfo WHERE BatchID IS NULL OR BatchID=''")));
    ASSERT_EQ(rs.RecordCount(), 2);
    for (const Row& r : rs) {
        EXPECT_EQ(r.text(QStringLiteral("BatchState")), kStateScanned);
        EXPECT_EQ(r.text(QStringLiteral("Remark")), QStringLiteral("成果输出失败！"));
    }
    EXPECT_EQ(readText(dailyLogPath()).count(QStringLiteral("RunOutPutBatch: 档案号不能用作文件夹名【】")), 2);
}

// Archive numbers that differ only in the letter case of non-ASCII letters are
// two batches to the database and two folders: both are exported.
TEST_F(ExportRun, ArchiveNumbersDifferingInNonAsciiCaseAreTwoBatches)
{
    addBatch(QStringLiteral("É1"), QStringLiteral("2026-01-01 08:00:00"));
    addBatch(QStringLiteral("é1"), QStringLiteral("2026-01-02 08:00:00"));
    addDocument(QStringLiteral("É1"), QStringLiteral("D01"), {Kind::Bitonal});
    addDocument(QStringLiteral("é1"), QStringLiteral("D01"), {Kind::Bitonal});
    const QStringList lines = run(options(kSaveTif, false));
    EXPECT_EQ(lines, (QStringList{QStringLiteral("档案：É1") + kStarted, QStringLiteral("D01 导出成功！"), kMarked,
                                  QStringLiteral(" "), QStringLiteral("档案：é1") + kStarted,
                                  QStringLiteral("D01 导出成功！"), kMarked, QStringLiteral(" "), kNone}));
    EXPECT_EQ(state(QStringLiteral("É1")), kStateExported);
    EXPECT_EQ(state(QStringLiteral("é1")), kStateExported);
    EXPECT_EQ(outputFiles(), (QStringList{QStringLiteral("É1-D01001.tif"), QStringLiteral("é1-D01001.tif")}));
}

// Links: nothing is written through one below the output folder, and a batch
// folder, document folder, Doc.dat or page file that leads out of the batch
// tree is not read; the batch fails with its lines and remark.
TEST_F(ExportRun, LinksAreNotFollowedOutOfTheBatchTreeNorWrittenThrough)
{
    // Moves a file or folder of the tree to the outside and leaves a link in its place.
    auto moveOut = [this](const QString& inTree, const QString& outside) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(outside).absolutePath()));
        ASSERT_TRUE(QDir().rename(inTree, outside));
        ASSERT_TRUE(QFile::link(outside, inTree));
    };
    const QString away = path(QStringLiteral("away"));
    struct Case {
        const char* name;
        std::function<void()> setUp;
        bool batchFolder, docFolder;
        const char* failure;  // the failure line of batch A
    } cases[] = {
        {"batch folder", [&] { moveOut(path(QStringLiteral("Batchs/A")), away + QStringLiteral("/A")); }, false, false,
         "档案：A处理失败【档案找不到！】..."},
        {"document folder", [&] { moveOut(path(QStringLiteral("Batchs/A/D01")), away + QStringLiteral("/D01")); }, false,
         false, "D01 导出失败！"},
        {"Doc.dat", [&] { moveOut(path(QStringLiteral("Batchs/A/D01/Doc.dat")), away + QStringLiteral("/Doc.dat")); },
         false, false, "D01 导出失败！"},
        {"page file", [&] { moveOut(pagePath(QStringLiteral("A"), QStringLiteral("D01"), 2), away + QStringLiteral("/p.tif")); },
         false, false, "D01 导出失败！"},
        {"output batch folder", [&] {
             ASSERT_TRUE(QDir().mkpath(away));
             ASSERT_TRUE(QFile::link(away, outFile(QStringLiteral("A"))));
         }, true, false, "D01 导出失败！"},
        {"output document folder", [&] {
             ASSERT_TRUE(QDir().mkpath(away));
             ASSERT_TRUE(QFile::link(away, outFile(QStringLiteral("D01"))));
         }, false, true, "D01 导出失败！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Conn().Execute(QStringLiteral("DELETE FROM T_BatchInfo"));
        QDir(path(QStringLiteral("Batchs"))).removeRecursively();
        QDir(away).removeRecursively();
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
        addBatch(QStringLiteral("B"), QStringLiteral("2026-01-02 08:00:00"));
        addDocument(QStringLiteral("A"), QStringLiteral("D01"), {Kind::Bitonal, Kind::Grey});
        addDocument(QStringLiteral("B"), QStringLiteral("D09"), {Kind::Bitonal});
        c.setUp();

        ExportOptions o = options(kSaveTif, false, allNamingRules()[0]);
        o.IsCreateBatchFolder = c.batchFolder;
        o.IsCreateDocFolder = c.docFolder;
        const QStringList lines = run(o);
        EXPECT_TRUE(lines.contains(QString::fromUtf8(c.failure))) << qPrintable(lines.join(u'|'));
        EXPECT_EQ(state(QStringLiteral("A")), kStateScanned);
        EXPECT_FALSE(remark(QStringLiteral("A")).isEmpty());
        EXPECT_EQ(state(QStringLiteral("B")), kStateExported);
        // Nothing of A was delivered, nothing was written outside.
        for (const QString& f : outputFiles()) EXPECT_TRUE(f.contains(QStringLiteral("D09"))) << qPrintable(f);
        QStringList outside;
        for (QDirIterator it(away, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) outside << it.next();
        for (const QString& f : outside) EXPECT_FALSE(QFileInfo(f).fileName().startsWith(QStringLiteral("D01"))) << qPrintable(f);
    }
}

// Temporary files left by a killed save: removed from an output folder before
// a document is exported into it, so that no delivered folder holds one; and
// from a document folder when the document is loaded for writing (the export
// only reads it and leaves it as it is).
// Width and height of a TIFF's first page; {0, 0} when it cannot be read.
std::pair<uint32_t, uint32_t> tiffSize(const QString& file)
{
    uint32_t w = 0, h = 0;
    if (TIFF* t = TIFFOpen(QFile::encodeName(file).constData(), "r")) {
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        TIFFClose(t);
    }
    return {w, h};
}

// Both programs on one batch: while the export tool delivers it, the main
// program (a process of its own) changes it. A workspace merely open on the
// batch changes nothing. The batch is not marked exported with what it held
// before: its workspace turning a page already
// delivered and committing the batch again leaves it for the next run, which
// delivers the turned page; its catalogue committed again keeps the state
// that commit stored.
TEST_F(ExportRun, ABatchChangedWhileExportedIsNotMarked)
{
    const QString batch = QStringLiteral("B1");
    const ExportOptions o = options(kSaveTif, false, allNamingRules()[4]);
    const QString delivered = outFile(QStringLiteral("B1-D1-001.tif"));
    const auto setUpBatch = [&] { twoDocumentBatch(batch); };
    const std::pair<uint32_t, uint32_t> upright{240, 320}, turned{320, 240};

    {
        SCOPED_TRACE("workspace open on the batch, nothing changed");
        setUpBatch();
        QProcess workspace;
        workspace.start(QStringLiteral(KAVO_WORKSPACE_HOLDER), {path(QString()), batch});
        ASSERT_TRUE(said(workspace, "held")) << workspace.readAllStandardError().toStdString();
        EXPECT_TRUE(run(o).contains(kMarked));
        EXPECT_EQ(state(batch), kStateExported);
        workspace.write("close\n");
        EXPECT_TRUE(workspace.waitForFinished(30000));
    }
    {
        SCOPED_TRACE("page turned in the workspace and the batch committed again");
        setUpBatch();
        QProcess workspace;
        workspace.start(QStringLiteral(KAVO_WORKSPACE_HOLDER), {path(QString()), batch});
        ASSERT_TRUE(said(workspace, "held")) << workspace.readAllStandardError().toStdString();
        bool changed = false;
        QStringList lines = run(o, [&](const QString& line) {
            if (changed || line != QStringLiteral("D1 导出成功！")) return;
            changed = true;
            EXPECT_EQ(tiffSize(delivered), upright);
            workspace.write("turn\n");
            EXPECT_TRUE(said(workspace, "turned"));
            workspace.write("commit\n");
            EXPECT_TRUE(said(workspace, "committed"));
            EXPECT_TRUE(workspace.waitForFinished(30000));
        });
        ASSERT_TRUE(changed);
        EXPECT_EQ(state(batch), kStateScanned);
        EXPECT_FALSE(lines.contains(kMarked));
        EXPECT_TRUE(lines.contains(QStringLiteral("档案：B1在导出期间被修改，留待下次重新导出！")))
            << lines.join(u'|').toStdString();
        EXPECT_EQ(remark(batch), QStringLiteral("成果输出失败！"));

        lines = run(o);
        EXPECT_TRUE(lines.contains(kMarked)) << lines.join(u'|').toStdString();
        EXPECT_EQ(state(batch), kStateExported);
        EXPECT_EQ(tiffSize(delivered), turned);
    }
    {
        SCOPED_TRACE("page deleted in the workspace, files written into the output root");
        setUpBatch();
        QProcess workspace;
        workspace.start(QStringLiteral(KAVO_WORKSPACE_HOLDER), {path(QString()), batch});
        ASSERT_TRUE(said(workspace, "held")) << workspace.readAllStandardError().toStdString();
        bool changed = false;
        QStringList lines = run(o, [&](const QString& line) {
            if (changed || line != QStringLiteral("D1 导出成功！")) return;
            changed = true;
            workspace.write("delete\n");
            EXPECT_TRUE(said(workspace, "deleted"));
            workspace.write("close\n");
            EXPECT_TRUE(workspace.waitForFinished(30000));
        });
        ASSERT_TRUE(changed);
        EXPECT_EQ(state(batch), kStateScanned);
        EXPECT_TRUE(lines.contains(QStringLiteral("档案：B1在导出期间被修改，留待下次重新导出！")))
            << lines.join(u'|').toStdString();
        // Nothing of the changed batch stays behind to be taken for a delivery.
        EXPECT_EQ(outputFiles(), QStringList());

        // The next run delivers the batch as it now is: D1 with its one page
        // left, and no second page of D1 from the run before.
        lines = run(o);
        EXPECT_TRUE(lines.contains(kMarked)) << lines.join(u'|').toStdString();
        EXPECT_EQ(outputFiles(), (QStringList{QStringLiteral("B1-D1-001.tif"), QStringLiteral("B1-D2-001.tif"),
                                              QStringLiteral("B1-D2-002.tif")}));
    }
    {
        SCOPED_TRACE("catalogue committed again");
        setUpBatch();
        bool changed = false;
        const QStringList lines = run(o, [&](const QString& line) {
            if (changed || line != QStringLiteral("D1 导出成功！")) return;
            changed = true;
            QProcess catalogue;
            catalogue.start(QStringLiteral(KAVO_CATALOGUE_COMMITTER), {path(QString()), batch});
            EXPECT_TRUE(said(catalogue, "committed")) << catalogue.readAllStandardError().toStdString();
            EXPECT_TRUE(catalogue.waitForFinished(30000));
        });
        ASSERT_TRUE(changed);
        EXPECT_EQ(state(batch), kStateCatalogued);
        EXPECT_FALSE(lines.contains(kMarked));
        EXPECT_TRUE(lines.contains(QStringLiteral("档案：B1在导出期间被修改，留待下次重新导出！")))
            << lines.join(u'|').toStdString();
    }
}

// The export tool killed (a process of its own) with the first document of
// a batch delivered, and the batch then changed in the main program: the
// next run delivers the batch as it now is, and no file of the killed run is
// left beside it.
TEST_F(ExportRun, AfterAKilledRunTheChangedBatchIsDeliveredAsItNowIs)
{
    const QString batch = QStringLiteral("B1");
    for (const bool batchFolder : {false, true}) {
        SCOPED_TRACE(batchFolder ? "batch folder" : "output root");
        twoDocumentBatch(batch);
        ExportOptions o = options(kSaveTif, false, allNamingRules()[4]);
        o.IsCreateBatchFolder = batchFolder;
        ASSERT_TRUE(writeText(path(QStringLiteral("data.ini")),
                              QStringLiteral("[Setting]\nSavePath=") + o.SavePath +
                                  QStringLiteral("\n[Commit]\nSaveFileType=0\nIsMutiPage=False\nReNameFormat=") +
                                  o.renameRule + QStringLiteral("\nIsCreateBatchFolder=") +
                                  (batchFolder ? QStringLiteral("True") : QStringLiteral("False")) + u'\n'));
        QProcess tool;
        tool.start(QStringLiteral(KAVO_EXPORT_TOOL_RUN), {path(QString()), QStringLiteral("D1 导出成功！")});
        ASSERT_TRUE(said(tool, "standing")) << tool.readAllStandardError().toStdString();
        tool.kill();
        ASSERT_TRUE(tool.waitForFinished(30000));
        ASSERT_EQ(state(batch), kStateScanned);

        // The operator deletes the first page of D1 in the workspace.
        QProcess workspace;
        workspace.start(QStringLiteral(KAVO_WORKSPACE_HOLDER), {path(QString()), batch});
        ASSERT_TRUE(said(workspace, "held")) << workspace.readAllStandardError().toStdString();
        workspace.write("delete\n");
        EXPECT_TRUE(said(workspace, "deleted"));
        workspace.write("close\n");
        EXPECT_TRUE(workspace.waitForFinished(30000));

        const QStringList lines = run(o);
        EXPECT_TRUE(lines.contains(kMarked)) << lines.join(u'|').toStdString();
        const QString in = batchFolder ? QStringLiteral("B1/") : QString();
        EXPECT_EQ(outputFiles(), (QStringList{in + QStringLiteral("B1-D1-001.tif"), in + QStringLiteral("B1-D2-001.tif"),
                                              in + QStringLiteral("B1-D2-002.tif")}))
            << outputFiles().join(u'|').toStdString();
    }
}

// The record a killed run of batch B left names a file that batch A, exported
// before B in this run, has just delivered under the same name (a rule
// without the batch name): B's clean-up leaves A's delivery alone.
TEST_F(ExportRun, AKilledRunsRecordSparesWhatThisRunDelivered)
{
    addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
    addBatch(QStringLiteral("B"), QStringLiteral("2026-01-02 08:00:00"));
    addDocument(QStringLiteral("A"), QStringLiteral("D01"), {Kind::Bitonal});
    addDocument(QStringLiteral("B"), QStringLiteral("D01"), {Kind::Bitonal});
    ASSERT_TRUE(writeText(outFile(QStringLiteral(".kavo-export-B")), QStringLiteral("D01001.tif\n")));

    const QStringList lines = run(options(kSaveTif, false, allNamingRules()[0]));
    EXPECT_EQ(state(QStringLiteral("A")), kStateExported);
    EXPECT_EQ(state(QStringLiteral("B")), kStateScanned) << lines.join(u'|').toStdString();
    EXPECT_EQ(outputFiles(), QStringList{QStringLiteral("D01001.tif")}) << lines.join(u'|').toStdString();
}

// A batch delivered as TIFF pages and then, into the same folder, as one PDF
// per document (an archive may want both forms): the second delivery leaves
// the first form's files alone.
TEST_F(ExportRun, ASecondFormBesideTheFirstLeavesTheFirstAlone)
{
    addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
    addDocument(QStringLiteral("A"), QStringLiteral("D01"), {Kind::Bitonal, Kind::Grey});
    run(options(kSaveTif, false));
    ASSERT_EQ(state(QStringLiteral("A")), kStateExported);
    Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET BatchState=?"), {kStateScanned});
    const QStringList lines = run(options(kSavePdf, true));
    EXPECT_EQ(state(QStringLiteral("A")), kStateExported);
    EXPECT_EQ(outputFiles(), (QStringList{QStringLiteral("A-D01.pdf"), QStringLiteral("A-D01001.tif"),
                                          QStringLiteral("A-D01002.tif")}))
        << lines.join(u'|').toStdString();
}

TEST_F(ExportRun, TemporariesLeftByAKilledRunAreRemovedAndNeverDelivered)
{
    addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
    addDocument(QStringLiteral("A"), QStringLiteral("D01"), {Kind::Bitonal, Kind::Grey});
    // What a killed earlier run and a killed save left behind.
    QString left = outFile(QStringLiteral("D01/.kavo-tmp-D01001.tif.Ab12Zx"));
    ASSERT_TRUE(QDir().mkpath(outFile(QStringLiteral("D01"))));
    ASSERT_TRUE(writeText(left, QStringLiteral("half")));
    const QString docTemp = path(QStringLiteral("Batchs/A/D01/.kavo-tmp-Doc.dat.q1W2e3"));
    ASSERT_TRUE(writeText(docTemp, QStringLiteral("P1$")));
    ASSERT_TRUE(writeText(outFile(QStringLiteral("D01/notes.tmp.txt")), QStringLiteral("the operator's own")));

    ExportOptions o = options(kSaveTif, false, allNamingRules()[0]);
    o.IsCreateDocFolder = true;
    run(o);
    EXPECT_EQ(state(QStringLiteral("A")), kStateExported);
    EXPECT_EQ(outputFiles(), (QStringList{QStringLiteral("D01/D01001.tif"), QStringLiteral("D01/D01002.tif"),
                                          QStringLiteral("D01/notes.tmp.txt")}));
    EXPECT_TRUE(QFileInfo::exists(docTemp));  // the batch tree is only read

    app().RootPath = GetBatchFolder(QStringLiteral("A"));
    Document d;
    ASSERT_TRUE(d.LoadDocument(QStringLiteral("D01")));  // for writing
    EXPECT_FALSE(QFileInfo::exists(docTemp));
    EXPECT_EQ(d.PageCount(), 2);
}

// The run is unattended: an archive number too long for a folder name and a
// batch folder that cannot be looked at (a link to itself) show no box; their
// batches fail in the list, the log and the remark, and the queue goes on.
TEST_F(ExportRun, FileFailuresInTheRunShowNoBox)
{
    const QString tooLong(300, u'x');
    addBatch(tooLong, QStringLiteral("2026-01-01 08:00:00"));
    addBatch(QStringLiteral("L"), QStringLiteral("2026-01-02 08:00:00"));
    addBatch(QStringLiteral("B"), QStringLiteral("2026-01-03 08:00:00"));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("Batchs"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("L"), path(QStringLiteral("Batchs/L"))));
    addDocument(QStringLiteral("B"), QStringLiteral("D01"), {Kind::Bitonal});

    const QStringList lines = run(options(kSaveTif, false));
    EXPECT_TRUE(boxes->shown.isEmpty()) << qPrintable(boxes->shown.value(0).text);
    EXPECT_TRUE(lines.contains(tooLong + QStringLiteral(" 导出失败！")));
    EXPECT_TRUE(lines.contains(QStringLiteral("档案：L处理失败【档案找不到！】...")));
    EXPECT_EQ(state(QStringLiteral("B")), kStateExported);
    EXPECT_EQ(remark(tooLong), QStringLiteral("成果输出失败！"));
    EXPECT_EQ(remark(QStringLiteral("L")), QStringLiteral("档案扫描件找不到！"));
    EXPECT_TRUE(readText(dailyLogPath()).contains(QStringLiteral("FolderExist Err:")));
}

// Overwrites bytes in the middle of a page file's image data (its one strip).
void damageStrip(const QString& pageFile)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(pageFile).constData(), "r");
    ASSERT_NE(tif, nullptr);
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets));
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts));
    const qint64 at = qint64(offsets[0] + counts[0] / 3);
    const qint64 length = std::min<qint64>(48, qint64(counts[0] / 3));
    TIFFClose(tif);
    QFile f(pageFile);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(at));
    QByteArray junk;
    for (qint64 i = 0; i < length; ++i) junk.append(char(i % 2 ? 0x5A : 0x00));
    ASSERT_EQ(f.write(junk), length);
}

// Page data that does not decode cleanly (a damaged G4 strip, damaged JPEG
// data) fails its document in every format, as an unreadable page does,
// instead of being delivered as it is.
TEST_F(ExportRun, DamagedPageDataFailsItsDocument)
{
    struct Case {
        Kind kind;
        int format;
        bool multi;
        int compressionType;
    } cases[] = {{Kind::Bitonal, kSavePdf, true, 0}, {Kind::Bitonal, kSaveTif, false, 0},
                 {Kind::Grey, kSaveTif, false, 0},   {Kind::Colour, kSavePdf, true, 0},
                 {Kind::Colour, kSaveJpg, false, 0}, {Kind::Colour, kSaveTif, false, 1},
                 {Kind::Bitonal, kSavePdf, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind) * 100 + c.format * 10 + c.compressionType);
        QFile::remove(dailyLogPath());
        Conn().Execute(QStringLiteral("DELETE FROM T_BatchInfo"));
        QDir(path(QStringLiteral("Batchs"))).removeRecursively();
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
        addDocument(QStringLiteral("A"), QStringLiteral("D01"), {c.kind, c.kind, c.kind});
        damageStrip(pagePath(QStringLiteral("A"), QStringLiteral("D01"), 2));

        ExportOptions o = options(c.format, c.multi);
        o.CompressionType = c.compressionType;
        const QStringList lines = run(o);
        EXPECT_TRUE(lines.contains(QStringLiteral("D01 导出失败！"))) << qPrintable(lines.join(u'|'));
        EXPECT_EQ(state(QStringLiteral("A")), kStateScanned);
        EXPECT_EQ(remark(QStringLiteral("A")), QStringLiteral("成果输出失败！"));
        EXPECT_TRUE(readText(dailyLogPath()).contains(QStringLiteral("页码：2")));
        for (const QString& f : outputFiles()) EXPECT_FALSE(f.contains(QStringLiteral("002"))) << qPrintable(f);
    }
}

// The same for every kind of damage a page file can carry: G4 code words,
// JPEG data in one strip or in one of many strips (which a lenient decoder
// delivers with a grey band), and a page file that is a multi-page TIFF cut
// short (whose first page alone still reads).
TEST_F(ExportRun, EveryKindOfDamagedPageFailsItsDocument)
{
    for (const kavo::test::DamageCase& c : kavo::test::damageCases()) {
        for (const auto& [format, multi] : {std::pair{kSaveTif, false}, std::pair{kSavePdf, true}}) {
            SCOPED_TRACE(std::string(c.name) + (multi ? " into one PDF" : " into page files"));
            QFile::remove(dailyLogPath());
            Conn().Execute(QStringLiteral("DELETE FROM T_BatchInfo"));
            QDir(path(QStringLiteral("Batchs"))).removeRecursively();
            QDir(out).removeRecursively();
            QDir().mkpath(out);
            addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
            addDocument(QStringLiteral("A"), QStringLiteral("D01"), {Kind::Bitonal, Kind::Colour, Kind::Bitonal});
            kavo::test::writeDamagedPage(pagePath(QStringLiteral("A"), QStringLiteral("D01"), 2), c.damage);

            const QStringList lines = run(options(format, multi));
            EXPECT_TRUE(lines.contains(QStringLiteral("D01 导出失败！"))) << qPrintable(lines.join(u'|'));
            EXPECT_EQ(state(QStringLiteral("A")), kStateScanned);
            EXPECT_EQ(remark(QStringLiteral("A")), QStringLiteral("成果输出失败！"));
            EXPECT_TRUE(readText(dailyLogPath()).contains(QStringLiteral("页码：2")));
            for (const QString& f : outputFiles()) {
                EXPECT_FALSE(f.contains(QStringLiteral("002"))) << qPrintable(f);
                EXPECT_FALSE(f.endsWith(QStringLiteral(".pdf"))) << qPrintable(f);
            }
        }
    }
}

// A document's multi-page file is flushed and named while the next document
// is exported; its line still comes before the next one's. When naming it
// fails (here a folder holds its name), the document fails, the next
// document's file is not delivered and no temporary file is left.
TEST_F(ExportRun, MultiPageFilesAreFinishedInOrderAndAFailedOneStopsTheBatch)
{
    addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
    for (const QString& d : {QStringLiteral("D01"), QStringLiteral("D02"), QStringLiteral("D03")})
        addDocument(QStringLiteral("A"), d, {Kind::Bitonal, Kind::Grey});
    EXPECT_EQ(run(options(kSavePdf, true)),
              (QStringList{QStringLiteral("档案：A") + kStarted, QStringLiteral("D01 导出成功！"),
                           QStringLiteral("D02 导出成功！"), QStringLiteral("D03 导出成功！"), kMarked,
                           QStringLiteral(" "), kNone}));
    EXPECT_EQ(outputFiles(),
              (QStringList{QStringLiteral("A-D01.pdf"), QStringLiteral("A-D02.pdf"), QStringLiteral("A-D03.pdf")}));

    Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET BatchState=?"), {kStateScanned});
    QDir(out).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(outFile(QStringLiteral("A-D02.pdf"))));
    ASSERT_TRUE(writeText(outFile(QStringLiteral("A-D02.pdf/taken")), QStringLiteral("x")));
    EXPECT_EQ(run(options(kSavePdf, true)),
              (QStringList{QStringLiteral("档案：A") + kStarted, QStringLiteral("D01 导出成功！"),
                           QStringLiteral("D02 导出失败！"),
                           QStringLiteral("D02 原因：输出文件【A-D02.pdf】不能命名：是文件夹，不是文件（Is a directory）"),
                           QStringLiteral(" "), kNone}));
    EXPECT_EQ(state(QStringLiteral("A")), kStateScanned);
    EXPECT_EQ(remark(QStringLiteral("A")), QStringLiteral("成果输出失败！"));
    EXPECT_EQ(outputFiles(), (QStringList{QStringLiteral("A-D01.pdf"), QStringLiteral("A-D02.pdf/taken")}));
    EXPECT_TRUE(readText(dailyLogPath()).contains(QStringLiteral("DocumentHelper-SaveAsDocument-")));
}

TEST_F(ExportRun, StopEndsTheRunAfterTheCurrentBatch)
{
    for (const QString& id : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
        addBatch(id, QStringLiteral("2026-01-01 08:00:0") + QString::number(id.at(0).unicode() - 'A'));
        addDocument(id, QStringLiteral("D01"), {Kind::Bitonal, Kind::Grey});
        addDocument(id, QStringLiteral("D02"), {Kind::Bitonal});
    }
    stop = true;  // a stop from an earlier run does not cut this one short
    const QStringList lines = run(options(kSaveTif, false), [this](const QString& line) {
        if (line == QStringLiteral("D01 导出成功！")) stop = true;  // 停止 pressed during the first batch
    });
    EXPECT_EQ(lines, (QStringList{QStringLiteral("档案：A") + kStarted, QStringLiteral("D01 导出成功！"),
                                  QStringLiteral("D02 导出成功！"), kMarked, QStringLiteral(" ")}));
    EXPECT_EQ(state(QStringLiteral("A")), kStateExported);
    EXPECT_EQ(state(QStringLiteral("B")), kStateScanned);
    EXPECT_EQ(state(QStringLiteral("C")), kStateScanned);
}

TEST_F(ExportRun, RunDoesNotStartWithoutOutputFolderOrWithBadDigits)
{
    addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
    struct Case {
        QString savePath, digits, text;
    } cases[] = {
        {QString(), QStringLiteral("3"), QStringLiteral("成果输出文件夹不能为空！")},
        {QStringLiteral("/nonexistent/folder/"), QStringLiteral("3"), QStringLiteral("成果输出文件夹不存在！")},
        {out, QStringLiteral("99999"), QStringLiteral("RunOutPutBatch Err:溢出")},
    };
    for (const Case& c : cases) {
        boxes->shown.clear();
        boxes->answers = {MsgAnswer::Ok};
        ExportOptions o = options(kSaveTif, false);
        o.SavePath = c.savePath;
        o.digitsText = c.digits;
        EXPECT_TRUE(run(o).isEmpty());
        EXPECT_FALSE(started);
        ASSERT_EQ(boxes->shown.size(), 1);
        EXPECT_EQ(boxes->shown[0].text, c.text);
        EXPECT_EQ(boxes->shown[0].icon, MsgIcon::Critical);
    }
    EXPECT_EQ(state(QStringLiteral("A")), kStateScanned);
}

// The batch tree and the program folder are never an output: a run with such
// an output folder does not start, and a failing batch would otherwise have
// deleted scanned pages.
TEST_F(ExportRun, OutputFolderAtTheBatchTreeOrProgramFolderIsRefused)
{
    addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
    addBatch(QStringLiteral("Batchs"), QStringLiteral("2026-01-02 08:00:00"));
    addDocument(QStringLiteral("A"), QStringLiteral("D01"), {Kind::Bitonal});
    addDocument(QStringLiteral("A"), QStringLiteral("D02"), {Kind::Grey});
    addDocument(QStringLiteral("Batchs"), QStringLiteral("D01"), {Kind::Bitonal});
    QFile::remove(pagePath(QStringLiteral("A"), QStringLiteral("D02"), 1));  // A fails
    const QString page = pagePath(QStringLiteral("A"), QStringLiteral("D01"), 1);
    ASSERT_TRUE(QFile::link(path(QStringLiteral("Batchs")), path(QStringLiteral("tree"))));
    const QString parent = QFileInfo(path(QString())).absolutePath() + u'/';

    const QString batches = path(QStringLiteral("Batchs"));
    for (const QString& savePath : {batches + u'/', batches, batches + QStringLiteral("/A/"), path(QString()),
                                    path(QStringLiteral("Batchs/../")), path(QStringLiteral("tree/")), parent}) {
        SCOPED_TRACE(qPrintable(savePath));
        boxes->shown.clear();
        boxes->answers = {MsgAnswer::Ok};
        ExportOptions o = options(kSaveTif, false);
        o.SavePath = savePath;
        o.IsCreateBatchFolder = true;
        EXPECT_TRUE(run(o).isEmpty());
        EXPECT_FALSE(started);
        ASSERT_EQ(boxes->shown.size(), 1);
        EXPECT_EQ(boxes->shown[0].title, QStringLiteral("提醒"));
        EXPECT_EQ(boxes->shown[0].icon, MsgIcon::Critical);
        EXPECT_TRUE(boxes->shown[0].text.contains(QStringLiteral("成果输出文件夹不能是程序文件夹")));
        EXPECT_TRUE(QFileInfo::exists(page));
        EXPECT_TRUE(QFileInfo::exists(pagePath(QStringLiteral("Batchs"), QStringLiteral("D01"), 1)));
        EXPECT_EQ(state(QStringLiteral("A")), kStateScanned);
        EXPECT_EQ(state(QStringLiteral("Batchs")), kStateScanned);
    }
    // A folder beside the batch tree in the program folder is fine.
    ExportOptions o = options(kSaveTif, false);
    o.SavePath = path(QStringLiteral("Out2/"));
    ASSERT_TRUE(QDir().mkpath(o.SavePath));
    run(o);
    EXPECT_TRUE(started);
    EXPECT_EQ(state(QStringLiteral("Batchs")), kStateExported);
}

// A failing batch removes from its output folder only what this run wrote
// there: files and folders that were there before stay.
TEST_F(ExportRun, FailedBatchRemovesOnlyWhatTheRunWrote)
{
    addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
    addDocument(QStringLiteral("A"), QStringLiteral("D01"), {Kind::Bitonal, Kind::Grey});
    addDocument(QStringLiteral("A"), QStringLiteral("D02"), {Kind::Grey});
    QFile::remove(pagePath(QStringLiteral("A"), QStringLiteral("D02"), 1));
    ASSERT_TRUE(QDir().mkpath(outFile(QStringLiteral("A/mine/deep"))));
    ASSERT_TRUE(writeText(outFile(QStringLiteral("A/mine/deep/keep.txt")), QStringLiteral("x")));
    ASSERT_TRUE(writeText(outFile(QStringLiteral("A/keep.txt")), QStringLiteral("x")));
    ExportOptions o = options(kSaveTif, false);
    o.IsCreateBatchFolder = true;
    o.IsCreateDocFolder = true;
    const QStringList lines = run(o);
    EXPECT_TRUE(lines.contains(QStringLiteral("D01 导出成功！")));
    EXPECT_TRUE(lines.contains(QStringLiteral("D02 导出失败！")));
    EXPECT_EQ(outputFiles(), (QStringList{QStringLiteral("A/keep.txt"), QStringLiteral("A/mine/deep/keep.txt")}));
    EXPECT_FALSE(QFileInfo::exists(outFile(QStringLiteral("A/D01"))));
    EXPECT_FALSE(QFileInfo::exists(outFile(QStringLiteral("A/D02"))));
}

// A database that cannot be read is tried again, pass after pass with a
// pause, until a stop: one box per run, a log line per pass.
TEST_F(ExportRun, UnreachableDatabaseIsTriedUntilAStop)
{
    CloseConnection();
    QFile::remove(databasePath());
    ASSERT_TRUE(QDir().mkpath(databasePath()));  // a folder where the database file should be
    int pumped = 0;
    setEventPump([&] {
        if (++pumped == 30) stop = true;  // 停止 pressed while the run waits
    });
    boxes->answers = {MsgAnswer::Ok};
    const QStringList lines = run(options(kSaveTif, false));
    setEventPump({});
    EXPECT_TRUE(started);
    EXPECT_TRUE(lines.isEmpty());
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_TRUE(boxes->shown[0].text.startsWith(QStringLiteral("Error on opening database:")));
    EXPECT_EQ(boxes->shown[0].title, DatabaseSource());
    EXPECT_GE(readText(dailyLogPath()).count(QStringLiteral("Error on opening database:")), 2);
}

// The database is locked by another writer when the run starts and freed a
// while later: the queue is exported without another press of 启动.
TEST_F(ExportRun, LockedDatabaseIsWaitedForAndTheQueueExported)
{
    addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
    addBatch(QStringLiteral("B"), QStringLiteral("2026-01-02 08:00:00"));
    addDocument(QStringLiteral("A"), QStringLiteral("D01"), {Kind::Bitonal});
    addDocument(QStringLiteral("B"), QStringLiteral("D01"), {Kind::Grey});
    CloseConnection();
    setBusyTimeout(100);

    // The other writer: holds the whole file for two seconds.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(databasePath()).constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(other);
    std::thread writer([other] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    });
    boxes->answers = {MsgAnswer::Ok};
    const QStringList lines = run(options(kSaveTif, false));
    writer.join();
    setBusyTimeout(10000);

    EXPECT_EQ(lines, (QStringList{QStringLiteral("档案：A") + kStarted, QStringLiteral("D01 导出成功！"), kMarked,
                                  QStringLiteral(" "), QStringLiteral("档案：B") + kStarted,
                                  QStringLiteral("D01 导出成功！"), kMarked, QStringLiteral(" "), kNone}));
    EXPECT_EQ(state(QStringLiteral("A")), kStateExported);
    EXPECT_EQ(state(QStringLiteral("B")), kStateExported);
    ASSERT_EQ(boxes->shown.size(), 1);  // once per run
    EXPECT_EQ(boxes->shown[0].text, QStringLiteral("Error on opening database:数据库正被另一程序锁定（database is locked）"));
    EXPECT_GE(readText(dailyLogPath()).count(QStringLiteral("Error on opening database:")), 2);
}

// The output folder on a small file system that fills up part-way through the
// batch, at every moment in turn (page files per page, one PDF per
// document): a batch is marked exported only when every file is whole, a
// failed one is reported, keeps its state and leaves no file cut short under
// its name (the documents before the failure stay, whole) and no temporary;
// once space is freed the next run delivers it all.
TEST_F(ExportRun, FullOutputDiskFailsTheBatchCleanlyAndARetryDelivers)
{
    kavo::test::SmallDisk disk;
    KAVO_SMALL_DISK_OR_SKIP(disk, out, 1024 * 1024);
    addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
    addDocument(QStringLiteral("A"), QStringLiteral("D01"), {Kind::Bitonal, Kind::Colour, Kind::Grey});
    addDocument(QStringLiteral("A"), QStringLiteral("D02"), {Kind::Colour, Kind::Colour});
    struct Form {
        const char* name;
        int format;
        bool multi;
        QStringList files;
    } forms[] = {
        {"tif per page", kSaveTif, false,
         {QStringLiteral("A-D01001.tif"), QStringLiteral("A-D01002.tif"), QStringLiteral("A-D01003.tif"),
          QStringLiteral("A-D02001.tif"), QStringLiteral("A-D02002.tif")}},
        {"pdf per document", kSavePdf, true, {QStringLiteral("A-D01.pdf"), QStringLiteral("A-D02.pdf")}},
    };
    auto whole = [&](const Form& f, const QString& file) {
        if (f.multi) {
            const PdfInfo pdf = test::readPdf(outFile(file));
            return pdf.valid && pdf.pages == (file.contains(QLatin1String("D01")) ? 3 : 2);
        }
        return test::readTiff(outFile(file)).size() == 1;
    };
    auto delivered = [&] {
        QStringList files = outputFiles();
        files.removeAll(QStringLiteral(".ballast"));
        return files;
    };
    for (const Form& f : forms) {
        bool succeeded = false;
        int failures = 0;
        for (qint64 room = 0; !succeeded && room < 400 * 1024; room += 4096) {
            SCOPED_TRACE(QStringLiteral("%1, %2 bytes free").arg(QLatin1String(f.name)).arg(room).toStdString());
            for (const QString& file : delivered()) QFile::remove(outFile(file));
            Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET BatchState=?, Remark=NULL"), {kStateScanned});
            ASSERT_TRUE(disk.leaveFree(room));
            const QStringList lines = run(options(f.format, f.multi));
            succeeded = state(QStringLiteral("A")) == kStateExported;
            for (const QString& file : delivered()) EXPECT_TRUE(whole(f, file)) << file.toStdString();
            if (succeeded) {
                EXPECT_EQ(delivered().join(u' ').toStdString(), f.files.join(u' ').toStdString());
                EXPECT_TRUE(lines.contains(kMarked));
                continue;
            }
            ++failures;
            EXPECT_TRUE(lines.contains(QStringLiteral("D01 导出失败！")) || lines.contains(QStringLiteral("D02 导出失败！")))
                << lines.join(u'|').toStdString();
            EXPECT_EQ(remark(QStringLiteral("A")), QStringLiteral("成果输出失败！"));
            // Space freed: the next run delivers the batch without any clearing.
            disk.freeBallast();
            run(options(f.format, f.multi));
            EXPECT_EQ(state(QStringLiteral("A")), kStateExported);
            EXPECT_EQ(delivered().join(u' ').toStdString(), f.files.join(u' ').toStdString());
            for (const QString& file : delivered()) EXPECT_TRUE(whole(f, file)) << file.toStdString();
        }
        EXPECT_TRUE(succeeded);
        EXPECT_GT(failures, 2);
    }
}


// The program folder (database, log) on a small file system that fills up,
// the output folder elsewhere: a batch whose state cannot be stored is not
// said to be exported, keeps its state, and the next run, once space is
// freed, delivers it again over its own earlier files.
TEST_F(ExportRun, FullDatabaseDiskLeavesTheBatchToTheNextRun)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    out = elsewhere.path();
    CloseConnection();
    kavo::test::SmallDisk disk;
    KAVO_SMALL_DISK_OR_SKIP(disk, dir.path(), 2 * 1024 * 1024);
    ASSERT_TRUE(CheckConnection());
    addBatch(QStringLiteral("A"), QStringLiteral("2026-01-01 08:00:00"));
    addDocument(QStringLiteral("A"), QStringLiteral("D01"), {Kind::Bitonal, Kind::Grey});
    int failures = 0;
    bool marked = false;
    for (qint64 room = 0; !marked && room < 256 * 1024; room += 1024) {
        SCOPED_TRACE(room);
        disk.freeBallast();
        Conn().Execute(QStringLiteral("UPDATE T_BatchInfo SET BatchState=?, Remark=NULL"), {kStateScanned});
        Conn().Execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        ASSERT_TRUE(disk.leaveFree(room));
        const QStringList lines = run(options(kSaveTif, false));
        disk.freeBallast();
        marked = lines.contains(kMarked);
        EXPECT_EQ(state(QStringLiteral("A")) == kStateExported, marked) << lines.join(u'|').toStdString();
        if (marked) continue;
        ++failures;
        EXPECT_EQ(state(QStringLiteral("A")), kStateScanned);
        EXPECT_TRUE(lines.contains(QStringLiteral("档案导出数字化成果失败！"))) << lines.join(u'|').toStdString();
        run(options(kSaveTif, false));
        EXPECT_EQ(state(QStringLiteral("A")), kStateExported);
        EXPECT_EQ(outputFiles(), (QStringList{QStringLiteral("A-D01001.tif"), QStringLiteral("A-D01002.tif")}));
    }
    EXPECT_TRUE(marked);
    EXPECT_GT(failures, 0);
}

}  // namespace
}  // namespace kavo::orvend
