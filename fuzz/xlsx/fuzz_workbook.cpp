// Feeds arbitrary bytes to the workbook reader. Every input must end in a
// sheet or a message; a crash, a sanitizer report or a hang is a finding.
#include "platform/xlsx/biff_records.h"
#include "platform/xlsx/workbook.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// FreeXL (the .xls half) is not built with the sanitizers and over-reads a
// stack buffer of its own on some crafted strings (found by this target); set
// KAVO_FUZZ_XLS=1 to fuzz it anyway. By default .xls input goes only to our
// own record walker, which is instrumented.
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
