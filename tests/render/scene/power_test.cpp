// The lighting model's powers against std::pow, bit for bit, over millions
// of bases and exponents: the specular and spot values lighting meets (bases
// in 0..1), bases across the range the short path takes and beyond it, and
// exponents whole and not.
#include "render/scene/power.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace qvx::scene {
namespace {

// Equal bits, or both NaN.
bool Same(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (std::isnan(a) && std::isnan(b));
}

TEST(PowerTest, AgreesWithStdPowBitForBitAndMostlyWithoutIt) {
  std::mt19937_64 random(20261225);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_real_distribution<double> logarithm(-20.0, 20.0);
  uint64_t shortPaths = 0;
  uint64_t wholeInRange = 0;
  constexpr int kDraws = 4'000'000;
  for (int i = 0; i < kDraws; ++i) {
    // Bases: mostly in 0..1 as lighting makes them, some near 1, some
    // spread over 2^-20..2^20.
    double base;
    switch (i % 4) {
      case 0:
      case 1: base = unit(random); break;
      case 2: base = 1.0 - unit(random) * 1e-3; break;
      default: base = std::exp2(logarithm(random)); break;
    }
    const double exponent = static_cast<double>(1 + i % 64);
    const double expected = std::pow(base, exponent);
    ASSERT_TRUE(Same(Power(base, exponent), expected)) << base << " ^ " << exponent;
    double product;
    if (PowerByMultiplying(base, static_cast<int>(exponent), &product)) {
      ++shortPaths;
      ASSERT_TRUE(Same(product, expected)) << base << " ^ " << exponent;
    }
    if (base >= 0x1p-15 && base <= 0x1p15) ++wholeInRange;
  }
  // The short path answers nearly every whole exponent it may take; a guard
  // that turned everything to std::pow would still agree, but would be slow.
  if (kMultiplyInExtended) {
    EXPECT_GT(shortPaths, wholeInRange * 8 / 10);
  }
}

TEST(PowerTest, EdgeCasesGoToStdPow) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double bases[] = {
      0.0,     -0.0,   1.0,      -1.0,  -0.5, 0.5,  2.0, 0x1p-15,           0x1p15, 0x1.0000000000001p15,
      0x1p-16, 1e-300, 4.9e-324, 1e300, inf,  -inf, nan, 0.9999999999999999};
  const double exponents[] = {0.0, 1.0, 2.0, 12.0, 12.5, 64.0, 65.0, 0.5, -1.0, -12.0, 1e9, inf, -inf, nan};
  for (double base : bases)
    for (double exponent : exponents)
      EXPECT_TRUE(Same(Power(base, exponent), std::pow(base, exponent))) << base << " ^ " << exponent;
}

}  // namespace
}  // namespace qvx::scene
