// The lighting model at polygon, vertex and pixel grain. Cameras, Lights and
// Polygons are plain records on the stack: lighting allocates nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/pipeline/pipeline.h"
#include "render/scene/scene.h"

namespace qvx {
namespace {

enum class Grain { Polygon, Vertices, Pixel };

const char* Name(Grain grain) {
  switch (grain) {
    case Grain::Polygon: return "LightPolygon";
    case Grain::Vertices: return "LightVertices";
    case Grain::Pixel: return "LightPixel";
  }
  return "?";
}

// A white surface with ambient 0.3 and kd 0.5, no specular, viewed along -z;
// one Polygon with one Vertex at the origin facing +z.
class LightingTest : public testing::Test {
 protected:
  LightingTest() {
    camera_.surfaceColor = Vector3{1.0f, 1.0f, 1.0f};
    camera_.ambientColor = Vector3{0.3f, 0.3f, 0.3f};
    camera_.diffuseCoefficient = 0.5f;
    camera_.specularCoefficient = 0.0f;
    camera_.specularExponent = 1.0f;
    camera_.viewDirection = Vector3{0.0f, 0.0f, -1.0f};
    polygon_.vertices = &vertex_;
    polygon_.vertexCount = 1;
    SetNormal(Vector3{0.0f, 0.0f, 1.0f});
  }

  void SetNormal(Vector3 n) {
    polygon_.worldNormal = n;
    vertex_.worldNormal = n;
  }

  // Lights the one point at the given grain and returns the colour it got.
  Vector3 Evaluate(Grain grain) {
    switch (grain) {
      case Grain::Polygon: LightPolygon(&polygon_, &camera_); return camera_.litColor;
      case Grain::Vertices: LightVertices(&polygon_, &camera_); return vertex_.color;
      case Grain::Pixel: LightPixel(&vertex_.worldPosition, &vertex_.worldNormal, &camera_); return camera_.litColor;
    }
    return Vector3{};
  }

  static Light Directional(Vector3 direction) {
    Light light;
    light.kind = kDirectionalLight;
    light.direction = direction;
    light.color = Vector3{1.0f, 1.0f, 1.0f};
    return light;
  }

  Camera camera_;
  Polygon polygon_;
  Vertex vertex_;
};

constexpr Grain kAllGrains[] = {Grain::Polygon, Grain::Vertices, Grain::Pixel};

TEST_F(LightingTest, WithoutLightsEveryGrainGivesSurfaceTimesAmbient) {
  camera_.surfaceColor = Vector3{1.0f, 0.2f, 0.2f};
  for (Grain grain : kAllGrains) {
    SCOPED_TRACE(Name(grain));
    const Vector3 c = Evaluate(grain);
    EXPECT_FLOAT_EQ(0.3f, c.x);
    EXPECT_FLOAT_EQ(0.06f, c.y);
    EXPECT_FLOAT_EQ(0.06f, c.z);
  }
}

TEST_F(LightingTest, DirectionalLightDiffuseAndClamp) {
  struct Case {
    Vector3 normal;
    int lightCount;
    float expected;
  };
  const Case cases[] = {
      {{0.0f, 0.0f, 1.0f}, 1, 0.8f},   // 0.3 + 0.5 x 1
      {{0.0f, 0.0f, -1.0f}, 1, 0.3f},  // facing away: ambient only
      {{0.6f, 0.0f, 0.8f}, 1, 0.7f},   // cos 0.8
      {{0.0f, 0.0f, 1.0f}, 2, 1.0f},   // 1.3 clamped
  };
  Light lights[2] = {Directional({0.0f, 0.0f, -1.0f}), Directional({0.0f, 0.0f, -1.0f})};
  for (Grain grain : kAllGrains) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << Name(grain) << " normal z " << c.normal.z << " lights " << c.lightCount);
      camera_.lights = nullptr;
      lights[0].next = lights[1].next = lights[0].previous = lights[1].previous = nullptr;
      for (int i = 0; i < c.lightCount; ++i) AddLight(&lights[i], &camera_);
      SetNormal(c.normal);
      const Vector3 color = Evaluate(grain);
      EXPECT_FLOAT_EQ(c.expected, color.x);
      EXPECT_FLOAT_EQ(c.expected, color.y);
      EXPECT_FLOAT_EQ(c.expected, color.z);
    }
  }
}

