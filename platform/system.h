// Working on this layer? Read CONTRIBUTING.md at the top of the tree first.
// The System: everything the platform layer knows, in one object.
//
// The free functions of kernel.h, user.h, gdi.h and desktop.h reach the
// current System through one pointer that the host, or a test, sets with
// SetCurrentSystem (or a ScopedSystem). Nothing else in the layer is global, so
// every test can start from a fresh System. Calls made while no System is
// current fail as a bad handle would. Each thread has its own current System
// (and SurfaceEpoch): a new thread starts with none, and a thread that makes a
// System of its own current works in it while other threads work in theirs.
//
// The object records below are the layer's internals: kernel/, gdi/, user/
// and desktop/ read and write them; the renderer never includes this file.
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/gdi/gdi.h"
#include "platform/host_hooks.h"
#include "platform/kernel/kernel.h"
#include "platform/types.h"
#include "platform/user/user.h"

namespace platform {

// ---------------------------------------------------------------------------
// Handles: kind in the top four bits, slot (1..4095) in the low twelve.
enum class HandleKind : uint8_t {
  None = 0,
  Memory = 1,
  Window = 2,
  Menu = 3,
  Icon = 4,
  Cursor = 5,
  Dc = 6,
  Bitmap = 7,
  Pen = 8,
  Brush = 9,
  Palette = 10,
};

constexpr uint16_t kHandleSlotBits = 12;
constexpr uint16_t kHandleSlots = (1u << kHandleSlotBits) - 1;  // slots 1..4095 per kind

constexpr HandleKind KindOf(HANDLE16 handle) { return static_cast<HandleKind>(handle >> kHandleSlotBits); }
constexpr uint16_t SlotOf(HANDLE16 handle) { return handle & kHandleSlots; }
constexpr HANDLE16 MakeHandle(HandleKind kind, uint16_t slot) {
  return static_cast<HANDLE16>((static_cast<uint16_t>(kind) << kHandleSlotBits) | slot);
}

// A table of objects of one kind. Slots are handed out round-robin, so a freed
// handle is not given to a new object until the table has wrapped around:
// a stale handle finds a free slot and fails, instead of reaching a stranger.
// When all 4095 slots are taken, Add returns 0 (the creating call fails).
//
// A Flat table also keeps a plain array of the objects' addresses inside
// itself (32 KiB), so that Get is one load from the System instead of two.
// The DC and window tables are flat: every drawn pixel looks up two DCs and
// a window.
//
// The owners' list grows with the highest slot handed out (slots are handed
// out from 1 upwards until the table wraps): a run that makes a few dozen
// objects of a kind does not zero, and fault in, 32 KiB for each kind.
template <typename T, HandleKind Kind, bool Flat = false>
class HandleTable {
 public:
  HandleTable() = default;

  // Stores the object and returns its handle, or 0 when the table is full
  // (or the owners' list cannot grow). Adding and removing grow the
  // SurfaceEpoch: a handle that found nothing may find an object now, and
  // one that found an object may not.
  HANDLE16 Add(std::unique_ptr<T> object) {
    ++internal::surfaceEpoch;
    for (uint32_t tried = 0; tried < kHandleSlots; ++tried) {
      next_ = next_ % kHandleSlots + 1;
      if (next_ >= slots_.size() && !Grow(next_)) return 0;
      if (!slots_[next_]) {
        slots_[next_] = std::move(object);
        if constexpr (Flat) flat_[next_] = slots_[next_].get();
        ++live_;
        return MakeHandle(Kind, next_);
      }
    }
    return 0;
  }

  // The object of a live handle of this kind, or null.
  T* Get(HANDLE16 handle) const {
    if (KindOf(handle) != Kind) return nullptr;
    // Slot 0 is never handed out (Add takes 1..kHandleSlots), so it stays
    // empty and a handle of slot 0 finds null there.
    if constexpr (Flat)
      return flat_[SlotOf(handle)];
    else
      return SlotOf(handle) < slots_.size() ? slots_[SlotOf(handle)].get() : nullptr;
  }

  // Frees the object; FALSE for a handle that is not live.
  bool Remove(HANDLE16 handle) {
    if (!Get(handle)) return false;
    ++internal::surfaceEpoch;
    if constexpr (Flat) flat_[SlotOf(handle)] = nullptr;
    slots_[SlotOf(handle)].reset();
    --live_;
    return true;
  }

