// Damaged documents, half-done inserts and operations that would overlap.
#include "view_fixture.h"

#include "foundation/core/event_pump.h"

#include <QFileInfo>
#include <QTest>
#include <tiffio.h>

#include <vector>

namespace kavo::test {
namespace {

class Faults : public ViewFixture {
protected:
    void TearDown() override
    {
        setEventPump({});
        ViewFixture::TearDown();
    }
};

TEST_F(Faults, AMissingOrDamagedPageFileShowsAnEmptyViewerAndIsNeverWritten)
{
    const QStringList names = makeDoc(5);
    const QString missing = GetPageImagePath(QStringLiteral("D"), names[1]);
    const QString damaged = GetPageImagePath(QStringLiteral("D"), names[2]);
    QFile::remove(missing);
    ASSERT_TRUE(writeText(damaged, QStringLiteral("not an image")));
    view->LoadImage(QStringLiteral("D"), 1);
    view->setViewMode(4);
    EXPECT_EQ(shown(0), 1);
    EXPECT_EQ(shown(1), 0);
    EXPECT_EQ(shown(2), 0);
    EXPECT_EQ(shown(3), 4);
    EXPECT_TRUE(logText().contains(QStringLiteral("LoadImagePage Err：-")));
    EXPECT_TRUE(boxes->shown.isEmpty());
    for (int viewer : {1, 2}) {
        view->ImgView_Click(viewer);
        boxes->answers = {MsgAnswer::Ok};
        view->IO_SaveCurrentPage();
        EXPECT_EQ(boxes->shown.last().text, QStringLiteral("保存失败，请重试!"));
    }
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(readText(damaged), QStringLiteral("not an image"));
}

// Overwrites the strip of page `page` (from 1) of a TIFF file with bytes that
// do not decode.
void damageTiffPage(const QString& file, int page)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "r");
    ASSERT_NE(tif, nullptr);
    ASSERT_TRUE(TIFFSetDirectory(tif, tdir_t(page - 1)));
    uint64_t* offsets = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets));
    const qint64 at = qint64(offsets[0]);
    TIFFClose(tif);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(at);
    f.write(QByteArray(64, '\xFF'));
}

// Makes page `page` (from 1) of a TIFF file claim a size no page can have:
// the file is whole, but that page cannot be loaded.
void makePageTooLarge(const QString& file, int page)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "r+");
    ASSERT_NE(tif, nullptr);
    ASSERT_TRUE(TIFFSetDirectory(tif, tdir_t(page - 1)));
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 40000);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 40000);
    TIFFRewriteDirectory(tif);
    TIFFClose(tif);
}

TEST_F(Faults, AHalfDoneAppendKeepsWhatWentInAndSaysSo)
{
    open(2);
    const QString file = multiPageFile(QStringLiteral("three.tif"), {201, 202, 203});
    makePageTooLarge(file, 3);
    view->IsAppendAllPage = true;
    boxes->answers = {MsgAnswer::Ok};  // one box: the view's; the page routine only says why
    EXPECT_FALSE(view->AppendPage(file));
    EXPECT_EQ(docPages(), (std::vector<int>{1, 2, 101, 102}));
    EXPECT_EQ(view->cboPage->count(), 4);
    ASSERT_EQ(boxes->shown.size(), 1);
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("追加页失败!\n原因：文件【three.tif】的第3页无法读取：图像太大\n"
                                                       "该文件的前2页已追加，其余页没有追加。"));

    view->SelectPage(1);
    view->IsInsertAllPage = true;
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_FALSE(view->InsertIntoPage(file));
    EXPECT_EQ(docPages(), (std::vector<int>{101, 102, 1, 2, 101, 102}));
    EXPECT_EQ(view->PageCount(), 6);
    EXPECT_EQ(view->SelectedPageNum().toInt(), 1);
    ASSERT_EQ(boxes->shown.size(), 2);
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("插入页失败!\n原因：文件【three.tif】的第3页无法读取：图像太大\n"
                                                       "该文件的前2页已插入，其余页没有插入。"));
}

