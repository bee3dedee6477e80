// What a View's pixels are drawn through: the rows of its window and bitmap,
// its colour and depth buffers, the rows it may draw, and the poll that
// follows every pixel. The rasterisers write and poll through a target and
// know neither the platform's epochs nor bands of rows.
//
// Two kinds:
// - The platform kind draws a View made by CreateView into its DCs and
//   buffers: the same writes and polls, in the same order, as SetPixel and
//   PollMessages would make, with the DCs looked up once and kept while the
//   platform's SurfaceEpoch stands still. A View without a target of its
//   own (View::target null) is drawn through the platform target this thread
//   keeps, which follows the View being drawn; a caller that wants to draw
//   only some rows of a View makes a platform target of its own for it.
// - The memory kind (MemoryTarget) holds a band of rows of a picture of a
//   given size in memory of its own and makes no platform call at all: it
//   polls nothing, and a thread may draw into one with no platform System
//   current. Its View record (MemoryTarget::view) is what a Camera draws
//   into. A Device's scan-conversion memory and the clip's scratch come from
//   the target too, so nothing drawn into it needs the platform.
//
// The target's contract with the platform: a row or surface it keeps stays
// what GetPixelRow and GetPixelSurface give until SurfaceEpoch() moves. So
// every platform change that can alter a DC's surface or selected palette,
// a window's client area or minimised state, or that runs program code (a
// window procedure, a task switch) must call NoteSurfacesChanged; the
// platform's own calls do (adding and removing objects, selecting,
// realising, sizing, showing, dispatching). RenderTargetContractTest holds
// every such call to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

#include "platform/gdi/gdi.h"
#include "platform/types.h"
#include "platform/user/user.h"
#include "render/device/device.h"
#include "render/records.h"

namespace qvx {

// Row y of a target as the span loops write it: the window's row (none while
// the window is minimised, or for a memory target without a window), the
// bitmap's and the colour buffer's, taken once and again whenever the
// SurfaceEpoch has moved since.
//
// A new record holds only its epoch: every other field is written by the
// take that any use of it follows (KeepRowCurrent), so a span does not clear
// some hundred bytes it will overwrite.
struct TargetRow {
  TargetRow() {}  // NOLINT: the fields below stay unset until the first take
  union {
    platform::PixelRow window;
  };
  union {
    platform::PixelRow bitmap;
  };
  uint32_t* colors;
  bool drawable;                // the target was Drawable() when the row was taken
  bool iconic;                  // the window was minimised when the row was taken
  uint64_t epoch = UINT64_MAX;  // SurfaceEpoch when taken; never an epoch before the first take
  int y = 0;
};

// The window's and the bitmap's whole surfaces, for pixels scattered over
// rows (outlines), kept the way a TargetRow is. Row y of the surfaces is row
// y - firstRow of the picture's row y (a memory target holds only its band).
struct TargetSurfaces {
  platform::PixelSurface window;
  platform::PixelSurface bitmap;
  int firstRow = 0;
  bool drawable = false;
  uint64_t epoch = UINT64_MAX;
};

// Rows begin..end-1 of a picture.
struct TargetRows {
  int begin = 0;
  int end = 0;
};

// How a memory target's bitmap and window rows take palette indices, as the
// View's DCs do: an index at or past a palette's count is written as 0, and
// a clear writes the palette's entry nearest black.
struct MemoryFormat {
  uint16_t bitmapPaletteCount = 256;
  uint16_t windowPaletteCount = 256;
  uint8_t bitmapBlack = 0;
  uint8_t windowBlack = 0;
  bool window = true;  // a window plane is kept too (not minimised)
};

class RenderTarget {
 public:
  enum class Kind : uint8_t { kPlatform, kMemory };

