#include "platform/xlsx/workbook.h"

#include "platform/xlsx/biff_records.h"
#include "platform/xlsx/xlsx_package.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>
#include <freexl.h>

namespace kavo::xlsx {

namespace {

const QString kNotWorkbook = QStringLiteral("文件不是Excel工作簿，不能读取！");
const QString kEncrypted = QStringLiteral("Excel文件已加密，不能读取！");

enum class Format { Zip, Compound, Other };

Format formatOf(const QByteArray& head)
{
    if (head.startsWith("PK\x03\x04")) return Format::Zip;
    if (head.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1"))) return Format::Compound;
    return Format::Other;
}

// An encrypted .xlsx is a compound file holding these streams, not a package.
bool isEncryptedPackage(const QByteArray& compound)
{
    static const QByteArray name = QByteArray::fromRawData("E\0n\0c\0r\0y\0p\0t\0e\0d\0P\0a\0c\0k\0a\0g\0e\0", 32);
    return compound.contains(name);
}

ReadResult readZip(zip_t* archive, const ReadLimits& limits)
{
    ReadResult result = detail::readPackage(archive, limits);
    zip_discard(archive);
    return result;
}

ReadResult readZipData(const QByteArray& data, const ReadLimits& limits)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data.constData(), zip_uint64_t(data.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return {std::nullopt, kNotWorkbook};
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        zip_source_free(source);
        zip_error_fini(&error);
        return {std::nullopt, kNotWorkbook};
    }
    zip_error_fini(&error);
    return readZip(archive, limits);
}

QString freexlMessage(int code)
{
    switch (code) {
    case FREEXL_FILE_NOT_FOUND: return QStringLiteral("不能打开Excel文件！");
    case FREEXL_INSUFFICIENT_MEMORY: return QStringLiteral("Excel文件过大，不能读取！");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return kNotWorkbook;
    case FREEXL_UNSUPPORTED_CHARSET: return QStringLiteral("Excel文件的字符集不受支持，不能读取！");
    default: return QStringLiteral("Excel文件已损坏，不能读取（错误码 %1）！").arg(code);
    }
}

struct XlsHandle {
    const void* handle = nullptr;
    ~XlsHandle()
    {
        if (handle) freexl_close(handle);
    }
};

std::optional<Sheet> readXlsSheet(const void* handle, unsigned short index, const ReadLimits& limits, QString& error)
{
    int rc = freexl_select_active_worksheet(handle, index);
    if (rc != FREEXL_OK) {
        error = freexlMessage(rc);
        return std::nullopt;
    }
    unsigned int rows = 0;
    unsigned short columns = 0;
    if ((rc = freexl_worksheet_dimensions(handle, &rows, &columns)) != FREEXL_OK) {
        error = freexlMessage(rc);
        return std::nullopt;
    }
    Sheet sheet;
    const unsigned int rowEnd = std::min<unsigned int>(rows, unsigned(limits.maxRow));
    const unsigned int columnEnd = std::min<unsigned int>(columns, unsigned(limits.maxColumn));
    for (unsigned int r = 0; r < rowEnd; ++r) {
        for (unsigned int c = 0; c < columnEnd; ++c) {
            FreeXL_CellValue value;
            rc = freexl_get_cell_value(handle, r, (unsigned short)c, &value);
            if (rc != FREEXL_OK) {
                error = freexlMessage(rc);
                return std::nullopt;
            }
            Cell cell;
            switch (value.type) {
            case FREEXL_CELL_INT: cell = {CellKind::Number, QString::number(value.value.int_value)}; break;
            case FREEXL_CELL_DOUBLE: cell = {CellKind::Number, numberText(value.value.double_value)}; break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                cell = {CellKind::Text, QString::fromUtf8(value.value.text_value)};
                break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME:
                // FreeXL writes "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" and
                // "HH:MM:SS", the forms used for .xlsx dates too.
                cell = {CellKind::Date, QString::fromUtf8(value.value.text_value)};
                break;
            default: break;
            }
            if (cell.kind != CellKind::Empty) sheet.set(int(r) + 1, int(c) + 1, std::move(cell));
        }
    }
    return sheet;
}

// `bytes` is the file's content when it was small enough to read: the records
// FreeXL leaves out are then read from it.
ReadResult readXlsFile(const QString& path, const ReadLimits& limits, const QByteArray& bytes)
{
    // A workbook whose structure is broken does not reach FreeXL, which is
    // not hardened against every broken file.
    const detail::BiffRecords records = detail::readBiffRecords(bytes, limits);
    if (!bytes.isEmpty() && records.damaged) return {std::nullopt, QStringLiteral("Excel文件已损坏，不能读取！")};
    XlsHandle xls;
    int rc = freexl_open(QFile::encodeName(path).constData(), &xls.handle);
    if (rc != FREEXL_OK) return {std::nullopt, freexlMessage(rc)};
    unsigned int info = 0;
    if (freexl_get_info(xls.handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
        return {std::nullopt, kEncrypted};
    unsigned int sheets = 0;
    if (freexl_get_info(xls.handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0)
        return {std::nullopt, QStringLiteral("Excel文件中没有工作表！")};
    if (records.ok) {
        // The first worksheet by the sheet list; chart sheets are passed over.
        if (records.worksheetIndex < 0 || unsigned(records.worksheetIndex) >= sheets)
            return {std::nullopt, QStringLiteral("Excel文件中没有工作表！")};
        QString error;
        auto sheet = readXlsSheet(xls.handle, (unsigned short)records.worksheetIndex, limits, error);
        if (!sheet) return {std::nullopt, error};
        if (sheet->cellCount() == 0 && records.valueRecords > 0)  // FreeXL lost the sheet's cells
            return {std::nullopt, QStringLiteral("不能读取Excel文件中第一个工作表的数据！")};
        for (const auto& c : records.cells) {
            if (c.cell.kind != CellKind::Empty) sheet->set(c.row, c.column, c.cell);
        }
        return {std::move(sheet), QString()};
    }
    // Not a workbook whose records can be walked here (older BIFF): the
    // first sheet whose cells FreeXL can read.
    QString firstError;
    for (unsigned int index = 0; index < sheets && index < 0xFFFF; ++index) {
        QString error;
        if (auto sheet = readXlsSheet(xls.handle, (unsigned short)index, limits, error)) return {std::move(sheet), QString()};
        if (firstError.isEmpty()) firstError = error;
    }
    return {std::nullopt, firstError};
}

}  // namespace

Cell Sheet::cell(int row, int column) const
{
    const auto it = cells_.find(key(row, column));
    return it == cells_.end() ? Cell{} : it->second;
}

const QString& Sheet::text(int row, int column) const
{
    static const QString empty;
    const auto it = cells_.find(key(row, column));
    return it == cells_.end() ? empty : it->second.text;
}

void Sheet::set(int row, int column, Cell cell)
{
    if (row < 1 || column < 1 || column > 0xFFFF) return;
    cells_[key(row, column)] = std::move(cell);
}

ReadResult readFirstSheet(const QString& path, const ReadLimits& limits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {std::nullopt, QStringLiteral("不能打开Excel文件：") + file.errorString()};
    const QByteArray head = file.peek(8);
    switch (formatOf(head)) {
    case Format::Zip: {
        file.close();
        int error = 0;
        zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        if (!archive) return {std::nullopt, kNotWorkbook};
        return readZip(archive, limits);
    }
    case Format::Compound: {
        // A compound file of a size to hold in memory is read whole: for the
        // stream names of an encrypted package and the records FreeXL skips.
        const QByteArray bytes = file.size() <= 256ll * 1024 * 1024 ? file.readAll() : QByteArray();
        if (isEncryptedPackage(bytes)) return {std::nullopt, kEncrypted};
        file.close();
        return readXlsFile(path, limits, bytes);
    }
    case Format::Other: break;
    }
    return {std::nullopt, kNotWorkbook};
}

ReadResult readFirstSheetFromData(const QByteArray& data, const ReadLimits& limits)
{
    switch (formatOf(data.left(8))) {
    case Format::Zip: return readZipData(data, limits);
    case Format::Compound: {
        if (isEncryptedPackage(data)) return {std::nullopt, kEncrypted};
        // FreeXL reads only from a file.
        QTemporaryFile file;
        if (!file.open() || file.write(data) != data.size() || !file.flush())
            return {std::nullopt, QStringLiteral("不能打开Excel文件！")};
        return readXlsFile(file.fileName(), limits, data);
    }
    case Format::Other: break;
    }
    return {std::nullopt, kNotWorkbook};
}

}  // namespace kavo::xlsx
