// Loading models: polygons as the file has them, normals and kinds, the
// scene graph, colours, and the files that must be refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <cmath>
#include <string>
#include <vector>

#include "model/model.h"
#include "tests/model/model_files.h"

// clang says it builds for ThreadSanitizer only through __has_feature.
#if defined(__has_feature)
#define QVX_TEST_UNDER_THREAD_SANITIZER __has_feature(thread_sanitizer)
#else
#define QVX_TEST_UNDER_THREAD_SANITIZER 0
#endif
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
// A load read by path says how far it has come: its stage, the file's size
// and the bytes its reader has read; one refused stops short of done.
TEST(LoadModel, TheLoadSaysItsStageAndTheBytesRead) {
  const std::string stl =
      BinaryStl(2, {{{0, 0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0}}, {{0, 0, 1}, {1, 0, 0, 1, 1, 0, 0, 1, 0}}});
  const std::string folder = testing::TempDir() + "qvx-progress-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string good = folder + "/two.stl", bad = folder + "/bad.ply";
  std::FILE* file = std::fopen(good.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(stl.data(), 1, stl.size(), file);
  std::fclose(file);
  file = std::fopen(bad.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("ply\nformat ascii 1.0\nelement vertex 3\nend_header\n", file);
  std::fclose(file);

  model::LoadProgress progress;
  EXPECT_EQ(progress.Stage(), model::LoadStage::Starting);
  Model model;
  std::string error;
  EXPECT_TRUE(model::LoadModel(good, LoadOptions{}, &model, &error, &progress)) << error;
  EXPECT_EQ(progress.Stage(), model::LoadStage::Done);
  EXPECT_EQ(progress.fileBytes.load(), stl.size());
  EXPECT_GE(progress.bytesRead.load(), stl.size());

  model::LoadProgress refused;
  EXPECT_FALSE(model::LoadModel(bad, LoadOptions{}, &model, &error, &refused));
  EXPECT_NE(refused.Stage(), model::LoadStage::Done);
  std::remove(good.c_str());
  std::remove(bad.c_str());
  rmdir(folder.c_str());
}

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
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !QVX_TEST_UNDER_THREAD_SANITIZER
  // The reader allocates what the header promises; without memory for it
  // the file is refused. The sanitizers' allocators end the program on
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

// Every up axis turns the file's up to the world's z, with the mirror the
// world has (+x to the left seen from the front).
TEST(LoadModel, EachUpAxisBecomesTheWorldsZ) {
  const struct {
    const char* name;
    Vector3 fileUp;
  } cases[] = {{"+x", {1, 0, 0}},  {"-x", {-1, 0, 0}}, {"y", {0, 1, 0}},
               {"-y", {0, -1, 0}}, {"Z", {0, 0, 1}},   {"-z", {0, 0, -1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    model::UpAxis up;
    ASSERT_TRUE(model::ParseUpAxis(c.name, &up));
    const Vector3 z = model::ToWorld(c.fileUp, up);
    EXPECT_EQ(z.x, 0.0f);
    EXPECT_EQ(z.y, 0.0f);
    EXPECT_EQ(z.z, 1.0f);
    // The images of the file's axes are a mirror (determinant -1).
    const Vector3 a = model::ToWorld({1, 0, 0}, up), b = model::ToWorld({0, 1, 0}, up),
                  d = model::ToWorld({0, 0, 1}, up);
    const double det = a.x * (b.y * d.z - b.z * d.y) - a.y * (b.x * d.z - b.z * d.x) + a.z * (b.x * d.y - b.y * d.x);
    EXPECT_EQ(det, -1.0);
  }
  model::UpAxis up;
  EXPECT_FALSE(model::ParseUpAxis("w", &up));
  EXPECT_FALSE(model::ParseUpAxis("+", &up));
  // Unset, glTF is +y: the triangle in its z = 0 plane stands up.
  Model gltf = Load(TriangleGltf(GltfOptions{}), "gltf");
  EXPECT_EQ(gltf.frame.up, model::UpAxis::Y);
  EXPECT_FLOAT_EQ(gltf.bounds.max.z, 1.0f);
}

// Each polygon gets the file's colour: the mean of its corners' vertex
// colours, or its texture's mean over its texture coordinates.
TEST(LoadModel, VertexColoursAndTexturesGiveEachPolygonItsMeanColour) {
  Model colored = Load("v 0 0 0 1 0 0\nv 1 0 0 0 1 0\nv 0 1 0 0 0 1\nv 1 1 0 1 0 0\nf 1 2 3\nf 1 4 3\n", "obj");
  ASSERT_EQ(colored.PolygonCount(), 2u);
  EXPECT_TRUE(colored.notes.vertexColors);
  const Vector3& mixed = colored.colors[colored.colorIndex[0]];
  EXPECT_NEAR(mixed.x, 1.0 / 3, 1e-6);
  EXPECT_NEAR(mixed.y, 1.0 / 3, 1e-6);
  EXPECT_NEAR(mixed.z, 1.0 / 3, 1e-6);
  const Vector3& second = colored.colors[colored.colorIndex[1]];
  EXPECT_NEAR(second.x, 2.0 / 3, 1e-6);
  EXPECT_NEAR(second.y, 0.0, 1e-6);
  EXPECT_NEAR(second.z, 1.0 / 3, 1e-6);

  // Red, red, blue, blue: texels 0 and 1 are u 0..0.5. A quad over the
  // middle of the red half is red, of the blue half blue; over the whole
  // texture its two triangles are purple together, the one over more of
  // the right (u > 0.5) bluer.
  const std::vector<uint8_t> image = BmpRow({{255, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 0, 255}});
  const struct {
    float u0, u1;
    Vector3 color;
  } cases[] = {{0.125f, 0.375f, {1, 0, 0}}, {0.625f, 0.875f, {0, 0, 1}}, {0.0f, 1.0f, {0.5f, 0, 0.5f}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.u0);
    Model textured = Load(TexturedQuadGltf(image, c.u0, c.u1), "gltf");
    ASSERT_EQ(textured.PolygonCount(), 2u);
    EXPECT_TRUE(textured.notes.texturesDrawn) << textured.notes.textureProblem;
    const Vector3& a = textured.colors[textured.colorIndex[0]];
    const Vector3& b = textured.colors[textured.colorIndex[1]];
    EXPECT_NEAR((a.x + b.x) / 2, c.color.x, 0.02);
    EXPECT_NEAR((a.y + b.y) / 2, c.color.y, 0.02);
    EXPECT_NEAR((a.z + b.z) / 2, c.color.z, 0.02);
    if (c.u1 - c.u0 == 1.0f) {
      EXPECT_GT(a.z, a.x + 0.05f);
    }
  }
  // Without textures: the material's own colour, one for both polygons.
  LoadOptions plain;
  plain.textures = false;
  Model untextured = Load(TexturedQuadGltf(image, 0.125f, 0.375f), "gltf", plain);
  EXPECT_TRUE(untextured.notes.hasTextures);
  EXPECT_FALSE(untextured.notes.texturesDrawn);
  EXPECT_EQ(untextured.colorIndex[0], untextured.colorIndex[1]);
}

TEST(LoadModel, TheFilesCamerasAreKeptInTheModelsCoordinates) {
  const std::vector<uint8_t> image = BmpRow({{255, 255, 255}});
  Model model = Load(TexturedQuadGltf(image, 0, 1, true), "gltf");
  ASSERT_EQ(model.cameras.size(), 1u);
  const model::FileCamera* camera = model::FindCamera(model, "first");
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera, model::FindCamera(model, "cam"));
  EXPECT_EQ(model::FindCamera(model, "other"), nullptr);
  // At (0.5, 0.5, 5) looking down -z, y up: in the world (x mirrored, y up
  // becoming z) at (-0.5, -5, 0.5) looking along +y, z up.
  EXPECT_NEAR(camera->eye.x, -0.5, 1e-5);
  EXPECT_NEAR(camera->eye.y, -5.0, 1e-5);
  EXPECT_NEAR(camera->eye.z, 0.5, 1e-5);
  EXPECT_NEAR(camera->lookAt.y - camera->eye.y, 1.0, 1e-5);
  EXPECT_NEAR(camera->up.z, 1.0, 1e-5);
  const model::CameraPlacement placement = model::PlacementOf(*camera);
  EXPECT_NEAR(placement.twistDegrees, 0.0, 1e-6);
  EXPECT_GT(placement.horizontalFovDegrees, 0.0);
}

// Sizes and places far from 1 are brought into the pipeline's range by a
// power of two and a move, in double: every finite cube loads with a
// radius about that of the unit cube, and points of the file follow.
TEST(LoadModel, FarHugeAndTinyModelsAreFramedIntoRange) {
  auto cube = [](double size, double offset) {
    std::string text;
    for (int i = 0; i < 8; ++i) {
      char line[128];
      std::snprintf(line, sizeof line, "v %.9g %.9g %.9g\n", offset + ((i & 1) ? size : -size),
                    offset + ((i & 2) ? size : -size), offset + ((i & 4) ? size : -size));
      text += line;
    }
    return text + "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 2 4 8 6\nf 4 3 7 8\nf 3 1 5 7\n";
  };
  const struct { double size, offset; } cases[] = {{1e30, 0}, {1e-38, 0}, {3e38, 0}, {1e3, 1e9}, {1e-30, 1e-27}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " at " + std::to_string(c.offset));
    Model model = Load(cube(c.size, c.offset), "obj", LoadOptions{model::UpAxis::Z});
    ASSERT_EQ(model.PolygonCount(), 6u);
    // Scaled to a size of 1..2 where the size was out of range; moved to
    // the origin where the place was far.
    const double radius = model.frame.scale * c.size * std::sqrt(3.0);
    EXPECT_NEAR(model.bounds.radius, radius, 0.05 * radius);
    EXPECT_LE(model.bounds.radius, 0x1p21);
    EXPECT_GE(model.bounds.radius, 0x1p-21);
    EXPECT_NEAR(model.bounds.centre.x, 0.0, 0.05 * model.bounds.radius);
    EXPECT_EQ(std::exp2(std::round(std::log2(model.frame.scale))), model.frame.scale);
    // A corner of the file lands on a corner of the model.
    Vector3 corner;
    ASSERT_TRUE(
        model::PointToModel(model.frame,
                            Vector3{static_cast<float>(c.offset + c.size), static_cast<float>(c.offset + c.size),
                                    static_cast<float>(c.offset + c.size)},
                            &corner));
    // (The text reader's rounding of the far cube's corners is a float's
    // step off the nearest.)
    EXPECT_NEAR(corner.x, model.bounds.min.x, 0.05 * model.bounds.radius);
    EXPECT_NEAR(corner.z, model.bounds.max.z, 0.05 * model.bounds.radius);
  }
  // An ordinary model keeps its coordinates exactly.
  Model unit = Load(cube(1, 0), "obj", LoadOptions{model::UpAxis::Z});
  EXPECT_EQ(unit.frame.scale, 1.0);
  EXPECT_EQ(unit.frame.offset[0], 0.0);
}

// Generated normals point out of a closed mesh whatever way its faces are
// wound; an open surface with generated normals asks for both sides lit.
TEST(LoadModel, GeneratedNormalsPointOutOfClosedMeshes) {
  // The cube with every face wound clockwise seen from outside.
  Model inside = Load(
      "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
      "f 2 3 4 1\nf 8 7 6 5\nf 5 6 2 1\nf 6 7 3 2\nf 7 8 4 3\nf 8 5 1 4\n",
      "obj", LoadOptions{model::UpAxis::Z});
  ASSERT_EQ(inside.kind, kFacetedPolygon);
  EXPECT_TRUE(inside.notes.normalsTurned);
  EXPECT_FALSE(inside.notes.lightBothSides);
  for (size_t i = 0; i < 6; ++i) {
    Vector3 centre{};
    for (uint32_t c = inside.firstCorner[i]; c < inside.firstCorner[i + 1]; ++c) {
      centre.x += inside.positions[inside.corners[c]].x / 4;
      centre.y += inside.positions[inside.corners[c]].y / 4;
      centre.z += inside.positions[inside.corners[c]].z / 4;
    }
    const Vector3& n = inside.faceNormals[i];
    EXPECT_GT(n.x * centre.x + n.y * centre.y + n.z * centre.z, 0.9f) << i;
  }
  Model outside = Load(CubeObj(), "obj", LoadOptions{model::UpAxis::Z});
  EXPECT_FALSE(outside.notes.normalsTurned);
  Model open = Load("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n", "obj");
  EXPECT_TRUE(open.notes.lightBothSides);
}

// A position that is not a number is refused before any vertex is joined
// with another, in every format; a point cloud is said to be one.
TEST(LoadModel, PositionsAreCheckedBeforeAnyJoinAndPointCloudsNamed) {
  const float nan = std::nanf("");
  const std::string soup = BinaryPlySoup({{0, 0, 0, 1, 0, 0, 0, 1, 0}, {nan, 0, 0, 1, 0, 0, 0, 1, 0}});
  EXPECT_NE(Refusal(soup, "ply").find("not a finite number"), std::string::npos);
  const std::string stl =
      BinaryStl(2, {{{0, 0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0}}, {{0, 0, 1}, {0, 0, 0, 1, 0, 0, nan, 1, 0}}});
  EXPECT_NE(Refusal(stl, "stl").find("not a finite number"), std::string::npos);
  const std::string cloud =
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
      "end_header\n0 0 0\n1 0 0\n0 1 0\n";
  EXPECT_EQ(Refusal(cloud, "ply"), "no polygons to draw, only points and lines");
  EXPECT_NE(Refusal("#VRML V2.0 utf8\nShape {}\n", "wrl").find("VRML"), std::string::npos);
}

TEST(LoadModel, PipesAndDevicesAreNotModelFiles) {
  char folder[] = "/tmp/qvx-load-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string fifo = std::string(folder) + "/pipe.obj";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Model model;
  std::string error;
  EXPECT_FALSE(model::LoadModel(fifo, {}, &model, &error));
  EXPECT_NE(error.find("a pipe"), std::string::npos) << error;
  EXPECT_FALSE(model::LoadModel("/dev/zero", {}, &model, &error));
  EXPECT_NE(error.find("a device"), std::string::npos) << error;
  unlink(fifo.c_str());
  rmdir(folder);
}

// The load shares its work out over threads in chunks of a fixed order: a
// mesh large enough to be split (an STL of a waved grid, 133,206 corners,
// joined and given normals) loads the same on one thread as on several.
TEST(LoadModel, TheModelIsTheSameOnAnyNumberOfThreads) {
  constexpr int kGrid = 150;
  std::vector<StlTriangle> triangles;
  auto at = [](int x, int y) {
    return std::array<float, 3>{x * 0.1f, y * 0.1f, 0.3f * std::sin(x * 0.2f) * std::cos(y * 0.15f)};
  };
  for (int y = 0; y + 1 < kGrid; ++y)
    for (int x = 0; x + 1 < kGrid; ++x) {
      const auto a = at(x, y), b = at(x + 1, y), c = at(x, y + 1), d = at(x + 1, y + 1);
      triangles.push_back({{0, 0, 1}, {a[0], a[1], a[2], b[0], b[1], b[2], d[0], d[1], d[2]}});
      triangles.push_back({{0, 0, 1}, {a[0], a[1], a[2], d[0], d[1], d[2], c[0], c[1], c[2]}});
    }
  const std::string stl = BinaryStl(static_cast<uint32_t>(triangles.size()), triangles);
  LoadOptions one{model::UpAxis::Z};
  one.threads = 1;
  LoadOptions several = one;
  several.threads = 5;
  const Model a = Load(stl, "stl", one);
  const Model b = Load(stl, "stl", several);
  ASSERT_EQ(a.PolygonCount(), triangles.size());
  EXPECT_EQ(a.positions.size(), size_t{kGrid} * kGrid);  // every grid point once
  EXPECT_EQ(a.kind, kSmoothPolygon);
  EXPECT_TRUE(a.notes.lightBothSides);  // an open surface
  ASSERT_EQ(a.positions.size(), b.positions.size());
  ASSERT_EQ(a.corners, b.corners);
  ASSERT_EQ(a.normals.size(), b.normals.size());
  for (size_t i = 0; i < a.positions.size(); ++i) {
    ASSERT_EQ(std::memcmp(&a.positions[i], &b.positions[i], sizeof(Vector3)), 0) << i;
    ASSERT_EQ(std::memcmp(&a.normals[i], &b.normals[i], sizeof(Vector3)), 0) << i;
  }
  EXPECT_EQ(a.bounds.radius, b.bounds.radius);
}

// A binary STL read by its path is read by ADMesh, one from memory by
// assimp's reader: the two give the same model, bit for bit (a grid with a
// degenerate facet, on several threads). Files that only assimp's reader
// reads as they mean (a header it takes as text, colours in the attribute
// bytes) are left to it, and refusals are the same.
TEST(LoadModel, BothStlReadersGiveTheSameModel) {
  std::vector<StlTriangle> grid;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      const float z = 0.25f * std::sin(x * 0.3f) * std::cos(y * 0.2f);
      grid.push_back({{0, 0, 1}, {x * 0.1f, y * 0.1f, z, x * 0.1f + 0.1f, y * 0.1f, z, x * 0.1f, y * 0.1f + 0.1f, -z}});
    }
  grid.push_back({{0, 0, 1}, {1, 1, 1, 1, 1, 1, 2, 2, 2}});  // no area
  const std::string plain = BinaryStl(static_cast<uint32_t>(grid.size()), grid);
  std::string coloured = plain;
  coloured[84 + 50 * 3 + 49] = static_cast<char>(0x80 | 0x1f);  // facet 3: a valid colour
  std::string solid = plain;
  std::memcpy(solid.data(), "solid but binary", 16);
  const float nan = std::nanf("");
  const std::string broken = BinaryStl(2, {grid[0], {{0, 0, 1}, {0, 0, 0, 1, 0, 0, nan, 1, 0}}});
  const std::string folder = testing::TempDir() + "qvx-stl-readers-" + std::to_string(getpid());
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  for (const auto& [name, bytes] : {std::pair<const char*, const std::string&>{"plain", plain},
                                    {"coloured", coloured},
                                    {"solid", solid},
                                    {"broken", broken}}) {
    SCOPED_TRACE(name);
    const std::string path = folder + "/" + name + ".stl";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    LoadOptions options;
    options.threads = 3;
    Model byPath, fromMemory;
    std::string pathError, memoryError;
    const bool read = model::LoadModel(path, options, &byPath, &pathError);
    EXPECT_EQ(read, LoadModelFromMemory(bytes.data(), bytes.size(), "stl", options, &fromMemory, &memoryError));
    EXPECT_EQ(pathError, memoryError);
    std::remove(path.c_str());
    if (!read) continue;
    EXPECT_EQ(byPath.kind, fromMemory.kind);
    EXPECT_EQ(byPath.corners, fromMemory.corners);
    EXPECT_EQ(byPath.firstCorner, fromMemory.firstCorner);
    EXPECT_EQ(byPath.colorIndex, fromMemory.colorIndex);
    EXPECT_EQ(byPath.notes.degenerateSkipped, 1u);
    EXPECT_EQ(byPath.notes.vertexColors, fromMemory.notes.vertexColors);
    EXPECT_EQ(byPath.notes.vertexColors, std::string(name) == "coloured");
    auto same = [](const std::vector<Vector3>& a, const std::vector<Vector3>& b) {
      return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Vector3)) == 0);
    };
    EXPECT_TRUE(same(byPath.positions, fromMemory.positions));
    EXPECT_TRUE(same(byPath.normals, fromMemory.normals));
    EXPECT_TRUE(same(byPath.faceNormals, fromMemory.faceNormals));
    EXPECT_TRUE(same(byPath.colors, fromMemory.colors));
    EXPECT_EQ(std::memcmp(&byPath.bounds, &fromMemory.bounds, sizeof(model::Bounds)), 0);
  }
  rmdir(folder.c_str());
}

}  // namespace
}  // namespace qvx::model_test