TEST_F(LightingTest, LightColourScalesEachChannelAndUnknownKindsLightNothing) {
  Light coloured = Directional({0.0f, 0.0f, -1.0f});
  coloured.color = Vector3{1.0f, 0.5f, 0.0f};
  Light unknown = Directional({0.0f, 0.0f, -1.0f});
  unknown.kind = 4;  // no light kind
  AddLight(&coloured, &camera_);
  AddLight(&unknown, &camera_);
  for (Grain grain : kAllGrains) {
    SCOPED_TRACE(Name(grain));
    const Vector3 c = Evaluate(grain);
    EXPECT_FLOAT_EQ(0.8f, c.x);
    EXPECT_FLOAT_EQ(0.55f, c.y);
    EXPECT_FLOAT_EQ(0.3f, c.z);
  }
}

// A spot light at the origin aimed along +z lights the point (3, 0, 4): the
// cosine between its axis and the ray is exactly 0.8f.
TEST_F(LightingTest, SpotLightsInsideItsConeUpToTheCutoffItself) {
  Light spot;
  spot.kind = kSpotLight;
  spot.position = Vector3{0.0f, 0.0f, 0.0f};
  spot.direction = Vector3{0.0f, 0.0f, 1.0f};
  spot.color = Vector3{1.0f, 1.0f, 1.0f};
  spot.spotExponent = 2.0f;
  AddLight(&spot, &camera_);
  vertex_.worldPosition = Vector3{3.0f, 0.0f, 4.0f};
  SetNormal(Vector3{-0.6f, 0.0f, -0.8f});  // facing the light: cos theta 1
  const double atCutoff = 0.3 + 0.5 * std::pow(static_cast<double>(0.8f), 2.0);
  struct Case {
    float cutoff;
    double expected;
  };
  const Case cases[] = {
      {0.8f, atCutoff},
      {std::nextafter(0.8f, 1.0f), 0.3},  // just outside the cone
      {0.5f, atCutoff},
  };
  for (Grain grain : {Grain::Vertices, Grain::Pixel}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << Name(grain) << " cutoff " << c.cutoff);
      spot.spotCutoff = c.cutoff;
      const Vector3 color = Evaluate(grain);
      EXPECT_FLOAT_EQ(static_cast<float>(c.expected), color.x);
      EXPECT_FLOAT_EQ(static_cast<float>(c.expected), color.z);
    }
  }
  // A spot light's axis is not a scratch value: it stays as it was.
  EXPECT_EQ(1.0f, spot.direction.z);
}

TEST_F(LightingTest, SpotLightAddsNothingToAFlatPolygon) {
  Light spot;
  spot.kind = kSpotLight;
  spot.direction = Vector3{0.0f, 0.0f, -1.0f};
  spot.color = Vector3{1.0f, 1.0f, 1.0f};
  spot.spotCutoff = -1.0f;
  spot.spotExponent = 0.0f;
  AddLight(&spot, &camera_);
  for (const Vector3 position : {Vector3{0.0f, 0.0f, 5.0f}, Vector3{0.0f, 0.0f, -5.0f}}) {
    spot.position = position;
    const Vector3 c = Evaluate(Grain::Polygon);
    EXPECT_FLOAT_EQ(0.3f, c.x);
  }
}

