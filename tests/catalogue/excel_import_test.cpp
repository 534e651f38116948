// Excel import into the catalogue window: workbooks made by the test, read row
// by row into the list; nothing reaches the database before the commit.
#include "../platform/xlsx_biff_writer.h"
#include "../platform/xlsx_test_files.h"
#include "catalogue_fixture.h"

using namespace kavo;
using namespace kavo::test;

namespace {

class ExcelImportTest : public CatalogueTest {
protected:
    // Rows of texts; row 1 holds the titles.
    QString workbook(const std::vector<std::vector<QString>>& rows, bool constantMemory = false)
    {
        const QString file = path(QStringLiteral("book%1.xlsx").arg(++files));
        EXPECT_TRUE(writeTextRows(file, rows, constantMemory));
        return file;
    }
    void import(const QString& file)
    {
        chosenFile = file;
        click("btnExcelInput");
    }
    int files = 0;
};

std::vector<QString> row(std::initializer_list<const char*> cells)
{
    std::vector<QString> r;
    for (const char* c : cells) r.push_back(QString::fromUtf8(c));
    return r;
}

}  // namespace

TEST_F(ExcelImportTest, RowsAreAppendedNumberedByWorksheetRow)
{
    setFields({{1, "文件名称"}, {2, "页数", "数字", "1", "10", "是"}});  // checks do not apply to imports
    frmZhuLu& w = open();
    addRow({"x", "1"});
    addRow({"y", "1"});
    real->press(QMessageBox::Ok);  // the row after the blank one is named, not read
    import(workbook({row({"名称", "页数"}), row({"a", "2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "c10", "c11", "c12"}),
                     row({"  b  ", "20"}), row({"c", "abc"}), row({"  "}), row({"after", "1"})}));
    EXPECT_TRUE(lastBox().contains(QStringLiteral("第6行起还有内容"))) << lastBox().toStdString();
    EXPECT_EQ(column(0), QStringLiteral("1|2|1|2|3"));
    EXPECT_EQ(column(1), QStringLiteral("x|y|a|b|c"));
    EXPECT_EQ(column(2), QStringLiteral("1|1|2|20|abc"));
    EXPECT_EQ(w.list()->columnCount(), 3);  // columns beyond the fields are dropped
    EXPECT_EQ(pageTotal(), QStringLiteral("24"));
    EXPECT_EQ(stored(), QString());  // nothing stored yet

    // The commit numbers by position.
    real->press(QMessageBox::Yes);
    click("btnCommit");
    EXPECT_EQ(stored(2), QStringLiteral("1:x,1|2:y,1|3:a,2|4:b,20|5:c,abc"));
}

TEST_F(ExcelImportTest, FewerColumnsThanFieldsLeaveFieldsEmpty)
{
    setFields({{1, "a"}, {2, "页数", "数字"}, {3, "c"}, {4, "d"}, {5, "e"}, {6, "f"}, {7, "g"}, {8, "h"}, {9, "i"},
               {10, "j"}, {11, "k"}});
    frmZhuLu& w = open();
    import(workbook({row({"t"}), row({"n1", "3", "c", "d"})}));
    ASSERT_EQ(w.rowCount(), 1);
    EXPECT_EQ(w.rowText(0, 4), QStringLiteral("d"));
    for (int c = 5; c <= 11; ++c) EXPECT_EQ(w.rowText(0, c), QString());
}

TEST_F(ExcelImportTest, CellKindsComeInAsTheirText)
{
    setFields({{1, "名称"}, {2, "页数", "数字"}, {3, "日期"}, {4, "是否"}, {5, "说明"}});
    frmZhuLu& w = open();
    const QString file = path(QStringLiteral("kinds.xlsx"));
    lxw_workbook* book = workbook_new(QFile::encodeName(file).constData());
    lxw_worksheet* ws = workbook_add_worksheet(book, nullptr);
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "yyyy\"年\"m\"月\"d\"日\"");
    lxw_format* money = workbook_add_format(book);
    format_set_num_format(money, "#,##0.00");
    worksheet_write_string(ws, 0, 0, "title", nullptr);
    worksheet_write_number(ws, 1, 0, 7, nullptr);  // a numeric name
    worksheet_write_number(ws, 1, 1, 1234.5, money);
    worksheet_write_number(ws, 1, 2, 45296, date);
    worksheet_write_boolean(ws, 1, 3, 1, nullptr);
    worksheet_write_string(ws, 1, 4, "第一行\n第二行", nullptr);
    worksheet_merge_range(ws, 2, 0, 2, 2, "merged", nullptr);
    worksheet_write_formula_num(ws, 2, 3, "=1+1", nullptr, 2);
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
    import(file);
    ASSERT_EQ(w.rowCount(), 2);
    EXPECT_EQ(w.rowText(0, 1), QStringLiteral("7"));
    EXPECT_EQ(w.rowText(0, 2), QStringLiteral("1234.5"));
    EXPECT_EQ(w.rowText(0, 3), QStringLiteral("2024-01-05"));
    EXPECT_EQ(w.rowText(0, 4), QStringLiteral("True"));
    EXPECT_EQ(w.rowText(0, 5), QStringLiteral("第一行\n第二行"));
    EXPECT_EQ(w.rowText(1, 1), QStringLiteral("merged"));
    EXPECT_EQ(w.rowText(1, 2), QString());  // covered by the merge
    EXPECT_EQ(w.rowText(1, 4), QStringLiteral("2"));
}

TEST_F(ExcelImportTest, XlsWorkbook)
{
    setNameAndPages();
    open();
    XlsBuilder xls;
    xls.text(1, 1, QStringLiteral("名称"));
    xls.text(2, 1, QStringLiteral("甲"));
    xls.rk(2, 2, 3);
    xls.text(3, 1, QStringLiteral("乙"));
    xls.number(3, 2, 2.5);
    const QString file = path(QStringLiteral("book.xls"));
    ASSERT_TRUE(xls.save(file));
    import(file);
    EXPECT_EQ(column(1), QStringLiteral("甲|乙"));
    EXPECT_EQ(column(2), QStringLiteral("3|2.5"));
    EXPECT_EQ(pageTotal(), QStringLiteral("6"));
}

TEST_F(ExcelImportTest, AnErrorCellEndsTheImportKeepingTheRowsBefore)
{
    setNameAndPages();
    open();
    const QString file = path(QStringLiteral("error.xlsx"));
    ASSERT_TRUE(writeMinimalXlsx(file,
                                 "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>a</t></is></c><c r=\"B2\"><v>4</v></c></row>"
                                 "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>b</t></is></c><c r=\"K3\" t=\"e\"><v>#REF!</v></c></row>"
                                 "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>c</t></is></c></row>"));
    real->press(QMessageBox::Ok);
    import(file);
    EXPECT_EQ(column(1), QStringLiteral("a"));
    EXPECT_EQ(real->shown.last().title, QStringLiteral("mdlExcelHelper"));
    EXPECT_TRUE(real->shown.last().text.contains(QStringLiteral("#REF!")));
    EXPECT_EQ(pageTotal(), QStringLiteral("4"));  // recounted
}

TEST_F(ExcelImportTest, BadFilesChangeNothing)
{
    setNameAndPages();
    open();
    addRow({"keep", "1"});
    // Cancel recounts only.
    chosenFile.clear();
    real->shown.clear();
    click("btnExcelInput");
    EXPECT_TRUE(real->shown.isEmpty());
    real->press(QMessageBox::Ok);
    import(path(QStringLiteral("missing.xlsx")));
    EXPECT_EQ(lastBox(), QStringLiteral("所选择的文件不存在，请重新选择！"));
    const QString notBook = path(QStringLiteral("notes.xlsx"));
    ASSERT_TRUE(writeText(notBook, QStringLiteral("名称,页数\na,1\n")));
    real->press(QMessageBox::Ok);
    import(notBook);
    EXPECT_EQ(real->shown.last().title, QStringLiteral("InitExcelObject"));
    EXPECT_EQ(real->shown.last().icon, QMessageBox::Critical);
    const QString encrypted = path(QStringLiteral("secret.xlsx"));
    ASSERT_TRUE(XlsBuilder::saveBytes(encrypted, XlsBuilder::compoundFile(QByteArray(5000, 'x'), QStringLiteral("EncryptedPackage"))));
    real->press(QMessageBox::Ok);
    import(encrypted);
    EXPECT_TRUE(lastBox().contains(QStringLiteral("加密")));
    // An empty workbook and one whose row 2 is empty add nothing.
    import(workbook({}));
    real->press(QMessageBox::Ok);  // row 3 is named, not read
    import(workbook({row({"t"}), row({""}), row({"x", "1"})}));
    EXPECT_TRUE(lastBox().contains(QStringLiteral("第3行起还有内容"))) << lastBox().toStdString();
    EXPECT_EQ(column(1), QStringLiteral("keep"));
    EXPECT_EQ(stored(), QString());
}

TEST_F(ExcelImportTest, TenThousandRows)
{
    setNameAndPages();
    frmZhuLu& w = open();
    std::vector<std::vector<QString>> rows{row({"名称", "页数"})};
    for (int r = 1; r <= 10000; ++r) rows.push_back({QStringLiteral("D%1").arg(r), QStringLiteral("1")});
    import(workbook(rows, true));
    EXPECT_EQ(w.rowCount(), 10000);
    EXPECT_EQ(w.rowText(9999, 0), QStringLiteral("10000"));
    EXPECT_EQ(w.rowText(9999, 1), QStringLiteral("D10000"));
    EXPECT_EQ(pageTotal(), QStringLiteral("10000"));
}

// A workbook is imported whole or not at all. Entries are numbered and the
// page total kept in 16 bits, and the worksheet rows are counted in 16 bits
// too (row 32767 is the last one read). A workbook that does not fit is
// refused before any row comes in: a box gives its row count and the limit,
// and the window stays as it was (its rows, its page total, its editors, its
// selected row). One that fits to the last row and the last page comes in
// whole and commits.
TEST_F(ExcelImportTest, AWorkbookComesInWholeOrNotAtAll)
{
    setNameAndPages();
    frmZhuLu& w = open();
    addRow({"x", "1"});
    addRow({"y", "2"});
    addRow({"z", "3"});
    select(1);
    type({"draft", "5"});  // typed, not yet added
    auto windowState = [&] {
        QStringList s{column(0), column(1), column(2), pageTotal(), w.editor(1)->text(), w.editor(2)->text()};
        for (QTreeWidgetItem* item : w.list()->selectedItems()) s << item->text(1);
        return s.join(u'/').toStdString();
    };
    const std::string before = windowState();
    ASSERT_EQ(QString::fromStdString(before), QStringLiteral("1|2|3/x|y|z/1|2|3/6/draft/5/y"));
    // Rows "D1".. with these page texts, under a title row.
    auto book = [&](int rows, auto pagesOf) {
        std::vector<std::vector<QString>> cells{row({"名称", "页数"})};
        for (int r = 1; r <= rows; ++r) cells.push_back({QStringLiteral("D%1").arg(r), pagesOf(r)});
        return workbook(cells, true);
    };
    const auto onePage = [](int) { return QStringLiteral("1"); };
    const struct {
        const char* name;
        QString file;
        QString box;
    } refused[] = {
        {"the rows go on beyond the last row read", book(40000, onePage),
         QStringLiteral("Excel文件中有40000条目录（第2行至第40001行），超过了Excel导入最多的32766条"
                        "（只读到第32767行），没有导入任何一条！")},
        {"the catalogue would hold more than 32767 entries", book(32765, onePage),
         QStringLiteral("Excel文件中有32765条目录，列表中已有3条，合计32768条，超过了目录最多的32767条，没有导入任何一条！")},
        {"the page total would go beyond 32767", book(200, [](int) { return QStringLiteral("200"); }),
         QStringLiteral("Excel文件中有200条目录，导入后总页数为40006页，超过了总页数最多的32767页，没有导入任何一条！")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        real->shown.clear();
        real->press(QMessageBox::Ok);
        import(c.file);
        ASSERT_EQ(real->shown.size(), 1) << lastBox().toStdString();
        EXPECT_EQ(lastBox().toStdString(), c.box.toStdString());
        EXPECT_EQ(real->shown[0].title, QStringLiteral("提醒"));
        EXPECT_EQ(real->shown[0].icon, QMessageBox::Critical);
        EXPECT_EQ(windowState(), before);
        EXPECT_EQ(stored(), QString());
    }

    // To the last entry and the last page: 32764 rows after the three, their
    // last three without a page count.
    real->shown.clear();
    import(book(32764, [](int r) { return r <= 32761 ? QStringLiteral("1") : QString(); }));
    EXPECT_TRUE(real->shown.isEmpty()) << lastBox().toStdString();
    ASSERT_EQ(w.rowCount(), 32767);
    EXPECT_EQ(w.rowText(32766, 0), QStringLiteral("32764"));
    EXPECT_EQ(w.rowText(32766, 1), QStringLiteral("D32764"));
    EXPECT_EQ(pageTotal(), QStringLiteral("32767"));
    real->press(QMessageBox::Yes);
    click("btnCommit");
    EXPECT_TRUE(real->done());
    EXPECT_EQ(query(QStringLiteral("SELECT count(*), max(XH) FROM T_JNML_Auto WHERE BatchID=?"), {batch})[0].value(1).toInt(),
              32767);
    EXPECT_EQ(batchValue(batch, QStringLiteral("JS")).toInt(), 32767);
    EXPECT_EQ(batchValue(batch, QStringLiteral("PaperNum")).toInt(), 32767);
}

// The import ends at the first row whose first cell is empty. When rows after
// it still hold data (a blank line in the middle, a name merged down over two
// rows), the operator is told which rows were left out.
TEST_F(ExcelImportTest, RowsLeftAfterAnEmptyFirstCellAreNamed)
{
    setNameAndPages();
    frmZhuLu& w = open();
    addRow({"keep", "1"});
    const QString merged = path(QStringLiteral("merged.xlsx"));
    lxw_workbook* book = workbook_new(QFile::encodeName(merged).constData());
    lxw_worksheet* ws = workbook_add_worksheet(book, nullptr);
    worksheet_write_string(ws, 0, 0, "名称", nullptr);
    worksheet_write_string(ws, 1, 0, "m1", nullptr);
    worksheet_merge_range(ws, 2, 0, 3, 0, "m2", nullptr);  // rows 3 and 4 share one name
    worksheet_write_number(ws, 2, 1, 5, nullptr);
    worksheet_write_number(ws, 3, 1, 6, nullptr);
    worksheet_write_string(ws, 4, 0, "m3", nullptr);
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
    const struct {
        QString file;
        const char* rows;  // what the list holds after the import
        const char* box;   // the rows named in the box
    } cases[] = {
        {workbook({row({"名称", "页数"}), row({"a", "1"}), row({"b", "2"}), row({}), row({"c", "3"}), row({"d", "4"})}),
         "keep|a|b", "第4行的第一列为空，导入到此为止；第5行起还有内容"},
        {workbook({row({"名称", "页数"}), row({"", "1"}), row({"c", "3"})}), "keep", "第2行的第一列为空，导入到此为止；第2行起还有内容"},
        {merged, "keep|m1|m2", "第4行的第一列为空，导入到此为止；第4行起还有内容"},
    };
    for (const auto& c : cases) {
        while (w.rowCount() > 1) delete w.list()->topLevelItem(1);
        real->shown.clear();
        real->press(QMessageBox::Ok);
        import(c.file);
        EXPECT_EQ(column(1), QString::fromUtf8(c.rows)) << c.box;
        ASSERT_EQ(real->shown.size(), 1) << c.box;
        EXPECT_TRUE(lastBox().contains(QString::fromUtf8(c.box))) << lastBox().toStdString();
        EXPECT_EQ(real->shown.last().title, QStringLiteral("提醒"));
        EXPECT_EQ(real->shown.last().icon, QMessageBox::Warning);
    }
    // Data that simply ends, or only blanks below it, gives no box.
    real->shown.clear();
    import(workbook({row({"名称", "页数"}), row({"e", "1"}), row({}), row({"  ", "  "})}));
    EXPECT_TRUE(real->shown.isEmpty()) << lastBox().toStdString();
    EXPECT_EQ(stored(), QString());
}

// A cell longer than an edit box holds by default (32767 characters, which
// LibreOffice allows) keeps its whole text when the operator edits another
// field of its row.
TEST_F(ExcelImportTest, ALongCellKeepsItsTextThroughAnEditOfItsRow)
{
    setFields({{1, "文件名称"}, {2, "页数", "数字"}, {3, "说明"}});
    frmZhuLu& w = open();
    const QString file = path(QStringLiteral("long.xlsx"));
    const QString longText = QString(40000, u'长') + QStringLiteral("尾");
    ASSERT_TRUE(writeMinimalXlsx(file, "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>a</t></is></c><c r=\"B2\"><v>1</v></c>"
                                       "<c r=\"C2\" t=\"inlineStr\"><is><t>" + longText.toUtf8() + "</t></is></c></row>"));
    import(file);
    ASSERT_EQ(w.rowCount(), 1);
    ASSERT_TRUE(w.rowText(0, 3) == longText);
    select(0);
    real->press(QMessageBox::Ok);
    click("btnEdit");
    retype(w.editor(2), QStringLiteral("2"));
    click("btnEdit");
    EXPECT_EQ(w.rowText(0, 2), QStringLiteral("2"));
    EXPECT_EQ(w.rowText(0, 3).size(), longText.size());
    EXPECT_TRUE(w.rowText(0, 3) == longText);
    real->press(QMessageBox::Yes);
    click("btnCommit");
    EXPECT_TRUE(query(QStringLiteral("SELECT Field3 FROM T_JNML_Auto WHERE BatchID=?"), {batch})[0].text(QStringLiteral("Field3")) == longText);
}

// A workbook damaged on the disk or in a copy (its parts no longer match
// their checksums) is refused, not read with altered values.
TEST_F(ExcelImportTest, AWorkbookWhosePartFailsItsChecksumIsRefused)
{
    setNameAndPages();
    open();
    addRow({"keep", "1"});
    const QString file = path(QStringLiteral("bitrot.xlsx"));
    ASSERT_TRUE(writeMinimalXlsx(file, "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>DOC-1</t></is></c><c r=\"B2\"><v>12</v></c></row>"));
    // Store the parts uncompressed, as some programs do, then change one digit.
    {
        int error = 0;
        zip_t* archive = zip_open(QFile::encodeName(file).constData(), 0, &error);
        ASSERT_TRUE(archive);
        for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
            ASSERT_EQ(zip_set_file_compression(archive, zip_uint64_t(i), ZIP_CM_STORE, 0), 0);
        ASSERT_EQ(zip_close(archive), 0);
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    const qsizetype at = bytes.indexOf("<v>12</v>");
    ASSERT_GT(at, 0);
    bytes[at + 3] = '7';
    ASSERT_TRUE(f.seek(0));
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    real->press(QMessageBox::Ok);
    import(file);
    EXPECT_EQ(column(2), QStringLiteral("1"));  // not "1|72"
    ASSERT_FALSE(real->shown.isEmpty());
    EXPECT_EQ(real->shown.last().title, QStringLiteral("InitExcelObject"));
    EXPECT_TRUE(lastBox().contains(QStringLiteral("损坏"))) << lastBox().toStdString();
    EXPECT_EQ(column(1), QStringLiteral("keep"));
    EXPECT_EQ(pageTotal(), QStringLiteral("1"));
}

// A workbook whose packed data is damaged is refused with a box that says
// in Chinese what is wrong (the packer's own words in brackets); the list
// stays as it was.
TEST_F(ExcelImportTest, ADamagedWorkbookIsToldInChinese)
{
    setNameAndPages();
    open();
    addRow({"keep", "1"});
    QByteArray rows;
    for (int r = 2; r <= 300; ++r)
        rows += QStringLiteral("<row r=\"%1\"><c r=\"A%1\" t=\"inlineStr\"><is><t>DOC-%1</t></is></c>"
                               "<c r=\"B%1\"><v>%2</v></c></row>")
                    .arg(r)
                    .arg(r % 7 + 1)
                    .toUtf8();
    const QByteArray part = "xl/worksheets/s.xml";
    const struct {
        const char* name;
        bool stored;  // the part kept unpacked
        std::function<void(QByteArray& data)> spoil;  // the part's data as the file holds it
        QString cause;
    } cases[] = {
        // The first block of the packed data declares a block type that does not exist.
        {"packed data damaged", false, [](QByteArray& data) { data[0] = char(0x07); },
         QStringLiteral("压缩数据已损坏（Zlib error: data error）")},
        {"a digit changed in unpacked data", true,
         [](QByteArray& data) {
             const qsizetype at = data.indexOf("<v>3</v>");
             ASSERT_GT(at, 0);
             data[at + 3] = '9';
         },
         QStringLiteral("数据校验不符，文件内容已改变（CRC error）")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QStringLiteral("damaged.xlsx"));
        ASSERT_TRUE(writeMinimalXlsx(file, rows));
        if (c.stored) {
            int error = 0;
            zip_t* archive = zip_open(QFile::encodeName(file).constData(), 0, &error);
            ASSERT_TRUE(archive);
            for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
                ASSERT_EQ(zip_set_file_compression(archive, zip_uint64_t(i), ZIP_CM_STORE, 0), 0);
            ASSERT_EQ(zip_close(archive), 0);
        }
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // The part's local header: method at 8, name and extra lengths at 26
        // and 28, the name at 30.
        const auto u16 = [&](qsizetype at) { return int(uchar(bytes[at])) | int(uchar(bytes[at + 1])) << 8; };
        qsizetype header = bytes.indexOf("PK\x03\x04");
        while (header >= 0 && bytes.mid(header + 30, u16(header + 26)) != part)
            header = bytes.indexOf("PK\x03\x04", header + 4);
        ASSERT_GE(header, 0);
        ASSERT_EQ(u16(header + 8), c.stored ? 0 : 8);
        const qsizetype start = header + 30 + u16(header + 26) + u16(header + 28);
        QByteArray data = bytes.mid(start);
        c.spoil(data);
        bytes.replace(start, data.size(), data);
        ASSERT_TRUE(f.seek(0));
        ASSERT_EQ(f.write(bytes), bytes.size());
        f.close();
        real->shown.clear();
        real->press(QMessageBox::Ok);
        import(file);
        EXPECT_TRUE(real->done());
        ASSERT_EQ(real->shown.size(), 1);
        EXPECT_EQ(real->shown[0].title, QStringLiteral("InitExcelObject"));
        EXPECT_EQ(lastBox().toStdString(),
                  (QStringLiteral("Excel文件已损坏，不能读取：xl/worksheets/s.xml ") + c.cause).toStdString());
        EXPECT_EQ(column(1), QStringLiteral("keep"));
    }
}

// A cell longer than any spreadsheet program keeps (Excel 32767 characters,
// Google Sheets 50000) comes only from a spoiled or crafted file, a few
// kilobytes packed; shown in the list, a text of millions of characters holds
// the window for minutes at every repaint. Such a workbook is refused.
TEST_F(ExcelImportTest, ACellLongerThanSpreadsheetsKeepIsRefused)
{
    setNameAndPages();
    open();
    addRow({"keep", "1"});
    const QString file = path(QStringLiteral("huge-cell.xlsx"));
    ASSERT_TRUE(writeMinimalXlsx(file, "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>a</t></is></c><c r=\"B2\"><v>1</v></c></row>"
                                       "<row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>b</t></is></c><c r=\"C3\" t=\"inlineStr\"><is><t>" +
                                           QByteArray(50001, 'x') + "</t></is></c></row>"));
    real->press(QMessageBox::Ok);
    import(file);
    EXPECT_EQ(column(1), QStringLiteral("keep"));
    ASSERT_FALSE(real->shown.isEmpty());
    EXPECT_EQ(real->shown.last().title, QStringLiteral("InitExcelObject"));
    EXPECT_EQ(real->shown.last().icon, QMessageBox::Critical);
    EXPECT_TRUE(lastBox().contains(QStringLiteral("第3行第3列"))) << lastBox().toStdString();
}

// A part the workbook names is missing from the package: the workbook is
// damaged. Reading on without it would bring in the rows of the next sheet in
// place of the first, or dates as bare serial numbers (45296 for 2024-01-05).
TEST_F(ExcelImportTest, AWorkbookMissingAPartItNamesIsRefused)
{
    setNameAndPages();
    open();
    const QByteArray ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const QByteArray packageRels = "http://schemas.openxmlformats.org/package/2006/relationships";
    const QByteArray sheet = "<worksheet xmlns=\"" + main + "\"><sheetData><row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>d</t></is></c>"
                             "<c r=\"B2\" s=\"1\"><v>45296</v></c></row></sheetData></worksheet>";
    const QByteArray styles = "<styleSheet xmlns=\"" + main + "\"><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
    const struct {
        const char* name;
        const char* missing;  // the part left out of the package
    } cases[] = {{"lost-sheet.xlsx", "xl/worksheets/sheet1.xml"}, {"lost-styles.xlsx", "xl/styles.xml"}};
    for (const auto& c : cases) {
        std::vector<std::pair<QString, QByteArray>> parts = {
            {QStringLiteral("_rels/.rels"), "<Relationships xmlns=\"" + packageRels + "\"><Relationship Id=\"rId1\" Type=\"" + ns +
                                                "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
            {QStringLiteral("xl/workbook.xml"), "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + ns + "\"><sheets>"
                                                "<sheet name=\"目录\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"旧目录\" sheetId=\"2\" r:id=\"rId2\"/>"
                                                "</sheets></workbook>"},
            {QStringLiteral("xl/_rels/workbook.xml.rels"),
             "<Relationships xmlns=\"" + packageRels + "\">"
             "<Relationship Id=\"rId1\" Type=\"" + ns + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
             "<Relationship Id=\"rId2\" Type=\"" + ns + "/worksheet\" Target=\"worksheets/sheet2.xml\"/>"
             "<Relationship Id=\"rId3\" Type=\"" + ns + "/styles\" Target=\"styles.xml\"/></Relationships>"},
            {QStringLiteral("xl/worksheets/sheet1.xml"), sheet},
            {QStringLiteral("xl/worksheets/sheet2.xml"), QByteArray(sheet).replace("<t>d</t>", "<t>old</t>")},
            {QStringLiteral("xl/styles.xml"), styles},
        };
        std::erase_if(parts, [&](const auto& part) { return part.first == QLatin1String(c.missing); });
        const QString file = path(QString::fromUtf8(c.name));
        ASSERT_TRUE(writeZip(file, parts));
        real->shown.clear();
        real->press(QMessageBox::Ok);
        import(file);
        EXPECT_EQ(column(1), QString()) << c.name;
        ASSERT_FALSE(real->shown.isEmpty()) << c.name << " " << column(2).toStdString();
        EXPECT_EQ(real->shown.last().title, QStringLiteral("InitExcelObject"));
        EXPECT_TRUE(lastBox().contains(QStringLiteral("损坏"))) << lastBox().toStdString();
    }
}
