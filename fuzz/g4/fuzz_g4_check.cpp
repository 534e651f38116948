// libFuzzer target: the G4 code walker must give libtiff's verdict on any
// data (clean when libtiff's decode reports no error and no warning), and
// never crash, hang or read outside the data.
#include "g4_reference.h"
#include "platform/imaging/g4_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        return true;
    }();
    (void)quiet;
    if (size < 4) return 0;
    // Small pages keep each run fast; every width remainder mod 32 occurs.
    const uint32_t width = 1 + ((uint32_t(data[0]) | uint32_t(data[1]) << 8) % 1200);
    const uint32_t rows = 1 + ((uint32_t(data[2]) | uint32_t(data[3]) << 8) % 300);
    const bool walker = kavo::imaging::g4DecodesCleanly(data + 4, size - 4, width, rows);
    const bool libtiff = kavo::imaging::testutil::libtiffDecodesG4Cleanly(data + 4, size - 4, width, rows);
    if (walker != libtiff) __builtin_trap();
    return 0;
}
