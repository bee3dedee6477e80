// The edge table and the flat span fill: which pixels a polygon covers, the
// depth test, the pixel formats and the message polls.
#include <vector>

#include "platform/kernel/kernel.h"
#include "tests/render/raster/raster_fixture.h"

namespace qvx::raster_test {
namespace {

using SpanList = std::vector<std::pair<int, int>>;
using EdgeTableTest = RasterFixture;

TEST_F(EdgeTableTest, TriangleFillsRowsOfItsEdgesAndNotTheBottomVertexRow) {
  Shape triangle{At(10, 10), At(20, 10), At(15, 20)};
  FillPolygon(triangle.get(), &camera);
  // The left edge steps +0.5 and the right -0.5 per row, truncated; both
  // span ends are filled.
  const SpanList expected[10] = {{{10, 20}}, {{10, 19}}, {{11, 19}}, {{11, 18}}, {{12, 18}},
                                 {{12, 17}}, {{13, 17}}, {{13, 16}}, {{14, 16}}, {{14, 15}}};
  for (int y = 0; y < 32; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(Spans(y), (y >= 10 && y < 20) ? expected[y - 10] : SpanList{});
  }
  // One poll per drawn pixel.
  EXPECT_EQ(host.polls, Written().size());
}

TEST_F(EdgeTableTest, PixelFormatsOfTheSurfaceColour) {
  Shape triangle{At(10, 10), At(20, 10), At(15, 20)};
  FillPolygon(triangle.get(), &camera);
  // (0.2, 0.4, 0.6): bytes 51, 102, 153; grey (0.4 + 0.6 + 0.2) / 3 x 255 = 102.
  EXPECT_EQ(Color(15, 15), 0x02996633u);
  EXPECT_EQ(BitmapIndex(15, 15), 102);
  EXPECT_EQ(WindowIndex(15, 15), 102);
  EXPECT_EQ(BitmapIndex(5, 5), 0);
}

TEST_F(EdgeTableTest, PreviewGreyIsFormedInSinglePrecisionGreenBlueRed) {
  // Colours where another order of the sum, or double precision, lands on a
  // neighbouring grey level.
  const struct {
    int r, g, b;  // on the 0..255 scale
    int grey;
  } cases[] = {{33, 255, 228, 171}, {35, 254, 239, 176}, {0, 0, 0, 0}, {255, 255, 255, 255}};
  int x = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grey);
    const Vector3 color{static_cast<float>(c.r / 255.0), static_cast<float>(c.g / 255.0),
                        static_cast<float>(c.b / 255.0)};
    PutShadedPixel(static_cast<int16_t>(x), 1, &color, view);
    PutOutlinePixel(static_cast<int16_t>(x), 2, &color, &camera);
    EXPECT_EQ(BitmapIndex(x, 1), c.grey);
    EXPECT_EQ(BitmapIndex(x, 2), c.grey);
    ++x;
  }
  EXPECT_EQ(host.polls, 8u);
}

TEST_F(EdgeTableTest, ColourOfEachFilledMode) {
  camera.backgroundColor = Vector3{1.0f, 0.0f, 0.0f};
  camera.surfaceColor = Vector3{0.0f, 1.0f, 0.0f};
  camera.litColor = Vector3{0.0f, 0.0f, 1.0f};
  const struct {
    int16_t mode;
    uint32_t word;
  } cases[] = {{kHiddenLineMode, 0x020000FFu},
               {kNonShadingMode, 0x0200FF00u},
               {kFlatMode, 0x02FF0000u},
               {kWireFrameMode, 0u},
               {0, 0u},
               {-3, 0u}};  // 0, -3: no mode
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    for (int i = 0; i < 32 * 32; ++i) {
      view->depthBuffer[i] = kFar;
      view->colorBuffer[i] = 0;
    }
    camera.mode = c.mode;
    Shape square{At(4, 4), At(8, 4), At(8, 8), At(4, 8)};
    FillPolygon(square.get(), &camera);
    EXPECT_EQ(Color(6, 6), c.word);
  }
}

TEST_F(EdgeTableTest, PolygonOnOneRowDrawsNothing) {
  Shape flat{At(5, 12), At(25, 12), At(15, 12)};
  FillPolygon(flat.get(), &camera);
  EXPECT_TRUE(Written().empty());
  EXPECT_EQ(host.polls, 0u);
}

TEST_F(EdgeTableTest, EdgesSharingAColumnFillThatOnePixel) {
  Shape sliver{At(10, 10), At(10, 15)};
  FillPolygon(sliver.get(), &camera);
  for (int y = 10; y < 15; ++y) EXPECT_EQ(Spans(y), (SpanList{{10, 10}})) << y;
  EXPECT_EQ(Written().size(), 5u);
}

