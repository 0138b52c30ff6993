// What every toolkit shares: twips.
#include "forms/forms.h"

#include <cmath>

namespace quillbrook::forms {

int TwipsToPixels(double twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }
double PixelsToTwips(int pixels) { return static_cast<double>(pixels) * kTwipsPerPixel; }

}  // namespace quillbrook::forms
