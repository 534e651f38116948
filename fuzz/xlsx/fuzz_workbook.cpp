// Feeds arbitrary bytes to the workbook reader, .xlsx and .xls alike. Every
// input must end in a sheet or a message; a crash, a sanitizer report or a
// hang is a finding.
#include "platform/xlsx/workbook.h"

#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kavo::xlsx::ReadLimits limits;
    limits.maxPartBytes = 16 * 1024 * 1024;  // a bigger part is refused, not an out-of-memory finding
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto result = kavo::xlsx::readFirstSheetFromData(bytes, limits);
    if (result.sheet) {
        // Touch what a reader of the sheet would.
        size_t n = 0;
        for (int r = 1; r <= std::min(result.sheet->lastRow(), 50); ++r)
            for (int c = 1; c <= 11; ++c) n += size_t(result.sheet->text(r, c).size());
        volatile size_t sink = n;
        (void)sink;
    } else if (result.error.isEmpty()) {
        __builtin_trap();  // a failure must say why
    }
    return 0;
}
