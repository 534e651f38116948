#include "platform/xlsx/workbook.h"

#include "platform/xlsx/biff_records.h"
#include "platform/xlsx/xls_freexl.h"
#include "platform/xlsx/xlsx_package.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>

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

// `bytes` is the file's content when it was small enough to read: its
// structure is checked first, and the records FreeXL leaves out are read from it.
ReadResult readXlsFile(const QString& path, const ReadLimits& limits, const QByteArray& bytes)
{
    const detail::BiffRecords records = detail::readBiffRecords(bytes, limits);
    if (!bytes.isEmpty() && records.damaged) return {std::nullopt, QStringLiteral("Excel文件已损坏，不能读取！")};
    if (!records.ok)  // an older workbook: the first sheet whose cells FreeXL can read
        return detail::readXlsSheetIsolated(path, -1, limits);
    // The first worksheet by the sheet list; chart sheets are passed over.
    if (records.worksheetIndex < 0) return {std::nullopt, QStringLiteral("Excel文件中没有工作表！")};
    ReadResult result = detail::readXlsSheetIsolated(path, records.worksheetIndex, limits);
    if (!result.sheet) return result;
    if (result.sheet->cellCount() == 0 && records.valueRecords > 0)  // FreeXL lost the sheet's cells
        return {std::nullopt, QStringLiteral("不能读取Excel文件中第一个工作表的数据！")};
    for (const auto& c : records.cells)
        if (c.cell.kind != CellKind::Empty) result.sheet->set(c.row, c.column, c.cell);
    return result;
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