TEST_F(LightingTest, PointLightLeavesTheLastRayForTheNextFlatPolygon) {
  Light point;
  point.kind = kPointLight;
  point.position = Vector3{0.0f, 0.0f, 0.0f};
  point.direction = Vector3{0.0f, 0.0f, -1.0f};
  point.color = Vector3{1.0f, 1.0f, 1.0f};
  AddLight(&point, &camera_);
  // Two corners: the ray to the second, (0.6, 0, -0.8), is what stays.
  Vertex second;
  vertex_.next = &second;
  vertex_.worldPosition = Vector3{0.0f, 0.0f, -5.0f};
  second.worldPosition = Vector3{3.0f, 0.0f, -4.0f};
  second.worldNormal = Vector3{0.0f, 0.0f, 1.0f};
  SetNormal(Vector3{0.0f, 0.0f, 1.0f});
  LightVertices(&polygon_, &camera_);
  EXPECT_FLOAT_EQ(0.8f, vertex_.color.x);
  EXPECT_FLOAT_EQ(0.7f, second.color.x);
  EXPECT_FLOAT_EQ(0.6f, point.direction.x);
  EXPECT_FLOAT_EQ(-0.8f, point.direction.z);
  LightPolygon(&polygon_, &camera_);
  EXPECT_FLOAT_EQ(0.7f, camera_.litColor.x);

  const Vector3 p{0.0f, 4.0f, -3.0f};
  const Vector3 n{0.0f, 0.0f, 1.0f};
  LightPixel(&p, &n, &camera_);
  EXPECT_FLOAT_EQ(0.6f, camera_.litColor.x);
  EXPECT_FLOAT_EQ(0.8f, point.direction.y);
  LightPolygon(&polygon_, &camera_);
  EXPECT_FLOAT_EQ(0.6f, camera_.litColor.x);
}

TEST_F(LightingTest, PointLightAtTheLitPointGivesNoNaN) {
  Light point;
  point.kind = kPointLight;
  point.color = Vector3{1.0f, 1.0f, 1.0f};
  camera_.specularCoefficient = 0.5f;
  AddLight(&point, &camera_);  // at the origin, where the vertex is
  for (Grain grain : {Grain::Vertices, Grain::Pixel}) {
    SCOPED_TRACE(Name(grain));
    const Vector3 c = Evaluate(grain);
    EXPECT_FLOAT_EQ(0.3f, c.x);
    EXPECT_EQ(0.0f, point.direction.x);
    EXPECT_EQ(0.0f, point.direction.z);
  }
}

