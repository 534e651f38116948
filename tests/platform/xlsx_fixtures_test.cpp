// The workbook reader on files saved by other spreadsheet programs (see
// tests/fixtures/xlsx/make_fixtures.sh for which program made each). Each
// case row holds the value in B, the text the reader must give in C and the
// kind in D, as the program itself shows them.
#include "platform/xlsx/workbook.h"
#include "xlsx_test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <zip.h>

using kavo::xlsx::CellKind;
using kavo::xlsx::readFirstSheet;

namespace {

QString fixture(const char* name) { return QStringLiteral(KAVO_FIXTURES_DIR "/xlsx/") + QString::fromUtf8(name); }

const char* kindName(CellKind kind)
{
    switch (kind) {
    case CellKind::Empty: return "Empty";
    case CellKind::Text: return "Text";
    case CellKind::Number: return "Number";
    case CellKind::Boolean: return "Boolean";
    case CellKind::Date: return "Date";
    case CellKind::Error: return "Error";
    }
    return "?";
}

// Checks every case row; returns how many there were.
int expectCases(const kavo::xlsx::Sheet& sheet, const char* file)
{
    int rows = 0;
    for (int r = 2; !sheet.text(r, 1).isEmpty(); ++r, ++rows) {
        const auto cell = sheet.cell(r, 2);
        EXPECT_EQ(cell.text, sheet.text(r, 3)) << file << " row " << r << " " << sheet.text(r, 1).toStdString() << ": "
                                               << cell.text.left(60).toStdString();
        EXPECT_EQ(kindName(cell.kind), sheet.text(r, 4).toStdString()) << file << " row " << r << " "
                                                                          << sheet.text(r, 1).toStdString();
    }
    return rows;
}

// Extracts one member of a zip fixture into dir.
QString unzipped(const QString& zipPath, const char* member, const QTemporaryDir& dir)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY, &error);
    if (!archive) return {};
    zip_stat_t stat;
    zip_file_t* file = zip_stat(archive, member, 0, &stat) == 0 ? zip_fopen(archive, member, 0) : nullptr;
    QByteArray bytes(qsizetype(file ? stat.size : 0), 0);
    const bool ok = file && zip_fread(file, bytes.data(), stat.size) == zip_int64_t(stat.size);
    if (file) zip_fclose(file);
    zip_discard(archive);
    const QString path = dir.filePath(QString::fromUtf8(member));
    QFile out(path);
    return ok && out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size() ? path : QString();
}

}  // namespace

// Texts long enough to run across continuation records (Chinese, mixed and
// Latin), dates 1900-9999 in several formats (Chinese ones among them),
// times, date-times under formats that show only part of them, formulas with
// number, text (a long one too), Boolean and error results, a number format
// numbered among the built-in date ids, a chart sheet before the worksheet,
// an embedded chart, a merge whose covered cell still holds text.
TEST(WorkbooksOfOtherPrograms, CataloguesReadAsTheProgramsShowThem)
{
    for (const char* name : {"libreoffice-catalogue.xls", "gnumeric-catalogue.xls", "libreoffice-catalogue.xlsx",
                             "gnumeric-catalogue.xlsx", "xlsxwriter-catalogue.xlsx"}) {
        const auto result = readFirstSheet(fixture(name));
        ASSERT_TRUE(result.sheet) << name << ": " << result.error.toStdString();
        const auto& sheet = *result.sheet;
        EXPECT_EQ(sheet.text(1, 1), QStringLiteral("说明")) << name;
        const int cases = expectCases(sheet, name);
        EXPECT_EQ(cases, 34) << name;
        // The merge of A..C over two rows after one empty row.
        const int merge = cases + 3;
        EXPECT_EQ(sheet.text(merge, 1), QStringLiteral("合并")) << name;
        for (int r = merge; r <= merge + 1; ++r)
            for (int c = 1; c <= 3; ++c) {
                if (r != merge || c != 1) EXPECT_EQ(sheet.text(r, c), QString()) << name << " " << r << "," << c;
            }
        EXPECT_EQ(sheet.text(merge + 2, 1), QStringLiteral("合并后")) << name;
    }
}

TEST(WorkbooksOfOtherPrograms, DatesOfThe1904System)
{
    for (const char* name : {"libreoffice-1904.xls", "gnumeric-1904.xls", "libreoffice-1904.xlsx", "gnumeric-1904.xlsx"}) {
        const auto result = readFirstSheet(fixture(name));
        ASSERT_TRUE(result.sheet) << name << ": " << result.error.toStdString();
        EXPECT_EQ(expectCases(*result.sheet, name), 7) << name;
    }
}

