#pragma once
// Workbooks made by tests: .xlsx through libxlsxwriter, hand-made packages
// through libzip (for what libxlsxwriter does not write, such as error cells).
#include <QByteArray>
#include <QFile>
#include <QString>
#include <utility>
#include <vector>
#include <xlsxwriter.h>
#include <zip.h>

namespace kavo::test {

// A package of the given parts (name, content), written with libzip.
inline bool writeZip(const QString& path, const std::vector<std::pair<QString, QByteArray>>& parts)
{
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    for (const auto& [name, content] : parts) {
        // libzip reads the buffer at close time, while `parts` is still alive.
        zip_source_t* source = zip_source_buffer(archive, content.constData(), zip_uint64_t(content.size()), 0);
        if (!source || zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

// The smallest package with one worksheet whose <sheetData> is sheetData, an
// optional shared-strings part and workbook properties.
inline bool writeMinimalXlsx(const QString& path, const QByteArray& sheetData, const QByteArray& sharedStrings = {},
                             const QByteArray& workbookPr = {}, const QByteArray& styles = {},
                             const QByteArray& afterSheetData = {})
{
    std::vector<std::pair<QString, QByteArray>> parts;
    parts.push_back({QStringLiteral("_rels/.rels"),
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                     "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"});
    parts.push_back({QStringLiteral("xl/workbook.xml"),
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                     "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">" + workbookPr +
                         "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"});
    QByteArray rels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" Target=\"/xl/worksheets/s.xml\"/>";
    if (!sharedStrings.isEmpty())
        rels += "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" Target=\"strings.xml\"/>";
    if (!styles.isEmpty())
        rels += "<Relationship Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>";
    rels += "</Relationships>";
    parts.push_back({QStringLiteral("xl/_rels/workbook.xml.rels"), rels});
    parts.push_back({QStringLiteral("xl/worksheets/s.xml"),
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
                         sheetData + "</sheetData>" + afterSheetData + "</worksheet>"});
    if (!sharedStrings.isEmpty())
        parts.push_back({QStringLiteral("xl/strings.xml"),
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
                             sharedStrings + "</sst>"});
    if (!styles.isEmpty())
        parts.push_back({QStringLiteral("xl/styles.xml"),
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" +
                             styles + "</styleSheet>"});
    return writeZip(path, parts);
}

// A workbook of rows of texts (row 1 first) written with libxlsxwriter; an
// empty text leaves its cell out.
inline bool writeTextRows(const QString& path, const std::vector<std::vector<QString>>& rows, bool constantMemory = false)
{
    lxw_workbook_options options{};
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* workbook = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    if (!workbook) return false;
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].isEmpty())
                worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), rows[r][c].toUtf8().constData(), nullptr);
    return workbook_close(workbook) == LXW_NO_ERROR;
}

}  // namespace kavo::test