TEST_F(EdgeTableTest, ConcaveRowFillsFirstToSecondAndThirdToFourthEdge) {
  // A U: two prongs on rows 10..14, one bar on rows 15..19.
  Shape u{At(10, 10), At(13, 10), At(13, 15), At(17, 15), At(17, 10), At(20, 10), At(20, 20), At(10, 20)};
  FillPolygon(u.get(), &camera);
  for (int y = 10; y < 15; ++y) EXPECT_EQ(Spans(y), (SpanList{{10, 13}, {17, 20}})) << y;
  for (int y = 15; y < 20; ++y) EXPECT_EQ(Spans(y), (SpanList{{10, 20}})) << y;
  EXPECT_EQ(Spans(20), SpanList{});
}

TEST_F(EdgeTableTest, DepthAdvancesBeforeTheFirstTestAndEndsOnTheRightDepth) {
  // Row 10 runs from depth 0 at column 10 to depth 10 at column 14: five
  // pixels, a step of 2.
  Shape quad{At(10, 10, 0.0f), At(14, 10, 10.0f), At(14, 12, 10.0f), At(10, 12, 0.0f)};
  FillPolygon(quad.get(), &camera);
  const float expected[5] = {2.0f, 4.0f, 6.0f, 8.0f, 10.0f};
  for (int x = 10; x <= 14; ++x) EXPECT_EQ(Depth(x, 10), expected[x - 10]) << x;
}

TEST_F(EdgeTableTest, DepthTestIsStrictlyNearer) {
  Shape quad{At(10, 10, 0.0f), At(14, 10, 10.0f), At(14, 12, 10.0f), At(10, 12, 0.0f)};
  Depth(10, 10) = 2.0f;        // equal to the first pixel's depth: kept
  Depth(11, 10) = 4.0000005f;  // just farther: overwritten
  Depth(12, 10) = 0.0f;        // nearer: kept
  FillPolygon(quad.get(), &camera);
  EXPECT_EQ(Color(10, 10), 0u);
  EXPECT_EQ(Depth(10, 10), 2.0f);
  EXPECT_NE(Color(11, 10), 0u);
  EXPECT_EQ(Depth(11, 10), 4.0f);
  EXPECT_EQ(Color(12, 10), 0u);
  EXPECT_EQ(Depth(12, 10), 0.0f);
  EXPECT_EQ(host.polls, Written().size());  // hidden pixels are not polled
}

TEST_F(EdgeTableTest, EqualDepthKeepsTheSurfaceDrawnFirst) {
  Shape first{At(4, 4, 5.0f), At(20, 4, 5.0f), At(20, 20, 5.0f), At(4, 20, 5.0f)};
  FillPolygon(first.get(), &camera);
  const uint32_t firstWord = Color(12, 12);
  camera.surfaceColor = Vector3{1.0f, 1.0f, 1.0f};
  Shape second{At(4, 4, 5.0f), At(20, 4, 5.0f), At(20, 20, 5.0f), At(4, 20, 5.0f)};
  const uint64_t pollsBefore = host.polls;
  FillPolygon(second.get(), &camera);
  EXPECT_EQ(Color(12, 12), firstWord);
  EXPECT_EQ(host.polls, pollsBefore);
  Shape nearer{At(4, 4, 4.0f), At(20, 4, 4.0f), At(20, 20, 4.0f), At(4, 20, 4.0f)};
  FillPolygon(nearer.get(), &camera);
  EXPECT_EQ(Color(12, 12), 0x02FFFFFFu);
}

TEST_F(EdgeTableTest, StopFinishesTheRowInProgressAndDrawsNoLaterRow) {
  // A 10 x 10 square; Stop arrives with the 15th pixel, in row 11.
  for (int16_t mode : {kNonShadingMode, kGouraudMode, kPhongMode}) {
    SCOPED_TRACE(mode);
    camera.mode = mode;
    view->active = 1;
    for (int i = 0; i < 32 * 32; ++i) {
      view->depthBuffer[i] = kFar;
      view->colorBuffer[i] = 0;
    }
    host.polls = 0;
    host.stopAtPoll = 15;
    Shape square{At(10, 10), At(20, 10), At(20, 20), At(10, 20)};
    FillPolygon(square.get(), &camera);
    EXPECT_EQ(view->active, 0);
    EXPECT_EQ(Spans(10), (SpanList{{10, 20}}));
    EXPECT_EQ(Spans(11), (SpanList{{10, 20}}));
    for (int y = 12; y < 32; ++y) EXPECT_EQ(Spans(y), SpanList{}) << y;
    // A stopped View takes no further span at all.
    Shape other{At(0, 0), At(5, 0), At(5, 5)};
    FillPolygon(other.get(), &camera);
    EXPECT_EQ(Spans(0), SpanList{});
  }
}

