// The workbook reader: the text each kind of cell becomes, in .xlsx and .xls,
// and bad input that must give a message rather than a crash.
#include "platform/xlsx/workbook.h"
#include "xlsx_biff_writer.h"
#include "xlsx_test_files.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>

using kavo::xlsx::CellKind;
using kavo::xlsx::readFirstSheet;
using kavo::test::XlsBuilder;

namespace {

// One expected cell: row and column are 1-based, as the Sheet API counts them, so (1, 1) is A1;
// text is UTF-8 and is compared with the cell's text after conversion.
struct Expect {
    int row, column;
    CellKind kind;
    const char* text;
};

// Checks only the listed cells. Cells the list leaves out are not checked, so the tests that must
// rule out extra cells also compare cellCount.
void expectCells(const kavo::xlsx::Sheet& sheet, std::initializer_list<Expect> cells)
{
    for (const auto& e : cells) {
        const auto cell = sheet.cell(e.row, e.column);
        // The kinds are compared as ints, so a mismatch prints as a number and the cell's actual
        // text is added to the message.
        EXPECT_EQ(int(cell.kind), int(e.kind)) << "cell " << e.row << "," << e.column << ": " << cell.text.toStdString();
        EXPECT_EQ(cell.text, QString::fromUtf8(e.text)) << "cell " << e.row << "," << e.column;
    }
}

// Gives each test a fresh temporary directory; by default QTemporaryDir removes it with everything
// written there when the fixture is destroyed.
class WorkbookReader : public ::testing::Test {
protected:
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
};

// Excel serial number of a date (1900 system).
double serial(int y, int m, int d) { return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d))); }

}  // namespace

// Each value must read back as its text: at most 15 significant digits, no trailing zeros, and
// exponent form only beyond them. For example, 999999999999999.6 needs a 16th digit, so it rounds
// up to 1E+15, while .4 rounds down and stays fifteen nines.
TEST(CellText, NumbersHaveFifteenDigitsAndNoTrailingZeros)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {3, "3"}, {-3, "-3"}, {2.5, "2.5"}, {-0.125, "-0.125"}, {1.0 / 3, "0.333333333333333"},
        {0.1 + 0.2, "0.3"}, {123456789012345, "123456789012345"}, {999999999999999.4, "999999999999999"},
        {999999999999999.6, "1E+15"}, {1e15, "1E+15"}, {-1.5e300, "-1.5E+300"}, {100, "100"},
        {1234.5, "1234.5"}, {0.0001, "0.0001"}, {0.00005, "0.00005"},
        // The exponent form starts below 1E-05, also for what rounds to 1E-05.
        {0.00001, "0.00001"}, {-0.00001, "-0.00001"}, {9.999999999999999e-6, "0.00001"},
        {0.0000099999, "9.9999E-06"}, {0.0000123456789012345, "0.0000123456789012345"},
        {1.5e-7, "1.5E-07"}, {-0.0, "0"}, {32767, "32767"}, {NAN, "#NUM!"},
    };
    // The value is streamed into the failure message, so the failing case can be found without an
    // index.
    for (const auto& c : cases) EXPECT_EQ(kavo::xlsx::numberText(c.value), QString::fromLatin1(c.text)) << c.value;
}

TEST(CellText, DatesInOneForm)
{
    using kavo::xlsx::dateText;
    // 0.5625 of a day is 13.5 hours, so the fraction adds 13:30:00; a whole serial adds no time
    // part at all.
    EXPECT_EQ(dateText(serial(2024, 1, 5), false), QStringLiteral("2024-01-05"));
    EXPECT_EQ(dateText(serial(2024, 1, 5) + 0.5625, false), QStringLiteral("2024-01-05 13:30:00"));
    // A serial below 1 carries no day and gives the time alone.
    EXPECT_EQ(dateText(0.75, false), QStringLiteral("18:00:00"));
    EXPECT_EQ(dateText(1, false), QStringLiteral("1900-01-01"));
    // Serials 59, 60 and 61 show that the 1900 system keeps a 29 February 1900, so every serial
    // from 61 on is one day past a plain day count from 1900-01-01.
    EXPECT_EQ(dateText(59, false), QStringLiteral("1900-02-28"));
    EXPECT_EQ(dateText(60, false), QStringLiteral("1900-02-29"));
    EXPECT_EQ(dateText(61, false), QStringLiteral("1900-03-01"));
    // In the 1904 system serial 0 is 1904-01-01, so serial 1 is the next day.
    EXPECT_EQ(dateText(1, true), QStringLiteral("1904-01-02"));
    // 23:59:59.6 rounds into the next day.
    EXPECT_EQ(dateText(serial(2024, 1, 5) + (86399.6 / 86400), false), QStringLiteral("2024-01-06"));
    // Serials that fall before the epoch or after 9999-12-31 (serial 2958465) give no text, and
    // callers fall back to the number.
    EXPECT_FALSE(dateText(-1, false));
    EXPECT_FALSE(dateText(3e6, false));  // beyond the year 9999
}

