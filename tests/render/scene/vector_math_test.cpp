// Vector and matrix arithmetic: unit vectors, products, rotations, and the
// two conventions of applying a matrix to a point.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/scene/scene.h"

namespace qvx {
namespace {

// A matrix whose every element differs, to see which ones an operation writes.
Matrix4 Numbered() {
  Matrix4 m;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m.m[i][j] = 10.0f * i + j + 0.5f;
  return m;
}

void ExpectMatrixEq(const Matrix4& expected, const Matrix4& actual) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(expected.m[i][j], actual.m[i][j]) << "row " << i << " column " << j;
}

TEST(NormalizeVectorTest, MakesUnitWithTheLengthRoundedToFloat) {
  struct Case {
    Vector3 in;
    Vector3 expected;
  };
  const Case cases[] = {
      {{3.0f, 4.0f, 0.0f}, {0.6f, 0.8f, 0.0f}},
      {{0.0f, 0.0f, -2.0f}, {0.0f, 0.0f, -1.0f}},
      {{0.6f, 0.8f, 0.0f}, {0.6f, 0.8f, 0.0f}},  // already unit: unchanged
      // Dividing by the double length would give 0.14502930641f for x: the
      // length is rounded to float first.
      {{9.0f, 37.0f, 49.0f}, {0.14502929151058197f, 0.5962315797805786f, 0.7896039485931396f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.in.x << ", " << c.in.y << ", " << c.in.z << ")");
    Vector3 v = c.in;
    NormalizeVector(&v);
    EXPECT_EQ(c.expected.x, v.x);
    EXPECT_EQ(c.expected.y, v.y);
    EXPECT_EQ(c.expected.z, v.z);
  }
}

TEST(NormalizeVectorTest, ZeroOrNonFiniteVectorBecomesTheZeroVector) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Vector3 cases[] = {{0.0f, 0.0f, 0.0f}, {nan, 1.0f, 0.0f}, {inf, 0.0f, 0.0f}, {1.0f, -inf, nan}};
  for (const Vector3& in : cases) {
    SCOPED_TRACE(testing::Message() << "(" << in.x << ", " << in.y << ", " << in.z << ")");
    Vector3 v = in;
    NormalizeVector(&v);
    EXPECT_EQ(0.0f, v.x);
    EXPECT_EQ(0.0f, v.y);
    EXPECT_EQ(0.0f, v.z);
  }
}

TEST(MultiplyMatricesTest, IdentityOnEitherSideReturnsTheOtherExactly) {
  Matrix4 identity;
  SetIdentity(&identity);
  Matrix4 m;
  MakeRotation(17.0, -33.0, 71.0, &m);
  SetMatrixTranslation(0.1, -7.3, 1e5, &m);
  m.m[0][3] = 0.3f;  // column 3 is carried along too
  Matrix4 out;
  MultiplyMatrices(&identity, &m, &out);
  ExpectMatrixEq(m, out);
  MultiplyMatrices(&m, &identity, &out);
  ExpectMatrixEq(m, out);
}

TEST(MultiplyMatricesTest, SumsInDoubleAndRoundsOnceWhenStored) {
  // In float, 1e8 + 1 is 1e8 and the row sums to 0; in double it sums to 1.
  Matrix4 a;
  a.m[0][0] = 1e8f;
  a.m[0][1] = 1.0f;
  a.m[0][2] = -1e8f;
  Matrix4 b;
  for (int k = 0; k < 4; ++k) b.m[k][0] = 1.0f;
  Matrix4 out;
  MultiplyMatrices(&a, &b, &out);
  EXPECT_EQ(1.0f, out.m[0][0]);
}

TEST(MultiplyMatricesTest, ProductAppliesTheLeftMatrixFirst) {
  Matrix4 translate;
  SetIdentity(&translate);
  SetMatrixTranslation(1.0, 2.0, 3.0, &translate);
  Matrix4 scale;
  SetIdentity(&scale);
  SetMatrixScale(2.0, 2.0, 2.0, &scale);
  Matrix4 product;
  MultiplyMatrices(&translate, &scale, &product);
  const Vector3 p{1.0f, 0.0f, 0.0f};
  double q[3];
  ApplyModelling(&product, &p, q);  // translated to (2, 2, 3), then doubled
  EXPECT_EQ(4.0, q[0]);
  EXPECT_EQ(4.0, q[1]);
  EXPECT_EQ(6.0, q[2]);
}

TEST(MultiplyMatricesTest, OutputMayBeAnOperand) {
  Matrix4 a;
  MakeRotation(10.0, 20.0, 30.0, &a);
  const Matrix4 b = Numbered();
  Matrix4 expected;
  MultiplyMatrices(&a, &b, &expected);
  Matrix4 inPlace = a;
  MultiplyMatrices(&inPlace, &b, &inPlace);
  ExpectMatrixEq(expected, inPlace);
}

TEST(MakeRotationTest, ZeroAnglesGiveTheIdentityExactly) {
  Matrix4 identity;
  SetIdentity(&identity);
  Matrix4 m = Numbered();
  MakeRotation(0.0, 0.0, 0.0, &m);
  ExpectMatrixEq(identity, m);
}

TEST(MakeRotationTest, NinetyDegreesAboutXLeavesTheDegreeFactorsResidue) {
  Matrix4 m;
  MakeRotation(90.0, 0.0, 0.0, &m);
  // The degree factor is a little larger than pi / 180, so cos 90 is not 0.
  EXPECT_NEAR(-2.3205e-8, m.m[1][1], 1e-12);
  EXPECT_EQ(m.m[1][1], m.m[2][2]);
  EXPECT_EQ(-1.0f, m.m[1][2]);
  EXPECT_EQ(1.0f, m.m[2][1]);
  EXPECT_EQ(1.0f, m.m[0][0]);
  EXPECT_EQ(1.0f, m.m[3][3]);
  EXPECT_EQ(0.0f, m.m[0][1]);
  EXPECT_EQ(0.0f, m.m[3][1]);
}

TEST(MakeRotationTest, TurnsAboutXFirstThenYThenZ) {
  struct Case {
    double ax, ay, az;
    Vector3 point;
    Vector3 expected;
  };
  const Case cases[] = {
      {90.0, 0.0, 0.0, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}},  // y -> -z
      {0.0, 90.0, 0.0, {0.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, 0.0f}},  // z -> -x
      {0.0, 0.0, 90.0, {1.0f, 0.0f, 0.0f}, {0.0f, -1.0f, 0.0f}},  // x -> -y
      // About x first: (0, 1, 0) -> (0, 0, -1), then about y -> (1, 0, 0). The
      // other order would leave (0, 0, -1).
      {90.0, 90.0, 0.0, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
      {90.0, 90.0, 90.0, {0.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ax << ", " << c.ay << ", " << c.az);
    Matrix4 m;
    MakeRotation(c.ax, c.ay, c.az, &m);
    double q[3];
    ApplyModelling(&m, &c.point, q);
    EXPECT_NEAR(c.expected.x, q[0], 1e-6);
    EXPECT_NEAR(c.expected.y, q[1], 1e-6);
    EXPECT_NEAR(c.expected.z, q[2], 1e-6);
  }
}

TEST(MatrixEntriesTest, ScaleAndTranslationWriteOnlyTheirEntries) {
  Matrix4 scaled = Numbered();
  SetMatrixScale(2.0, 3.0, 4.0, &scaled);
  Matrix4 translated = Numbered();
  SetMatrixTranslation(-1.0, -2.0, -3.0, &translated);
  const Matrix4 before = Numbered();
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      SCOPED_TRACE(testing::Message() << "row " << i << " column " << j);
      const bool diagonal = i == j && i < 3;
      EXPECT_EQ(diagonal ? static_cast<float>(i + 2) : before.m[i][j], scaled.m[i][j]);
      const bool translation = i == 3 && j < 3;
      EXPECT_EQ(translation ? static_cast<float>(-(j + 1)) : before.m[i][j], translated.m[i][j]);
    }
  }
  Matrix4 identity;
  SetIdentity(&identity);
  SetMatrixScale(2.0, 3.0, 4.0, &identity);
  EXPECT_EQ(1.0f, identity.m[3][3]);
  EXPECT_EQ(0.0f, identity.m[0][1]);
}

