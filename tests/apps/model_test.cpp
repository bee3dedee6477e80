// The compiled model table: the layout both demos read, the two rows that are
// fixed digit for digit, whole-unit positions inside the model's bounds, and
// normals that are unit except the four long ones of the second part.
#include <gtest/gtest.h>

#include <cmath>

#include "apps/builtin_model/model.h"

namespace {

using qvx::kModelRowFloats;
using qvx::kModelRows;
using qvx::kModelSecondPart;
using qvx::kModelTable;

constexpr double kAxisX = 428972.0;  // the jug turns about the vertical axis through here
constexpr double kAxisY = -692623.0;

double NormalLength(const float* n) {
  return std::sqrt(double{n[0]} * n[0] + double{n[1]} * n[1] + double{n[2]} * n[2]);
}

TEST(ModelTable, KeepsTheTwoFixedRowsDigitForDigit) {
  const float row0[kModelRowFloats] = {453601, -710103, -251619, 0.804454f, -0.584397f, 0.106459f,
                                       438730, -720907, -219737, 0.308486f, -0.946732f, -0.092385f,
                                       438730, -720907, -251619, 0.302602f, -0.939328f, 0.161538f};
  const float row40[kModelRowFloats] = {469840, -662932, -336580, -0.809010f, -0.587687f, 0.011229f,
                                        478363, -692623, -309491, -0.991055f, 0.000000f,  -0.133451f,
                                        468930, -663593, -309491, -0.794405f, -0.580134f, -0.179901f};
  for (int i = 0; i < kModelRowFloats; ++i) {
    EXPECT_EQ(kModelTable[0][i], row0[i]) << "row 0, value " << i;
    EXPECT_EQ(kModelTable[40][i], row40[i]) << "row 40, value " << i;
  }
}

TEST(ModelTable, PositionsAreWholeUnitsInsideTheBounds) {
  struct Axis {
    const char* name;
    float low;
    float high;
    float seenLow = INFINITY;
    float seenHigh = -INFINITY;
  };
  Axis axes[3] = {{"x", 378457, 479487}, {"y", -740666, -644580}, {"z", -455824, -138826}};
  for (int row = 0; row < kModelRows; ++row) {
    for (int vertex = 0; vertex < 3; ++vertex) {
      for (int a = 0; a < 3; ++a) {
        const float value = kModelTable[row][vertex * 6 + a];
        SCOPED_TRACE(testing::Message() << "row " << row << " vertex " << vertex << " " << axes[a].name);
        EXPECT_EQ(value, std::trunc(value));
        EXPECT_GE(value, axes[a].low);
        EXPECT_LE(value, axes[a].high);
        axes[a].seenLow = std::fmin(axes[a].seenLow, value);
        axes[a].seenHigh = std::fmax(axes[a].seenHigh, value);
      }
    }
  }
  // The model fills its bounds: its widest ring and its top and bottom reach them.
  for (const Axis& axis : axes) {
    EXPECT_EQ(axis.seenLow, axis.low) << axis.name;
    EXPECT_EQ(axis.seenHigh, axis.high) << axis.name;
  }
}

TEST(ModelTable, NormalsAreUnitExceptFourLongOnesInTheSecondPart) {
  int longNormals = 0;
  double longest = 0.0;
  for (int row = 0; row < kModelRows; ++row) {
    for (int vertex = 0; vertex < 3; ++vertex) {
      const double length = NormalLength(&kModelTable[row][vertex * 6 + 3]);
      if (std::fabs(length - 1.0) <= 2e-6) continue;
      EXPECT_GE(row, kModelSecondPart) << "row " << row << " vertex " << vertex << ": length " << length;
      EXPECT_GT(length, 1.0);
      ++longNormals;
      longest = std::fmax(longest, length);
    }
  }
  EXPECT_EQ(longNormals, 4);
  EXPECT_NEAR(longest, 3.81, 0.01);
}

// The first part's normals point away from the jug's axis; the second part's
// are stored pointing towards it (the demos negate them), except on the flat
// base, whose stored normals point straight up into the jug.
TEST(ModelTable, FirstPartFacesOutSecondPartIsStoredFacingIn) {
  for (int row = 0; row < kModelRows; ++row) {
    for (int vertex = 0; vertex < 3; ++vertex) {
      const float* v = &kModelTable[row][vertex * 6];
      SCOPED_TRACE(testing::Message() << "row " << row << " vertex " << vertex);
      if (v[3] == 0.0f && v[4] == 0.0f) {
        EXPECT_GE(row, kModelSecondPart);
        EXPECT_GT(v[5], 0.0f);
        EXPECT_EQ(v[2], -455824.0f);  // only on the base
        continue;
      }
      const double radial = v[3] * (v[0] - kAxisX) + v[4] * (v[1] - kAxisY);
      if (row < kModelSecondPart)
        EXPECT_GT(radial, 0.0);
      else
        EXPECT_LT(radial, 0.0);
    }
  }
}

}  // namespace
