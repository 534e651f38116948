/*
 * Judges a 1-bit page blank from the black pixels left once specks are dropped.
 */
#include "foundation/images/blank_test.h"

namespace kavo {

bool looksBlank(const imaging::Image& bitonal)
{
    if (bitonal.isNull() || bitonal.depth() != 1) return false;
    imaging::PixPtr marks =
        imaging::adopt(pixSelectBySize(bitonal.pix(), 3, 3, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GTE, nullptr));
    if (!marks) return false;
    l_int32 black = 0;
    pixCountPixels(marks.get(), &black, nullptr);
    const double area = double(bitonal.width()) * bitonal.height();
    // A 1000 x 1000 page is blank below 2000 black pixels.
    return black < area * 0.002;
}

}  // namespace kavo
