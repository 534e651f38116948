#include "catalogue/excel_helper.h"

#include "catalogue/field_def.h"
#include "foundation/core/notifier.h"
#include "foundation/core/numbers.h"

#include <algorithm>

namespace kavo {

QString trimBlanks(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text.at(begin) == u' ') ++begin;
    while (end > begin && text.at(end - 1) == u' ') --end;
    return begin == 0 && end == text.size() ? text : text.mid(begin, end - begin);
}

bool ExcelHelper::InitExcelObject(const QString& path)
{
    sheet_.reset();
    path_ = path;
    xlsx::ReadLimits limits;
    // One row beyond the last row read, which tells whether the rows go on.
    limits.maxRow = kLastRow + 1;
    limits.maxColumn = kCatalogueColumns;
    auto result = xlsx::readFirstSheet(path, limits);
    if (!result.sheet) {
        if (!result.error.isEmpty())
            msgBox(result.error, MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("InitExcelObject"));
        return false;
    }
    // A cell longer than any spreadsheet program keeps (Excel 32767
    // characters, Google Sheets 50000) comes from a spoiled or crafted file;
    // a text of millions of characters would hold the list at every repaint.
    const xlsx::Sheet& sheet = *result.sheet;
    for (int r = 1; r <= std::min(sheet.lastRow(), kLastRow); ++r)
        for (int c = 1; c <= kCatalogueColumns; ++c)
            if (sheet.text(r, c).size() > kMaxCellChars) {
                msgBox(QStringLiteral("Excel文件第%1行第%2列的内容有%3个字符，超过单元格最多容纳的%4个字符，不能导入！")
                           .arg(r).arg(c).arg(sheet.text(r, c).size()).arg(kMaxCellChars),
                       MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("InitExcelObject"));
                return false;
            }
    sheet_ = std::move(result.sheet);
    return true;
}

std::optional<QStringList> ExcelHelper::ReadExcelRow(int row)
{
    if (!sheet_) {
        msgBox(QStringLiteral("没有打开的Excel文件！"), MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("mdlExcelHelper"));
        return std::nullopt;
    }
    QStringList cells;
    cells.reserve(kCatalogueColumns);
    for (int c = 1; c <= kCatalogueColumns; ++c) {
        const xlsx::Cell cell = sheet_->cell(row, c);
        if (cell.kind == xlsx::CellKind::Error) {
            msgBox(QStringLiteral("类型不匹配：第%1行第%2列的单元格是错误值%3，不能转换为文本").arg(row).arg(c).arg(cell.text),
                   MsgButtons::Ok, MsgIcon::Critical, QStringLiteral("mdlExcelHelper"));
            return std::nullopt;
        }
        cells += trimBlanks(cell.text);
    }
    return cells;
}

int ExcelHelper::NextRowWithData(int row) const
{
    if (!sheet_) return 0;
    for (int r = std::max(row, 1); r <= sheet_->lastRow(); ++r)
        for (int c = 1; c <= kCatalogueColumns; ++c)
            if (!trimBlanks(sheet_->text(r, c)).isEmpty()) return r;
    return 0;
}

std::optional<int> ExcelHelper::EntryCount()
{
    if (!sheet_) return 0;
    auto firstCellFilled = [](const xlsx::Sheet& sheet, int row) { return !trimBlanks(sheet.text(row, 1)).isEmpty(); };
    int row = 2;
    while (row <= kLastRow + 1 && firstCellFilled(*sheet_, row)) ++row;
    if (row <= kLastRow + 1) return row - 2;
    // The rows go on beyond the last row read: only their first column is
    // read again, to tell the operator how many there are.
    xlsx::ReadLimits limits;
    limits.maxColumn = 1;
    const auto firstColumn = xlsx::readFirstSheet(path_, limits);
    if (!firstColumn.sheet) {
        msgBox(firstColumn.error.isEmpty() ? QStringLiteral("Excel文件不能再次读取") : firstColumn.error, MsgButtons::Ok,
               MsgIcon::Critical, QStringLiteral("InitExcelObject"));
        return std::nullopt;
    }
    while (row <= firstColumn.sheet->lastRow() && firstCellFilled(*firstColumn.sheet, row)) ++row;
    return row - 2;
}

}  // namespace kavo
