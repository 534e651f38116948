#pragma once
// Workbooks as a spreadsheet program writes them: a one-sheet .xlsx package
// (libzip) with shared strings. Used by tests and benchmarks alike, so it is
// header-only and needs nothing but Qt Core and libzip.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>
#include <zip.h>

namespace kavo::test {

// A one-sheet .xlsx package around the given <sheetData> rows and shared strings.
inline bool writeXlsxPackage(const QString& path, const QByteArray& sheet, const QByteArray& strings)
{
    const std::pair<const char*, QByteArray> parts[] = {
        {"_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<?xml version=\"1.0\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" + sheet + "</sheetData></worksheet>"},
        {"xl/sharedStrings.xml", "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + strings + "</sst>"},
    };
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    for (const auto& [name, content] : parts) {
        // libzip reads the buffer at close time, while `parts` is still alive.
        zip_source_t* source = zip_source_buffer(archive, content.constData(), zip_uint64_t(content.size()), 0);
        if (!source || zip_file_add(archive, name, source, 0) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

// The column letters of column c (1 = "A", 27 = "AA").
inline QByteArray xlsxColumnName(int c)
{
    QByteArray name;
    for (; c > 0; c = (c - 1) / 26) name.prepend(char('A' + (c - 1) % 26));
    return name;
}

// Rows of texts, row 1 first, as a one-sheet .xlsx with shared strings; a text
// that is a whole number is written as a number cell, an empty text as no cell.
inline bool writeTextRowsXlsx(const QString& path, const QList<QStringList>& rows)
{
    QByteArray strings, sheet;
    int count = 0;
    for (int r = 1; r <= rows.size(); ++r) {
        const QByteArray n = QByteArray::number(r);
        sheet += "<row r=\"" + n + "\">";
        const QStringList& cells = rows[r - 1];
        for (int c = 1; c <= cells.size(); ++c) {
            const QString& text = cells[c - 1];
            if (text.isEmpty()) continue;
            const QByteArray ref = xlsxColumnName(c) + n;
            bool number = false;
            text.toLongLong(&number);
            if (number) {
                sheet += "<c r=\"" + ref + "\"><v>" + text.toUtf8() + "</v></c>";
            } else {
                strings += "<si><t>" + text.toHtmlEscaped().toUtf8() + "</t></si>";
                sheet += "<c r=\"" + ref + "\" t=\"s\"><v>" + QByteArray::number(count++) + "</v></c>";
            }
        }
        sheet += "</row>";
    }
    return writeXlsxPackage(path, sheet, strings);
}

}  // namespace kavo::test