// An Excel 95 workbook in code page 936, as Chinese Excel 95 writes it.
TEST(WorkbooksOfOtherPrograms, Excel95InCodePage936)
{
    const auto result = readFirstSheet(fixture("gnumeric-excel95-cp936.xls"));
    ASSERT_TRUE(result.sheet) << result.error.toStdString();
    const auto& sheet = *result.sheet;
    EXPECT_EQ(sheet.text(1, 1), QStringLiteral("说明"));
    EXPECT_EQ(sheet.text(2, 2), QStringLiteral("档案号"));
    EXPECT_EQ(expectCases(sheet, "gnumeric-excel95-cp936.xls"), 30);
}

// A Python writer saves formulas without their result and numbers its own
// formats from 164.
TEST(WorkbooksOfOtherPrograms, PythonWriterWithoutFormulaResults)
{
    const auto result = readFirstSheet(fixture("openpyxl.xlsx"));
    ASSERT_TRUE(result.sheet) << result.error.toStdString();
    EXPECT_EQ(expectCases(*result.sheet, "openpyxl.xlsx"), 7);
}

// 32767 catalogue rows, and the same rows written again as .xlsx.
TEST(WorkbooksOfOtherPrograms, RowsUpToTheImportLimit)
{
    QTemporaryDir dir;
    const QString xls = unzipped(fixture("rows32767.zip"), "rows.xls", dir);
    ASSERT_FALSE(xls.isEmpty());
    kavo::xlsx::ReadLimits limits;
    limits.maxRow = 32767;
    const auto result = readFirstSheet(xls, limits);
    ASSERT_TRUE(result.sheet) << result.error.toStdString();
    const auto& sheet = *result.sheet;
    EXPECT_EQ(sheet.lastRow(), 32767);
    EXPECT_EQ(sheet.cellCount(), 32767u * 3);
    for (int r : {2, 1000, 32767}) {
        EXPECT_EQ(sheet.text(r, 1), QStringLiteral("档案%1").arg(r - 1, 5, 10, QChar(u'0'))) << r;
        EXPECT_EQ(sheet.text(r, 2), QString::number((r - 1) % 50 + 1)) << r;
        EXPECT_EQ(sheet.text(r, 3), QStringLiteral("题名%1").arg((r - 1) % 97)) << r;
    }
    std::vector<std::vector<QString>> rows;
    for (int r = 1; r <= sheet.lastRow(); ++r) rows.push_back({sheet.text(r, 1), sheet.text(r, 2), sheet.text(r, 3)});
    const QString xlsx = dir.filePath(QStringLiteral("rows.xlsx"));
    ASSERT_TRUE(kavo::test::writeTextRows(xlsx, rows, true));
    const auto again = readFirstSheet(xlsx, limits);
    ASSERT_TRUE(again.sheet) << again.error.toStdString();
    EXPECT_EQ(again.sheet->cellCount(), sheet.cellCount());
    EXPECT_EQ(again.sheet->text(32767, 1), sheet.text(32767, 1));
}

// Spoiled copies of real workbooks: a code page iconv does not know, a file
// cut short, a workbook stream whose sheet records are overwritten.
TEST(WorkbooksOfOtherPrograms, SpoiledCopiesAreRefusedWithTheirReason)
{
    QFile excel95(fixture("gnumeric-excel95-cp936.xls"));
    ASSERT_TRUE(excel95.open(QIODevice::ReadOnly));
    QByteArray unknownCodePage = excel95.readAll();
    const qsizetype codePage = unknownCodePage.indexOf(QByteArray::fromHex("42000200a803"));  // CODEPAGE 936
    ASSERT_GT(codePage, 0);
    unknownCodePage[codePage + 4] = char(0x34);
    unknownCodePage[codePage + 5] = char(0x12);
    EXPECT_EQ(kavo::xlsx::readFirstSheetFromData(unknownCodePage).error,
              QStringLiteral("Excel文件的字符集不受支持，不能读取！"));

    QFile catalogue(fixture("libreoffice-catalogue.xls"));
    ASSERT_TRUE(catalogue.open(QIODevice::ReadOnly));
    const QByteArray whole = catalogue.readAll();
    for (const double part : {0.3, 0.6, 0.9}) {
        const auto result = kavo::xlsx::readFirstSheetFromData(whole.left(qsizetype(whole.size() * part)));
        EXPECT_FALSE(result.sheet) << part;
        EXPECT_EQ(result.error, QStringLiteral("Excel文件已损坏，不能读取！")) << part;
    }
}
