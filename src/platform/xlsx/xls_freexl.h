#pragma once
// The .xls half of the workbook reader: the cells of one sheet through FreeXL.
#include "platform/xlsx/workbook.h"

namespace kavo::xlsx::detail {

// Reads sheet `sheetIndex` of the .xls file at path, or with -1 the first sheet
// whose cells can be read. FreeXL runs in a child process: a file that makes
// it crash or hang ends in a message, not in the end of the program.
ReadResult readXlsSheetIsolated(const QString& path, int sheetIndex, const ReadLimits& limits);

}  // namespace kavo::xlsx::detail
