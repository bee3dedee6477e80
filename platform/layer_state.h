// Working on this layer? Read CONTRIBUTING.md at the top of the tree first.
// What each part of the layer keeps: the records of its objects and its
// state, one struct a part (kernel/, gdi/, user/ with its tasks, desktop/).
// The System (system_object.h) holds one of each. Internal to the layer:
// kernel/, gdi/, user/ and desktop/ read and write them; the renderer never
// includes this file.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/gdi/gdi.h"
#include "platform/handle_table.h"
#include "platform/kernel/kernel.h"
#include "platform/types.h"
#include "platform/user/user.h"

namespace qvx::platform {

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

}  // namespace qvx::platform
