// Internal to render/scene: the powers of the lighting model.
//
// The specular and spot terms raise a value to a Camera's or Light's
// exponent at every lit pixel, almost always a whole number. Power gives
// std::pow's result bit for bit, and finds it for a whole exponent from 1 to
// 64 by multiplying 64-bit significands in integer arithmetic: each product
// is cut to its top 64 bits, which loses less than 2^-63 of it, so the power
// is known to well under a unit in the last place of a double. Where it lies
// well inside the rounding interval of a double, that double is what
// std::pow returns (its error stays below 0.55 units in the last place);
// anywhere nearer the edge of the interval, and for any other base or
// exponent, std::pow itself is called.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace qvx::scene {

// Only where the compiler has 128-bit integers for the products; elsewhere,
// std::pow.
#if defined(__SIZEOF_INT128__)
inline constexpr bool kPowerByMultiplying = true;

// The bits of a double and back (the web build's library has no bit_cast).
inline uint64_t BitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}
inline double DoubleOf(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A positive number as significand x 2^(exponent - 63), the significand's
// top bit set.
struct Significand {
  uint64_t bits;
  int exponent;
};

// a x b, its significand the top 64 bits of the 128-bit product (shifted
// left one place where its top bit is clear), so cut by less than 2^-63 of
// itself.
inline Significand Multiply(Significand a, Significand b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a.bits) * b.bits;
  const uint64_t high = static_cast<uint64_t>(product >> 64);
  const uint64_t low = static_cast<uint64_t>(product);
  if (high >> 63) return Significand{high, a.exponent + b.exponent + 1};
  return Significand{(high << 1) | (low >> 63), a.exponent + b.exponent};
}
#else
inline constexpr bool kPowerByMultiplying = false;
#endif

// base^count by multiplying, rounded to double, into *result; false where
// the rounded product might differ from std::pow(base, count), and for bases
// outside 2^-15..2^15 (whose powers stay in the normal range) or counts
// outside 1..64.
inline bool PowerByMultiplying(double base, int count, double* result) {
#if defined(__SIZEOF_INT128__)
  if (!(base >= 0x1p-15 && base <= 0x1p15) || count < 1 || count > 64) return false;
  const uint64_t bits = BitsOf(base);
  constexpr uint64_t kFraction = (uint64_t{1} << 52) - 1;
  Significand square{((bits & kFraction) | (uint64_t{1} << 52)) << 11, static_cast<int>(bits >> 52) - 1023};
  Significand product{};
  bool started = false;
  for (unsigned left = static_cast<unsigned>(count);;) {
    if (left & 1u) {
      product = started ? Multiply(product, square) : square;
      started = true;
    }
    left >>= 1;
    if (left == 0) break;
    square = Multiply(square, square);
  }
  // Each cut takes off less than 2^-63 of its product, and the cuts of the
  // chain count count - 1 times in the power (with terms of 2^-126 beside
  // them), so the exact power lies above the product by less than
  // count x 2^-63 of it: by less than 2 x count units of the product's last
  // (64th) bit. The double keeps the top 53 bits; the 11 below are `cut`,
  // 2048 units to the double's last place. Rounding down is safe where even
  // the largest exact power stays within 921 units (0.4497 of a place) of
  // the double below, rounding up where the product is at least 1127 units
  // above it, so within 921 of the double above. A result that is a power
  // of two (whose gap below is half the gap above) goes to std::pow too.
  const uint64_t cut = product.bits & 2047;
  const uint64_t up = cut >= 1127 ? 1 : 0;
  const uint64_t significand = (product.bits >> 11) + up;
  const bool safe = up != 0 || cut + 2 * static_cast<uint64_t>(count) <= 921;
  if (!safe || (significand & kFraction) == 0) return false;
  *result = DoubleOf((static_cast<uint64_t>(product.exponent + 1023) << 52) | (significand & kFraction));
  return true;
#else
  (void)base;
  (void)count;
  (void)result;
  return false;
#endif
}

// std::pow(base, exponent), bit for bit.
inline double Power(double base, double exponent) {
  double result;
  if (exponent >= 1.0 && exponent <= 64.0) {
    const int count = static_cast<int>(exponent);
    if (count == exponent) {
      // A zero base, as a surface turned from the highlight gives: +0, or
      // -0 for -0 to an odd power (the power of a zero that std::pow gives).
      if (base == 0.0) return (count & 1) != 0 ? base : 0.0;
      if (PowerByMultiplying(base, count, &result)) return result;
    }
  }
  return std::pow(base, exponent);
}

}  // namespace qvx::scene
