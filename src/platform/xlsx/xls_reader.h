#pragma once
// The .xls half of the workbook reader: the cells of the first worksheet of a
// BIFF8 (Excel 97 and later) or BIFF5 (Excel 5 and 95) workbook, read from its
// records.
#include "platform/xlsx/workbook.h"

class QByteArray;

namespace kavo::xlsx::detail {

// `file` is the whole compound file. A file that cannot be a sound workbook
// is refused with a message; no value is ever guessed.
ReadResult readXls(const QByteArray& file, const ReadLimits& limits);

}  // namespace kavo::xlsx::detail
