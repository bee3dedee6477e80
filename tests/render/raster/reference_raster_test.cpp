// The span loops are written for speed: hidden pixels run in a loop of their
// own, columns left of the View are stepped over without a test, a row's
// colour is formed once and running values are summed in float. This test
// holds them to a reference rasteriser written the plain way: every row of
// the View, every pixel of every span tested in one loop, each running value
// summed in double and rounded once, nothing kept from one pixel to the next
// but the running values. Both draw the same random polygons into a 32 x 32
// View, in modes 2 to 6, filled once or twice (the second fill meets equal
// depths everywhere), with and without outlines, some at a depth already
// stored, some running past the View's left, right and bottom, some under a
// viewport smaller than the View. Every pixel's depth bits, colour word,
// bitmap and window index must agree, and so must the message polls: as many,
// each seeing the same lit colour (in Phong mode, the colour of the pixel just
// lit).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/render/raster/raster_fixture.h"

namespace qvx::raster_test {
namespace {

constexpr int kSize = 32;  // the fixture's View is kSize x kSize
constexpr int kPixels = kSize * kSize;
constexpr uint32_t kFirstSeed = 20240601;
constexpr int kCases = 4000;

// What a drawing leaves behind: the View's buffers, its bitmap and window
// pixels, and the lit colour at each message poll, in order.
struct Picture {
  std::array<float, kPixels> depth{};
  std::array<uint32_t, kPixels> color{};
  std::array<int, kPixels> bitmap{};
  std::array<int, kPixels> window{};
  std::vector<Vector3> polls;
};

int IndexOf(int x, int y) { return y * kSize + x; }
bool InsideView(int x, int y) { return x >= 0 && y >= 0 && x < kSize && y < kSize; }

// A running value's next value: the sum in double, rounded once.
float Sum(float value, float step) { return static_cast<float>(static_cast<double>(value) + step); }
Vector3 Sum(const Vector3& value, const Vector3& step) {
  return Vector3{Sum(value.x, step.x), Sum(value.y, step.y), Sum(value.z, step.z)};
}

// (to - from) / count in double, rounded once.
float Step(float from, float to, double count) { return static_cast<float>((static_cast<double>(to) - from) / count); }
Vector3 Step(const Vector3& from, const Vector3& to, double count) {
  return Vector3{Step(from.x, to.x, count), Step(from.y, to.y, count), Step(from.z, to.z, count)};
}

// A palette level: the grey truncated, held to 0..255.
int GreyLevel(float grey) { return static_cast<int>(std::clamp(std::trunc(static_cast<double>(grey)), 0.0, 255.0)); }

// 0x02BBGGRR of channels on the 0..255 scale, each truncated to its low byte.
uint32_t ColorWord(double red, double green, double blue) {
  auto byte = [](double channel) { return static_cast<uint32_t>(static_cast<int32_t>(std::trunc(channel))) & 0xFFu; };
  return 0x02000000u | byte(blue) << 16 | byte(green) << 8 | byte(red);
}

// One edge of the polygon being filled, followed down from its upper end: it
// crosses rows firstRow to endRow - 1.
struct ReferenceEdge {
  int firstRow = 0;
  int endRow = 0;
  float x = 0.0f;  // on the current row
  float xStep = 0.0f;
  int column = 0;  // x truncated
  float depth = 0.0f;
  float depthStep = 0.0f;
  Vector3 shade;  // Gouraud: the colour in 0..1; Phong: the normal
  Vector3 shadeStep;
  Vector3 position;  // Phong: the world position
  Vector3 positionStep;
};

// The reference rasteriser: draws into a Picture, never into the View.
class ReferenceRaster {
 public:
  ReferenceRaster(Picture* picture, Camera* camera) : picture_(*picture), camera_(*camera) {}

