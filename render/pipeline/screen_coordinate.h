// Turning a computed screen position into a 16-bit pixel coordinate.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace qvx {

// Truncates toward zero and saturates to the 16-bit range. A position beyond
// the range keeps its side, so a vertex projected far off the screen is still
// counted outside the viewport rather than wrapping into it. NaN (an infinite
// or undefined projection) becomes the smallest value, left of and above every
// viewport a Camera can be created with.
inline int16_t TruncateToScreen(double value) {
  constexpr double kLowest = std::numeric_limits<int16_t>::min();
  constexpr double kHighest = std::numeric_limits<int16_t>::max();
  if (std::isnan(value) || value <= kLowest) return std::numeric_limits<int16_t>::min();
  if (value >= kHighest) return std::numeric_limits<int16_t>::max();
  return static_cast<int16_t>(value);  // truncates toward zero
}

}  // namespace qvx