// An empty code means the workbook gives no code of its own, so the built-in id decides. A code
// that is given decides even for an id in the built-in date range: id 50 with a count format is no
// date.
TEST(CellText, DateFormatsAreRecognised)
{
    using kavo::xlsx::isDateFormat;
    const struct {
        int id;
        const char* code;
        bool date;
    } cases[] = {
        {14, "", true}, {22, "", true}, {31, "", true}, {57, "", true}, {0, "", false}, {2, "", false},
        // An id of the built-in date range that the workbook gives its own code.
        {50, "0 \"册\"", false}, {57, "General", false}, {50, "yyyy\"年\"m\"月\"", true},
        {164, "yyyy-mm-dd", true}, {164, "yyyy\"年\"m\"月\"d\"日\"", true}, {164, "[$-804]mmmm;@", true},
        {164, "hh:mm", true}, {164, "[h]:mm:ss", true}, {164, "0.00", false}, {164, "#,##0 \"days\"", false},
        {164, "[Red]0.00;[Blue]-0.00", false}, {164, "0.00E+00", false}, {164, "_(* #,##0_)", false},
        {164, "\\d0", false}, {164, "General", false}, {164, "@", false},
    };
    // Quoted text, locale tags such as [$-804] and elapsed-time brackets still leave a date.
    // Colour tags, an exponent, a backslash-escaped d and quoted words do not make one.
    for (const auto& c : cases)
        EXPECT_EQ(isDateFormat(c.id, QString::fromUtf8(c.code)), c.date) << c.id << " " << c.code;
}

// Writes a workbook with the writer library, one cell per kind and format, then checks the kind
// and text the reader gives for each.
TEST_F(WorkbookReader, XlsxCellKinds)
{
    const QString file = path("kinds.xlsx");
    lxw_workbook* workbook = workbook_new(QFile::encodeName(file).constData());
    lxw_worksheet* ws = workbook_add_worksheet(workbook, nullptr);
    lxw_format* dateFormat = workbook_add_format(workbook);
    format_set_num_format(dateFormat, "yyyy-mm-dd");
    lxw_format* dateTimeFormat = workbook_add_format(workbook);
    format_set_num_format(dateTimeFormat, "yyyy/m/d h:mm:ss");
    lxw_format* builtinDate = workbook_add_format(workbook);
    // Built-in format 14 has no code in the file, so it must be found as a date from its id alone.
    format_set_num_format_index(builtinDate, 14);
    lxw_format* timeFormat = workbook_add_format(workbook);
    format_set_num_format(timeFormat, "hh:mm:ss");
    lxw_format* twoDecimals = workbook_add_format(workbook);
    format_set_num_format(twoDecimals, "0.00");
    lxw_format* bold = workbook_add_format(workbook);
    format_set_bold(bold);

    worksheet_write_string(ws, 0, 0, "档案号", nullptr);
    // Stored as text, so the leading zeros stay and the kind is Text, not Number.
    worksheet_write_string(ws, 0, 1, "007", nullptr);
    worksheet_write_string(ws, 0, 2, "第一行\n第二行", nullptr);
    worksheet_write_number(ws, 1, 0, 3, nullptr);
    worksheet_write_number(ws, 1, 1, 2.5, nullptr);
    // A number format that is not a date is ignored: 3 under 0.00 still reads "3".
    worksheet_write_number(ws, 1, 2, 3, twoDecimals);
    worksheet_write_number(ws, 1, 3, 1e15, nullptr);
    worksheet_write_number(ws, 1, 4, -0.125, nullptr);
    worksheet_write_boolean(ws, 2, 0, 1, nullptr);
    worksheet_write_boolean(ws, 2, 1, 0, nullptr);
    worksheet_write_number(ws, 3, 0, serial(2024, 1, 5), dateFormat);
    worksheet_write_number(ws, 3, 1, serial(2024, 1, 5) + 0.5625, dateTimeFormat);
    worksheet_write_number(ws, 3, 2, serial(1999, 12, 31), builtinDate);
    worksheet_write_number(ws, 3, 3, 0.5, timeFormat);
    worksheet_write_formula_num(ws, 4, 0, "=1+2", nullptr, 3);
    worksheet_write_formula_str(ws, 4, 1, "=\"ab\"&\"c\"", nullptr, "abc");
    worksheet_write_formula_num(ws, 4, 2, "=DATE(2024,1,5)", dateFormat, serial(2024, 1, 5));
    // The writer stores 0 as the result, so the reader gives the stored 0 and does not compute the
    // formula.
    worksheet_write_formula(ws, 4, 3, "=1+1", nullptr);  // stored result 0
    // The runs of a rich string are joined into one text, and their formats are dropped.
    lxw_rich_string_tuple first = {bold, const_cast<char*>("甲")}, second = {nullptr, const_cast<char*>("乙丙")};
    lxw_rich_string_tuple* runs[] = {&first, &second, nullptr};
    worksheet_write_rich_string(ws, 5, 0, runs, nullptr);
    // Rows 6..7 and columns 0..2 with 0-based indices, that is A7:C8. Only A7 keeps the text; the
    // covered cells read as Empty.
    worksheet_merge_range(ws, 6, 0, 7, 2, "合并", nullptr);
    worksheet_write_blank(ws, 8, 0, bold);
    // workbook_close writes the file, so it must succeed before the reader opens the path.
    ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);

    const auto result = readFirstSheet(file);
    ASSERT_TRUE(result.sheet) << result.error.toStdString();
    expectCells(*result.sheet, {
        {1, 1, CellKind::Text, "档案号"}, {1, 2, CellKind::Text, "007"}, {1, 3, CellKind::Text, "第一行\n第二行"},
        {2, 1, CellKind::Number, "3"}, {2, 2, CellKind::Number, "2.5"}, {2, 3, CellKind::Number, "3"},
        {2, 4, CellKind::Number, "1E+15"}, {2, 5, CellKind::Number, "-0.125"},
        {3, 1, CellKind::Boolean, "True"}, {3, 2, CellKind::Boolean, "False"},
        {4, 1, CellKind::Date, "2024-01-05"}, {4, 2, CellKind::Date, "2024-01-05 13:30:00"},
        {4, 3, CellKind::Date, "1999-12-31"}, {4, 4, CellKind::Date, "12:00:00"},
        {5, 1, CellKind::Number, "3"}, {5, 2, CellKind::Text, "abc"}, {5, 3, CellKind::Date, "2024-01-05"},
        {5, 4, CellKind::Number, "0"},
        {6, 1, CellKind::Text, "甲乙丙"},
        {7, 1, CellKind::Text, "合并"}, {7, 2, CellKind::Empty, ""}, {8, 1, CellKind::Empty, ""},
        {9, 1, CellKind::Empty, ""},
    });
    // Rows 8 and 9 hold only blank or covered cells, which do not raise lastRow, so it stays at 7.
    EXPECT_EQ(result.sheet->lastRow(), 7);
}

