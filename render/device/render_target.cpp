// The render targets: the platform kind, which keeps a View's DCs looked up
// while the SurfaceEpoch stands still, and the memory kind.
#include "render/device/render_target.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/kernel/kernel.h"

namespace qvx {

namespace {

// Rows an epoch taken from the DCs before the surfaces are looked up.
constexpr int kDirectTakes = 3;

// The rows of the surface that its store holds whole, from row 0 on: none
// without a row 0.
uint16_t WholeRows(const platform::PixelRow& top, const platform::PixelSurface& surface) {
  if (top.pixels == nullptr || surface.width == 0) return 0;
  const size_t stored = surface.size / surface.width;
  return static_cast<uint16_t>(stored < surface.height ? stored : surface.height);
}

// Row y of a DC from its row 0 and its whole surface, both taken at one
// epoch: GetPixelRow(dc, y). Both must come from the same DC, and `top` may be
// non-empty only where `surface` is too.
inline platform::PixelRow RowOfSurface(const platform::PixelRow& top, const platform::PixelSurface& surface,
                                       int16_t y) {
  // GetPixelRow's tests: y inside the surface's height, the row's start
  // inside its store, the width cut to what the store holds.
  if (top.pixels == nullptr || static_cast<uint16_t>(y) >= surface.height) return platform::PixelRow{};
  const size_t start = static_cast<size_t>(static_cast<uint16_t>(y)) * surface.width;
  if (start >= surface.size) return platform::PixelRow{};
  platform::PixelRow row = top;
  row.pixels = top.pixels + start;
  row.width = static_cast<uint16_t>(surface.size - start < surface.width ? surface.size - start : surface.width);
  return row;
}

// Row y of a DC, as RowOfSurface gives it: for the whole rows, row 0 moved
// down y rows with its width as it is.
inline void SetRow(platform::PixelRow* row, const platform::PixelRow& top, uint16_t wholeRows,
                   const platform::PixelSurface& surface, int16_t y) {
  if (static_cast<uint16_t>(y) < wholeRows) {
    *row = top;
    row->pixels = top.pixels + static_cast<size_t>(static_cast<uint16_t>(y)) * surface.width;
    return;
  }
  *row = RowOfSurface(top, surface, y);
}

// A memory plane's row as a platform row: every column written, indices
// past the palette's count as 0, no screen to tell.
platform::PixelRow PlaneRow(uint8_t* pixels, uint16_t width, uint16_t paletteCount) {
  platform::PixelRow row;
  row.pixels = pixels;
  row.width = pixels != nullptr ? width : 0;
  row.paletteCount = paletteCount;
  row.wholeSurface = pixels != nullptr;
  return row;
}

}  // namespace

// --- The platform kind --------------------------------------------------------------

void RenderTarget::Bind(View* view) {
  kind_ = Kind::kPlatform;
  polls_ = true;
  view_ = view;
  colorBase_ = &view->colorBuffer;
  depthBase_ = &view->depthBuffer;
  heldBegin_ = 0;
  heldEnd_ = view->height;
  drawBegin_ = INT32_MIN;
  drawEnd_ = INT32_MAX;
  Relook();
}

void RenderTarget::Relook() {
  surfacesEpoch_ = UINT64_MAX;
  topsEpoch_ = UINT64_MAX;
  directEpoch_ = UINT64_MAX;
  epochOf_ = &platform::internal::surfaceEpoch;
  window_ = view_->window;
  windowDC_ = view_->windowDC;
  memoryDC_ = view_->memoryDC;
}

void RenderTarget::TakePlatformSurfaces(uint64_t epoch) {
  const View* view = view_;
  surfacesEpoch_ = epoch;
  iconic_ = platform::IsIconic(view->window) != platform::FALSE;
  windowSurface_ = iconic_ ? platform::PixelSurface{} : platform::GetPixelSurface(view->windowDC);
  bitmapSurface_ = platform::GetPixelSurface(view->memoryDC);
}

// The surfaces must be current.
void RenderTarget::TakeTops(uint64_t epoch) {
  const View* view = view_;
  topsEpoch_ = epoch;
  windowTop_ = iconic_ ? platform::PixelRow{} : platform::GetPixelRow(view->windowDC, 0);
  bitmapTop_ = platform::GetPixelRow(view->memoryDC, 0);
  // A row 0 without its whole surface (a surface of a height beyond 16
  // bits' sign) leaves the rows to GetPixelRow.
  direct_ = (windowTop_.pixels != nullptr && windowSurface_.pixels == nullptr) ||
            (bitmapTop_.pixels != nullptr && bitmapSurface_.pixels == nullptr);
  windowWholeRows_ = WholeRows(windowTop_, windowSurface_);
  bitmapWholeRows_ = WholeRows(bitmapTop_, bitmapSurface_);
}

void RenderTarget::FinishRow(TargetRow* row, int y, uint64_t epoch, bool iconic) {
  row->epoch = epoch;
  row->y = y;
  row->colors = *colorBase_ != nullptr ? ColorRow(y) : nullptr;
  row->drawable = Drawable();
  row->iconic = iconic;
}

// Row y straight from the DCs, their look-ups inlined (flatten): this is
// every row take where the epoch moves at every poll.
[[gnu::flatten]] void RenderTarget::TakeRowDirect(TargetRow* row, int y, uint64_t epoch) {
  const View* view = view_;
  const int16_t py = static_cast<int16_t>(y);
  const bool iconic = platform::IsIconic(view->window) != platform::FALSE;
  row->window = iconic ? platform::PixelRow{} : platform::GetPixelRow(view->windowDC, py);
  row->bitmap = platform::GetPixelRow(view->memoryDC, py);
  FinishRow(row, y, epoch, iconic);
}

[[gnu::noinline]] void RenderTarget::TakeRow(TargetRow* row, int y) {
  const uint64_t epoch = platform::SurfaceEpoch();
  if (kind_ == Kind::kMemory) [[unlikely]] {
    const uint16_t width = static_cast<uint16_t>(view_->width);
    const size_t offset = RowOffset(y);
    row->window = PlaneRow(windowSurface_.pixels != nullptr ? windowSurface_.pixels + offset : nullptr, width,
                           windowSurface_.paletteCount);
    row->bitmap = PlaneRow(bitmapSurface_.pixels + offset, width, bitmapSurface_.paletteCount);
    FinishRow(row, y, epoch, false);
    return;
  }
  const int16_t py = static_cast<int16_t>(y);
  if (topsEpoch_ != epoch || surfacesEpoch_ != epoch) {
    if (directEpoch_ != epoch) {
      directEpoch_ = epoch;
      directTakes_ = 0;
    }
    if (++directTakes_ < kDirectTakes) {
      // The first rows of this epoch: straight from the DCs.
      TakeRowDirect(row, y, epoch);
      return;
    }
    if (surfacesEpoch_ != epoch) TakePlatformSurfaces(epoch);
    TakeTops(epoch);
  }
  if (direct_) {
    TakeRowDirect(row, y, epoch);
    return;
  }
  SetRow(&row->window, windowTop_, windowWholeRows_, windowSurface_, py);
  SetRow(&row->bitmap, bitmapTop_, bitmapWholeRows_, bitmapSurface_, py);
  FinishRow(row, y, epoch, iconic_);
}

[[gnu::noinline]] void RenderTarget::TakeSurfaces(TargetSurfaces* surfaces) {
  const uint64_t epoch = platform::SurfaceEpoch();
  if (kind_ == Kind::kPlatform && surfacesEpoch_ != epoch) TakePlatformSurfaces(epoch);
  surfaces->epoch = epoch;
  surfaces->window = windowSurface_;
  surfaces->bitmap = bitmapSurface_;
  surfaces->firstRow = heldBegin_;
  surfaces->drawable = Drawable();
}

void RenderTarget::CopyMemoryRowToWindow(TargetRow* row, int16_t x, int y, int16_t width) {
  // Both planes hold every column of the row.
  if (row->window.pixels == nullptr) return;
  platform::CopyRow(row->window, row->bitmap, 0, 0, x, static_cast<int16_t>(y), width);
}

void RenderTarget::WritePixel(int x, int y, platform::COLORREF preview, uint32_t word) {
  const int16_t px = static_cast<int16_t>(x);
  const int16_t py = static_cast<int16_t>(y);
  if (kind_ == Kind::kMemory) {
    // A memory plane takes the palette index a preview names.
    const uint16_t index = static_cast<uint16_t>(preview & 0xFFFFu);
    const size_t offset = RowOffset(y) + static_cast<size_t>(x);
    if (windowSurface_.pixels != nullptr)
      windowSurface_.pixels[offset] = static_cast<uint8_t>(index < windowSurface_.paletteCount ? index : 0);
    bitmapSurface_.pixels[offset] = static_cast<uint8_t>(index < bitmapSurface_.paletteCount ? index : 0);
    ColorRow(y)[x] = word;
    return;
  }
  View* view = view_;
  if (!platform::IsIconic(view->window)) platform::SetPixel(view->windowDC, px, py, preview);
  platform::SetPixel(view->memoryDC, px, py, preview);
  ColorRow(y)[x] = word;
  PollMessages(view);
}

void* RenderTarget::TakeScratch(uint32_t bytes, platform::HGLOBAL* handle) {
  *handle = 0;
  if (kind_ == Kind::kMemory) return std::malloc(bytes == 0 ? 1 : bytes);
  const platform::HGLOBAL block = platform::GlobalAlloc(platform::GMEM_MOVEABLE, bytes);
  if (block == 0) return nullptr;
  void* memory = platform::GlobalLock(block);
  if (memory == nullptr) {
    platform::GlobalFree(block);
    return nullptr;
  }
  *handle = block;
  return memory;
}

void RenderTarget::ReleaseScratch(platform::HGLOBAL handle, void* memory) {
  if (kind_ == Kind::kMemory) {
    std::free(memory);
    return;
  }
  platform::GlobalUnlock(handle);
  platform::GlobalFree(handle);
}

// --- The memory kind ----------------------------------------------------------------

std::unique_ptr<MemoryTarget> MemoryTarget::WithRecords(int16_t width, int16_t height) {
  std::unique_ptr<MemoryTarget> target(new (std::nothrow) MemoryTarget);
  if (!target) return nullptr;
  target->pool_.reset(new (std::nothrow) Edge[kEdgePoolCount]);
  if (height > kEdgeBucketCount) target->buckets_.reset(new (std::nothrow) Edge*[static_cast<size_t>(height)]());
  if (!target->pool_ || (height > kEdgeBucketCount && !target->buckets_)) return nullptr;
  Device& device = target->device_;
  device.edgePool = target->pool_.get();
  if (target->buckets_) {
    device.tallBuckets = target->buckets_.get();
    device.tallBucketCount = height;
  }
  View& view = target->record_;
  view.width = width;
  view.height = height;
  view.device = &device;
  view.active = 1;
  view.target = target.get();

  target->kind_ = Kind::kMemory;
  target->polls_ = false;
  target->view_ = &view;
  target->colorBase_ = &target->colorPointer_;
  target->depthBase_ = &target->depthPointer_;
  return target;
}

std::unique_ptr<MemoryTarget> MemoryTarget::Make(int16_t width, int16_t height, int rows, const MemoryFormat& format) {
  if (width < 1 || height < 1 || rows < 1 || rows > height) return nullptr;
  std::unique_ptr<MemoryTarget> target = WithRecords(width, height);
  if (!target) return nullptr;
  const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(rows);
  target->bitmap_.reset(new (std::nothrow) uint8_t[cells]);
  if (format.window) target->window_.reset(new (std::nothrow) uint8_t[cells]);
  target->colors_.reset(new (std::nothrow) uint32_t[cells]);
  target->depths_.reset(new (std::nothrow) float[cells]);
  if (!target->bitmap_ || (format.window && !target->window_) || !target->colors_ || !target->depths_) return nullptr;
  target->bitmapPlane_ = target->bitmap_.get();
  target->windowPlane_ = target->window_.get();
  target->colorPlane_ = target->colors_.get();
  target->depthPlane_ = target->depths_.get();
  target->format_ = format;
  target->capacity_ = rows;
  target->Hold(0, rows);
  return target;
}

std::unique_ptr<MemoryTarget> MemoryTarget::Borrow(View* view) {
  if (view == nullptr || view->colorBuffer == nullptr || view->depthBuffer == nullptr || view->width < 1 ||
      view->height < 1)
    return nullptr;
  const size_t cells = static_cast<size_t>(view->width) * static_cast<size_t>(view->height);
  auto whole = [&](const platform::PixelSurface& surface) {
    return surface.pixels != nullptr && surface.width == view->width && surface.height == view->height &&
           surface.size >= cells;
  };
  const MemoryFormat format = MemoryFormatOf(view);
  const platform::PixelSurface bitmap = platform::GetPixelSurface(view->memoryDC);
  const platform::PixelSurface window =
      format.window ? platform::GetPixelSurface(view->windowDC) : platform::PixelSurface{};
  if (!whole(bitmap) || (format.window && !whole(window))) return nullptr;
  std::unique_ptr<MemoryTarget> target = WithRecords(view->width, view->height);
  if (!target) return nullptr;
  target->borrowed_ = true;
  target->bitmapPlane_ = bitmap.pixels;
  target->windowPlane_ = format.window ? window.pixels : nullptr;
  target->colorPlane_ = view->colorBuffer;
  target->depthPlane_ = view->depthBuffer;
  target->format_ = format;
  target->capacity_ = view->height;
  target->Hold(0, view->height);
  return target;
}

void MemoryTarget::PointSurfaces() {
  const uint16_t width = static_cast<uint16_t>(record_.width);
  const uint16_t rows = static_cast<uint16_t>(heldEnd_ - heldBegin_);
  const size_t size = static_cast<size_t>(width) * rows;
  // Own planes begin at the first row held; the View's at its row 0.
  const size_t shift = borrowed_ ? static_cast<size_t>(heldBegin_) * width : 0;
  bitmapSurface_ = platform::PixelSurface{bitmapPlane_ + shift, width, rows, size, format_.bitmapPaletteCount, nullptr};
  windowSurface_ = windowPlane_ != nullptr ? platform::PixelSurface{windowPlane_ + shift,       width,  rows, size,
                                                                    format_.windowPaletteCount, nullptr}
                                           : platform::PixelSurface{};
  colorPointer_ = colorPlane_ + shift;
  depthPointer_ = depthPlane_ + shift;
}

bool MemoryTarget::Hold(int begin, int end) {
  if (begin < 0 || end > record_.height || end <= begin || end - begin > capacity_) return false;
  heldBegin_ = begin;
  heldEnd_ = end;
  drawBegin_ = begin;
  drawEnd_ = end;
  PointSurfaces();
  return true;
}

void MemoryTarget::ClearArea(int left, int top, int right, int bottom, bool keepImage, bool buffers,
                             uint32_t background, float clearDepth) {
  const int rowBegin = std::max(top, heldBegin_);
  const int rowEnd = std::min({bottom, heldEnd_, int{record_.height}});
  const int columnBegin = std::max(left, 0);
  const int columnEnd = std::min(right, int{record_.width});
  if (rowBegin >= rowEnd || columnBegin >= columnEnd) return;
  const size_t columns = static_cast<size_t>(columnEnd - columnBegin);
  for (int y = rowBegin; y < rowEnd; ++y) {
    const size_t at = RowOffset(y) + static_cast<size_t>(columnBegin);
    if (!keepImage) {
      std::memset(bitmapSurface_.pixels + at, format_.bitmapBlack, columns);
      if (windowSurface_.pixels != nullptr) std::memset(windowSurface_.pixels + at, format_.windowBlack, columns);
    }
    if (!buffers) continue;
    if (!keepImage) std::fill_n(colorPointer_ + at, columns, background);
    std::fill_n(depthPointer_ + at, columns, clearDepth);
  }
}

// --- Between the kinds ----------------------------------------------------------------

MemoryFormat MemoryFormatOf(View* view) {
  MemoryFormat format;
  const platform::PixelRow bitmap = platform::GetPixelRow(view->memoryDC, 0);
  format.bitmapPaletteCount = bitmap.paletteCount;
  format.bitmapBlack = platform::RowColorIndex(bitmap, platform::RGB(0, 0, 0));
  format.window = platform::IsIconic(view->window) == platform::FALSE;
  if (format.window) {
    const platform::PixelRow window = platform::GetPixelRow(view->windowDC, 0);
    format.windowPaletteCount = window.paletteCount;
    format.windowBlack = platform::RowColorIndex(window, platform::RGB(0, 0, 0));
  }
  return format;
}

namespace {

// Rows begin..end-1 of a plane into a surface of the same width; false when
// the surface does not hold them.
bool PutPlane(const uint8_t* rows, int width, int begin, int end, const platform::PixelSurface& surface) {
  const size_t first = static_cast<size_t>(begin) * static_cast<size_t>(width);
  const size_t count = static_cast<size_t>(end - begin) * static_cast<size_t>(width);
  if (surface.pixels == nullptr || surface.width != width || first + count > surface.size) return false;
  std::memcpy(surface.pixels + first, rows, count);
  if (surface.screenVersion != nullptr) ++*surface.screenVersion;  // the screen shows them
  return true;
}

}  // namespace

void TellScreenRowsDrawn(View* view) {
  if (platform::IsIconic(view->window)) return;
  const platform::PixelSurface window = platform::GetPixelSurface(view->windowDC);
  if (window.screenVersion != nullptr) ++*window.screenVersion;
}

bool PutRows(const MemoryTarget& from, View* view, PutPlanes planes) {
  const TargetRows held = from.Held();
  const int width = view->width;
  if (width != from.Width() || view->height != from.Height()) return false;
  bool whole = true;
  if (!platform::IsIconic(view->window)) {
    const uint8_t* window = from.WindowRow(held.begin);
    if (window != nullptr)
      whole = PutPlane(window, width, held.begin, held.end, platform::GetPixelSurface(view->windowDC));
  }
  whole =
      PutPlane(from.BitmapRow(held.begin), width, held.begin, held.end, platform::GetPixelSurface(view->memoryDC)) &&
      whole;
  const size_t first = static_cast<size_t>(held.begin) * static_cast<size_t>(width);
  const size_t count = static_cast<size_t>(held.end - held.begin) * static_cast<size_t>(width);
  if (planes.colors) {
    if (view->colorBuffer == nullptr) return false;
    std::memcpy(view->colorBuffer + first, from.Colors(held.begin), count * sizeof(uint32_t));
  }
  if (planes.depths) {
    if (view->depthBuffer == nullptr) return false;
    std::memcpy(view->depthBuffer + first, from.Depths(held.begin), count * sizeof(float));
  }
  return whole;
}

}  // namespace qvx
