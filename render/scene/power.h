// Internal to render/scene: the powers of the lighting model.
//
// The specular and spot terms raise a value to a Camera's or Light's
// exponent at every lit pixel, almost always a whole number. Power gives
// std::pow's result bit for bit, and finds it for a whole exponent from 1 to
// 64 by multiplying: squares in long double (64-bit significand) carry a
// relative error below 2^-58, so where the product lies well inside the
// rounding interval of a double, that double is what std::pow returns (its
// error stays below 0.55 units in the last place); anywhere nearer the edge
// of the interval, and for any other base or exponent, std::pow itself is
// called. A zero base to a whole power is the zero std::pow gives.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qvx::scene {

// base^count by multiplying, rounded to double, into *result; false where
// the rounded product might differ from std::pow(base, count), and for bases
// outside 2^-15..2^15 (whose powers may leave the normal range) or counts
// outside 1..64.
// Only where long double has the 64-bit significand the bound relies on
// (x86's extended precision); elsewhere, std::pow.
inline constexpr bool kMultiplyInExtended = LDBL_MANT_DIG == 64;

inline bool PowerByMultiplying(double base, int count, double* result) {
  if (!kMultiplyInExtended) return false;
  if (!(base >= 0x1p-15 && base <= 0x1p15) || count < 1 || count > 64) return false;
  long double square = base;
  long double product = 1.0L;
  for (unsigned bits = static_cast<unsigned>(count);;) {
    if (bits & 1u) product *= square;
    bits >>= 1;
    if (bits == 0) break;
    square *= square;
  }
  // Rounding a product adds at most 2^-64 of relative error, and the errors
  // of the chain add up to at most (count - 1) x 2^-64 of the power (with
  // terms of 2^-128 beside them), so the exact power lies within
  // product x count x 2^-64.
  const double rounded = static_cast<double>(product);
  // The gap to the next double towards zero, the smaller of the two gaps
  // around `rounded`.
  uint64_t bits;
  std::memcpy(&bits, &rounded, sizeof bits);
  --bits;
  double below;
  std::memcpy(&below, &bits, sizeof below);
  const long double gap = static_cast<long double>(rounded) - below;
  const long double distance = std::fabs(product - static_cast<long double>(rounded)) + product * count * 0x1p-64L;
  if (!(distance <= 0.45L * gap)) return false;
  *result = rounded;
  return true;
}

// std::pow(base, exponent), bit for bit.
inline double Power(double base, double exponent) {
  double result;
  if (exponent >= 1.0 && exponent <= 64.0) {
    const int count = static_cast<int>(exponent);
    if (count == exponent) {
      // A zero base, as a surface turned from the highlight gives: +0, or
      // -0 for -0 to an odd power (the power of a zero that std::pow gives),
      // without the call.
      if (base == 0.0) return (count & 1) != 0 ? base : 0.0;
      if (PowerByMultiplying(base, count, &result)) return result;
    }
  }
  return std::pow(base, exponent);
}

}  // namespace qvx::scene