  void Fill(const Polygon& polygon) {
    // Every non-horizontal edge, in the order the vertices run, the last
    // joining the last vertex to the first.
    std::vector<ReferenceEdge> edges;
    for (const Vertex* v = polygon.vertices; v != nullptr; v = v->next) {
      const Vertex* w = v->next != nullptr ? v->next : polygon.vertices;
      if (v->screenY == w->screenY) continue;
      const Vertex* upper = v->screenY < w->screenY ? v : w;
      const Vertex* lower = upper == v ? w : v;
      edges.push_back(MakeEdge(*upper, *lower));
    }
    // The edges crossing the current row, ordered by column; edges on one
    // column keep the order in which they joined.
    std::vector<ReferenceEdge*> active;
    auto sortByColumn = [&active] {
      std::stable_sort(active.begin(), active.end(),
                       [](const ReferenceEdge* a, const ReferenceEdge* b) { return a->column < b->column; });
    };
    for (int y = 0; y < kSize; ++y) {
      for (ReferenceEdge& edge : edges)
        if (edge.firstRow == y) active.push_back(&edge);
      sortByColumn();
      // Spans run between the first and second edge, the third and fourth...
      for (size_t i = 0; i + 1 < active.size(); i += 2) FillSpan(*active[i], *active[i + 1], y);
      std::erase_if(active, [y](const ReferenceEdge* edge) { return edge->endRow == y + 1; });
      for (ReferenceEdge* edge : active) StepDown(edge);
      sortByColumn();
    }
  }

  void Outline(const Polygon& polygon) {
    const Vertex* first = polygon.vertices;
    if (first == nullptr || first->next == nullptr) return;
    int sumX = 0;
    int sumY = 0;
    for (const Vertex* v = first; v != nullptr; v = v->next) {
      sumX += v->screenX;
      sumY += v->screenY;
    }
    const int centreX = sumX / polygon.vertexCount;
    const int centreY = sumY / polygon.vertexCount;
    for (const Vertex* v = first; v != nullptr; v = v->next)
      OutlineEdge(*v, v->next != nullptr ? *v->next : *first, centreX, centreY);
  }

 private:
  bool Gouraud() const { return camera_.mode == kGouraudMode; }
  bool Phong() const { return camera_.mode >= kPhongMode; }

  ReferenceEdge MakeEdge(const Vertex& upper, const Vertex& lower) const {
    const double rows = lower.screenY - upper.screenY;
    ReferenceEdge edge;
    edge.firstRow = upper.screenY;
    edge.endRow = lower.screenY;
    edge.x = upper.screenX;
    edge.xStep = static_cast<float>((lower.screenX - upper.screenX) / rows);
    edge.column = upper.screenX;
    edge.depth = upper.depth;
    edge.depthStep = Step(upper.depth, lower.depth, rows);
    if (Gouraud()) {
      edge.shade = upper.color;
      edge.shadeStep = Step(upper.color, lower.color, rows);
    }
    if (Phong()) {
      edge.shade = upper.worldNormal;
      edge.shadeStep = Step(upper.worldNormal, lower.worldNormal, rows);
      edge.position = upper.worldPosition;
      edge.positionStep = Step(upper.worldPosition, lower.worldPosition, rows);
    }
    return edge;
  }

  void StepDown(ReferenceEdge* edge) const {
    edge->x = Sum(edge->x, edge->xStep);
    edge->column = static_cast<int>(std::trunc(edge->x));
    edge->depth = Sum(edge->depth, edge->depthStep);
    if (Gouraud() || Phong()) edge->shade = Sum(edge->shade, edge->shadeStep);
    if (Phong()) edge->position = Sum(edge->position, edge->positionStep);
  }

  void FillSpan(const ReferenceEdge& left, const ReferenceEdge& right, int y) {
    if (Phong())
      FillPhongSpan(left, right, y);
    else if (Gouraud())
      FillGouraudSpan(left, right, y);
    else
      FillFlatSpan(left, right, y);
  }

  // Every pixel from the left edge's column to the right edge's, both
  // included; the depth steps before each test, and a pixel is drawn only
  // when strictly nearer than the stored depth.
  void FillFlatSpan(const ReferenceEdge& left, const ReferenceEdge& right, int y) {
    const int n = right.column + 1 - left.column;
    float depth = left.depth;
    const float depthStep = Step(left.depth, right.depth, n);
    for (int x = left.column; x <= right.column; ++x) {
      depth = Sum(depth, depthStep);
      if (!InsideView(x, y) || !(depth < picture_.depth[IndexOf(x, y)])) continue;
      picture_.depth[IndexOf(x, y)] = depth;
      const Vector3& color = camera_.mode == kHiddenLineMode   ? camera_.backgroundColor
                             : camera_.mode == kNonShadingMode ? camera_.surfaceColor
                                                               : camera_.litColor;
      PutPixel(x, y, color);
    }
  }