TEST_F(EdgeTableTest, IconicWindowGetsNoPixelsButBitmapAndBuffersDo) {
  platform::ShowWindow(view->window, platform::SW_MINIMIZE);
  ASSERT_TRUE(platform::IsIconic(view->window));
  Shape square{At(10, 10), At(20, 10), At(20, 20), At(10, 20)};
  FillPolygon(square.get(), &camera);
  EXPECT_EQ(Written().size(), 11u * 10u);
  EXPECT_EQ(BitmapIndex(15, 15), 102);
  EXPECT_EQ(WindowPixelsSet(), 0);
}

// The active list: a stable exchange sort on xPixel, and removal of the
// Edges that end after the current row.
TEST(ActiveEdgeListTest, SortIsStableOnXPixel) {
  const struct {
    std::vector<int16_t> keys;
    std::vector<int> order;  // indices into keys after sorting
  } cases[] = {
      {{}, {}},
      {{7}, {0}},
      {{3, 1, 3, 2, 1}, {1, 4, 3, 0, 2}},
      {{5, 4, 3, 2, 1}, {4, 3, 2, 1, 0}},
      {{2, 2, 2}, {0, 1, 2}},
      {{1, 2, 3, -4}, {3, 0, 1, 2}},
  };
  for (const auto& c : cases) {
    std::vector<Edge> edges(c.keys.size());
    Edge* list = nullptr;
    for (size_t i = edges.size(); i-- > 0;) {
      edges[i].xPixel = c.keys[i];
      edges[i].next = list;
      list = &edges[i];
    }
    SortActiveEdges(&list);
    std::vector<int> order;
    for (Edge* e = list; e != nullptr; e = e->next) order.push_back(static_cast<int>(e - edges.data()));
    EXPECT_EQ(order, c.order);
  }
}

TEST(ActiveEdgeListTest, RemoveFinishedUnlinksEdgesEndingOnTheNextRow) {
  std::vector<Edge> edges(5);
  const int16_t ends[5] = {11, 11, 20, 11, 12};
  Edge* list = nullptr;
  for (int i = 4; i >= 0; --i) {
    edges[i].endY = ends[i];
    edges[i].next = list;
    list = &edges[i];
  }
  RemoveFinishedEdges(&list, 10);
  std::vector<int> kept;
  for (Edge* e = list; e != nullptr; e = e->next) kept.push_back(static_cast<int>(e - edges.data()));
  EXPECT_EQ(kept, (std::vector<int>{2, 4}));
  Edge* empty = nullptr;
  RemoveFinishedEdges(&empty, 0);
  EXPECT_EQ(empty, nullptr);
}

TEST_F(EdgeTableTest, EdgesBeginningOnOneRowKeepTheirVisitOrder) {
  // Two edges leave (10, 10): to (10, 20) visited first, then (20, 20)
  // visited last, as the closing edge; both begin at xPixel 10.
  Shape triangle{At(10, 10), At(10, 20), At(20, 20)};
  FillPolygon(triangle.get(), &camera);
  Edge* bucket = device->edgeBuckets[10];
  ASSERT_NE(bucket, nullptr);
  EXPECT_EQ(bucket, &device->edgePool[0]);
  EXPECT_EQ(device->edgePool[0].next, &device->edgePool[1]);
  EXPECT_EQ(device->edgePool[0].endY, 20);
  EXPECT_EQ(device->edgePool[1].endY, 20);
  EXPECT_FLOAT_EQ(device->edgePool[1].xStep, 1.0f);
  // The vertical edge is the left one on every row: spans run from column 10.
  for (int y = 10; y < 20; ++y) EXPECT_EQ(Spans(y), (SpanList{{10, 10 + (y - 10)}})) << y;
}

TEST_F(EdgeTableTest, AFillReadsNoEdgeAnEarlierFillLeftInItsRows) {
  // A fill empties only the buckets of the rows it covers. The first
  // triangle leaves Edges in the buckets of rows 2 and 12; the second covers
  // rows 8 to 16 and begins no Edge on row 12, where the first's must not
  // reach it.
  Shape small{At(10, 8), At(14, 8), At(12, 17)};
  FillPolygon(small.get(), &camera);
  const std::vector<std::pair<int, int>> alone = Written();
  const uint64_t pollsAlone = host.polls;
  ASSERT_FALSE(alone.empty());
  for (int i = 0; i < 32 * 32; ++i) {
    view->depthBuffer[i] = kFar;
    view->colorBuffer[i] = 0;
  }
  Shape large{At(0, 2), At(30, 12), At(5, 30)};
  FillPolygon(large.get(), &camera);
  for (int i = 0; i < 32 * 32; ++i) {
    view->depthBuffer[i] = kFar;
    view->colorBuffer[i] = 0;
  }
  host.polls = 0;
  FillPolygon(small.get(), &camera);
  EXPECT_EQ(Written(), alone);
  EXPECT_EQ(host.polls, pollsAlone);
}