// A file with damaged data on one page is refused whole: none of its pages
// goes in, by an append or an insert.
TEST_F(Faults, AFileWithADamagedPageIsRefusedWhole)
{
    open(2);
    const QString file = multiPageFile(QStringLiteral("three.tif"), {201, 202, 203});
    damageTiffPage(file, 3);
    view->IsAppendAllPage = true;
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_FALSE(view->AppendPage(file));
    EXPECT_EQ(docPages(), (std::vector<int>{1, 2}));
    EXPECT_EQ(view->cboPage->count(), 2);
    const QString cause = QStringLiteral("\n原因：文件【three.tif】的第3页无法读取：图像文件已损坏或不完整");
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("追加页失败!") + cause);

    view->SelectPage(1);
    view->IsInsertAllPage = true;
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_FALSE(view->InsertIntoPage(file));
    EXPECT_EQ(docPages(), (std::vector<int>{1, 2}));
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("插入页失败!") + cause);
    EXPECT_EQ(QDir(GetDocumentFolder(QStringLiteral("D"))).entryList({QStringLiteral("*.tif")}, QDir::Files).size(), 2);
}

// Adds to a TIFF file a whole, valid page of a kind no page is read from:
// 32-bit grey samples.
void appendPageOfAnUnreadKind(const QString& file, int width)
{
    TIFF* tif = TIFFOpen(QFile::encodeName(file).constData(), "a");
    ASSERT_NE(tif, nullptr);
    const int height = 40;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    std::vector<uint32_t> row(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) row[size_t(x)] = uint32_t(x) * 16843009u;
        ASSERT_EQ(TIFFWriteScanline(tif, row.data(), uint32_t(y), 0), 1);
    }
    TIFFClose(tif);
}

// A file with a page of a kind that cannot be read (valid, but not a kind
// this system takes) is refused whole, as a damaged one: none of its pages
// goes in, by an append or an insert.
TEST_F(Faults, AFileWithAPageOfAnUnreadKindIsRefusedWhole)
{
    open(2);
    const QString file = multiPageFile(QStringLiteral("three.tif"), {201, 202});
    appendPageOfAnUnreadKind(file, 203);
    view->IsAppendAllPage = true;
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_FALSE(view->AppendPage(file));
    EXPECT_EQ(docPages(), (std::vector<int>{1, 2}));
    EXPECT_EQ(view->cboPage->count(), 2);
    const QString cause = QStringLiteral("\n原因：文件【three.tif】的第3页无法读取：不支持的图像格式");
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("追加页失败!") + cause);

    view->SelectPage(1);
    view->IsInsertAllPage = true;
    boxes->answers = {MsgAnswer::Ok};
    EXPECT_FALSE(view->InsertIntoPage(file));
    EXPECT_EQ(docPages(), (std::vector<int>{1, 2}));
    EXPECT_EQ(boxes->shown.last().text, QStringLiteral("插入页失败!") + cause);
    EXPECT_EQ(QDir(GetDocumentFolder(QStringLiteral("D"))).entryList({QStringLiteral("*.tif")}, QDir::Files).size(), 2);
}

TEST_F(Faults, NoPageOperationStartsWhileAnotherRuns)
{
    open(4, 1, 2);
    // The file routines let pending events through; a second delete, a key
    // or a drop arriving then is refused.
    int tries = 0;
    setEventPump([&] {
        ++tries;
        EXPECT_FALSE(view->DeletePageNoShow());
        QTest::keyClick(view.get(), Qt::Key_Delete);
        view->ImgView_DragDrop(0, view->ImgView(0));
        view->MovePage(1);
    });
    EXPECT_TRUE(view->DeletePageNoShow());
    EXPECT_GT(tries, 0);
    EXPECT_EQ(docPages(), (std::vector<int>{1, 3, 4}));
    const QString file = multiPageFile(QStringLiteral("two.tif"), {201, 202});
    view->IsInsertAllPage = true;
    tries = 0;
    EXPECT_TRUE(view->InsertIntoPage(file));
    EXPECT_GT(tries, 0);
    EXPECT_EQ(docPages(), (std::vector<int>{1, 101, 102, 3, 4}));
    EXPECT_TRUE(boxes->shown.isEmpty());
}

}  // namespace
}  // namespace kavo::test