  // The colour runs on the 0..255 scale, one step per pixel, drawn or not;
  // pixels go to the bitmap, and the whole span then to the window.
  void FillGouraudSpan(const ReferenceEdge& left, const ReferenceEdge& right, int y) {
    const int n = right.column + 1 - left.column;
    float depth = left.depth;
    const float depthStep = Step(left.depth, right.depth, n);
    auto scaled = [](float channel) { return static_cast<float>(channel * 255.0); };
    auto scaledStep = [n](float from, float to) {
      return static_cast<float>((static_cast<double>(to) - from) / n * 255.0);
    };
    Vector3 color{scaled(left.shade.x), scaled(left.shade.y), scaled(left.shade.z)};
    const Vector3 colorStep{scaledStep(left.shade.x, right.shade.x), scaledStep(left.shade.y, right.shade.y),
                            scaledStep(left.shade.z, right.shade.z)};
    for (int x = left.column; x <= right.column; ++x) {
      depth = Sum(depth, depthStep);
      if (InsideView(x, y) && depth < picture_.depth[IndexOf(x, y)]) {
        picture_.depth[IndexOf(x, y)] = depth;
        picture_.bitmap[IndexOf(x, y)] = GreyLevel((color.z + color.x + color.y) * 0.33333334f);
        picture_.color[IndexOf(x, y)] = ColorWord(color.x, color.y, color.z);
        Poll();
      }
      color = Sum(color, colorStep);
    }
    for (int x = left.column; x <= right.column; ++x)
      if (InsideView(x, y)) picture_.window[IndexOf(x, y)] = picture_.bitmap[IndexOf(x, y)];
  }

  // The normal and the world position run across the span; a visible pixel is
  // lit with the normal made unit (a zero normal stays zero).
  void FillPhongSpan(const ReferenceEdge& left, const ReferenceEdge& right, int y) {
    const int n = right.column + 1 - left.column;
    float depth = left.depth;
    const float depthStep = Step(left.depth, right.depth, n);
    Vector3 normal = left.shade;
    const Vector3 normalStep = Step(left.shade, right.shade, n);
    Vector3 position = left.position;
    const Vector3 positionStep = Step(left.position, right.position, n);
    for (int x = left.column; x <= right.column; ++x) {
      depth = Sum(depth, depthStep);
      if (InsideView(x, y) && depth < picture_.depth[IndexOf(x, y)]) {
        picture_.depth[IndexOf(x, y)] = depth;
        const double length =
            std::sqrt(static_cast<double>(normal.y) * normal.y + static_cast<double>(normal.z) * normal.z +
                      static_cast<double>(normal.x) * normal.x);
        Vector3 unit;
        if (length > 0.0)
          unit = Vector3{static_cast<float>(normal.x / length), static_cast<float>(normal.y / length),
                         static_cast<float>(normal.z / length)};
        LightPixel(&position, &unit, &camera_);
        PutPixel(x, y, camera_.litColor);
      }
      normal = Sum(normal, normalStep);
      position = Sum(position, positionStep);
    }
  }