TEST_F(LightingTest, SpecularUsesTheViewDirectionAndIsWhite) {
  camera_.surfaceColor = Vector3{1.0f, 0.2f, 0.2f};
  camera_.specularCoefficient = 0.25f;
  camera_.specularExponent = 2.0f;
  Light light = Directional({0.0f, 0.0f, -1.0f});
  light.color = Vector3{1.0f, 0.5f, 0.2f};
  AddLight(&light, &camera_);
  struct Case {
    const char* what;
    Vector3 normal;
    Vector3 lightDirection;
    Vector3 viewDirection;
    Vector3 expected;
  };
  const double diagonal = std::sqrt(0.5);
  const float d = static_cast<float>(diagonal);
  const Case cases[] = {
      // Rays running straight towards the viewer, behind the surface: no
      // diffuse term, the full specular ks x Lc.
      {"behind, towards the viewer",
       {0.0f, 0.0f, 1.0f},
       {0.0f, 0.0f, 1.0f},
       {0.0f, 0.0f, -1.0f},
       {0.3f + 0.25f, 0.06f + 0.125f, 0.06f + 0.05f}},
      // Straight down onto a surface seen from above: mirror along the view.
      {"mirror",
       {0.0f, 0.0f, 1.0f},
       {0.0f, 0.0f, -1.0f},
       {0.0f, 0.0f, -1.0f},
       {0.3f + 0.5f + 0.25f, 0.06f + (0.1f + 0.25f) * 0.5f, 0.06f + (0.1f + 0.25f) * 0.2f}},
      // At 45 degrees, seen from straight above: s = cos 45, sp = ks x 0.5.
      {"glancing",
       {0.0f, 0.0f, 1.0f},
       {d, 0.0f, -d},
       {0.0f, 0.0f, -1.0f},
       {static_cast<float>(0.3 + (0.5 * diagonal + 0.125)), static_cast<float>(0.06 + (0.1 * diagonal + 0.125) * 0.5),
        static_cast<float>(0.06 + (0.1 * diagonal + 0.125) * 0.2)}},
      // A tilted surface mirrors a ray from straight above towards -x.
      {"tilted mirror",
       {d, 0.0f, d},
       {0.0f, 0.0f, -1.0f},
       {-1.0f, 0.0f, 0.0f},
       {static_cast<float>(0.3 + (0.5 * diagonal + 0.25)), static_cast<float>(0.06 + (0.1 * diagonal + 0.25) * 0.5),
        static_cast<float>(0.06 + (0.1 * diagonal + 0.25) * 0.2)}},
      // Seen from below the reflection points away: no specular.
      {"reflection away",
       {0.0f, 0.0f, 1.0f},
       {0.0f, 0.0f, -1.0f},
       {0.0f, 0.0f, 1.0f},
       {0.8f, 0.06f + 0.05f, 0.06f + 0.02f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    light.direction = c.lightDirection;
    camera_.viewDirection = c.viewDirection;
    SetNormal(c.normal);
    const Vector3 color = Evaluate(Grain::Pixel);
    EXPECT_NEAR(std::fmin(c.expected.x, 1.0f), color.x, 1e-6);
    EXPECT_NEAR(std::fmin(c.expected.y, 1.0f), color.y, 1e-6);
    EXPECT_NEAR(std::fmin(c.expected.z, 1.0f), color.z, 1e-6);
  }
  // The flat and vertex grains have no specular term: the first case again.
  light.direction = Vector3{0.0f, 0.0f, 1.0f};
  camera_.viewDirection = Vector3{0.0f, 0.0f, -1.0f};
  SetNormal(Vector3{0.0f, 0.0f, 1.0f});
  for (Grain grain : {Grain::Polygon, Grain::Vertices}) {
    SCOPED_TRACE(Name(grain));
    EXPECT_FLOAT_EQ(0.3f, Evaluate(grain).x);
  }
}

TEST_F(LightingTest, TwoSidedFlatPolygonTurnsANormalFacingAwayInPlace) {
  Light light = Directional({0.0f, 0.0f, 1.0f});  // shining along the view, onto the far side
  AddLight(&light, &camera_);
  camera_.viewDirection = Vector3{0.0f, 0.0f, 1.0f};
  struct Case {
    int16_t twoSided;
    Vector3 normal;
    Vector3 expectedNormal;
    float expected;
  };
  const Case cases[] = {
      {1, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f}, 0.8f},  // V . N > 0: negated
      {1, {0.0f, 0.0f, -1.0f}, {0.0f, 0.0f, -1.0f}, 0.8f},
      {1, {1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 0.3f},  // V . N = 0: left alone
      {0, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, 0.3f},
      {2, {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f}, 0.3f},  // only 1 counts as set
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "twoSided " << c.twoSided << " normal (" << c.normal.x << ", " << c.normal.y
                                    << ", " << c.normal.z << ")");
    camera_.twoSided = c.twoSided;
    polygon_.worldNormal = c.normal;
    LightPolygon(&polygon_, &camera_);
    EXPECT_EQ(c.expectedNormal.x, polygon_.worldNormal.x);
    EXPECT_EQ(c.expectedNormal.z, polygon_.worldNormal.z);
    EXPECT_FLOAT_EQ(c.expected, camera_.litColor.x);
  }
}

TEST_F(LightingTest, ClampFallsBackToSurfaceTimesAmbient) {
  // Negative ambient with no Lights: the fall-back is that same S x A.
  camera_.ambientColor = Vector3{-0.5f, 0.3f, 0.3f};
  for (Grain grain : kAllGrains) {
    SCOPED_TRACE(Name(grain));
    const Vector3 c = Evaluate(grain);
    EXPECT_FLOAT_EQ(-0.5f, c.x);
    EXPECT_FLOAT_EQ(0.3f, c.y);
  }
  // A NaN term in one channel falls back to that channel's ambient term; a
  // channel driven below 0 by a negative light colour likewise.
  camera_.ambientColor = Vector3{0.3f, 0.3f, 0.3f};
  Light light = Directional({0.0f, 0.0f, -1.0f});
  light.color = Vector3{std::numeric_limits<float>::quiet_NaN(), -2.0f, 1.0f};
  AddLight(&light, &camera_);
  for (Grain grain : kAllGrains) {
    SCOPED_TRACE(Name(grain));
    const Vector3 c = Evaluate(grain);
    EXPECT_FLOAT_EQ(0.3f, c.x);
    EXPECT_FLOAT_EQ(0.3f, c.y);
    EXPECT_FLOAT_EQ(0.8f, c.z);
  }
}

}  // namespace
}  // namespace qvx
