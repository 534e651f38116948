/*
 * Reads the first worksheet of a workbook from a path or from memory, telling the format by the
 * first eight bytes: a zip archive goes to libzip and readPackage, a compound file to readXls,
 * anything else is refused with one shared message. Sheet keeps its cells in an ordered map keyed
 * by row shifted 16 bits left with the column below, so iteration runs row by row, then by column,
 * which lastRow() and emptyMergedAway() rely on.
 */
#include "platform/xlsx/workbook.h"

#include "platform/fs/posix_locks.h"
#include "platform/xlsx/xls_reader.h"
#include "platform/xlsx/xlsx_package.h"

#include <QByteArray>
#include <QFile>

namespace kavo::xlsx {

namespace {

const QString kNotWorkbook = QStringLiteral("文件不是Excel工作簿，不能读取！");

enum class Format { Zip, Compound, Other };

Format formatOf(const QByteArray& head)
{
    if (head.startsWith("PK\x03\x04")) return Format::Zip;
    if (head.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1"))) return Format::Compound;
    return Format::Other;
}

// Takes over the archive and closes it with zip_discard, which writes nothing back, whatever
// readPackage returns.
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
    // With freep 0 libzip does not free the buffer, so data must outlive the archive; readZip
    // discards it before returning.
    zip_source_t* source = zip_source_buffer_create(data.constData(), zip_uint64_t(data.size()), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        return {std::nullopt, kNotWorkbook};
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        // An archive that failed to open leaves the source with the caller; once open, the archive
        // owns it.
        zip_source_free(source);
        zip_error_fini(&error);
        return {std::nullopt, kNotWorkbook};
    }
    zip_error_fini(&error);
    return readZip(archive, limits);
}

}  // namespace

Cell Sheet::cell(int row, int column) const
{
    const auto it = cells_.find(key(row, column));
    return it == cells_.end() ? Cell{} : it->second;
}

const QString& Sheet::text(int row, int column) const
{
    // A static empty string lets a missing cell still be returned by reference.
    static const QString empty;
    const auto it = cells_.find(key(row, column));
    return it == cells_.end() ? empty : it->second.text;
}

void Sheet::set(int row, int column, Cell cell)
{
    // A column above 0xFFFF would spill into the row bits of the key; such cells, and rows or
    // columns below 1, are dropped.
    if (row < 1 || column < 1 || column > 0xFFFF) return;
    cells_[key(row, column)] = std::move(cell);
}

bool Sheet::emptyMergedAway(const std::vector<CellRange>& merges)
{
    // Each merge looks at the cells it drops and at most two more per row it
    // spans; sound workbooks, whose merges do not overlap, stay far below this.
    qint64 budget = 32 * qint64(cells_.size()) + 2 * qint64(merges.size()) + 1000000;
    for (const CellRange& m : merges) {
        const int firstRow = std::max(m.firstRow, 1), firstColumn = std::max(m.firstColumn, 1);
        const int lastRow = m.lastRow, lastColumn = std::min(m.lastColumn, 0xFFFF);
        if (lastRow < firstRow || lastColumn < firstColumn) continue;
        // Keys run by row, then column: jump to the range's columns in each row.
        auto it = cells_.lower_bound(key(firstRow, firstColumn));
        while (it != cells_.end()) {
            if (--budget < 0) return false;
            const int row = int(it->first >> 16), column = int(it->first & 0xFFFF);
            if (row > lastRow) break;
            // Merge A1:B2 over cells A1, B1, E1, B2: A1 is kept, B1 erased, E1 jumps to row 2
            // where lower_bound lands on B2, which is erased.
            if (column < firstColumn) it = cells_.lower_bound(key(row, firstColumn));
            else if (column > lastColumn) it = cells_.lower_bound(key(row + 1, firstColumn));
            else if (row == firstRow && column == firstColumn) ++it;
            else it = cells_.erase(it);
        }
    }
    return true;
}

ReadResult readFirstSheet(const QString& path, const ReadLimits& limits)
{
    // Paths isGuardedFile accepts are refused before the file is opened.
    if (isGuardedFile(path)) return {std::nullopt, QStringLiteral("不能打开Excel文件：这是程序正在使用的数据库文件！")};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {std::nullopt, QStringLiteral("不能打开Excel文件：") + file.errorString()};
    // peek leaves the read position at the start, so readAll still gets the whole file.
    const QByteArray head = file.peek(8);
    switch (formatOf(head)) {
    case Format::Zip: {
        // libzip opens the path on its own, so the Qt handle is closed first.
        file.close();
        int error = 0;
        zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        if (!archive) return {std::nullopt, kNotWorkbook};
        return readZip(archive, limits);
    }
    case Format::Compound: {
        // The size is checked before readAll, so an oversized file is never loaded.
        if (file.size() > limits.maxPartBytes) return {std::nullopt, QStringLiteral("Excel文件过大，不能读取！")};
        const QByteArray bytes = file.readAll();
        // A short read is refused rather than parsed as a cut-off workbook.
        if (bytes.size() != file.size()) return {std::nullopt, QStringLiteral("不能读取Excel文件：") + file.errorString()};
        return detail::readXls(bytes, limits);
    }
    case Format::Other: break;
    }
    return {std::nullopt, kNotWorkbook};
}

ReadResult readFirstSheetFromData(const QByteArray& data, const ReadLimits& limits)
{
    // Data shorter than eight bytes matches neither signature and is refused.
    switch (formatOf(data.left(8))) {
    case Format::Zip: return readZipData(data, limits);
    case Format::Compound: return detail::readXls(data, limits);
    case Format::Other: break;
    }
    return {std::nullopt, kNotWorkbook};
}

}  // namespace kavo::xlsx