  // The platform target of a View, drawing every row.
  explicit RenderTarget(View* view) { Bind(view); }
  ~RenderTarget() = default;
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  Kind kind() const { return kind_; }
  View* view() const { return view_; }
  // Looks the platform View up again, its size included: for CreateView,
  // once the View has its size and handles.
  void Rebind() { Bind(view_); }

  // --- The rows it may draw ------------------------------------------------------
  //
  // A fill steps its Edges through the rows above them without drawing and
  // stops at their end, and a polygon with no row among them is neither lit
  // nor drawn (MissesRows), so every pixel of those rows comes out as it does
  // when the whole picture is drawn. The platform kind draws outlines and wire
  // frames whole whatever its rows; a memory target draws nothing outside the
  // rows it holds. The default is every row.
  void SetRows(int begin, int end) {
    drawBegin_ = begin;
    drawEnd_ = end;
  }
  bool DrawsEveryRow() const { return drawBegin_ == INT32_MIN && drawEnd_ == INT32_MAX; }
  TargetRows Rows() const { return TargetRows{drawBegin_, drawEnd_}; }
  // Whether a polygon whose vertices lie on rows top..bottom reaches none of
  // the rows the target draws.
  bool MissesRows(int top, int bottom) const { return bottom < drawBegin_ || top >= drawEnd_; }

  // --- Buffers ----------------------------------------------------------------------

  // Whether the target can be drawn into at all: the View's buffers are
  // locked in place (platform), its memory is there (memory).
  bool Drawable() const {
    return *colorBase_ != nullptr && *depthBase_ != nullptr && view_->width > 0 && view_->height > 0;
  }
  // Whether (x, y) is a pixel of the picture whose buffers the target holds.
  bool Holds(int x, int y) const { return x >= 0 && y >= heldBegin_ && x < view_->width && y < heldEnd_; }
  // The same for loops over scattered pixels (outlines), from a copy of
  // what the target holds taken once (it stays the same through a drawing
  // call): the columns, the first row and the row past the last.
  struct Area {
    int width;
    int begin;
    int end;
    bool Holds(int x, int y) const { return x >= 0 && y >= begin && x < width && y < end; }
    size_t Index(int x, int y) const {
      return static_cast<size_t>(y - begin) * static_cast<size_t>(width) + static_cast<size_t>(x);
    }
  };
  Area HeldArea() const { return Area{view_->width, heldBegin_, heldEnd_}; }
  // The buffers from their first row held: a pixel (x, y) of an Area at
  // [area.Index(x, y)]. Read again after every poll.
  float* Depths() const { return *depthBase_; }
  uint32_t* Colors() const { return *colorBase_; }
  bool HoldsRow(int y) const { return y >= heldBegin_ && y < heldEnd_; }
  // Row y of the depth and the colour buffer (y held); column x at [x].
  float* DepthRow(int y) const { return *depthBase_ + RowOffset(y); }
  uint32_t* ColorRow(int y) const { return *colorBase_ + RowOffset(y); }

  // --- Rows, for the span loops ------------------------------------------------------

