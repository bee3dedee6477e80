// A model's polygons by the rows they reach, for drawing in bands: the rows
// are those the pipeline projects each polygon to, a clipped polygon reaches
// every row, and the bands split a View into rows of about equal work.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/model.h"
#include "platform/system.h"
#include "render/pipeline/pipeline.h"
#include "render/scene/scene.h"
#include "tests/model/model_files.h"

namespace qvx::model_test {
namespace {

class PolygonRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    const std::string obj = CubeObj();
    ASSERT_TRUE(model::LoadModelFromMemory(obj.data(), obj.size(), "obj", model::LoadOptions{}, &cube, &error))
        << error;
    camera = CreateCamera(0, 0, 61, 47, nullptr);
    ASSERT_NE(camera, nullptr);
  }
  void TearDown() override { FreeCamera(camera); }

  platform::System system;
  platform::ScopedSystem scope{&system};
  model::Model cube;
  Camera* camera = nullptr;
};

// The rows, placement by placement, against TransformPolygon and
// CountOutcodes on each polygon as DrawPolygon runs them.
TEST_F(PolygonRowsTest, AreThePipelinesOwnAndClippedPolygonsReachEveryRow) {
  const struct {
    const char* name;
    Vector3 eye;
    int clippedAtLeast;  // polygons with a corner outside the clip region
  } cases[] = {
      {"framed", {}, 0},
      {"near: past the viewport's sides", {2.2f, -1.4f, 1.6f}, 1},
      {"inside: behind the eye", {0.2f, -0.3f, 0.1f}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model::CameraPlacement placement = model::FrameOn(cube.bounds, model::Direction::Iso);
    if (c.clippedAtLeast > 0) placement.eye = c.eye;
    model::PlaceCamera(placement, cube.bounds, camera);
    camera->mode = kPhongMode;  // lit: the rows do not depend on the mode
    std::vector<model::PolygonRows> rows;
    model::ProjectPolygonRows(cube, *camera, &rows);
    ASSERT_EQ(rows.size(), cube.PolygonCount());
    for (int threads : {3, 7}) {  // 7: more threads than polygons
      std::vector<model::PolygonRows> shared;
      model::ProjectPolygonRows(cube, *camera, &shared, threads);
      ASSERT_EQ(shared.size(), rows.size());
      for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(shared[i].top, rows[i].top) << threads << " threads, " << i;
        EXPECT_EQ(shared[i].bottom, rows[i].bottom) << threads << " threads, " << i;
      }
    }
    int clipped = 0;
    model::PolygonScratch scratch;
    for (size_t i = 0; i < cube.PolygonCount(); ++i) {
      Polygon* polygon = scratch.Fill(&cube, i);
      TransformPolygon(polygon, camera);
      CountOutcodes(polygon, camera);
      if (camera->outTotal != 0) {
        ++clipped;
        EXPECT_EQ(rows[i].top, model::kAnyRow.top) << i;
        EXPECT_EQ(rows[i].bottom, model::kAnyRow.bottom) << i;
        continue;
      }
      int top = INT32_MAX;
      int bottom = INT32_MIN;
      for (const Vertex* v = polygon->vertices; v != nullptr; v = v->next) {
        top = std::min<int>(top, v->screenY);
        bottom = std::max<int>(bottom, v->screenY);
      }
      EXPECT_EQ(rows[i].top, top) << i;
      EXPECT_EQ(rows[i].bottom, bottom) << i;
    }
    EXPECT_GE(clipped, c.clippedAtLeast);
    if (c.clippedAtLeast == 0) {
      EXPECT_EQ(clipped, 0);
    }
  }
}

// Bands cover the View from row 0 to its height, each at least one row,
// and follow the work: a View whose polygons all lie in a few rows gets its
// bands' edges among those rows.
TEST(BalancedBands, CoverEveryRowOnceAndFollowThePolygons) {
  const struct {
    int height;
    int bands;
    std::vector<model::PolygonRows> rows;
  } cases[] = {
      {1, 1, {}},
      {3, 3, {}},
      {3, 8, {{0, 2}}},  // more bands than rows: one row each
      {23, 7, {{0, 22}, {5, 6}, model::kAnyRow, {-40, 3}, {20, 900}}},
      {100, 4, std::vector<model::PolygonRows>(4000, model::PolygonRows{60, 63})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.height) + " rows, " + std::to_string(c.bands) + " bands");
    const std::vector<int> starts = model::BalancedBands(c.rows, c.height, c.bands);
    ASSERT_EQ(starts.size(), static_cast<size_t>(std::min(c.bands, c.height)) + 1);
    EXPECT_EQ(starts.front(), 0);
    EXPECT_EQ(starts.back(), c.height);
    for (size_t i = 1; i < starts.size(); ++i) EXPECT_LT(starts[i - 1], starts[i]) << i;
  }
  // 4000 polygons on rows 60..63 outweigh the 100 empty rows many times:
  // the inner edges lie within them.
  const std::vector<int> crowded = model::BalancedBands(cases[4].rows, 100, 4);
  for (size_t i = 1; i + 1 < crowded.size(); ++i) {
    EXPECT_GE(crowded[i], 60) << i;
    EXPECT_LE(crowded[i], 64) << i;
  }
}

}  // namespace
}  // namespace qvx::model_test
