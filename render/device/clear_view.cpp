// Clearing a Camera's viewport before a picture: the preview goes black, the
// colour buffer takes the background word and the depth buffer clearDepth.
#include <algorithm>

#include "platform/gdi/gdi.h"
#include "platform/user/user.h"
#include "render/device/color_byte.h"
#include "render/device/device.h"
#include "render/device/render_target.h"
#include "render/live_records.h"

namespace qvx {

using namespace platform;

namespace {

// The background in the colour-buffer format: 0x02BBGGRR, each channel the
// component times 255.0 in double, truncated toward zero, low byte kept; the
// word a fill in the same colour writes.
uint32_t BackgroundWord(const Vector3& color) {
  return ColorWordOfScaled(color.x * 255.0, color.y * 255.0, color.z * 255.0);
}

}  // namespace

void ClearView(const Camera* camera) {
  if (!records::IsUsable(records::Kind::Camera, camera) || !records::IsLiveView(camera->view)) return;
  View* view = camera->view;
  // The viewport [vpLeft, vpRight) x [vpTop, vpBottom), in View pixels. An
  // empty or inverted one gives the fills a zero or negative size, which
  // fill nothing.
  const int left = camera->vpLeft;
  const int top = camera->vpTop;
  const int right = camera->vpRight;
  const int bottom = camera->vpBottom;
  const int16_t widthPx = static_cast<int16_t>(right - left);
  const int16_t heightPx = static_cast<int16_t>(bottom - top);

  const TargetFor target(view);
  if (target->kind() == RenderTarget::Kind::kMemory) {
    // The same writes into the rows the memory holds.
    static_cast<MemoryTarget*>(target.get())
        ->ClearArea(left, top, right, bottom, camera->keepImage != 0, camera->mode != kWireFrameMode,
                    BackgroundWord(camera->backgroundColor), camera->clearDepth);
    return;
  }

  if (camera->keepImage == 0) {
    // The preview is cleared to black whatever the background colour.
    if (!IsIconic(view->window)) PatBlt(view->windowDC, camera->vpLeft, camera->vpTop, widthPx, heightPx, BLACKNESS);
    PatBlt(view->memoryDC, camera->vpLeft, camera->vpTop, widthPx, heightPx, BLACKNESS);
  }
  if (camera->mode == kWireFrameMode) return;                                // wire frames use neither buffer
  if (view->colorBuffer == nullptr || view->depthBuffer == nullptr) return;  // never locked

  const uint32_t background = BackgroundWord(camera->backgroundColor);
  const float clearDepth = camera->clearDepth;

  // The viewport is the caller's and may reach past the View; only the cells
  // inside width x height are written. The bounds are signed, so an
  // inverted rectangle runs no iteration.
  const int rowBegin = std::max(top, 0);
  const int rowEnd = std::min(bottom, int{view->height});
  const int columnBegin = std::max(left, 0);
  const int columnEnd = std::min(right, int{view->width});
  const int32_t rowLength = view->width;

  if (camera->keepImage == 0) {
    for (int y = rowBegin; y < rowEnd; ++y)
      for (int x = columnBegin; x < columnEnd; ++x) view->colorBuffer[y * rowLength + x] = background;
  }
  for (int y = rowBegin; y < rowEnd; ++y)
    for (int x = columnBegin; x < columnEnd; ++x) view->depthBuffer[y * rowLength + x] = clearDepth;
}

}  // namespace qvx
