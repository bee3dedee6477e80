// Loading models: polygons as the file has them, normals and kinds, the
// scene graph, colours, and the files that must be refused.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/model.h"
#include "tests/model/model_files.h"

namespace qvx::model_test {
namespace {

using model::LoadModelFromMemory;
using model::LoadOptions;
using model::Model;

Model Load(const std::string& text, const std::string& hint, LoadOptions options = {}) {
  Model model;
  std::string error;
  EXPECT_TRUE(LoadModelFromMemory(text.data(), text.size(), hint, options, &model, &error)) << error;
  return model;
}

std::string Refusal(const std::string& text, const std::string& hint, LoadOptions options = {}) {
  Model model;
  std::string error;
  EXPECT_FALSE(LoadModelFromMemory(text.data(), text.size(), hint, options, &model, &error));
  EXPECT_EQ(model.PolygonCount(), 0u);
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  return error;
}

TEST(LoadModel, QuadsKeepTheirCornersAndACubeIsFaceted) {
  Model model = Load(CubeObj(), "obj", LoadOptions{model::UpAxis::Z});
  ASSERT_EQ(model.PolygonCount(), 6u);
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(model.firstCorner[i + 1] - model.firstCorner[i], 4u) << i;
  // The faces meet at right angles, sharper than the 60-degree crease: one
  // normal a face, each pointing out of the cube.
  EXPECT_EQ(model.kind, kFacetedPolygon);
  ASSERT_EQ(model.faceNormals.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    Vector3 centre{};
    for (uint32_t c = model.firstCorner[i]; c < model.firstCorner[i + 1]; ++c) {
      centre.x += model.positions[model.corners[c]].x / 4;
      centre.y += model.positions[model.corners[c]].y / 4;
      centre.z += model.positions[model.corners[c]].z / 4;
    }
    const Vector3& n = model.faceNormals[i];
    EXPECT_NEAR(n.x, centre.x, 1e-6) << i;
    EXPECT_NEAR(n.y, centre.y, 1e-6) << i;
    EXPECT_NEAR(n.z, centre.z, 1e-6) << i;
  }
  EXPECT_FLOAT_EQ(model.bounds.min.x, -1.0f);
  EXPECT_FLOAT_EQ(model.bounds.max.z, 1.0f);
  EXPECT_FLOAT_EQ(model.bounds.radius, std::sqrt(3.0f));
  // No material: the demos' surface colour.
  ASSERT_EQ(model.colors.size(), 1u);
  EXPECT_FLOAT_EQ(model.colors[0].x, model::kDemoSurfaceColor.x);
  EXPECT_FLOAT_EQ(model.colors[0].y, model::kDemoSurfaceColor.y);
}

// An octagonal prism's sides meet at 45 degrees: smooth under a crease of
// 60, faceted under one of 30 or 0.
TEST(LoadModel, TheCreaseAngleDecidesBetweenSmoothAndFaceted) {
  std::string prism;
  for (int i = 0; i < 8; ++i) {
    const double a = i * M_PI / 4;
    prism += "v " + std::to_string(std::cos(a)) + " " + std::to_string(std::sin(a)) + " 0\n";
    prism += "v " + std::to_string(std::cos(a)) + " " + std::to_string(std::sin(a)) + " 2\n";
  }
  for (int i = 0; i < 8; ++i) {
    const int a = 2 * i + 1, b = 2 * ((i + 1) % 8) + 1;
    prism += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(b + 1) + " " +
             std::to_string(a + 1) + "\n";
  }
  const struct {
    double crease;
    PolygonKind kind;
  } cases[] = {{60.0, kSmoothPolygon}, {30.0, kFacetedPolygon}, {0.0, kFacetedPolygon}, {180.0, kSmoothPolygon}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.crease);
    LoadOptions options;
    options.up = model::UpAxis::Z;
    options.creaseDegrees = c.crease;
    Model model = Load(prism, "obj", options);
    EXPECT_EQ(model.PolygonCount(), 8u);
    EXPECT_EQ(model.kind, c.kind);
    EXPECT_EQ(model.kind == kSmoothPolygon ? model.normals.size() : model.faceNormals.size(),
              model.kind == kSmoothPolygon ? model.positions.size() : 8u);
  }
}

TEST(LoadModel, AFileUpAxisYBecomesTheWorldsZ) {
  const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 2 3\nf 1 2 3\n";
  Model yUp = Load(triangle, "obj");
  Model zUp = Load(triangle, "obj", LoadOptions{model::UpAxis::Z});
  // (0, 2, 3) in a y-up file: up 2, towards the viewer 3, which is -y here.
  EXPECT_FLOAT_EQ(yUp.bounds.max.z, 2.0f);
  EXPECT_FLOAT_EQ(yUp.bounds.min.y, -3.0f);
  EXPECT_FLOAT_EQ(zUp.bounds.max.z, 3.0f);
  EXPECT_FLOAT_EQ(zUp.bounds.max.y, 2.0f);
  // Mirrored in x, so that the front view shows the file's +x to the right.
  EXPECT_FLOAT_EQ(yUp.bounds.min.x, -1.0f);
  EXPECT_FLOAT_EQ(zUp.bounds.min.x, -1.0f);
  EXPECT_FLOAT_EQ(zUp.bounds.max.x, 0.0f);
}

TEST(LoadModel, PointsAndLinesAreSkippedAndCounted) {
  Model model = Load("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 5 5\np 4\nl 1 4\nl 2 4\nf 1 2 3\n", "obj");
  EXPECT_EQ(model.PolygonCount(), 1u);
  EXPECT_EQ(model.notes.pointsSkipped, 1u);
  EXPECT_EQ(model.notes.linesSkipped, 2u);
  // The bounds are the polygons', not the skipped point's.
  EXPECT_FLOAT_EQ(model.bounds.min.x, -1.0f);
  EXPECT_FLOAT_EQ(model.bounds.max.x, 0.0f);
}

TEST(LoadModel, DegenerateFacesAreSkippedAndCounted) {
  // A face on one corner twice, and one whose corners lie on a line.
  Model model = Load("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 2 0 0\nf 1 2 3\nf 1 2 2\nf 1 2 4\n", "obj");
  EXPECT_EQ(model.PolygonCount(), 1u);
  EXPECT_EQ(model.notes.degenerateSkipped, 2u);
}

TEST(LoadModel, SceneGraphTransformsAndMaterialColoursApply) {
  GltfOptions options;
  options.depth = 3;
  options.stepZ = 10.0f;
  options.scale = 2.0f;
  Model model = Load(TriangleGltf(options), "gltf", LoadOptions{model::UpAxis::Z});
  ASSERT_EQ(model.PolygonCount(), 1u);
  // The first node scales by 2 after the two below it move the triangle
  // up 10 each, and moves it 10 itself: z = 2 x 20 + 10.
  EXPECT_FLOAT_EQ(model.bounds.min.z, 50.0f);
  EXPECT_FLOAT_EQ(model.bounds.min.x, -2.0f);
  ASSERT_EQ(model.colors.size(), 1u);
  EXPECT_NEAR(model.colors[0].x, 0.2f, 1e-6);
  EXPECT_NEAR(model.colors[0].y, 0.6f, 1e-6);
  EXPECT_NEAR(model.colors[0].z, 1.0f, 1e-6);
  EXPECT_EQ(model.notes.meshes, 1u);
}

TEST(LoadModel, ADeepSceneGraphLoads) {
  GltfOptions options;
  options.depth = 20000;
  options.stepZ = 1.0f;
  Model model = Load(TriangleGltf(options), "gltf", LoadOptions{model::UpAxis::Z});
  ASSERT_EQ(model.PolygonCount(), 1u);
  EXPECT_FLOAT_EQ(model.bounds.min.z, 20000.0f);
}

// STL gives every corner a vertex of its own and its face's normal, which
// is often wrong: the corners are joined on position and the normals made
// from the faces, smooth within the crease angle (the faces meet at 47
// degrees) and faceted beyond it.
TEST(LoadModel, StlCornersAreJoinedAndItsNormalsMadeFromTheFaces) {
  const std::string stl =
      BinaryStl(2, {{{0, 0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0}}, {{0.6f, 0.0f, 0.8f}, {1, 0, 0, 1, 1, -0.75f, 0, 1, 0}}});
  Model smooth = Load(stl, "stl", LoadOptions{model::UpAxis::Z});
  ASSERT_EQ(smooth.PolygonCount(), 2u);
  EXPECT_EQ(smooth.kind, kSmoothPolygon);
  EXPECT_EQ(smooth.positions.size(), 4u);  // the shared edge's two corners once each
  EXPECT_TRUE(smooth.notes.normalsGenerated);
  LoadOptions sharp{model::UpAxis::Z};
  sharp.creaseDegrees = 30.0;
  Model faceted = Load(stl, "stl", sharp);
  ASSERT_EQ(faceted.kind, kFacetedPolygon);
  ASSERT_EQ(faceted.faceNormals.size(), 2u);
  // The second face's own normal, (0.75, 0.75, 1) unit, mirrored as the
  // positions are; not the file's (0.6, 0, 0.8).
  const double length = std::sqrt(0.75 * 0.75 * 2 + 1.0);
  EXPECT_NEAR(faceted.faceNormals[1].x, -0.75 / length, 1e-6);
  EXPECT_NEAR(faceted.faceNormals[1].y, 0.75 / length, 1e-6);
  EXPECT_NEAR(faceted.faceNormals[1].z, 1.0 / length, 1e-6);
}

TEST(LoadModel, BadFilesAreRefusedWithAReason) {
  std::string manyCorners = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
  for (int i = 0; i < 1001; ++i) manyCorners += " " + std::to_string(1 + i % 3);
  manyCorners += "\n";
  struct Case {
    const char* name;
    std::string text;
    const char* hint;
    const char* reason;  // a part of the message
  };
  std::vector<Case> cases = {
      {"empty", "", "obj", "the file is empty"},
      {"not a model", "hello, this is text\n", "xyz", "not a model file"},
      {"no faces", "v 0 0 0\nv 1 0 0\n", "obj", "only points"},
      {"only points and lines", "v 0 0 0\nv 1 0 0\np 1\nl 1 2\n", "obj", "only points and lines"},
      {"NaN", "v 0 0 0\nv nan 0 0\nv 0 1 0\nf 1 2 3\n", "obj", "not a finite number"},
      {"infinite", "v 0 0 0\nv 1e39 0 0\nv 0 1 0\nf 1 2 3\n", "obj", "not a finite number"},
      {"every face degenerate", "v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\n", "obj", "degenerate"},
      {"face index out of range", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n", "obj", ""},
      {"corners over the limit", manyCorners, "obj", "at most 1000"},
      {"truncated binary STL", BinaryStl(1000000, {{{0, 0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0}}}), "stl",
       "a truncated binary STL: its header counts 1000000 triangles"},
  };
#if !defined(__SANITIZE_ADDRESS__)
  // The reader allocates what the header promises; without memory for it
  // the file is refused. AddressSanitizer's allocator ends the program on
  // such a failure instead of throwing, so the case runs in plain builds only.
  cases.push_back(Case{"billions of faces promised",
                       "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                       "property float z\nelement face 4000000000\nproperty list uchar int vertex_indices\n"
                       "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n",
                       "ply", "promises more"});
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reason = Refusal(c.text, c.hint);
    EXPECT_FALSE(reason.empty());
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  }
}

TEST(LoadModel, MissingAndUnreadableFilesNameTheSystemsReason) {
  Model model;
  std::string error;
  EXPECT_FALSE(model::LoadModel("/nonexistent/model.obj", {}, &model, &error));
  EXPECT_EQ(error, "No such file or directory");
  EXPECT_FALSE(model::LoadModel("/", {}, &model, &error));
  EXPECT_EQ(error, "Is a directory");
}

TEST(PolygonScratch, FillLinksTheModelsPositionsAndNormals) {
  Model model = Load("v 0 0 0\nv 1 0 0\nv 1 1 0.1\nv 0 1 0\nvn 0 0 1\nvn 0 0.1 1\nf 1//1 2//1 3//2 4//1\n", "obj",
                     LoadOptions{model::UpAxis::Z});
  ASSERT_EQ(model.PolygonCount(), 1u);
  ASSERT_EQ(model.kind, kSmoothPolygon);
  model::PolygonScratch scratch;
  Polygon* polygon = scratch.Fill(&model, 0);
  EXPECT_EQ(polygon->kind, kSmoothPolygon);
  ASSERT_EQ(polygon->vertexCount, 4);
  int count = 0;
  for (Vertex* v = polygon->vertices; v != nullptr; v = v->next, ++count) {
    const uint32_t index = model.corners[model.firstCorner[0] + count];
    EXPECT_EQ(v->objectPosition, &model.positions[index]);
    EXPECT_EQ(v->objectNormal, &model.normals[index]);
  }
  EXPECT_EQ(count, 4);
}

}  // namespace
}  // namespace qvx::model_test
