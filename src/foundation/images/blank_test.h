#pragma once
// First version of the blank-page test, used by IsBlankPage until the
// clean-up operations bring the control's own DetectBlankPage; then
// IsBlankPage calls that and this file goes.
#include "platform/imaging/image.h"

namespace kavo {

// A 1-bit page is blank when, after specks smaller than 3 x 3 pixels are
// dropped, black pixels cover less than 0.2 % of it.
bool looksBlank(const imaging::Image& bitonal);

}  // namespace kavo