TEST_F(WorkbookReader, XlsxPartsWrittenByOtherProducers)
{
    // Inline strings with a phonetic guide, an error value, an ISO date, an
    // escaped control character, cells and rows without references, the 1904
    // date system, a date style from styles.xml, an absolute part target.
    const QString file = path("crafted.xlsx");
    // The arguments are the sheet data, the shared strings, the workbookPr element and the styles,
    // in that order. A cell without r takes the column after the previous cell, and a row without
    // r comes after the previous row.
    ASSERT_TRUE(kavo::test::writeMinimalXlsx(
        file,
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><r><t>東</t></r><r><t xml:space=\"preserve\">京 </t></r><rPh sb=\"0\" eb=\"1\"><t>とう</t></rPh></is></c>"
        "<c t=\"e\"><v>#N/A</v></c><c t=\"s\"><v>1</v></c><c t=\"d\"><v>2024-02-29T00:00:00</v></c></row>"
        "<row><c t=\"s\"><v>0</v></c><c s=\"1\"><v>1</v></c><c r=\"D2\" t=\"e\"><v>#DIV/0!</v></c></row>"
        "<row r=\"5\"><c r=\"B5\" t=\"b\"><v>1</v></c><c r=\"XFE5\"><v>9</v></c></row>",
        "<si><t>a_x000D_b</t></si><si><r><t>x</t></r><r><t>y</t></r></si>", "<workbookPr date1904=\"1\"/>",
        "<numFmts count=\"1\"><numFmt numFmtId=\"170\" formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;\"/></numFmts>"
        "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"170\" applyNumberFormat=\"1\"/></cellXfs>"));
    // The phonetic guide's text is dropped and the preserved trailing space is kept. _x000D_ is
    // unescaped to a carriage return. The ISO date ignores the 1904 system, while serial 1 under
    // style 1 reads as 1904-01-02.
    const auto result = readFirstSheet(file);
    ASSERT_TRUE(result.sheet) << result.error.toStdString();
    expectCells(*result.sheet, {
        {1, 1, CellKind::Text, "東京 "}, {1, 2, CellKind::Error, "#N/A"}, {1, 3, CellKind::Text, "xy"},
        {1, 4, CellKind::Date, "2024-02-29"},
        {2, 1, CellKind::Text, "a\rb"}, {2, 2, CellKind::Date, "1904-01-02"}, {2, 4, CellKind::Error, "#DIV/0!"},
        {5, 2, CellKind::Boolean, "True"},
    });
    // Eight cells: A1..D1, A2, B2 and D2 (C2 is skipped by the explicit D2), and B5.
    EXPECT_EQ(result.sheet->cellCount(), 8u);  // XFE5 lies beyond the last column and is dropped
}