// A View taller than the Device's own 1024 buckets: the Device gets a table
// of one bucket per row, and every row is drawn.
class TallViewTest : public RasterFixture {
 protected:
  void SetUp() override { OpenView(8, 2048); }
};

TEST_F(TallViewTest, EveryRowOfA2048RowViewIsFilled) {
  EXPECT_EQ(device->tallBucketCount, 2048);
  ASSERT_NE(device->tallBuckets, nullptr);
  // One polygon over the whole height, and one that begins below row 1024.
  Shape whole{At(0, 0), At(3, 0), At(3, 2047), At(0, 2047)};
  FillPolygon(whole.get(), &camera);
  Shape low{At(4, 1500), At(7, 1500), At(7, 2040), At(4, 2040)};
  FillPolygon(low.get(), &camera);
  for (int y = 0; y < 2048; ++y) {
    SCOPED_TRACE(y);
    SpanList expected;
    if (y < 2047) expected.push_back({0, 3});
    if (y >= 1500 && y < 2040) {
      if (expected.empty())
        expected.push_back({4, 7});
      else
        expected.back().second = 7;  // the two spans touch
    }
    ASSERT_EQ(Spans(y), expected);
  }
}

TEST_F(TallViewTest, TheTableGrowsForATallerViewAndNeverShrinks) {
  View* taller = CreateView(0, 0, 4, 3000, "taller", 1, device);
  ASSERT_NE(taller, nullptr);
  EXPECT_EQ(device->tallBucketCount, 3000);
  View* shorter = CreateView(0, 0, 4, 1500, "shorter", 1, device);
  ASSERT_NE(shorter, nullptr);
  EXPECT_EQ(device->tallBucketCount, 3000);
  DestroyView(shorter);
  DestroyView(taller);
  // The 2048-row View still draws its last rows through the larger table.
  Shape bottom{At(0, 2000), At(7, 2000), At(7, 2047), At(0, 2047)};
  FillPolygon(bottom.get(), &camera);
  EXPECT_EQ(Spans(2046), (SpanList{{0, 7}}));
  EXPECT_EQ(Spans(2047), SpanList{});
}

TEST(DeviceEdgeTable, ANormalDeviceKeepsItsOwnBucketsAndATallTableIsFreedWithIt) {
  platform::System system;
  platform::ScopedSystem scope{&system};
  RegisterWindowClass(kInstance);
  Device* device = OpenDevice(kInstance, platform::SW_SHOWNORMAL);
  ASSERT_NE(device, nullptr);
  View* fits = CreateView(0, 0, 16, 1024, "fits", 1, device);
  ASSERT_NE(fits, nullptr);
  EXPECT_EQ(device->tallBuckets, nullptr);
  EXPECT_EQ(device->tallBucketsHandle, 0);
  View* tall = CreateView(0, 0, 16, 1025, "tall", 1, device);
  ASSERT_NE(tall, nullptr);
  EXPECT_EQ(device->tallBucketCount, 1025);
  DestroyView(tall);
  DestroyView(fits);
  CloseDevice(device);
  EXPECT_EQ(platform::GetMemoryStats().liveBlocks, 0u);
}

TEST(DeviceEdgeTable, ATallViewThatCannotBeMadeLeavesTheDeviceAsItWas) {
  // Wherever its memory fails (the table's among it), the tall View is not
  // made and nothing is kept, the Device's table included.
  for (platform::FaultKind kind : {platform::FaultKind::Allocation, platform::FaultKind::Wire}) {
    platform::System system;
    platform::ScopedSystem scope{&system};
    RegisterWindowClass(kInstance);
    Device* device = OpenDevice(kInstance, platform::SW_SHOWNORMAL);
    ASSERT_NE(device, nullptr);
    const uint32_t blocksBefore = platform::GetMemoryStats().liveBlocks;
    View* tall = nullptr;
    for (uint64_t n = 1; tall == nullptr; ++n) {
      ASSERT_LT(n, 20u);
      platform::InjectFault(kind, n);
      tall = CreateView(0, 0, 16, 1025, "tall", 1, device);
      platform::InjectFault(kind, 0);
      if (tall != nullptr) break;
      EXPECT_EQ(platform::GetMemoryStats().liveBlocks, blocksBefore) << n;
      EXPECT_EQ(device->tallBuckets, nullptr) << n;
    }
    EXPECT_EQ(device->tallBucketCount, 1025);
    DestroyView(tall);
    CloseDevice(device);
    EXPECT_EQ(platform::GetMemoryStats().liveBlocks, 0u);
  }
}

}  // namespace
}  // namespace qvx::raster_test