  // Takes row y (out of line: spans take it once, and again only after a poll
  // that moved the epoch; inline, it would crowd the registers of the pixel
  // loops that call it).
  void TakeRow(TargetRow* row, int y);
  // Makes the row current: taken for y, at today's epoch.
  [[gnu::always_inline]] void KeepRowCurrent(TargetRow* row, int y) {
#ifdef __clang_analyzer__
    // A row never taken holds the epoch UINT64_MAX, which the platform's
    // epoch, counting up from 0, never reaches: it is always taken here
    // before any of its other fields is read. Said for the static analyzer,
    // which cannot count that far.
    if (row->epoch == UINT64_MAX) {
      TakeRow(row, y);
      return;
    }
#endif
    if (row->epoch != platform::SurfaceEpoch() || row->y != y) TakeRow(row, y);
  }
  // One finished pixel through row y: the grey preview to the window (unless
  // minimised) and the bitmap, the colour word to the colour buffer, then
  // the poll.
  [[gnu::always_inline]] void WriteRowPixel(TargetRow* row, int x, int y, uint16_t grey, uint32_t word) {
    KeepRowCurrent(row, y);
    const int16_t px = static_cast<int16_t>(x);
    platform::SetRowIndex(row->window, px, grey);
    platform::SetRowIndex(row->bitmap, px, grey);
    row->colors[x] = word;
    Poll();
  }
  // Columns x..x+width-1 of the bitmap's row y into the window's (the
  // Gouraud span's one copy), clipped to both as BitBlt clips.
  void CopyRowToWindow(TargetRow* row, int16_t x, int y, int16_t width) {
    KeepRowCurrent(row, y);
    if (row->iconic) return;
    if (kind_ == Kind::kMemory) [[unlikely]] {
      CopyMemoryRowToWindow(row, x, y, width);
      return;
    }
    // Both rows clip the copy to their surfaces, as BitBlt does.
    platform::CopyRow(row->window, row->bitmap, view_->windowDC, view_->memoryDC, x, static_cast<int16_t>(y), width);
  }

  // --- Surfaces, for outlines ---------------------------------------------------------

  void TakeSurfaces(TargetSurfaces* surfaces);
  [[gnu::always_inline]] void KeepSurfacesCurrent(TargetSurfaces* surfaces) {
    if (surfaces->epoch != platform::SurfaceEpoch()) TakeSurfaces(surfaces);
  }
  // WriteRowPixel for a pixel (x, y) of the area held, through current
  // surfaces.
  template <bool kPlatform>
  [[gnu::always_inline]] void WriteSurfacePixelAs(const TargetSurfaces* surfaces, const Area& area, View* view, int x,
                                                  int y, uint16_t grey, uint32_t word) {
    const int16_t px = static_cast<int16_t>(x);
    const int16_t py = static_cast<int16_t>(kPlatform ? y : y - surfaces->firstRow);
    SetSurfaceIndex(surfaces->window, px, py, grey);
    SetSurfaceIndex(surfaces->bitmap, px, py, grey);
    ColorsAs<kPlatform>(view)[IndexAs<kPlatform>(area, x, y)] = word;
    PollAs<kPlatform>(view);
  }
  void WriteSurfacePixel(const TargetSurfaces* surfaces, const Area& area, int x, int y, uint16_t grey, uint32_t word) {
    if (polls_)
      WriteSurfacePixelAs<true>(surfaces, area, view_, x, y, grey, word);
    else
      WriteSurfacePixelAs<false>(surfaces, area, view_, x, y, grey, word);
  }

  // One pixel (x, y) the target holds, the preview as a colour reference:
  // SetPixel into the window (unless minimised) and the bitmap, the colour
  // word, the poll.
  void WritePixel(int x, int y, platform::COLORREF preview, uint32_t word);

  // --- The poll ------------------------------------------------------------------------

  // PollMessages for the View (platform); nothing (memory).
  [[gnu::always_inline]] void Poll() {
    if (polls_) [[likely]]
      PollMessages(view_);
  }