// The chart sheet comes first in the workbook, so the reader must skip it and take "Data". The
// string in "Other" must not show up in the cell count.
TEST_F(WorkbookReader, FirstWorksheetAfterAChartSheet)
{
    const QString file = path("chart.xlsx");
    lxw_workbook* workbook = workbook_new(QFile::encodeName(file).constData());
    lxw_chartsheet* chartsheet = workbook_add_chartsheet(workbook, nullptr);
    lxw_worksheet* first = workbook_add_worksheet(workbook, "Data");
    lxw_worksheet* second = workbook_add_worksheet(workbook, "Other");
    worksheet_write_number(first, 0, 0, 1, nullptr);
    worksheet_write_number(first, 1, 0, 2, nullptr);
    worksheet_write_string(second, 0, 0, "not read", nullptr);
    lxw_chart* chart = workbook_add_chart(workbook, LXW_CHART_COLUMN);
    chart_add_series(chart, nullptr, "=Data!$A$1:$A$2");
    chartsheet_set_chart(chartsheet, chart);
    ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);
    const auto result = readFirstSheet(file);
    ASSERT_TRUE(result.sheet) << result.error.toStdString();
    EXPECT_EQ(result.sheet->text(2, 1), QStringLiteral("2"));
    EXPECT_EQ(result.sheet->cellCount(), 2u);
}

// 10000 rows of four columns, where column B is an empty string, are written with inline strings.
TEST_F(WorkbookReader, LimitsBoundWhatIsKept)
{
    const QString file = path("rows.xlsx");
    std::vector<std::vector<QString>> rows;
    for (int r = 1; r <= 10000; ++r) rows.push_back({QStringLiteral("R%1").arg(r), QString(), QStringLiteral("x"), QStringLiteral("y")});
    ASSERT_TRUE(kavo::test::writeTextRows(file, rows, /*constantMemory, inline strings*/ true));
    const auto all = readFirstSheet(file);
    ASSERT_TRUE(all.sheet) << all.error.toStdString();
    EXPECT_EQ(all.sheet->lastRow(), 10000);
    EXPECT_EQ(all.sheet->text(9999, 1), QStringLiteral("R9999"));
    kavo::xlsx::ReadLimits limits;
    limits.maxRow = 100;
    limits.maxColumn = 3;
    // Limits cut what is kept rather than refusing the file. With 100 rows and 3 columns, B holds
    // no cell and D lies beyond the limit, so 100 × 2 = 200 cells remain.
    const auto some = readFirstSheet(file, limits);
    ASSERT_TRUE(some.sheet);
    EXPECT_EQ(some.sheet->lastRow(), 100);
    EXPECT_EQ(some.sheet->cellCount(), 200u);
    // A sheet part larger than maxPartBytes is refused as a whole with a message, not read in
    // part.
    limits.maxPartBytes = 1000;
    const auto tooLarge = readFirstSheet(file, limits);
    EXPECT_FALSE(tooLarge.sheet);
    EXPECT_FALSE(tooLarge.error.isEmpty());
}

TEST_F(WorkbookReader, BadInputGivesAMessage)
{
    // A real workbook to cut and spoil.
    const QString good = path("good.xlsx");
    ASSERT_TRUE(kavo::test::writeTextRows(good, {{QStringLiteral("a")}, {QStringLiteral("b")}}));
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();

    XlsBuilder xls;
    xls.text(1, 1, QStringLiteral("a"));
    QByteArray spoiledXls = xls.build();
    // Cutting the built .xls to 600 bytes leaves its compound file incomplete.
    spoiledXls.truncate(600);
    // A record whose length runs past the end of the workbook stream.
    QByteArray overrunXls = xls.build();
    // Finds the record header of type 0x0042 with length 2. The next two writes set its
    // little-endian length to 0x7FF0, so the record claims far more bytes than the stream holds.
    const qsizetype codepage = overrunXls.indexOf(QByteArray("\x42\x00\x02\x00", 4));
    ASSERT_GT(codepage, 0);
    overrunXls[codepage + 2] = char(0xF0);
    overrunXls[codepage + 3] = char(0x7F);

    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"empty.xlsx", QByteArray()},
        {"text.xlsx", QByteArray("档案号,页数\n1,2\n")},
        {"half.xlsx", bytes.left(bytes.size() / 2)},
        {"zero-tail.xlsx", bytes.left(bytes.size() - 200) + QByteArray(200, 0)},
        {"pk-only.xlsx", QByteArray("PK\x03\x04", 4) + QByteArray(100, 'x')},
        {"encrypted.xlsx", XlsBuilder::compoundFile(QByteArray(5000, 'x'), QStringLiteral("EncryptedPackage"))},
        {"no-workbook.xls", XlsBuilder::compoundFile(QByteArray(5000, 'x'), QStringLiteral("Other"))},
        {"cut.xls", spoiledXls},
        {"overrun.xls", overrunXls},
    };
    // A directory entry whose name length runs past its 64-byte name field.
    QByteArray longNameXls = xls.build();
    // The 32-bit value at offset 48 of the compound file header is the first directory sector.
    // Sector n starts at (n + 1) × 512 because the header takes the first 512 bytes, and the
    // entry's name length sits at byte 64.
    const qint64 directory = (qFromLittleEndian<quint32>(longNameXls.constData() + 48) + 1) * 512;
    longNameXls[directory + 64] = char(0xFF);
    longNameXls[directory + 65] = char(0xFF);
    {
        const QString file = path("long-name.xls");
        ASSERT_TRUE(XlsBuilder::saveBytes(file, longNameXls));
        EXPECT_EQ(readFirstSheet(file).error, QStringLiteral("Excel文件已损坏，不能读取！"));
    }
    // Each spoiled case is read both from a saved file, which must give a message, and from
    // memory, which must give no sheet.
    for (const auto& c : cases) {
        const QString file = path(c.name);
        ASSERT_TRUE(XlsBuilder::saveBytes(file, c.content));
        const auto result = readFirstSheet(file);
        EXPECT_FALSE(result.sheet) << c.name;
        EXPECT_FALSE(result.error.isEmpty()) << c.name;
        const auto fromData = kavo::xlsx::readFirstSheetFromData(c.content);
        EXPECT_FALSE(fromData.sheet) << c.name;
    }
    EXPECT_FALSE(readFirstSheet(path("missing.xlsx")).sheet);
    // A package with a damaged shared-string reference.
    const QString badIndex = path("bad-index.xlsx");
    // The cell refers to shared string 7, but the table holds only one string, so the file must be
    // refused and not read with a guessed text.
    ASSERT_TRUE(kavo::test::writeMinimalXlsx(badIndex, "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row>", "<si><t>a</t></si>"));
    EXPECT_FALSE(readFirstSheet(badIndex).sheet);
}

