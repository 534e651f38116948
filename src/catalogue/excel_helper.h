#pragma once
// mdlExcelHelper: the catalogue import's view of a workbook. InitExcelObject
// reads the first worksheet (its first eleven columns); ReadExcelRow gives the
// eleven cell texts of one row. Each import replaces the sheet of the last one.
#include "foundation/core/numbers.h"
#include "platform/xlsx/workbook.h"

#include <QStringList>
#include <optional>

namespace kavo {

class ExcelHelper {
public:
    // The longest cell text taken in, in characters.
    static constexpr qsizetype kMaxCellChars = 50000;
    // Worksheet rows are counted in 16 bits: row 32767 is the last one read,
    // so a workbook brings at most 32766 entries (row 1 holds the titles).
    static constexpr int kLastRow = kInt16Max;

    // Reads the workbook at path; on failure (a cell among the first eleven
    // columns longer than kMaxCellChars included) a critical box with the
    // reason, titled "InitExcelObject", and false.
    bool InitExcelObject(const QString& path);
    // Cells 1 to 11 of the row with leading and trailing blanks removed; an
    // error value among them shows a critical box titled "mdlExcelHelper" and
    // gives nothing.
    std::optional<QStringList> ReadExcelRow(int row);
    // The first row from row on with a cell among the first eleven that holds
    // more than blanks; 0 when there is none.
    int NextRowWithData(int row) const;
    // The number of entries: the rows from row 2 down to the first whose
    // first cell holds only blanks. Rows beyond kLastRow are counted too (the
    // first column read again); on failure to read them, a critical box with
    // the reason, titled "InitExcelObject", and nothing.
    std::optional<int> EntryCount();
    // Lets the sheet go once its rows are read.
    void Close() { sheet_.reset(); }

private:
    std::optional<xlsx::Sheet> sheet_;
    QString path_;
};

// The text with leading and trailing blanks (spaces) removed; other white
// space, line breaks included, stays.
QString trimBlanks(const QString& text);

}  // namespace kavo
