#pragma once
// Reads the first worksheet of a spreadsheet workbook: .xlsx (Office Open XML,
// read with libzip and QXmlStreamReader) or .xls (BIFF8 of Excel 97 and later,
// BIFF5 of Excel 5 and 95, read from its records by our own reader). The format
// is told by the file's content, not its name.
//
// Every cell becomes a kind and a text, the same for both formats:
//
//   kind      text
//   --------  -----------------------------------------------------------------
//   Empty     "" (no cell, a cell without value, the covered cells of a merge
//             even where the file still holds a value for them, a formula
//             without a stored result)
//   Text      the characters as stored: rich-text runs joined, phonetic guides
//             left out, line breaks kept, "_xHHHH_" escapes decoded
//   Number    the value with at most 15 significant digits and nothing after
//             the last one: 3 -> "3", 2.5 -> "2.5", -0.125 -> "-0.125",
//             1/3 -> "0.333333333333333"; a whole number never ends in ".0";
//             below 1E-05 or from 1E+15 in magnitude the exponent form
//             "1E+15", "1.5E-07" (0.00001 stays "0.00001"). The cell's
//             display format plays no part.
//   Boolean   "True" or "False"
//   Date      a number whose cell format shows a date or time: "yyyy-MM-dd"
//             for a whole day, "HH:mm:ss" below one day, else
//             "yyyy-MM-dd HH:mm:ss" (seconds rounded), whatever the format
//             shows of it; the 1904 date system is honoured, and the serial
//             number 60 of the 1900 system is "1900-02-29" as the spreadsheet
//             shows it. A date number outside 0001-01-01..9999-12-31 is
//             written as a Number. A format shows a date by its format code
//             (y, m, d, h or s outside quotes and brackets); a format id the
//             workbook gives no code for, by the built-in date ids. An ISO
//             date cell (.xlsx t="d") takes the same forms.
//   Error     the error as shown: "#N/A", "#DIV/0!", "#VALUE!", ...
//
// A formula cell is read by its stored (cached) result, with the kinds above.
// The first worksheet is the first sheet that is one: chart, macro and dialog
// sheets are passed over. .xls byte strings (BIFF5) are read in the
// workbook's code page through iconv. A file that cannot be a sound workbook
// is refused with a message; no value is guessed.
#include <QString>
#include <map>
#include <optional>
#include <vector>

class QByteArray;

namespace kavo::xlsx {

enum class CellKind { Empty, Text, Number, Boolean, Date, Error };

struct Cell {
    CellKind kind = CellKind::Empty;
    QString text;
};

// What the reader keeps. Cells beyond the limits are skipped while reading, so
// a workbook that names far-away cells costs no memory.
struct ReadLimits {
    int maxRow = 1048576;
    int maxColumn = 16384;
    // Largest uncompressed size of one part of a .xlsx package (a worksheet,
    // the shared strings), and largest .xls file; a larger one is refused
    // rather than read.
    qint64 maxPartBytes = 512ll * 1024 * 1024;
};

// A rectangle of cells, 1-based, both ends included.
struct CellRange {
    int firstRow, firstColumn, lastRow, lastColumn;
};

// The cells of one worksheet, 1-based.
class Sheet {
public:
    Cell cell(int row, int column) const;
    const QString& text(int row, int column) const;
    // Highest row number holding a cell, 0 for an empty sheet.
    int lastRow() const { return cells_.empty() ? 0 : int(cells_.rbegin()->first >> 16); }
    size_t cellCount() const { return cells_.size(); }

    void set(int row, int column, Cell cell);
    // Drops the cells the merges cover, all of each range but its first cell.
    // False when the merges are so tangled (overlapping many times over, which
    // no sound workbook has) that the work would grow beyond all bounds.
    bool emptyMergedAway(const std::vector<CellRange>& merges);

private:
    static quint64 key(int row, int column) { return (quint64(row) << 16) | quint64(column); }
    std::map<quint64, Cell> cells_;
};

struct ReadResult {
    std::optional<Sheet> sheet;  // empty on failure
    QString error;               // why the workbook could not be read (Chinese, for the operator)
};

// The first worksheet of the workbook at path (chart sheets are passed over).
ReadResult readFirstSheet(const QString& path, const ReadLimits& limits = {});

// The same for a workbook held in memory.
ReadResult readFirstSheetFromData(const QByteArray& data, const ReadLimits& limits = {});

// Text rules of the table above, shared by both formats.
QString numberText(double value);
std::optional<QString> dateText(double serial, bool date1904);
bool isDateFormat(int numFmtId, const QString& formatCode);

}  // namespace kavo::xlsx
