#pragma once
// The .xlsx half of the workbook reader (an Office Open XML package).
#include "platform/xlsx/workbook.h"

#include <zip.h>

namespace kavo::xlsx::detail {

// Reads the first worksheet of an opened package; the archive stays the caller's.
ReadResult readPackage(zip_t* archive, const ReadLimits& limits);

}  // namespace kavo::xlsx::detail