  // One edge stepped along its longer axis, its far end left out. A pixel is
  // drawn when its depth, pulled towards the viewer, is not farther than the
  // depth of its neighbour on the side away from the centre (towards it when
  // an end lies near or beyond the viewport's bounds).
  void OutlineEdge(const Vertex& from, const Vertex& to, int centreX, int centreY) {
    const Vertex* a = &from;
    const Vertex* b = &to;
    if (b->screenX < a->screenX) std::swap(a, b);
    const int dx = b->screenX - a->screenX;
    const int dy = b->screenY - a->screenY;
    const bool shallow = std::abs(dy) < dx;
    if (!shallow && b->screenY < a->screenY) std::swap(a, b);

    int side = shallow ? ((a->screenY + b->screenY) / 2 > centreY ? 1 : -1)
                       : ((a->screenX + b->screenX) / 2 > centreX ? 1 : -1);
    auto wellInside = [this](const Vertex* v) {
      return camera_.vpLeft + 1 < v->screenX && v->screenX < camera_.vpRight - 1 && camera_.vpTop + 1 < v->screenY &&
             v->screenY < camera_.vpBottom - 1;
    };
    if (!wellInside(a) || !wellInside(b)) side = -side;

    const float bias = static_cast<float>(static_cast<double>(a->depth) * 0.001f);
    float depth = static_cast<float>(static_cast<double>(a->depth) - bias);
    if (shallow) {
      const int n = b->screenX - a->screenX;
      const float slope = static_cast<float>(static_cast<double>(b->screenY - a->screenY) / n);
      const float depthStep =
          static_cast<float>(((static_cast<double>(b->depth) - bias) - (static_cast<double>(a->depth) - bias)) / n);
      float runningY = a->screenY;
      for (int x = a->screenX; x < b->screenX; ++x) {
        depth = Sum(depth, depthStep);
        OutlinePixel(x, static_cast<int>(std::trunc(runningY)), 0, side, depth);
        runningY = Sum(runningY, slope);
      }
    } else {
      const int n = b->screenY - a->screenY;
      const float slope = n == 0 ? 0.0f : static_cast<float>(static_cast<double>(b->screenX - a->screenX) / n);
      const float depthStep =
          n == 0 ? 0.0f
                 : static_cast<float>(
                       ((static_cast<double>(b->depth) - bias) - (static_cast<double>(a->depth) - bias)) / n);
      float runningX = a->screenX;
      for (int y = a->screenY; y < b->screenY; ++y) {
        depth = Sum(depth, depthStep);
        OutlinePixel(static_cast<int>(std::trunc(runningX)), y, side, 0, depth);
        runningX = Sum(runningX, slope);
      }
    }
  }

  // The depth lands on the pixel itself, its colour on the pixel held to the
  // viewport (right and bottom bounds included).
  void OutlinePixel(int x, int y, int probeDx, int probeDy, float depth) {
    if (!InsideView(x, y) || !InsideView(x + probeDx, y + probeDy)) return;
    if (!(depth <= picture_.depth[IndexOf(x + probeDx, y + probeDy)])) return;
    picture_.depth[IndexOf(x, y)] = depth;
    const int shownX = std::clamp<int>(x, camera_.vpLeft, camera_.vpRight);
    const int shownY = std::clamp<int>(y, camera_.vpTop, camera_.vpBottom);
    if (InsideView(shownX, shownY)) PutPixel(shownX, shownY, camera_.edgeColor);
  }

  // A finished pixel: its grey to the window and the bitmap, its true colour
  // to the colour buffer, then a poll.
  void PutPixel(int x, int y, const Vector3& color) {
    const int level = GreyLevel((color.y + color.z + color.x) * 0.33333334f * 255.0f);
    picture_.window[IndexOf(x, y)] = level;
    picture_.bitmap[IndexOf(x, y)] = level;
    picture_.color[IndexOf(x, y)] = ColorWord(color.x * 255.0, color.y * 255.0, color.z * 255.0);
    Poll();
  }

  void Poll() { picture_.polls.push_back(camera_.litColor); }

