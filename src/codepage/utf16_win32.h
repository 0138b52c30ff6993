// The UTF-8 <-> UTF-16 conversion lives in base/utf16_win32.h; the names
// stay here for the code that has always taken them from this room.
#pragma once

#include "base/utf16_win32.h"

namespace quillbrook::codepage {

using base::Utf8;
using base::Wide;

}  // namespace quillbrook::codepage