  // The same for the pixel loops, compiled once for each kind: kPlatform is
  // Polls() (the platform kind polls, the memory kind does not), and `view`
  // the target's View. A platform target holds every row of its View from
  // row 0, so its buffers are the View's, indexed as they always are.
  bool Polls() const { return polls_; }
  template <bool kPlatform>
  float* DepthRowAs(const View* view, int y) const {
    if constexpr (kPlatform)
      return view->depthBuffer + static_cast<size_t>(y) * static_cast<size_t>(view->width);
    else
      return DepthRow(y);
  }
  template <bool kPlatform>
  float* DepthsAs(const View* view) const {
    if constexpr (kPlatform)
      return view->depthBuffer;
    else
      return Depths();
  }
  template <bool kPlatform>
  uint32_t* ColorsAs(const View* view) const {
    if constexpr (kPlatform)
      return view->colorBuffer;
    else
      return Colors();
  }
  template <bool kPlatform>
  static size_t IndexAs(const Area& area, int x, int y) {
    if constexpr (kPlatform)
      return static_cast<size_t>(y) * static_cast<size_t>(area.width) + static_cast<size_t>(x);
    else
      return area.Index(x, y);
  }
  template <bool kPlatform>
  [[gnu::always_inline]] static void PollAs(View* view) {
    if constexpr (kPlatform) PollMessages(view);
  }
  template <bool kPlatform>
  [[gnu::always_inline]] void WriteRowPixelAs(TargetRow* row, View* view, int x, int y, uint16_t grey, uint32_t word) {
    KeepRowCurrent(row, y);
    const int16_t px = static_cast<int16_t>(x);
    platform::SetRowIndex(row->window, px, grey);
    platform::SetRowIndex(row->bitmap, px, grey);
    row->colors[x] = word;
    PollAs<kPlatform>(view);
  }

  // --- Work memory -------------------------------------------------------------------

  // A block of scratch memory for a drawing call (the clip's Vertices):
  // global memory, locked (platform), or the heap (memory). Null when it
  // cannot be had; `handle` is what ReleaseScratch takes back.
  void* TakeScratch(uint32_t bytes, platform::HGLOBAL* handle);
  void ReleaseScratch(platform::HGLOBAL handle, void* memory);

 protected:
  constexpr RenderTarget() = default;
  friend class TargetFor;

  // Makes the target the View's platform target, drawing every row, with
  // nothing taken yet.
  void Bind(View* view);

  // platform::SetSurfaceIndex, kept inline in the outline loops.
  [[gnu::always_inline]] static void SetSurfaceIndex(const platform::PixelSurface& surface, int16_t x, int16_t y,
                                                     uint16_t index) {
    if (static_cast<uint16_t>(x) >= surface.width || static_cast<uint16_t>(y) >= surface.height) return;
    const size_t offset = static_cast<size_t>(y) * surface.width + static_cast<size_t>(x);
    if (offset >= surface.size) return;
    surface.pixels[offset] = static_cast<uint8_t>(index < surface.paletteCount ? index : 0);
    if (surface.screenVersion != nullptr) ++*surface.screenVersion;
  }

  size_t RowOffset(int y) const {
    return static_cast<size_t>(y - heldBegin_) * static_cast<size_t>(static_cast<uint16_t>(view_->width));
  }

  void CopyMemoryRowToWindow(TargetRow* row, int16_t x, int y, int16_t width);
  [[gnu::noinline]] void TakeRowDirect(TargetRow* row, int y, uint64_t epoch);
  void FinishRow(TargetRow* row, int y, uint64_t epoch, bool iconic);
  [[gnu::noinline]] void TakePlatformSurfaces(uint64_t epoch);
  [[gnu::noinline]] void TakeTops(uint64_t epoch);
  // Forgets what was looked up, keeping the rows drawn.
  void Relook();

  Kind kind_ = Kind::kPlatform;
  bool polls_ = true;
  View* view_ = nullptr;
  // Where the colour and depth buffers begin: the View's own pointers
  // (platform), the target's memory (memory); and the first row they hold.
  uint32_t* const* colorBase_ = nullptr;
  float* const* depthBase_ = nullptr;
  int32_t heldBegin_ = 0;
  int32_t heldEnd_ = 0;  // the platform's: the View's height when bound (a View's size never changes)
  int32_t drawBegin_ = INT32_MIN;
  int32_t drawEnd_ = INT32_MAX;