// A workbook without rows is still a sheet: it reads successfully, and lastRow 0 means no rows.
TEST_F(WorkbookReader, EmptyWorkbookHasNoRows)
{
    const QString file = path("blank.xlsx");
    ASSERT_TRUE(kavo::test::writeTextRows(file, {}));
    const auto result = readFirstSheet(file);
    ASSERT_TRUE(result.sheet) << result.error.toStdString();
    EXPECT_EQ(result.sheet->lastRow(), 0);
}

// Builds an .xls with the BIFF builder, covering every record form a cell can take, plain or as a
// formula result.
TEST_F(WorkbookReader, XlsCellKinds)
{
    XlsBuilder xls;
    xls.text(1, 1, QStringLiteral("档案号"));
    xls.text(1, 2, QStringLiteral("007"));
    xls.text(1, 3, QStringLiteral("a\nb"));
    xls.number(2, 1, 2.5);
    xls.number(2, 2, 3);
    xls.rk(2, 3, 42);
    xls.number(2, 4, 1.0 / 3);
    xls.boolean(3, 1, true);
    // Error codes become their display text; the expectations show 0x07 read as #DIV/0!.
    xls.error(3, 2, 0x2A);  // #N/A
    xls.formulaNumber(3, 3, 3);
    xls.formulaText(3, 4, QStringLiteral("公式文本"));
    xls.formulaBoolean(3, 5, false);
    xls.formulaError(3, 6, 0x07);
    // A formula whose number sits under a date format reads as a Date, like a plain date cell.
    xls.formulaDate(3, 7, serial(2000, 2, 29));
    xls.date(4, 1, serial(2024, 1, 5));
    xls.dateTime(4, 2, serial(2024, 1, 5) + 0.5625);
    const QString file = path("kinds.xls");
    ASSERT_TRUE(xls.save(file));
    const auto result = readFirstSheet(file);
    ASSERT_TRUE(result.sheet) << result.error.toStdString();
    const auto& sheet = *result.sheet;
    expectCells(sheet, {
        {1, 1, CellKind::Text, "档案号"}, {1, 2, CellKind::Text, "007"}, {1, 3, CellKind::Text, "a\nb"},
        {2, 1, CellKind::Number, "2.5"}, {2, 2, CellKind::Number, "3"}, {2, 3, CellKind::Number, "42"},
        {2, 4, CellKind::Number, "0.333333333333333"},
        {3, 1, CellKind::Boolean, "True"}, {3, 2, CellKind::Error, "#N/A"}, {3, 3, CellKind::Number, "3"},
        {3, 4, CellKind::Text, "公式文本"}, {3, 5, CellKind::Boolean, "False"}, {3, 6, CellKind::Error, "#DIV/0!"},
        {3, 7, CellKind::Date, "2000-02-29"},
        {4, 1, CellKind::Date, "2024-01-05"}, {4, 2, CellKind::Date, "2024-01-05 13:30:00"},
    });
}

