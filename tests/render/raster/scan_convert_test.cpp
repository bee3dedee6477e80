// ScanConvert and ScanConvertPhong as library functions: a caller that files
// a polygon's Edges into the Device's buckets itself (AddEdge, one Edge of
// the pool per non-horizontal edge) and runs the scanline loop over the whole
// View gets the picture FillPolygon draws, pixel for pixel and poll for poll.
#include <vector>

#include "tests/render/raster/raster_fixture.h"

namespace qvx::raster_test {
namespace {

struct Picture {
  std::vector<uint32_t> color;
  std::vector<float> depth;
  std::vector<int> bitmap;
  uint64_t polls = 0;
};

class ScanConvertTest : public RasterFixture {
 protected:
  void SetUp() override {
    RasterFixture::SetUp();
    camera.surfaceColor = Vector3{1.0f, 1.0f, 1.0f};
    camera.ambientColor = Vector3{0.1f, 0.1f, 0.1f};
    camera.diffuseCoefficient = 1.0f;
    camera.specularCoefficient = 0.5f;
    camera.specularExponent = 4.0f;
    camera.viewDirection = Vector3{0.0f, 0.0f, 1.0f};
    light.kind = kDirectionalLight;
    light.direction = Vector3{-0.6f, 0.0f, 0.8f};
    light.color = Vector3{1.0f, 1.0f, 1.0f};
    camera.lights = &light;
  }

  void Reset() {
    for (int i = 0; i < view->width * view->height; ++i) {
      view->depthBuffer[i] = kFar;
      view->colorBuffer[i] = 0;
    }
    platform::PatBlt(view->memoryDC, 0, 0, view->width, view->height, platform::BLACKNESS);
    host.polls = 0;
  }

  Picture Take() const {
    Picture picture;
    picture.color.assign(view->colorBuffer, view->colorBuffer + view->width * view->height);
    picture.depth.assign(view->depthBuffer, view->depthBuffer + view->width * view->height);
    for (int y = 0; y < view->height; ++y)
      for (int x = 0; x < view->width; ++x) picture.bitmap.push_back(BitmapIndex(x, y));
    picture.polls = host.polls;
    return picture;
  }

  // Files the polygon's Edges as a caller of the library would.
  void FileEdges(Polygon* polygon) {
    Device* d = view->device;
    for (Edge*& bucket : d->edgeBuckets) bucket = nullptr;
    Edge* next = d->edgePool;
    for (Vertex* v = polygon->vertices; v != nullptr; v = v->next) {
      Vertex* w = v->next != nullptr ? v->next : polygon->vertices;
      if (v->screenY == w->screenY) continue;
      Vertex* upper = v->screenY < w->screenY ? v : w;
      Vertex* lower = upper == v ? w : v;
      AddEdge(lower, upper, &d->edgeBuckets[upper->screenY], next++, &camera);
    }
  }

  Light light;
};

Vertex Corner(int x, int y, float depth, Vector3 color, Vector3 normal) {
  Vertex v = Colored(x, y, color, depth);
  v.worldNormal = normal;
  v.worldPosition = Vector3{static_cast<float>(x), static_cast<float>(y), depth};
  return v;
}

TEST_F(ScanConvertTest, WholeViewLoopsDrawWhatFillPolygonDraws) {
  for (const RenderMode mode : {kHiddenLineMode, kNonShadingMode, kFlatMode, kGouraudMode, kPhongMode}) {
    SCOPED_TRACE(::testing::Message() << "mode " << mode);
    camera.mode = mode;
    camera.litColor = Vector3{0.3f, 0.6f, 0.9f};
    // Concave, with a horizontal edge, two spans on some rows and a depth
    // slope; colours and normals differ at every corner.
    Shape shape({Corner(3, 2, 1.0f, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}),
                 Corner(28, 6, 2.0f, {0.0f, 1.0f, 0.0f}, {0.6f, 0.0f, 0.8f}),
                 Corner(16, 14, 1.5f, {0.0f, 0.0f, 1.0f}, {0.0f, 0.6f, 0.8f}),
                 Corner(27, 29, 3.0f, {1.0f, 1.0f, 0.0f}, {-0.6f, 0.0f, 0.8f}),
                 Corner(5, 29, 0.5f, {0.0f, 1.0f, 1.0f}, {0.0f, -0.6f, 0.8f})});

    Reset();
    FileEdges(shape.get());
    if (mode == kPhongMode)
      ScanConvertPhong(&camera);
    else
      ScanConvert(&camera);
    const Picture byLoop = Take();

    Reset();
    FillPolygon(shape.get(), &camera);
    const Picture byFill = Take();

    ASSERT_GT(byFill.polls, 200u) << "the polygon covers a few hundred pixels";
    EXPECT_EQ(byLoop.polls, byFill.polls);
    EXPECT_EQ(byLoop.color, byFill.color);
    EXPECT_EQ(byLoop.depth, byFill.depth);
    EXPECT_EQ(byLoop.bitmap, byFill.bitmap);
  }
}

}  // namespace
}  // namespace qvx::raster_test