  // The platform kind's DCs as last looked up, kept while the SurfaceEpoch
  // stands still and the View and its handles are the same. Row y of a DC is
  // its row 0 moved down y rows and cut to the pixels its store holds, which
  // is what GetPixelRow gives. The surfaces are looked up at the third row
  // take of an epoch, not before: where the epoch moves at every poll (tasks
  // taking turns), an epoch sees one or two takes, each the three look-ups
  // of the row itself, as it would with no rows kept.
  platform::HWND window_ = 0;
  platform::HDC windowDC_ = 0;
  platform::HDC memoryDC_ = 0;
  uint64_t surfacesEpoch_ = UINT64_MAX;  // iconic and the surfaces
  uint64_t topsEpoch_ = UINT64_MAX;      // the rows 0 and direct
  uint64_t directEpoch_ = UINT64_MAX;    // the epoch of the last row taken from the DCs
  const uint64_t* epochOf_ = nullptr;    // the thread whose epochs those are (its SurfaceEpoch counter)
  int directTakes_ = 0;                  // rows taken from the DCs in that epoch
  bool iconic_ = false;
  bool direct_ = false;                   // a row 0 without its whole surface: rows come from GetPixelRow
  platform::PixelSurface windowSurface_;  // none while minimised; a memory target's window plane
  platform::PixelSurface bitmapSurface_;
  platform::PixelRow windowTop_;  // row 0 of each DC (empty: every row is); none while minimised
  platform::PixelRow bitmapTop_;
  uint16_t windowWholeRows_ = 0;  // the rows 0.. before this are whole rows of the store: row 0 moved down
  uint16_t bitmapWholeRows_ = 0;
};

// The target a View is drawn through, for the length of one drawing call:
// the View's own (CreateView gives every View one, and a MemoryTarget's View
// is its own), or, for a View record the caller built itself, a platform
// target made for the call.
class TargetFor {
 public:
  explicit TargetFor(View* view) {
    RenderTarget* own = view->target;
    if (own != nullptr && own->view_ == view) [[likely]] {
      // What a platform target looked up is kept on the SurfaceEpoch of the
      // thread that looked, and for the View's window and DCs as they were.
      if (own->epochOf_ != &platform::internal::surfaceEpoch || own->window_ != view->window ||
          own->memoryDC_ != view->memoryDC || own->windowDC_ != view->windowDC) [[unlikely]]
        own->Relook();
      target_ = own;
      return;
    }
    target_ = new (&made_) RenderTarget(view);
  }
  TargetFor(const TargetFor&) = delete;
  TargetFor& operator=(const TargetFor&) = delete;
  RenderTarget* operator->() const { return target_; }
  RenderTarget* get() const { return target_; }

 private:
  RenderTarget* target_;
  union {
    RenderTarget made_;  // constructed only for a View without a target of its own
  };
};

// While it lives, the View (made by CreateView, or the caller's own) is
// drawn through a platform target of its own that draws only rows
// begin..end-1; then through its own again.
class DrawOnlyRows {
 public:
  DrawOnlyRows(View* view, int begin, int end) : view_(view), previous_(view->target), target_(view) {
    target_.SetRows(begin, end);
    view->target = &target_;
  }
  ~DrawOnlyRows() { view_->target = previous_; }
  DrawOnlyRows(const DrawOnlyRows&) = delete;
  DrawOnlyRows& operator=(const DrawOnlyRows&) = delete;

 private:
  View* view_;
  RenderTarget* previous_;
  RenderTarget target_;
};

// A band of rows of a width x height picture in memory: the bitmap's and the
// window's palette indices, the colour words and the depths of the rows it
// holds, and the Device records a fill needs (the edge pool and one bucket a
// row). Make it once with room for the most rows a band will have; Hold
// then moves it to each band in turn.
class MemoryTarget : public RenderTarget {
 public:
  // Null when the memory cannot be had. width and height at least 1, rows
  // 1..height.
  static std::unique_ptr<MemoryTarget> Make(int16_t width, int16_t height, int rows, const MemoryFormat& format);
  // A memory target over the View's own window, bitmap and buffers (locked),
  // for a thread that is not the View's: it may hold any band of the View's
  // rows and writes the View's memory there directly, as the View's DCs
  // would (the screen is not told: TellScreenRowsDrawn). The caller's
  // contract: while such a target draws, the View's own thread makes no
  // platform call and runs no program code, so no surface of the View can
  // move, and two targets never hold the same row at once. Null when the
  // View's surfaces are not whole, or the memory for the target's records
  // cannot be had.
  static std::unique_ptr<MemoryTarget> Borrow(View* view);
  ~MemoryTarget() = default;

