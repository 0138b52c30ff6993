// What every toolkit shares: twips.
#include "forms/forms.h"

#include <cmath>

namespace quillbrook::forms {

// Half a pixel rounds away from zero. At 96 dpi `twips * 96 / 1440` is the
// same double as `twips / 15`: both are the rational rounded once.
int TwipsToPixels(double twips, int dpi) { return static_cast<int>(std::lround(twips * dpi / kTwipsPerInch)); }
double PixelsToTwips(int pixels, int dpi) { return static_cast<double>(pixels) * kTwipsPerInch / dpi; }
int PointsToPixels(double points, int dpi) { return static_cast<int>(std::lround(points * dpi / 72.0)); }

}  // namespace quillbrook::forms