// The first worksheet is found past a chart sheet; a second DIMENSIONS record
// claiming a huge sheet costs nothing, as the reader keeps only cells it meets.
TEST_F(WorkbookReader, XlsWorksheetAfterAChartSheet)
{
    XlsBuilder xls;
    // Sets the builder flags before building. One puts a chart sheet ahead of the worksheet, and
    // one adds a second DIMENSIONS record.
    xls.chartSheetFirst = true;
    xls.secondDimensions = true;
    xls.text(1, 1, QStringLiteral("数据"));
    xls.number(1, 2, 2);
    const QString file = path("chart.xls");
    ASSERT_TRUE(xls.save(file));
    const auto result = readFirstSheet(file);
    ASSERT_TRUE(result.sheet) << result.error.toStdString();
    expectCells(*result.sheet, {{1, 1, CellKind::Text, "数据"}, {1, 2, CellKind::Number, "2"}});
    // Only the two written cells are kept, whatever size the DIMENSIONS record claims.
    EXPECT_EQ(result.sheet->cellCount(), 2u);

    // A dialog sheet before it is passed over too; a chart sheet alone is no worksheet.
    xls.chartSheetFirst = false;
    xls.dialogSheetFirst = true;
    const auto afterDialog = kavo::xlsx::readFirstSheetFromData(xls.build());
    ASSERT_TRUE(afterDialog.sheet) << afterDialog.error.toStdString();
    EXPECT_EQ(afterDialog.sheet->text(1, 1), QStringLiteral("数据"));
    xls.dialogSheetFirst = false;
    xls.chartSheetFirst = true;
    // With only the chart sheet left, the reader must report that the workbook has no worksheet
    // and must not read the chart.
    xls.worksheet = false;
    EXPECT_EQ(kavo::xlsx::readFirstSheetFromData(xls.build()).error, QStringLiteral("Excel文件中没有工作表！"));
}

// A formula saved without its result (as a Python writer does) reads as empty
// and the file imports; covered cells of a merge read as empty even when the
// file holds text for them; ISO dates round their fractional seconds; a format
// id of the built-in date range that the workbook gives its own code is told
// by that code.
TEST_F(WorkbookReader, XlsxFormulaWithoutResultMergesIsoDatesOwnFormatIds)
{
    // The arguments after the sheet data are the shared strings, the workbookPr element, the
    // styles and the mergeCells element.
    const QString file = path("producers.xlsx");
    ASSERT_TRUE(kavo::test::writeMinimalXlsx(
        file,
        "<row r=\"1\"><c r=\"A1\"><f>1/3</f><v></v></c><c r=\"B1\" t=\"str\"><f>\"a\"</f><v/></c>"
        "<c r=\"C1\" s=\"1\"><f>40+3</f><v>43</v></c><c r=\"D1\" s=\"2\"><v>45296</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"d\"><v>2024-01-05T13:30:00.6</v></c><c r=\"B2\" t=\"d\"><v>2024-01-05T23:59:59.5</v></c>"
        "<c r=\"C2\" t=\"d\"><v>2024-01-05T13:30:00.499</v></c><c r=\"D2\" t=\"d\"><v>2024-03-31T02:30:00</v></c></row>"
        "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>合并</t></is></c><c r=\"B3\" t=\"inlineStr\"><is><t>隐藏</t></is></c>"
        "<c r=\"D3\"><v>4</v></c></row>"
        "<row r=\"4\"><c r=\"A4\"><v>1</v></c><c r=\"C4\"><v>2</v></c></row>",
        {}, {},
        "<numFmts count=\"2\"><numFmt numFmtId=\"50\" formatCode=\"0 &quot;册&quot;\"/>"
        "<numFmt numFmtId=\"51\" formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;\"/></numFmts>"
        "<cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"50\"/><xf numFmtId=\"51\"/></cellXfs>",
        "<mergeCells count=\"2\"><mergeCell ref=\"A3:C4\"/><mergeCell ref=\"bad\"/></mergeCells>"));
    // A1 and B1 hold formulas with empty results and read as Empty. C1's id 50 has its own count
    // code, so 43 stays a Number. D1's id 51 has a date code, so 45296 reads as 2024-01-05.
    const auto result = readFirstSheet(file);
    ASSERT_TRUE(result.sheet) << result.error.toStdString();
    // Fractional seconds round to the nearest second: .6 gives 13:30:01 and .499 stays 13:30:00.
    // 23:59:59.5 rounds to midnight, and a midnight time is not shown. D2 keeps its 02:30:00 as
    // written.
    expectCells(*result.sheet, {
        {1, 1, CellKind::Empty, ""}, {1, 2, CellKind::Empty, ""}, {1, 3, CellKind::Number, "43"},
        {1, 4, CellKind::Date, "2024-01-05"},
        {2, 1, CellKind::Date, "2024-01-05 13:30:01"}, {2, 2, CellKind::Date, "2024-01-06"},
        {2, 3, CellKind::Date, "2024-01-05 13:30:00"}, {2, 4, CellKind::Date, "2024-03-31 02:30:00"},
        {3, 1, CellKind::Text, "合并"}, {3, 2, CellKind::Empty, ""}, {3, 4, CellKind::Number, "4"},
        {4, 1, CellKind::Empty, ""}, {4, 3, CellKind::Empty, ""},
    });
    // Eight cells are kept: C1, D1, A2..D2, A3 and D3. The empty A1 and B1 do not count, the
    // covered B3, A4 and C4 are dropped, and the malformed "bad" merge is ignored.
    EXPECT_EQ(result.sheet->cellCount(), 8u);
}