  // Makes rows begin..end-1 (at most the rows it was made for, inside the
  // picture) the ones it holds and draws, their pixels left as they are:
  // false, with nothing changed, when they do not fit.
  bool Hold(int begin, int end);
  // ClearView's writes over columns left..right-1 of rows top..bottom-1,
  // cut to the rows held: unless keepImage, the previews black and (with
  // buffers) the colour words `background`; with buffers, the depths.
  void ClearArea(int left, int top, int right, int bottom, bool keepImage, bool buffers, uint32_t background,
                 float clearDepth);

  // The View record to draw into: a Camera's `view`. Its buffers' pointers
  // are null (only the target reaches its memory), its Device is the
  // target's own, and it stays the target's for the target's life.
  View* view() { return &record_; }
  TargetRows Held() const { return TargetRows{heldBegin_, heldEnd_}; }
  int Capacity() const { return capacity_; }
  int Width() const { return record_.width; }
  int Height() const { return record_.height; }

  // Row y (held) of each plane: width entries each.
  const uint8_t* BitmapRow(int y) const { return bitmapSurface_.pixels + RowOffset(y); }
  const uint8_t* WindowRow(int y) const {
    return windowSurface_.pixels != nullptr ? windowSurface_.pixels + RowOffset(y) : nullptr;
  }
  const uint32_t* Colors(int y) const { return colorPointer_ + RowOffset(y); }
  const float* Depths(int y) const { return depthPointer_ + RowOffset(y); }

 private:
  MemoryTarget() = default;
  static std::unique_ptr<MemoryTarget> WithRecords(int16_t width, int16_t height);
  void PointSurfaces();

  // Row planeFirst_ of the picture in each plane; the planes are the
  // target's own (planeFirst_ the first row held) or the View's (0).
  uint8_t* bitmapPlane_ = nullptr;
  uint8_t* windowPlane_ = nullptr;  // none while the window is minimised
  uint32_t* colorPlane_ = nullptr;
  float* depthPlane_ = nullptr;
  bool borrowed_ = false;

  View record_;
  Device device_;
  MemoryFormat format_;
  int capacity_ = 0;
  std::unique_ptr<uint8_t[]> bitmap_;
  std::unique_ptr<uint8_t[]> window_;
  std::unique_ptr<uint32_t[]> colors_;
  std::unique_ptr<float[]> depths_;
  uint32_t* colorPointer_ = nullptr;
  float* depthPointer_ = nullptr;
  std::unique_ptr<Edge[]> pool_;
  std::unique_ptr<Edge*[]> buckets_;
};

// Which of a memory target's planes PutRows puts: the window's and the
// bitmap's always, the buffers as asked.
struct PutPlanes {
  bool colors = true;
  bool depths = true;
};

// Puts the rows a memory target holds into a View of the same size (locked):
// its window (unless minimised) and bitmap, and the buffers `planes` names,
// as if they had been drawn there; the screen is told once. Nothing is
// polled. False when the View's surfaces cannot take them (another size, or
// not whole) or a buffer asked for is missing.
bool PutRows(const MemoryTarget& from, View* view, PutPlanes planes);

// The format a memory target needs to draw what the View's DCs would hold.
MemoryFormat MemoryFormatOf(View* view);

// Tells the screen that a View's window has been drawn into by memory
// targets over it (MemoryTarget::Borrow), as its DCs tell it of every pixel.
void TellScreenRowsDrawn(View* view);

}  // namespace qvx