  uint32_t Live() const { return live_; }

  // Calls fn(handle, object) for every live object in slot order.
  template <typename Fn>
  void ForEach(Fn&& fn) const {
    for (size_t slot = 1; slot < slots_.size(); ++slot)
      if (slots_[slot]) fn(MakeHandle(Kind, static_cast<uint16_t>(slot)), *slots_[slot]);
  }

 private:
  // Room for slot `slot` and some beyond it; false when memory runs out.
  bool Grow(uint16_t slot) {
    const size_t size = std::min<size_t>(std::max<size_t>(64, size_t{slot} * 2), kHandleSlots + 1);
    try {
      slots_.resize(size);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

  struct NoFlatArray {};
  std::vector<std::unique_ptr<T>> slots_;  // the owners
  // Flat: the address of every slot's object, null where slots_ is empty.
  [[no_unique_address]] std::conditional_t<Flat, std::array<T*, kHandleSlots + 1>, NoFlatArray> flat_{};
  uint16_t next_ = 0;
  uint32_t live_ = 0;
};

// ---------------------------------------------------------------------------
// Kernel.
// Block storage comes from calloc or malloc (see GlobalAlloc) and goes back
// with free.
struct FreeBlockBytes {
  void operator()(uint8_t* bytes) const { std::free(bytes); }
};

struct MemoryBlock {
  std::unique_ptr<uint8_t[], FreeBlockBytes> data;  // never moves while the block lives
  uint32_t size = 0;                                // requested size in bytes
  uint16_t flags = 0;                               // GMEM_ flags given to GlobalAlloc
  uint16_t lockCount = 0;
  uint16_t wireCount = 0;
  bool zeroed = false;  // GlobalNoteZeroed: every byte is zero again
};

// A freed block's storage, kept to serve the next zeroed allocation of its
// size without fresh pages or clearing (see GlobalNoteZeroed).
struct SpareBlock {
  std::unique_ptr<uint8_t[], FreeBlockBytes> data;
  uint32_t size = 0;
};

struct FaultInjector {
  std::array<uint64_t, kFaultKindCount> calls{};   // calls made, per kind
  std::array<uint64_t, kFaultKindCount> failAt{};  // call number that fails, 0 = none
};

struct KernelState {
  HandleTable<MemoryBlock, HandleKind::Memory> blocks;
  MemoryStats stats;
  uint64_t limitBytes = 0;  // 0 = no limit
  SpareBlock spare;         // not live: counts in no statistic and no limit
};

// ---------------------------------------------------------------------------
// GDI.
struct Surface {
  int16_t width = 0;
  int16_t height = 0;
  std::vector<uint8_t> pixels;  // width * height palette indices, row by row
};

// Direct-mapped cache from 24-bit colour to nearest palette index.
struct ColorCache {
  static constexpr uint32_t kSize = 4096;
  std::array<uint32_t, kSize> keys;    // colour | 0x01000000 when valid, 0 empty
  std::array<uint8_t, kSize> indices;  // the nearest entry for that colour
  ColorCache() {
    keys.fill(0);
    indices.fill(0);
  }
};

// What makes a colour-cache miss cheap: the colour cube cut into cells of
// kCellSide levels per channel, each with the few entries that can be the
// nearest to some colour in it (see color_match.cpp). A cell's list is made
// the first time a colour in it misses, and only once a palette version has
// missed the cache often enough to repay that. The built cells are found
// through a small open-addressed table, so a palette version costs memory
// only for the cells its colours fall in.
struct NearestCells {
  static constexpr uint32_t kCellSide = 8;  // levels per channel per cell
  static constexpr uint32_t kCellsPerAxis = 256 / kCellSide;
  static constexpr uint32_t kCells = kCellsPerAxis * kCellsPerAxis * kCellsPerAxis;
  struct BuiltCell {
    uint16_t cellPlusOne = 0;  // the cell's number plus one; 0 for an empty slot
    uint16_t count = 0;        // its candidates (at most 256)
    uint32_t start = 0;        // its first candidate
  };
  std::vector<BuiltCell> table;  // a power of two in size, at most half full; empty before the first cell
  uint32_t builtCells = 0;       // cells in the table
  std::vector<uint32_t>
      candidates;  // per built cell, nearest to the cell first: index | red << 8 | green << 16 | blue << 24
  std::vector<int32_t> candidateDistance;  // squared distance of each candidate to its cell
  uint64_t builtVersion = 0;               // palette version the built cells describe, 0 = none
  uint64_t countedVersion = 0;             // palette version `misses` counts for
  uint32_t misses = 0;                     // full searches made for countedVersion
  // The entries' channels as 16-bit lanes for the searches' loops: red and
  // green of entry i at 2i and 2i + 1 of redGreen, blue and 0 at the same
  // places of blueZero. Beyond the palette's count, entries far outside the
  // colour cube, which never come nearest. Valid for channelsVersion.
  static constexpr int16_t kFarLevel = 1000;
  alignas(16) std::array<int16_t, 512> redGreen{};
  alignas(16) std::array<int16_t, 512> blueZero{};
  uint64_t channelsVersion = 0;
};

struct PaletteObject {
  uint16_t count = 0;                     // entries in use, 1..256
  std::array<PALETTEENTRY, 256> entries;  // entries beyond count are black
  uint64_t version = 1;                   // grows with every change of an entry
  ColorCache cache;                       // valid for cacheVersion only
  uint64_t cacheVersion = 0;
  NearestCells cells;          // valid for cells.builtVersion only
  bool stock = false;          // DEFAULT_PALETTE: never deleted
  uint32_t selectedCount = 0;  // DCs that have it selected
};

struct PenObject {
  int16_t style = PS_SOLID;
  int16_t width = 1;
  COLORREF color = 0;
  bool stock = false;
  uint32_t selectedCount = 0;
};

struct BrushObject {
  COLORREF color = 0;
  bool null = false;  // NULL_BRUSH paints nothing
  bool stock = false;
  uint32_t selectedCount = 0;
};

struct BitmapObject {
  Surface surface;
  HDC selectedInto = 0;  // the memory DC holding it, 0 when free
  bool stock = false;    // the 1 x 1 bitmap every new memory DC starts with
};

struct DcObject {
  HWND window = 0;             // window DC: its window; memory DC: 0
  bool ownedByWindow = false;  // a CS_OWNDC window's DC (never deleted by DeleteDC)
  HBITMAP bitmap = 0;          // memory DC: selected bitmap
  HPEN pen = 0;
  HBRUSH brush = 0;
  HPALETTE palette = 0;                      // selected palette (DEFAULT_PALETTE at first)
  PaletteObject* paletteObject = nullptr;    // the object of `palette`, set with it by NewDc and
                                             // SelectPalette; a selected palette is never deleted
  bool paletteBackground = false;            // SelectPalette's forceBackground for `palette`
  std::array<PALETTEENTRY, 256> realized{};  // entries at the last RealizePalette
  uint16_t realizedCount = 0;
  int16_t penX = 0;  // current position for LineTo
  int16_t penY = 0;
  Surface* surface = nullptr;  // what the DC draws on: the window's client area or the
                               // selected bitmap's surface; kept current by SelectObject,
                               // CreateWindowDC and DestroyWindowDC
};

struct GdiState {
  HandleTable<DcObject, HandleKind::Dc, true> dcs;
  HandleTable<BitmapObject, HandleKind::Bitmap> bitmaps;
  HandleTable<PenObject, HandleKind::Pen> pens;
  HandleTable<BrushObject, HandleKind::Brush> brushes;
  HandleTable<PaletteObject, HandleKind::Palette> palettes;
  std::array<HGDIOBJ, 16> stock{};  // by stock index; 0 where none exists
  HBITMAP stockBitmap = 0;
};

// ---------------------------------------------------------------------------
// USER.
struct WindowClass {
  std::string name;
  uint16_t style = 0;
  WNDPROC procedure = nullptr;
  int16_t classExtra = 0;
  int16_t windowExtra = 0;
  HINSTANCE instance = 0;
  HICON icon = 0;
  HCURSOR cursor = 0;
  HBRUSH background = 0;
  uint16_t module = 0;  // the program that registered it (Task::module); 0 without tasks
};

struct MenuItem {
  uint16_t id = 0;     // command identifier; 0 for a separator
  uint16_t flags = 0;  // MF_GRAYED, MF_DISABLED, MF_SEPARATOR
  std::string text;    // "\t" separates the accelerator text
};

struct Menu {
  std::vector<MenuItem> items;
  HWND owner = 0;
};

struct IconObject {
  HINSTANCE instance = 0;
  std::string name;  // "#n" for an integer resource
  IconImage image;
};

struct CursorObject {
  uint16_t id = 0;
};

struct Window {
  size_t classIndex = 0;  // into UserState::classes
  std::string title;
  uint32_t style = 0;
  HINSTANCE instance = 0;
  RECT frame;      // outer rectangle, screen coordinates
  Surface client;  // the client area's pixels
  HDC ownDC = 0;   // CS_OWNDC: the window's one DC
  HMENU systemMenu = 0;
  std::vector<uint8_t> extra;  // window extra bytes
  bool visible = false;
  bool iconic = false;
  POINT iconPosition;      // top-left of the icon while minimised
  bool hasUpdate = false;  // update region non-empty
  bool updateErase = false;
  RECT update;                // bounding box of the update region, client coordinates
  bool destroying = false;    // inside DestroyWindow
  uint16_t task = 0;          // index of the task that created it (TaskState::list), 0 without tasks
  bool paintCounted = false;  // counted in UserState::windowsToPaint (see message_queue.cpp)
};

struct UserState {
  std::vector<WindowClass> classes;
  HandleTable<Window, HandleKind::Window, true> windows;
  HandleTable<Menu, HandleKind::Menu> menus;
  HandleTable<IconObject, HandleKind::Icon> icons;
  HandleTable<CursorObject, HandleKind::Cursor> cursors;
  std::vector<HWND> zOrder;  // bottom to top
  HWND active = 0;
  std::deque<MSG> queue;     // posted messages, first in first out
  bool quitPending = false;  // PostQuitMessage called, WM_QUIT not yet delivered
  int16_t quitCode = 0;
  uint32_t messageTime = 0;  // sequence number for MSG::time
  uint64_t beeps = 0;
  HICON applicationIcon = 0;
  HCURSOR arrowCursor = 0;
  uint32_t windowsToPaint = 0;  // visible, non-iconic windows with a pending update:
                                // PeekMessage on an empty queue tests only this and the queue
  uint32_t liveTasks = 0;       // tasks started and not ended (user/task.cpp); beside the
                                // fields above, as PeekMessage tests it on every poll too
};

// ---------------------------------------------------------------------------
// Cooperative tasks (user/task.cpp). Each task has its own message queue: the
// running task's is the one in UserState (queue, quitPending, quitCode,
// windowsToPaint), so that PeekMessage reads it directly; every other task's
// waits in its Task::saved, and the two are swapped at each change of turn.
struct TaskQueue {
  std::deque<MSG> queue;
  bool quitPending = false;
  int16_t quitCode = 0;
  uint32_t windowsToPaint = 0;
};

struct Task {
  std::function<int16_t()> entry;  // the program, started at its first turn
  uint16_t module = 0;             // which program: instances of one share their window classes
  TaskQueue saved;                 // its queue while another task runs
  bool done = false;               // the entry has returned
  bool waiting = false;            // in GetMessage (or a modal loop) with nothing to do
  int16_t exitCode = 0;
  std::exception_ptr failure;  // what the entry threw, rethrown by RunTasks
  bool placed = false;         // its windows' offset is chosen (at its first window)
  int16_t offsetX = 0;         // how far its windows are moved from where it asks
  int16_t offsetY = 0;
  std::shared_ptr<void> fiber;  // its stack and saved registers (task.cpp)
};

struct TaskState {
  std::vector<std::unique_ptr<Task>> list;  // empty while no tasks run (one program, tests)
  uint16_t current = 0;                     // the task whose turn it is
  std::shared_ptr<void> mainFiber;          // RunTasks' caller, resumed when every task has ended
};

// ---------------------------------------------------------------------------
// Desktop.
struct DesktopState {
  int16_t width = 1024;
  int16_t height = 768;
  uint64_t version = 1;  // ScreenVersion
  HWND menuWindow = 0;   // window whose system-menu drop-down is open
  int16_t menuHighlight = -1;
  HWND dragWindow = 0;                // window whose caption is being dragged
  HWND moveWindow = 0;                // window being moved by its menu's Move (keys and mouse)
  RECT moveStart;                     // its frame when Move began (Escape puts it back)
  POINT moveAnchor;                   // the cursor when Move began: the window follows the mouse from there
  bool taskListOpen = false;          // the "Switch To" list is shown
  std::vector<HWND> taskListWindows;  // its entries, top of the z-order first
  int16_t taskListHighlight = 0;
  POINT dragOffset;
  uint64_t lastDownMs = 0;
  POINT lastDown;
  bool haveLastDown = false;
  HWND flashWindow = 0;  // caption flashed by MessageBeep (live front end)
  uint64_t flashUntilMs = 0;
  POINT cursor;                 // last mouse position given to the desktop, screen pixels
  uint8_t keyModifiers = 0;     // KeyModifier bits held with the latest key (TranslateMessage)
  std::bitset<256> keysPosted;  // keys whose press went to a window: only their release follows
  uint64_t nowMs = 0;           // latest time seen from input or DesktopTick
  bool clockRunning = false;    // DesktopTick has been called: a flash can end, so it is shown
};

// ---------------------------------------------------------------------------
class System {
 public:
  System();  // creates the stock objects, icons and cursors; throws std::bad_alloc without memory for them
  ~System();
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  KernelState kernel;
  FaultInjector faults;
  GdiState gdi;
  UserState user;
  DesktopState desktop;
  TaskState tasks;
  HostHooks* host = nullptr;  // not owned; null in most tests
  const uint64_t serial;      // 1 for the process's first System, 2 for the next, ...

  // Counts a fallible call of `kind` (and of FaultKind::Any) and says whether
  // it is the one told to fail.
  bool ShouldFail(FaultKind kind);

  // Objects created by programs that are still live (stock objects and
  // registered icons excluded). All zero after a clean teardown.
  struct LiveCounts {
    uint32_t blocks = 0;
    uint32_t windows = 0;
    uint32_t menus = 0;
    uint32_t dcs = 0;  // memory DCs and windows' own DCs
    uint32_t bitmaps = 0;
    uint32_t pens = 0;
    uint32_t brushes = 0;
    uint32_t palettes = 0;
    uint32_t Total() const { return blocks + windows + menus + dcs + bitmaps + pens + brushes + palettes; }
  };
  LiveCounts Live() const;
};

namespace internal {
// The System the free functions act on; only SetCurrentSystem and ~System
// write it. It is reached inline because every drawn pixel reads it several
// times (SetPixel, IsIconic, PeekMessage). Each thread has its own: a thread
// that makes a System of its own current draws into it while the others go
// on with theirs (nothing else of the layer is shared between Systems).
extern constinit thread_local System* currentSystem;
}  // namespace internal

inline System* CurrentSystem() { return internal::currentSystem; }

namespace internal {
extern uint32_t noPollCredit;
// Polls may no longer take the host's credit (see quietPollCredit): called
// by whatever may give PeekMessage something to find.
inline void EndQuietPolls() { quietPollCredit = &noPollCredit; }
}  // namespace internal

// What may leave a PixelRow stale has happened (see gdi.h).
inline void NoteSurfacesChanged() { ++internal::surfaceEpoch; }
void SetCurrentSystem(System* system);

// Internal hooks between the parts of the layer.
void InitGdiState(System& system);   // gdi/: stock pens, brushes, the default palette, the stock bitmap
void InitUserState(System& system);  // user/: the stock icon and arrow cursor
// gdi/: the DC of a window's client area (its own DC for CS_OWNDC classes, a
// fresh one otherwise); 0 on an injected DeviceContext fault.
HDC CreateWindowDC(System& system, HWND window, bool ownedByWindow);
// gdi/: releases a window DC (DestroyWindow, ReleaseDC).
void DestroyWindowDC(System& system, HDC dc);
// gdi/: releases every DC that draws on `window` (its own DC and any GetDC
// left unreleased). DestroyWindow calls it before the window's Surface goes,
// so that no DC is left pointing at freed pixels.
void DestroyWindowDCs(System& system, HWND window);

// Makes `system` current for the scope and restores the previous one after.
class ScopedSystem {
 public:
  explicit ScopedSystem(System* system) : previous_(CurrentSystem()) { SetCurrentSystem(system); }
  ~ScopedSystem() { SetCurrentSystem(previous_); }
  ScopedSystem(const ScopedSystem&) = delete;
  ScopedSystem& operator=(const ScopedSystem&) = delete;

 private:
  System* previous_;
};

}  // namespace platform