// Merged-away cells, dates far beyond 2100 and a date-time under a date-only
// format in .xls.
TEST_F(WorkbookReader, XlsMergesAndDates)
{
    XlsBuilder xls;
    xls.text(1, 1, QStringLiteral("合并"));
    xls.text(1, 2, QStringLiteral("隐藏"));
    xls.number(2, 1, 5);
    xls.number(2, 3, 6);
    // Covers A1:B2 with 1-based coordinates, so B1's text and A2's number read as Empty, while C2
    // lies outside and keeps its 6.
    xls.merge(1, 1, 2, 2);
    xls.date(3, 1, serial(9999, 12, 31));
    xls.date(3, 2, serial(2100, 3, 1));
    // 9999-12-31 is serial 2958465. One day more has no date, so the cell falls back to Number
    // with the serial as its text.
    xls.date(3, 3, serial(9999, 12, 31) + 1);  // no such day: the number
    // A date-only format still shows the time part of a fractional serial.
    xls.date(4, 1, serial(2024, 1, 5) + 0.5625);
    xls.date(4, 2, 0.5);
    const QString file = path("merges.xls");
    ASSERT_TRUE(xls.save(file));
    const auto result = readFirstSheet(file);
    ASSERT_TRUE(result.sheet) << result.error.toStdString();
    expectCells(*result.sheet, {
        {1, 1, CellKind::Text, "合并"}, {1, 2, CellKind::Empty, ""}, {2, 1, CellKind::Empty, ""},
        {2, 3, CellKind::Number, "6"},
        {3, 1, CellKind::Date, "9999-12-31"}, {3, 2, CellKind::Date, "2100-03-01"}, {3, 3, CellKind::Number, "2958466"},
        {4, 1, CellKind::Date, "2024-01-05 13:30:00"}, {4, 2, CellKind::Date, "12:00:00"},
    });
    // The same serials are read in the 1904 system, which is 1462 days later. 2100-03-01 plus 1462
    // days, across the leap day 2104-02-29, gives 2104-03-02.
    xls.date1904 = true;
    ASSERT_TRUE(xls.save(file));
    const auto in1904 = readFirstSheet(file);
    ASSERT_TRUE(in1904.sheet) << in1904.error.toStdString();
    EXPECT_EQ(in1904.sheet->text(3, 2), QStringLiteral("2104-03-02"));
}

// A workbook whose records cannot be sound is refused with the corrupt-file
// message, never read with a guessed value.
TEST_F(WorkbookReader, BrokenXlsRecordsAreRefused)
{
    const QString damaged = QStringLiteral("Excel文件已损坏，不能读取！");
    // Each record body is given in hex and added as one extra record to the globals stream or the
    // sheet stream of a workbook that is otherwise sound.
    const auto hex = [](const char* h) { return QByteArray::fromHex(h); };
    const struct {
        const char* name;
        bool globals;
        uint16_t type;
        QByteArray body;
        QString error;
    } cases[] = {
        {"shared string beyond the table", false, 0x00FD, hex("050000000f0063000000"), damaged},
        {"text result without its STRING", false, 0x0006, hex("050000000f00000000000000ffff0000000000000000"), damaged},
        {"error of no known code", false, 0x0205, hex("050000000f003301"), damaged},
        {"multiple RK with a wrong last column", false, 0x00BD, hex("050000000f00020000000900"), damaged},
        {"merge list longer than its record", false, 0x00E5, hex("0500"), damaged},
        {"number cut short", false, 0x0203, hex("050000000f00"), damaged},
        {"shared strings cut before their CONTINUE", true, 0x00FC, hex("01000000010000000a000161006200"), damaged},
        {"encrypted", true, 0x002F, hex("0000"), QStringLiteral("Excel文件已加密，不能读取！")},
    };
    // Every case must be refused. Only the encryption record gets its own message; every other
    // case gets the message for a damaged file.
    for (const auto& c : cases) {
        XlsBuilder xls;
        xls.text(1, 1, QStringLiteral("a"));
        if (c.globals) xls.globalsRecord(c.type, c.body);
        else xls.sheetRecord(c.type, c.body);
        const auto result = kavo::xlsx::readFirstSheetFromData(xls.build());
        EXPECT_FALSE(result.sheet) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
    }
}

// Merges laid over each other thousands of times end in a message, not in
// work without end.
TEST_F(WorkbookReader, TangledMergesAreRefused)
{
    QByteArray rows, merges;
    // Column B of each of the 1000 rows holds one number, which the merges do not cover.
    for (int r = 1; r <= 1000; ++r) rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"B" + QByteArray::number(r) + "\"><v>1</v></c></row>";
    // 3000 merges over the same 1000 cells of column A make 3 million covered positions. The
    // reader must stop with the merge message instead of working through them.
    for (int m = 0; m < 3000; ++m) merges += "<mergeCell ref=\"A1:A1000\"/>";
    const QString file = path("tangled.xlsx");
    ASSERT_TRUE(kavo::test::writeMinimalXlsx(file, rows, {}, {}, {}, "<mergeCells>" + merges + "</mergeCells>"));
    const auto result = readFirstSheet(file);
    EXPECT_FALSE(result.sheet);
    EXPECT_EQ(result.error, QStringLiteral("Excel文件已损坏，不能读取：合并单元格"));
    // The same sheet with one such merge reads.
    ASSERT_TRUE(kavo::test::writeMinimalXlsx(file, rows, {}, {}, {}, "<mergeCells><mergeCell ref=\"A1:A1000\"/></mergeCells>"));
    const auto once = readFirstSheet(file);
    ASSERT_TRUE(once.sheet) << once.error.toStdString();
    // With one merge, all 1000 cells in column B are kept.
    EXPECT_EQ(once.sheet->cellCount(), 1000u);
}

