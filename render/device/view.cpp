// Views: a render window with its off-screen bitmap and memory DC, the grey
// preview palette, a white pen, the true-colour buffer and the depth buffer.
#include <new>

#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"
#include "render/device/device.h"
#include "render/device/render_target.h"
#include "render/live_records.h"
#include "render/record_memory.h"

namespace qvx {

using namespace platform;

namespace {

// A View's block holds its platform target beside the record, so that what
// the target keeps is the View's alone, whatever else is drawn meanwhile.
struct ViewBlock : View {
  ViewBlock() : ownTarget(this) { target = &ownTarget; }
  RenderTarget ownTarget;
};

// Gives the Device an edge table of `rows` buckets when neither its own nor
// its tall table covers that many; the table it replaces is freed. False
// when the memory cannot be had (the Device keeps what it had).
bool CoverRows(Device* device, int16_t rows) {
  if (rows <= kEdgeBucketCount || rows <= device->tallBucketCount) return true;
  HGLOBAL handle = GlobalAlloc(GHND, static_cast<uint32_t>(rows) * sizeof(Edge*));
  if (handle == 0) return false;
  void* memory = GlobalWire(handle);
  if (memory == nullptr) {
    GlobalFree(handle);
    return false;
  }
  if (device->tallBucketsHandle != 0) ReleaseWiredBlock(device->tallBucketsHandle);
  device->tallBucketsHandle = handle;
  device->tallBuckets = static_cast<Edge**>(memory);
  device->tallBucketCount = rows;
  return true;
}

// Makes, in order, everything a new View holds, and gives the Device an edge
// bucket for every row of it. False as soon as a part the View cannot do
// without is missing: either buffer, the window, or the Device's buckets
// (asked for last, so that a View that cannot be made leaves the Device as it
// was). Whatever was made stays in the View for DestroyView to release. The
// DCs, bitmap, pen and palette are not among those parts: the platform fails
// every call on a handle that could not be made, without effect, so such a
// View draws into what it has.
bool MakeViewParts(View* view, int16_t x, int16_t y, int16_t width, int16_t height, const char* title, int16_t withStop,
                   Device* device) {
  // Both buffers hold width x height 32-bit elements; at most 32767 x 32767
  // x 4 bytes, which fits 32 unsigned bits.
  const uint32_t bufferBytes = static_cast<uint32_t>(int32_t{width} * int32_t{height}) * 4u;
  view->colorBufferHandle = GlobalAlloc(GHND, bufferBytes);  // zero: black, no marker
  if (view->colorBufferHandle == 0) return false;
  view->depthBufferHandle = GlobalAlloc(GMEM_MOVEABLE, bufferBytes);  // undefined until ClearView
  if (view->depthBufferHandle == 0) return false;
  view->window = CreateRenderWindow(x, y, width, height, device->instance, title, withStop, device->showCommand);
  if (view->window == 0) return false;

  // From here on the window procedure finds the View.
  SetWindowLong(view->window, 0, reinterpret_cast<intptr_t>(view));
  view->height = height;
  view->device = device;
  view->locked = 0;

  // The class is CS_OWNDC: this DC is the window's for its whole life and is
  // never released.
  view->windowDC = GetDC(view->window);
  view->memoryDC = CreateCompatibleDC(view->windowDC);
  view->width = width;
  view->bitmap = CreateCompatibleBitmap(view->windowDC, width, height);
  view->previousBitmap = SelectObject(view->memoryDC, view->bitmap);
  PatBlt(view->memoryDC, 0, 0, width, height, BLACKNESS);

  view->active = 1;

  view->pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  SelectObject(view->windowDC, view->pen);
  SelectObject(view->memoryDC, view->pen);

  CreateGreyPalette(view);

  return CoverRows(device, height);
}

// The release itself, now or when the drawing call under way returns.
void ReleaseView(void* record) {
  View* view = static_cast<View*>(record);
  // The window procedure must no longer find the View: a repaint from now on
  // paints nothing.
  SetWindowLong(view->window, 0, 0);

  // This platform deletes no object that a DC still holds, so the pen and
  // the palette are taken out of both DCs (the stock black pen and the
  // default palette go back in) before they are deleted. When the user
  // has closed the window already, its DC is gone and those calls fail
  // without effect.
  SelectObject(view->memoryDC, view->previousBitmap);
  HGDIOBJ stockPen = GetStockObject(BLACK_PEN);
  HPALETTE stockPalette = GetStockObject(DEFAULT_PALETTE);
  SelectObject(view->memoryDC, stockPen);
  SelectObject(view->windowDC, stockPen);
  SelectPalette(view->memoryDC, stockPalette, FALSE);
  SelectPalette(view->windowDC, stockPalette, FALSE);
  DeleteObject(view->bitmap);
  DeleteObject(view->pen);
  if (view->palette != 0) DeleteObject(view->palette);

  DeleteDC(view->memoryDC);
  DestroyWindow(view->window);  // no effect if the user closed it already

  GlobalFree(view->colorBufferHandle);
  GlobalFree(view->depthBufferHandle);

  ReleaseRecord(static_cast<ViewBlock*>(view));
}

}  // namespace

View* CreateView(int16_t x, int16_t y, int16_t width, int16_t height, const char* title, int16_t withStop,
                 Device* device) {
  // A View has at least one pixel: with a size below that there would be no
  // bitmap to draw into, and the 32-bit buffer size would wrap around.
  if (!records::IsUsable(records::Kind::Device, device) || width < 1 || height < 1) return nullptr;
  // Making the window dispatches messages, whose handlers may destroy other
  // Views: those are released once this call is done (and so is this one,
  // when a part is missing).
  records::DrawingCall call;
  ViewBlock* block = AllocateRecord<ViewBlock>();
  if (block == nullptr) return nullptr;
  View* view = block;
  if (!records::NoteMade(records::Kind::View, view, ReleaseView)) {
    ReleaseRecord(block);
    return nullptr;
  }
  // A handler of a message sent meanwhile may also have closed the Device
  // (before the View was on it): the View is not kept on a Device that goes.
  if (!MakeViewParts(view, x, y, width, height, title, withStop, device) ||
      !records::IsUsable(records::Kind::Device, device)) {
    DestroyView(view);
    return nullptr;
  }
  // A handler of a message sent meanwhile may have destroyed it already.
  if (!records::IsLiveView(view)) return nullptr;
  block->ownTarget.Rebind();
  return view;
}

void CreateGreyPalette(View* view) {
  if (!records::IsLiveView(view)) return;
  LOGPALETTE grey;
  grey.palVersion = 0x300;
  grey.palNumEntries = 256;
  for (int i = 0; i < 256; ++i) {
    uint8_t level = static_cast<uint8_t>(i);
    grey.palPalEntry[i] = PALETTEENTRY{level, level, level, 0};
  }
  view->palette = CreatePalette(&grey);
  if (view->palette == 0) return;
  SelectPalette(view->windowDC, view->palette, FALSE);
  RealizePalette(view->windowDC);
  SelectPalette(view->memoryDC, view->palette, FALSE);
  RealizePalette(view->memoryDC);
}

void DestroyView(View* view) {
  switch (records::BeginRelease(records::Kind::View, view)) {
    case records::Release::Refused: return;  // destroyed already, or not a View the renderer made
    case records::Release::Later:
      // Being drawn: stopped now, released when the drawing call returns.
      view->active = 0;
      return;
    case records::Release::Now: {
      // Destroying the window dispatches messages, whose handlers may
      // destroy other Views: those are released once this one is.
      records::DrawingCall call;
      ReleaseView(view);
      return;
    }
  }
}

int16_t LockView(View* view) {
  if (!records::IsLiveView(view)) return 0;
  // The pointers are stored only once both wires hold. Storing each as it
  // comes would put a null pointer (or a colour buffer without a depth
  // buffer) into a View that an earlier lock still keeps drawable, and the
  // next pixel written through it would fault.
  void* colors = GlobalWire(view->colorBufferHandle);
  if (colors == nullptr) return 0;
  void* depths = GlobalWire(view->depthBufferHandle);
  if (depths == nullptr) {
    GlobalUnWire(view->colorBufferHandle);
    return 0;
  }
  view->colorBuffer = static_cast<uint32_t*>(colors);
  view->depthBuffer = static_cast<float*>(depths);
  view->locked = 1;
  return 1;
}

void UnlockView(View* view) {
  if (!records::IsLiveView(view)) return;
  GlobalUnWire(view->colorBufferHandle);
  GlobalUnWire(view->depthBufferHandle);
  view->locked = 0;  // the pointers stay: blocks never move while they live
}

void ShowViewport(const Camera* camera) {
  if (!records::IsUsable(records::Kind::Camera, camera) || !records::IsLiveView(camera->view)) return;
  const View* view = camera->view;
  // Both DCs clip the copy to their surfaces.
  BitBlt(view->windowDC, camera->vpLeft, camera->vpTop, static_cast<int16_t>(camera->vpRight - camera->vpLeft),
         static_cast<int16_t>(camera->vpBottom - camera->vpTop), view->memoryDC, camera->vpLeft, camera->vpTop,
         SRCCOPY);
}

void BlackenViewport(const Camera* camera) {
  if (!records::IsUsable(records::Kind::Camera, camera) || !records::IsLiveView(camera->view)) return;
  const View* view = camera->view;
  PatBlt(view->memoryDC, camera->vpLeft, camera->vpTop, static_cast<int16_t>(camera->vpRight - camera->vpLeft),
         static_cast<int16_t>(camera->vpBottom - camera->vpTop), BLACKNESS);
}

HWND GetViewWindow(const View* view) { return records::IsLiveView(view) ? view->window : 0; }

HPALETTE GetViewPalette(const View* view) { return records::IsLiveView(view) ? view->palette : 0; }

}  // namespace qvx