TEST(ApplyMatrixTest, ViewingAddsRowThreeBeforeTheRotationModellingAfter) {
  Matrix4 m;
  SetIdentity(&m);
  SetMatrixScale(2.0, 3.0, 4.0, &m);
  SetMatrixTranslation(1.0, 1.0, 1.0, &m);
  m.m[0][1] = 0.5f;  // x also feeds y
  const Vector3 p{1.0f, 2.0f, 3.0f};
  double modelled[3];
  ApplyModelling(&m, &p, modelled);
  EXPECT_EQ(1.0 * 2 + 1, modelled[0]);
  EXPECT_EQ(1.0 * 0.5 + 2.0 * 3 + 1, modelled[1]);
  EXPECT_EQ(3.0 * 4 + 1, modelled[2]);
  double viewed[3];
  ApplyViewing(&m, &p, viewed);
  EXPECT_EQ(2.0 * 2, viewed[0]);
  EXPECT_EQ(2.0 * 0.5 + 3.0 * 3, viewed[1]);
  EXPECT_EQ(4.0 * 4, viewed[2]);
  double normal[3];
  ApplyModellingToNormal(&m, &p, normal);  // no translation for a normal
  EXPECT_EQ(2.0, normal[0]);
  EXPECT_EQ(6.5, normal[1]);
  EXPECT_EQ(12.0, normal[2]);
}

}  // namespace
}  // namespace qvx