namespace {

// Writes the low byte first, as BIFF and the compound file store their integers.
QByteArray le16(uint16_t v) { return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char(v >> 8)); }
QByteArray le32(uint32_t v) { return le16(uint16_t(v & 0xFFFF)) + le16(uint16_t(v >> 16)); }
// A record is its type, its body length as 16 bits and then the body. The length is cast to
// uint16_t, so bodies must stay under 65536 bytes.
QByteArray biffRecord(uint16_t type, const QByteArray& body) { return le16(type) + le16(uint16_t(body.size())) + body; }

// An Excel 95 (BIFF5) workbook in code page 936 whose cell A1 holds `text`
// (GBK bytes) as another spreadsheet program writes a long text: a LABEL
// record with the first `inLabel` bytes and CONTINUE records with the rest,
// `perContinue` bytes each; A2 holds "end".
QByteArray excel95LongLabel(const QByteArray& text, int inLabel, int perContinue, int promised = -1)
{
    // Builds a beginning-of-stream record with version 0x0500 and the given substream kind.
    const auto bof = [](uint16_t kind) { return biffRecord(0x0809, le16(0x0500) + le16(kind) + le16(0) + le16(0)); };
    const QByteArray name("Sheet1");
    // The globals stream holds the code page 936 record, one sheet entry and an end record. The
    // sheet entry gives the byte offset of the sheet's first record and the sheet name with a
    // one-byte length.
    const auto globals = [&](uint32_t sheetAt) {
        return bof(0x0005) + biffRecord(0x0042, le16(936)) +
               biffRecord(0x0085, le32(sheetAt) + QByteArray(2, 0) + QByteArray(1, char(name.size())) + name) +
               biffRecord(0x000A, {});
    };
    QByteArray sheet = bof(0x0010);
    // The LABEL body holds row 0, column 0, a format index and the text length, then the first
    // inLabel bytes. With promised set, the length claims more bytes than the records will carry.
    sheet += biffRecord(0x0204, le16(0) + le16(0) + le16(0) + le16(uint16_t(promised < 0 ? text.size() : promised)) + text.left(inLabel));
    // The rest of the text goes into CONTINUE records of perContinue bytes. With inLabel 1 and
    // perContinue 3, the remaining 1199 bytes need 400 records, the last one holding 2 bytes.
    for (int at = inLabel; at < text.size(); at += perContinue) sheet += biffRecord(0x003C, text.mid(at, perContinue));
    sheet += biffRecord(0x0204, le16(1) + le16(0) + le16(0) + le16(3) + QByteArray("end"));
    sheet += biffRecord(0x000A, {});
    // The size of the globals does not depend on the offset, so it is built once with 0 to measure
    // it. The sheet then starts right after a globals stream of that size.
    const QByteArray head = globals(0);
    return XlsBuilder::compoundFile(globals(uint32_t(head.size())) + sheet, QStringLiteral("Book"));
}

}  // namespace

// A text longer than one record, continued in CONTINUE records, is read whole,
// also where a two-byte character is split between two records.
TEST(Excel95, ALabelContinuedInContinueRecordsIsReadWhole)
{
    QByteArray gbk;
    // 300 pairs of two-byte GBK characters make 1200 bytes.
    for (int i = 0; i < 300; ++i) gbk += QByteArray("\xB5\xB5\xB0\xB8", 4);  // 档案
    const QString expected = QString(QStringLiteral("档案")).repeated(300);
    const struct {
        int inLabel, perContinue;
    } splits[] = {{200, 8000}, {201, 8000}, {255, 255}, {1, 3}};
    for (const auto& s : splits) {
        SCOPED_TRACE(s.inLabel);
        const auto result = kavo::xlsx::readFirstSheetFromData(excel95LongLabel(gbk, s.inLabel, s.perContinue));
        ASSERT_TRUE(result.sheet.has_value()) << result.error.toStdString();
        EXPECT_EQ(result.sheet->text(1, 1), expected);
        EXPECT_EQ(result.sheet->text(2, 1), QStringLiteral("end"));
    }
    // Bytes promised by the LABEL but in no record are still refused.
    const auto truncated = kavo::xlsx::readFirstSheetFromData(excel95LongLabel(gbk, 200, 8000, gbk.size() + 10));
    EXPECT_FALSE(truncated.sheet.has_value());
}
