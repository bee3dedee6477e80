// Phong scan conversion: the lighting model evaluated at every visible pixel,
// with a world position and a normal interpolated along the edges and across
// each span. The normal is interpolated linearly and made unit per pixel
// rather than interpolated on the unit sphere.
#include "render/raster/edge_table.h"
#include "render/raster/pixel.h"
#include "render/raster/raster.h"
#include "render/scene/phong_pixel.h"
#include "render/scene/phong_run.h"
#include "render/scene/scene.h"

namespace qvx {
namespace {

// Whether the poll to come is one the host's credit covers, which runs no
// code and so changes nothing a run was lit for.
inline bool QuietPollComing() { return *platform::internal::quietPollCredit != 0; }

// The pixels of a span from x on (z its depth, normal and position its
// values) up to column `last`, at most kRunPixels of them, lit together and
// then drawn one by one: the depth test, the lit colour and the light's ray
// stored, the writes, the poll. A run lights the pixels whose depth test
// passes as it begins. It ends early after a poll that has changed the scene
// it was lit for, and before a pixel that a poll has since uncovered: the
// span goes on from there with a run lit afresh, from the Camera as it is
// then. Returns the pixels the run took, with z, normal and position as
// they stand after its last one.
//
// Each span loop is compiled once for each kind of target (kPlatform: see
// RenderTarget::Polls); a memory target's writes are never followed by a
// poll.
template <bool kPlatform>
int FillPhongRun(const scene::RunScene& scene, int x, int last, int y, float* z, float dz, Vector3* normal,
                 const Vector3& normalStep, Vector3* position, const Vector3& positionStep, float* depthRow,
                 scene::RunPixels* lanes, TargetRow* row, Camera* camera, View* view, RenderTarget* target) {
  const float firstZ = *z;
  const Vector3 firstNormal = *normal;
  const Vector3 firstPosition = *position;
  float depths[scene::kRunPixels];
  uint32_t visible = 0;  // bit i: pixel x + i passed its depth test as the run began
  bool early = false;
  int count = 0;
  int lit = 0;
  for (int px = x;; ++px) {
    depths[count] = *z;
    const bool nearer = *z < depthRow[px];
    lanes->px[lit] = position->x;
    lanes->py[lit] = position->y;
    lanes->pz[lit] = position->z;
    lanes->nx[lit] = normal->x;
    lanes->ny[lit] = normal->y;
    lanes->nz[lit] = normal->z;
    visible |= static_cast<uint32_t>(nearer) << count;
    lit += nearer;
    ++count;
    raster::Advance(normal, &normalStep);
    raster::Advance(position, &positionStep);
    if (px == last || count == scene::kRunPixels) break;
    *z = raster::Advance(*z, dz);
  }
  scene::RunLight light;
  scene::LightRun(scene, *lanes, lit, &light);  // lit >= 1: the run begins at a visible pixel
  int lane = 0;
  for (int i = 0; i < count; ++i) {
    const int px = x + i;
    const bool wasVisible = ((visible >> i) & 1u) != 0;
    const bool nearer = depths[i] < depthRow[px];
    if (nearer && !wasVisible) {
      // Uncovered by a poll of this run: the span takes it up from here.
      count = i;
      early = true;
      break;
    }
    lane += wasVisible;
    if (!nearer) continue;
    depthRow[px] = depths[i];
    const int l = lane - 1;
    camera->litColor = Vector3{light.r[l], light.g[l], light.b[l]};
    if (scene.kind == kPointLight) camera->lights->direction = Vector3{light.dx[l], light.dy[l], light.dz[l]};
    // PutShadedPixel's pixel, through the row.
    target->KeepRowCurrent(row, y);
    if (!row->drawable) continue;  // nothing written, no poll
    const bool quiet = !kPlatform || QuietPollComing();
    target->WriteRowPixelAs<kPlatform>(row, view, px, y, static_cast<uint16_t>(light.grey[l]), light.word[l]);
    if (!quiet && i + 1 < count && !scene::SceneStands(camera, scene)) {
      count = i + 1;
      early = true;
      break;
    }
  }
  if (early) {
    // Ended early: the running values after pixel count - 1, stepped again
    // from the run's first as the loop above stepped them.
    *z = firstZ;
    *normal = firstNormal;
    *position = firstPosition;
    for (int i = 0; i < count; ++i) {
      if (i > 0) *z = raster::Advance(*z, dz);
      raster::Advance(normal, &normalStep);
      raster::Advance(position, &positionStep);
    }
  }
  return count;
}

// The runs' lanes. The vectors read every entry of them, so they hold values
// from the start (zero) and then whatever earlier runs left; one set a
// thread. A run fills them and reads them before its first poll, so a
// drawing made from a poll (a window procedure's) that fills them again
// takes nothing the run still needs.
constinit thread_local scene::RunPixels runLanes{};

template <bool kPlatform>
void FillPhongSpan(const Edge* left, const Edge* right, int y, Camera* camera, View* view, RenderTarget* target) {
  const int n = right->xPixel + 1 - left->xPixel;  // pixels in the span
  Vector3 normal = left->shade;
  const Vector3 normalStep = raster::StepOf(&left->shade, &right->shade, n);
  Vector3 position = left->worldPosition;
  const Vector3 positionStep = raster::StepOf(&left->worldPosition, &right->worldPosition, n);
  float z = left->depth;
  const float dz = raster::StepOf(left->depth, right->depth, n);
  if (!target->HoldsRow(y)) return;
  const raster::InsideColumns columns = raster::ColumnsInside(view, left->xPixel, right->xPixel);
  float* depthRow = target->DepthRowAs<kPlatform>(view, y);
  TargetRow row;
  int x = left->xPixel;
  for (; x < columns.begin; ++x) {
    z = raster::Advance(z, dz);
    raster::Advance(&normal, &normalStep);
    raster::Advance(&position, &positionStep);
  }
  while (x <= columns.end) {
    // Hidden pixels cost the comparison and the steps, no lighting. They run
    // in a loop of their own, which calls nothing and so keeps the running
    // values in registers.
    for (;;) {
      z = raster::Advance(z, dz);
      if (z < depthRow[x]) break;
      raster::Advance(&normal, &normalStep);
      raster::Advance(&position, &positionStep);
      if (++x > columns.end) return;
    }
    // Lit by one point or directional light, or two directional ones: a run
    // from here.
    scene::RunScene scene;
    if (scene::TakeRunScene(camera, &scene)) {
      x += FillPhongRun<kPlatform>(scene, x, columns.end, y, &z, dz, &normal, normalStep, &position, positionStep,
                                   depthRow, &runLanes, &row, camera, view, target);
      continue;
    }
    depthRow[x] = z;
    scene::LightPhongPixel(position, normal, camera);
    // PutShadedPixel's pixel, through the row.
    target->KeepRowCurrent(&row, y);
    if (row.drawable)
      target->WriteRowPixelAs<kPlatform>(&row, view, x, y, raster::PreviewLevelOf(&camera->litColor),
                                         raster::ColorWordOf(&camera->litColor));
    raster::Advance(&normal, &normalStep);
    raster::Advance(&position, &positionStep);
    ++x;
  }
}

// The memory kind's spans, out of line: they leave the platform's loop the
// inlining it has.
[[gnu::noinline]] void FillPhongSpanInMemory(const Edge* left, const Edge* right, int y, Camera* camera, View* view,
                                             RenderTarget* target) {
  FillPhongSpan<false>(left, right, y, camera, view, target);
}

}  // namespace

void ScanConvertPhong(Camera* camera) {
  if (camera->view == nullptr) return;
  raster::RunScanlines(camera, raster::AllRows(camera->view), raster::SpanFiller::kPhong, camera->mode);
}

void StepPhongEdges(Edge* list) {
  for (Edge* edge = list; edge != nullptr; edge = edge->next) {
    edge->x = raster::Advance(edge->x, edge->xStep);
    edge->xPixel = static_cast<int16_t>(raster::TruncateToInt(edge->x));
    edge->depth = raster::Advance(edge->depth, edge->depthStep);
    raster::Advance(&edge->shade, &edge->shadeStep);
    raster::Advance(&edge->worldPosition, &edge->worldPositionStep);
  }
}

void FillPhongSpans(Edge* list, Camera* camera, int16_t y) {
  View* view = camera->view;
  if (view == nullptr) return;
  const TargetFor target(view);
  if (!target->Drawable()) return;
  raster::FillPhongSpansWith(list, camera, target.get(), y);
}

void raster::FillPhongSpansWith(Edge* list, Camera* camera, RenderTarget* target, int16_t y) {
  View* view = camera->view;
  if (view->active == 0) return;  // after Stop no further row is drawn
  for (Edge* left = list; left != nullptr && left->next != nullptr; left = left->next->next) {
    const Edge* right = left->next;
    if (right->xPixel < left->xPixel) continue;  // a list out of order has no span here
    if (target->Polls()) [[likely]]
      FillPhongSpan<true>(left, right, y, camera, view, target);
    else
      FillPhongSpanInMemory(left, right, y, camera, view, target);
  }
}

}  // namespace qvx