  Picture& picture_;
  Camera& camera_;
};

// Records the Camera's lit colour at every poll of the library's drawing.
class PollRecorder : public platform::HostHooks {
 public:
  void OnPoll() override { polls->push_back(camera->litColor); }
  Camera* camera = nullptr;
  std::vector<Vector3>* polls = nullptr;
};

// One random drawing: a polygon, what is done with it and where.
struct Case {
  RenderMode mode = kNonShadingMode;
  std::vector<Vertex> corners;
  bool fillTwice = false;
  bool outline = false;
  int16_t vpLeft = 0, vpTop = 0, vpRight = kSize, vpBottom = kSize;
  std::array<float, kPixels> depths{};  // stored before the drawing
};

std::string Describe(const Case& c) {
  std::ostringstream out;
  out << "mode " << c.mode << (c.fillTwice ? ", filled twice" : "") << (c.outline ? ", outlined" : "") << ", viewport "
      << c.vpLeft << "," << c.vpTop << " to " << c.vpRight << "," << c.vpBottom << ", corners";
  for (const Vertex& v : c.corners) out << " (" << v.screenX << "," << v.screenY << " z " << v.depth << ")";
  return out.str();
}

// A case from its own seed, so that a failing one can be drawn again alone
// (what the View held before it does not change the comparison).
Case RandomCase(uint32_t seed) {
  std::mt19937 random(seed);
  auto between = [&random](int low, int high) { return low + static_cast<int>(random() % (high - low + 1)); };
  auto uniform = [&random](float low, float high) {
    return low + (high - low) * static_cast<float>((random() >> 8) * (1.0 / 16777216.0));
  };
  constexpr float kStoredDepths[4] = {kFar, 5.0f, 7.5f, 10.0f};
  Case c;
  c.mode = static_cast<RenderMode>(between(2, 6));
  for (float& depth : c.depths) depth = kStoredDepths[between(0, 3)];
  // Small polygons (single-pixel spans, shared columns), polygons across the
  // View, and polygons running past its left, right and bottom.
  const int kind = between(0, 2);
  const int centreX = between(0, kSize - 1);
  const int centreY = between(0, kSize - 1);
  // One polygon in four lies wholly at a depth already stored in places.
  const float flatDepth = between(0, 3) == 0 ? kStoredDepths[between(1, 3)] : 0.0f;
  const int count = between(2, 6);
  for (int i = 0; i < count; ++i) {
    int x, y;
    if (kind == 0) {
      x = std::clamp(centreX + between(-3, 3), 0, kSize);
      y = std::clamp(centreY + between(-3, 3), 0, kSize);
    } else if (kind == 1) {
      x = between(0, kSize);
      y = between(0, kSize);
    } else {
      x = between(-6, kSize + 6);
      y = between(0, kSize + 6);
    }
    Vertex v = At(x, y, flatDepth != 0.0f ? flatDepth : uniform(4.0f, 11.0f));
    v.color = Vector3{uniform(0, 1), uniform(0, 1), uniform(0, 1)};
    v.worldNormal = Vector3{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
    v.worldPosition = Vector3{uniform(-10, 10), uniform(-10, 10), uniform(-10, 10)};
    c.corners.push_back(v);
  }
  c.fillTwice = between(0, 3) == 0;
  c.outline = between(0, 1) == 1;
  if (between(0, 3) == 0) {
    c.vpLeft = static_cast<int16_t>(between(0, 4));
    c.vpTop = static_cast<int16_t>(between(0, 4));
    c.vpRight = static_cast<int16_t>(kSize - between(0, 4));
    c.vpBottom = static_cast<int16_t>(kSize - between(0, 4));
  }
  return c;
}

class ReferenceRasterTest : public RasterFixture {
 protected:
  void SetUp() override {
    RasterFixture::SetUp();
    const Vector3 direction{0.3f, -0.5f, 0.8f};
    const Vector3 lamp{4.0f, 6.0f, -8.0f};
    sun = NewDirectionalLight(&direction);
    ASSERT_NE(sun, nullptr);
    sun->color = Vector3{0.6f, 0.5f, 0.4f};
    AddLight(sun, &camera);
    bulb = NewPointLight(&lamp);
    ASSERT_NE(bulb, nullptr);
    bulb->color = Vector3{0.3f, 0.4f, 0.5f};
    AddLight(bulb, &camera);
    camera.diffuseCoefficient = 0.8f;
    camera.specularCoefficient = 0.5f;
    camera.specularExponent = 7.0f;
    camera.ambientColor = Vector3{0.1f, 0.1f, 0.1f};
    camera.viewDirection = Vector3{0.0f, 0.0f, 1.0f};
    camera.backgroundColor = Vector3{0.1f, 0.7f, 0.3f};
    camera.edgeColor = Vector3{0.77f, 0.31f, 0.05f};
    recorder.camera = &camera;
    recorder.polls = &discarded;
    system.host = &recorder;
  }

  void TearDown() override {
    for (Light* light : {sun, bulb}) {
      if (light == nullptr) continue;
      RemoveLight(light, &camera);
      FreeLight(light);
    }
    RasterFixture::TearDown();
  }

  Picture Snapshot() const {
    Picture picture;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        picture.depth[IndexOf(x, y)] = view->depthBuffer[IndexOf(x, y)];
        picture.color[IndexOf(x, y)] = view->colorBuffer[IndexOf(x, y)];
        picture.bitmap[IndexOf(x, y)] = BitmapIndex(x, y);
        picture.window[IndexOf(x, y)] = WindowIndex(x, y);
      }
    return picture;
  }

  // Draws the case both ways from the View as it stands; an empty string
  // when they agree, else the first difference.
  std::string DrawBothWays(Case* c, uint64_t* polls) {
    camera.mode = c->mode;
    camera.vpLeft = c->vpLeft;
    camera.vpTop = c->vpTop;
    camera.vpRight = c->vpRight;
    camera.vpBottom = c->vpBottom;
    std::copy(c->depths.begin(), c->depths.end(), view->depthBuffer);
    Shape shape(c->corners);
    const Vector3 litBefore{0.55f, 0.123f, 0.9f};  // what mode 4 fills with

    Picture expected = Snapshot();
    camera.litColor = litBefore;
    ReferenceRaster reference(&expected, &camera);
    reference.Fill(*shape.get());
    if (c->fillTwice) reference.Fill(*shape.get());
    if (c->outline) reference.Outline(*shape.get());

    std::vector<Vector3> polled;
    recorder.polls = &polled;
    camera.litColor = litBefore;
    FillPolygon(shape.get(), &camera);
    if (c->fillTwice) FillPolygon(shape.get(), &camera);
    if (c->outline) DrawEdgeOutlines(shape.get(), &camera);
    recorder.polls = &discarded;
    Picture actual = Snapshot();
    actual.polls = std::move(polled);
    *polls += actual.polls.size();

    std::ostringstream out;
    for (int i = 0; i < kPixels; ++i) {
      if (std::memcmp(&actual.depth[i], &expected.depth[i], sizeof(float)) == 0 &&
          actual.color[i] == expected.color[i] && actual.bitmap[i] == expected.bitmap[i] &&
          actual.window[i] == expected.window[i])
        continue;
      out << "pixel " << i % kSize << "," << i / kSize << ": depth " << actual.depth[i] << " (expected "
          << expected.depth[i] << "), colour word " << std::hex << actual.color[i] << " (" << expected.color[i] << ")"
          << std::dec << ", bitmap " << actual.bitmap[i] << " (" << expected.bitmap[i] << "), window "
          << actual.window[i] << " (" << expected.window[i] << ")";
      return out.str();
    }
    if (actual.polls.size() != expected.polls.size()) {
      out << actual.polls.size() << " polls, expected " << expected.polls.size();
      return out.str();
    }
    for (size_t k = 0; k < actual.polls.size(); ++k) {
      const Vector3& a = actual.polls[k];
      const Vector3& e = expected.polls[k];
      if (std::memcmp(&a, &e, sizeof(Vector3)) == 0) continue;
      out << "poll " << k << " saw lit colour " << a.x << "," << a.y << "," << a.z << " (expected " << e.x << "," << e.y
          << "," << e.z << ")";
      return out.str();
    }
    return "";
  }

  Light* sun = nullptr;
  Light* bulb = nullptr;
  PollRecorder recorder;
  std::vector<Vector3> discarded;  // polls outside the drawings compared
};

TEST_F(ReferenceRasterTest, RandomPolygonsMatchThePlainLoopsPixelForPixelAndPollForPoll) {
  uint64_t pollsByMode[7] = {};
  int failures = 0;
  for (int i = 0; i < kCases && failures < 5; ++i) {
    const uint32_t seed = kFirstSeed + static_cast<uint32_t>(i);
    Case c = RandomCase(seed);
    const std::string difference = DrawBothWays(&c, &pollsByMode[c.mode]);
    if (difference.empty()) continue;
    ++failures;
    ADD_FAILURE() << "case " << i << " (seed " << seed << "): " << Describe(c) << "\n  " << difference;
  }
  // Every mode must draw plenty: a run that polls little compares little.
  uint64_t polls = 0;
  for (RenderMode mode = kHiddenLineMode; mode <= kPhongMode; ++mode) {
    EXPECT_GT(pollsByMode[mode], 4u * kCases) << "mode " << mode;
    polls += pollsByMode[mode];
  }
  RecordProperty("polls", std::to_string(polls));
}

}  // namespace
}  // namespace qvx::raster_test
