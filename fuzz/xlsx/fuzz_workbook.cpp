// Feeds arbitrary bytes to the workbook reader. Every input must end in a
// sheet or a message; a crash, a sanitizer report or a hang is a finding.
#include "platform/xlsx/biff_records.h"
#include "platform/xlsx/workbook.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// .xls input goes to our own record walker, which is instrumented. The whole
// .xls path (walker, then FreeXL in a child process) runs with KAVO_FUZZ_XLS=1;
// FreeXL is not instrumented, and a crash of the child is reported as a damaged
// file, so that mode finds hangs and faults of the parent only.
static const bool fuzzXls = std::getenv("KAVO_FUZZ_XLS") != nullptr;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kavo::xlsx::ReadLimits limits;
    limits.maxPartBytes = 16 * 1024 * 1024;  // a bigger part is refused, not an out-of-memory finding
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    if (!fuzzXls && bytes.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1"))) {
        const auto records = kavo::xlsx::detail::readBiffRecords(bytes, limits);
        volatile size_t n = records.cells.size();
        (void)n;
        return 0;
    }
    const auto result = kavo::xlsx::readFirstSheetFromData(bytes, limits);
    if (result.sheet) {
        // Touch what a reader of the sheet would.
        volatile size_t n = 0;
        for (int r = 1; r <= std::min(result.sheet->lastRow(), 50); ++r)
            for (int c = 1; c <= 11; ++c) n += size_t(result.sheet->text(r, c).size());
    } else if (result.error.isEmpty()) {
        __builtin_trap();  // a failure must say why
    }
    return 0;
}
