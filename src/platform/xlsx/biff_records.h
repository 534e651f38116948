#pragma once
// What FreeXL leaves out of a .xls workbook, read from its records directly:
// which sheet is the first worksheet (FreeXL counts chart sheets as sheets),
// Boolean and error cells (FreeXL gives them as numbers) and the stored
// results of formulas (FreeXL gives them as empty cells). BIFF8 only.
#include "platform/xlsx/workbook.h"

#include <QByteArray>
#include <vector>

namespace kavo::xlsx::detail {

struct BiffCell {
    int row, column;  // 1-based
    Cell cell;
};

struct BiffRecords {
    bool ok = false;          // a BIFF8 workbook whose records could be walked
    bool damaged = false;     // a compound file whose workbook cannot be a sound one
    int worksheetIndex = -1;  // position of the first worksheet among the sheets; -1: none
    std::vector<BiffCell> cells;
    int valueRecords = 0;     // cell records of any kind in the first worksheet
};

// `file` is the whole compound file. Never reads outside it, whatever it holds.
BiffRecords readBiffRecords(const QByteArray& file, const ReadLimits& limits);

}  // namespace kavo::xlsx::detail
