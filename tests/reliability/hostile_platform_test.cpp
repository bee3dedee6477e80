// Hostile use of the platform layer: every call that takes a handle is given
// null, stale (freed), never-issued, out-of-table and wrong-kind handles, and
// each must fail with its failure value and change nothing: no object, count,
// pixel, palette entry, queued message or title differs afterwards, and the
// sanitizers see no bad access. Then the misuses a program makes by mistake:
// messages to destroyed windows, destroying a View with a repaint pending,
// deleting selected objects or a window's own DC, and double frees.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/system.h"
#include "platform/user/user.h"
#include "render/device/device.h"
#include "render/pipeline/pipeline.h"
#include "render/scene/scene.h"

namespace {

using namespace platform;

// ---------------------------------------------------------------------------
// Everything the System knows, folded into a string that differs whenever
// an object, a count, a pixel, a palette entry or a queued message differs.
class StateText {
 public:
  template <typename T>
  StateText& Add(const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    text_.append(reinterpret_cast<const char*>(&value), sizeof value);
    return *this;
  }
  StateText& Bytes(const void* data, size_t size) {
    // FNV-1a: pixel planes are folded, not copied.
    uint64_t hash = 1469598103934665603ull;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return Add(hash).Add(size);
  }
  StateText& Text(const std::string& text) { return Add(text.size()).Bytes(text.data(), text.size()); }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
};

std::string Snapshot(const System& system) {
  StateText s;
  const System::LiveCounts live = system.Live();
  s.Add(live.blocks).Add(live.windows).Add(live.menus).Add(live.dcs).Add(live.bitmaps).Add(live.pens);
  s.Add(live.brushes).Add(live.palettes);
  s.Add(system.kernel.stats.liveBlocks).Add(system.kernel.stats.liveBytes).Add(system.kernel.stats.peakBytes);
  s.Add(system.kernel.stats.allocations).Add(system.faults.calls).Add(system.faults.failAt);
  system.kernel.blocks.ForEach([&](HANDLE16 handle, const MemoryBlock& block) {
    s.Add(handle).Add(block.size).Add(block.lockCount).Add(block.wireCount).Bytes(block.data.get(), block.size);
  });
  system.gdi.dcs.ForEach([&](HANDLE16 handle, const DcObject& dc) {
    s.Add(handle).Add(dc.window).Add(dc.bitmap).Add(dc.pen).Add(dc.brush).Add(dc.palette);
    s.Add(dc.paletteBackground).Add(dc.realizedCount).Add(dc.penX).Add(dc.penY).Add(dc.realized);
  });
  system.gdi.bitmaps.ForEach([&](HANDLE16 handle, const BitmapObject& bitmap) {
    s.Add(handle).Add(bitmap.selectedInto).Add(bitmap.surface.width).Add(bitmap.surface.height);
    s.Bytes(bitmap.surface.pixels.data(), bitmap.surface.pixels.size());
  });
  system.gdi.pens.ForEach([&](HANDLE16 handle, const PenObject& pen) { s.Add(handle).Add(pen.selectedCount); });
  system.gdi.brushes.ForEach(
      [&](HANDLE16 handle, const BrushObject& brush) { s.Add(handle).Add(brush.selectedCount); });
  system.gdi.palettes.ForEach([&](HANDLE16 handle, const PaletteObject& palette) {
    s.Add(handle).Add(palette.count).Add(palette.entries).Add(palette.version).Add(palette.selectedCount);
  });
  system.user.windows.ForEach([&](HANDLE16 handle, const Window& window) {
    s.Add(handle).Text(window.title).Add(window.style).Add(window.frame).Add(window.visible).Add(window.iconic);
    s.Add(window.hasUpdate).Add(window.updateErase).Add(window.update).Add(window.ownDC).Add(window.systemMenu);
    s.Bytes(window.extra.data(), window.extra.size());
    s.Bytes(window.client.pixels.data(), window.client.pixels.size());
  });
  system.user.menus.ForEach([&](HANDLE16 handle, const Menu& menu) {
    s.Add(handle).Add(menu.owner);
    for (const MenuItem& item : menu.items) s.Add(item.id).Add(item.flags).Text(item.text);
  });
  for (HWND window : system.user.zOrder) s.Add(window);
  s.Add(system.user.active).Add(system.user.quitPending).Add(system.user.quitCode).Add(system.user.beeps);
  s.Add(system.user.windowsToPaint).Add(system.user.classes.size());
  for (const MSG& message : system.user.queue) s.Add(message.hwnd).Add(message.message).Add(message.wParam);
  s.Add(system.desktop.version).Add(system.desktop.menuWindow);
  return s.str();
}

// ---------------------------------------------------------------------------
// A small live world of every kind of object, and a stale handle of each kind.
constexpr HINSTANCE kInstance = 0x0101;

LRESULT PlainProcedure(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

// The handles are public: the table of calls below reaches them.
class HostileWorld : public testing::Test {
 public:
  void SetUp() override {
    WNDCLASS windowClass;
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = PlainProcedure;
    windowClass.cbWndExtra = sizeof(intptr_t);
    windowClass.hInstance = kInstance;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = "Hostile";
    ASSERT_NE(RegisterClass(&windowClass), 0);

    window = MakeWindow("live");
    ownDC = GetDC(window);
    menu = GetSystemMenu(window, FALSE);
    block = GlobalAlloc(GHND, 64);
    memoryDC = CreateCompatibleDC(ownDC);
    bitmap = CreateCompatibleBitmap(ownDC, 16, 16);
    pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    brush = CreateSolidBrush(RGB(10, 20, 30));
    LOGPALETTE grey;
    grey.palNumEntries = 256;
    for (int i = 0; i < 256; ++i) grey.palPalEntry[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    palette = CreatePalette(&grey);
    icon = LoadIcon(0, IDI_APPLICATION());
    cursor = LoadCursor(0, IDC_ARROW());
    ASSERT_TRUE(window && ownDC && menu && block && memoryDC && bitmap && pen && brush && palette && icon && cursor);
    SelectObject(memoryDC, bitmap);
    SelectPalette(memoryDC, palette, FALSE);
    RealizePalette(memoryDC);
    SetPixel(memoryDC, 3, 4, PALETTEINDEX(200));
    SelectPalette(ownDC, palette, FALSE);
    RealizePalette(ownDC);
    SetPixel(ownDC, 5, 6, PALETTEINDEX(100));
    GlobalLock(block);

    // Stale handles of every kind: made, then freed.
    HWND doomed = MakeWindow("doomed");
    staleWindow = doomed;
    staleWindowDC = GetDC(doomed);
    staleMenu = GetSystemMenu(doomed, FALSE);
    ASSERT_TRUE(DestroyWindow(doomed));
    staleBlock = GlobalAlloc(GMEM_MOVEABLE, 16);
    ASSERT_EQ(GlobalFree(staleBlock), 0);
    staleDC = CreateCompatibleDC(0);
    ASSERT_TRUE(DeleteDC(staleDC));
    staleBitmap = CreateCompatibleBitmap(0, 4, 4);
    ASSERT_TRUE(DeleteObject(staleBitmap));
    stalePen = CreatePen(PS_SOLID, 1, 0);
    ASSERT_TRUE(DeleteObject(stalePen));
    staleBrush = CreateSolidBrush(0);
    ASSERT_TRUE(DeleteObject(staleBrush));
    LOGPALETTE one;
    one.palNumEntries = 1;
    stalePalette = CreatePalette(&one);
    ASSERT_TRUE(DeleteObject(stalePalette));

    // Something in the queue and a window waiting to be painted, so that
    // a call that wrongly takes or paints a message shows.
    ASSERT_TRUE(PostMessage(window, WM_NULL, 7, 8));
    InvalidateRect(window, nullptr, TRUE);
  }

  HWND MakeWindow(const char* title) {
    HWND made = CreateWindow("Hostile", title, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 20, 20, 70, 60, 0, 0,
                             kInstance, nullptr);
    ShowWindow(made, SW_SHOWNORMAL);
    return made;
  }

  // A live handle of each kind, for wrong-kind use.
  std::vector<std::pair<HandleKind, HANDLE16>> LiveOfEveryKind() const {
    return {{HandleKind::Memory, block}, {HandleKind::Window, window},  {HandleKind::Menu, menu},
            {HandleKind::Icon, icon},    {HandleKind::Cursor, cursor},  {HandleKind::Dc, memoryDC},
            {HandleKind::Dc, ownDC},     {HandleKind::Bitmap, bitmap},  {HandleKind::Pen, pen},
            {HandleKind::Brush, brush},  {HandleKind::Palette, palette}};
  }

  std::vector<HANDLE16> StaleOf(HandleKind kind) const {
    switch (kind) {
      case HandleKind::Memory: return {staleBlock};
      case HandleKind::Window: return {staleWindow};
      case HandleKind::Menu: return {staleMenu};
      case HandleKind::Dc: return {staleDC, staleWindowDC};
      case HandleKind::Bitmap: return {staleBitmap};
      case HandleKind::Pen: return {stalePen};
      case HandleKind::Brush: return {staleBrush};
      case HandleKind::Palette: return {stalePalette};
      default: return {};
    }
  }

  // The bad handles for an argument that takes the `accepted` kinds: null
  // (unless null means something there), stale ones, one never issued, slot 0
  // and the top of the range of each accepted kind, a value of no kind at
  // all, and a live handle of every kind not accepted.
  std::vector<HANDLE16> BadHandles(std::set<HandleKind> accepted, bool nullMeansSomething) const {
    std::vector<HANDLE16> bad;
    if (!nullMeansSomething) bad.push_back(0);
    for (HandleKind kind : accepted) {
      for (HANDLE16 stale : StaleOf(kind)) bad.push_back(stale);
      bad.push_back(MakeHandle(kind, 4000));
      bad.push_back(MakeHandle(kind, 0));
      bad.push_back(MakeHandle(kind, kHandleSlots));
    }
    bad.push_back(0xFFFF);
    bad.push_back(MakeHandle(HandleKind::None, 1));
    for (const auto& [kind, handle] : LiveOfEveryKind())
      if (!accepted.count(kind)) bad.push_back(handle);
    return bad;
  }

  System system;
  ScopedSystem current{&system};
  HWND window = 0;
  HDC ownDC = 0;
  HMENU menu = 0;
  HGLOBAL block = 0;
  HDC memoryDC = 0;
  HBITMAP bitmap = 0;
  HPEN pen = 0;
  HBRUSH brush = 0;
  HPALETTE palette = 0;
  HICON icon = 0;
  HCURSOR cursor = 0;
  HWND staleWindow = 0;
  HDC staleWindowDC = 0;
  HMENU staleMenu = 0;
  HGLOBAL staleBlock = 0;
  HDC staleDC = 0;
  HBITMAP staleBitmap = 0;
  HPEN stalePen = 0;
  HBRUSH staleBrush = 0;
  HPALETTE stalePalette = 0;
};

// One argument of one call, and what the call returns when it fails.
struct HostileCall {
  const char* name;
  std::set<HandleKind> accepts;  // kinds the argument takes
  bool nullMeansSomething;       // 0 is a valid value there (the screen, any window)
  int64_t failure;               // the failure value; kNoResult for calls without one
  std::function<int64_t(HostileWorld&, HANDLE16)> call;
};
constexpr int64_t kNoResult = INT64_MIN;

int64_t Ptr(const void* pointer) { return pointer == nullptr ? 0 : 1; }

const std::vector<HostileCall>& Calls() {
  using K = HandleKind;
  const std::set<K> memory{K::Memory}, win{K::Window}, menu{K::Menu}, dc{K::Dc}, palette{K::Palette};
  const std::set<K> gdiObject{K::Bitmap, K::Pen, K::Brush, K::Palette};
  const std::set<K> selectable{K::Bitmap, K::Pen, K::Brush};
  static const std::vector<HostileCall> calls = {
      // Kernel.
      {"GlobalLock", memory, false, 0, [](HostileWorld&, HANDLE16 h) { return Ptr(GlobalLock(h)); }},
      {"GlobalUnlock", memory, false, FALSE, [](HostileWorld&, HANDLE16 h) { return int64_t{GlobalUnlock(h)}; }},
      {"GlobalWire", memory, false, 0, [](HostileWorld&, HANDLE16 h) { return Ptr(GlobalWire(h)); }},
      {"GlobalUnWire", memory, false, FALSE, [](HostileWorld&, HANDLE16 h) { return int64_t{GlobalUnWire(h)}; }},
      {"GlobalFree", memory, false, -1,
       [](HostileWorld&, HANDLE16 h) { return GlobalFree(h) == h ? int64_t{-1} : int64_t{0}; }},
      {"GlobalSize", memory, false, 0, [](HostileWorld&, HANDLE16 h) { return int64_t{GlobalSize(h)}; }},
      // USER: windows.
      {"ShowWindow", win, false, FALSE, [](HostileWorld&, HANDLE16 h) { return int64_t{ShowWindow(h, SW_MINIMIZE)}; }},
      {"DestroyWindow", win, false, FALSE, [](HostileWorld&, HANDLE16 h) { return int64_t{DestroyWindow(h)}; }},
      {"SetWindowLong", win, false, 0,
       [](HostileWorld&, HANDLE16 h) { return int64_t{SetWindowLong(h, 0, 1234)}; }},
      {"GetWindowLong", win, false, 0, [](HostileWorld&, HANDLE16 h) { return int64_t{GetWindowLong(h, 0)}; }},
      {"GetSystemMenu", win, false, 0, [](HostileWorld&, HANDLE16 h) { return int64_t{GetSystemMenu(h, FALSE)}; }},
      {"GetSystemMenu revert", win, false, 0,
       [](HostileWorld&, HANDLE16 h) { return int64_t{GetSystemMenu(h, TRUE)}; }},
      {"SetWindowText", win, false, kNoResult,
       [](HostileWorld&, HANDLE16 h) { SetWindowText(h, "hostile"); return kNoResult; }},
      {"GetWindowText", win, false, 0, [](HostileWorld&, HANDLE16 h) {
         char text[16] = {};
         return int64_t{GetWindowText(h, text, sizeof text)} + (text[0] != 0 ? 1000 : 0);
       }},
      {"BringWindowToTop", win, false, FALSE, [](HostileWorld&, HANDLE16 h) { return int64_t{BringWindowToTop(h)}; }},
      {"IsIconic", win, false, FALSE, [](HostileWorld&, HANDLE16 h) { return int64_t{IsIconic(h)}; }},
      {"IsWindow", win, false, FALSE, [](HostileWorld&, HANDLE16 h) { return int64_t{IsWindow(h)}; }},
      {"IsWindowVisible", win, false, FALSE, [](HostileWorld&, HANDLE16 h) { return int64_t{IsWindowVisible(h)}; }},
      {"GetClientRect", win, false, FALSE, [](HostileWorld&, HANDLE16 h) {
         RECT rect;
         return int64_t{GetClientRect(h, &rect)};
       }},
      {"GetWindowRect", win, false, FALSE, [](HostileWorld&, HANDLE16 h) {
         RECT rect;
         return int64_t{GetWindowRect(h, &rect)};
       }},
      {"MoveWindow", win, false, FALSE,
       [](HostileWorld&, HANDLE16 h) { return int64_t{MoveWindow(h, 1, 2, 50, 50, TRUE)}; }},
      {"GetDC", win, false, 0, [](HostileWorld&, HANDLE16 h) { return int64_t{GetDC(h)}; }},
      {"ReleaseDC window", win, false, 0,
       [](HostileWorld& w, HANDLE16 h) { return int64_t{ReleaseDC(h, w.ownDC)}; }},
      {"ReleaseDC dc", dc, false, 0, [](HostileWorld& w, HANDLE16 h) { return int64_t{ReleaseDC(w.window, h)}; }},
      {"BeginPaint", win, false, 0, [](HostileWorld&, HANDLE16 h) {
         PAINTSTRUCT paint;
         return int64_t{BeginPaint(h, &paint)};
       }},
      {"EndPaint", win, false, kNoResult, [](HostileWorld& w, HANDLE16 h) {
         PAINTSTRUCT paint;
         paint.hdc = w.ownDC;
         paint.rcPaint = RECT{0, 0, 10, 10};
         EndPaint(h, &paint);
         return kNoResult;
       }},
      {"InvalidateRect", win, false, kNoResult,
       [](HostileWorld&, HANDLE16 h) { InvalidateRect(h, nullptr, TRUE); return kNoResult; }},
      {"ValidateRect", win, false, kNoResult,
       [](HostileWorld&, HANDLE16 h) { ValidateRect(h, nullptr); return kNoResult; }},
      // USER: messages.
      {"PostMessage", win, true, FALSE,
       [](HostileWorld&, HANDLE16 h) { return int64_t{PostMessage(h, WM_CLOSE, 0, 0)}; }},
      {"SendMessage", win, false, 0, [](HostileWorld&, HANDLE16 h) { return int64_t{SendMessage(h, WM_CLOSE, 0, 0)}; }},
      {"SendMessage paint", win, false, 0,
       [](HostileWorld&, HANDLE16 h) { return int64_t{SendMessage(h, WM_PAINT, 0, 0)}; }},
      {"DispatchMessage", win, false, 0, [](HostileWorld&, HANDLE16 h) {
         MSG message;
         message.hwnd = h;
         message.message = WM_SYSCOMMAND;
         message.wParam = SC_CLOSE;
         return int64_t{DispatchMessage(&message)};
       }},
      {"DefWindowProc", win, false, 0,
       [](HostileWorld&, HANDLE16 h) { return int64_t{DefWindowProc(h, WM_CLOSE, 0, 0)}; }},
      {"PeekMessage", win, true, FALSE, [](HostileWorld&, HANDLE16 h) {
         MSG message;
         return int64_t{PeekMessage(&message, h, 0, 0, PM_REMOVE)};
       }},
      {"GetMessage", win, true, FALSE, [](HostileWorld&, HANDLE16 h) {
         MSG message;
         return int64_t{GetMessage(&message, h, 0, 0)};
       }},
      // A key for window 0 becomes a character for no window, as PostMessage(0) does.
      {"TranslateMessage", win, true, FALSE, [](HostileWorld&, HANDLE16 h) {
         MSG message;
         message.hwnd = h;
         message.message = WM_KEYDOWN;
         message.wParam = 'A';
         return int64_t{TranslateMessage(&message)};
       }},
      // USER: menus.
      {"DeleteMenu", menu, false, FALSE,
       [](HostileWorld&, HANDLE16 h) { return int64_t{DeleteMenu(h, SC_CLOSE, MF_BYCOMMAND)}; }},
      {"InsertMenu", menu, false, FALSE,
       [](HostileWorld&, HANDLE16 h) { return int64_t{InsertMenu(h, 0, MF_BYPOSITION, 59801, "Stop")}; }},
      {"ModifyMenu", menu, false, FALSE,
       [](HostileWorld&, HANDLE16 h) { return int64_t{ModifyMenu(h, SC_CLOSE, MF_GRAYED, SC_CLOSE, "x")}; }},
      {"GetMenuItemCount", menu, false, -1, [](HostileWorld&, HANDLE16 h) { return int64_t{GetMenuItemCount(h)}; }},
      {"GetMenuState", menu, false, -1,
       [](HostileWorld&, HANDLE16 h) { return int64_t{GetMenuState(h, SC_CLOSE, MF_BYCOMMAND)}; }},
      {"GetMenuItemID", menu, false, 0xFFFF, [](HostileWorld&, HANDLE16 h) { return int64_t{GetMenuItemID(h, 0)}; }},
      {"GetMenuString", menu, false, 0, [](HostileWorld&, HANDLE16 h) {
         char text[16] = {};
         return int64_t{GetMenuString(h, SC_CLOSE, text, sizeof text, MF_BYCOMMAND)} + (text[0] != 0 ? 1000 : 0);
       }},
      // GDI.
      {"CreateCompatibleDC", dc, true, 0, [](HostileWorld&, HANDLE16 h) { return int64_t{CreateCompatibleDC(h)}; }},
      {"CreateCompatibleBitmap", dc, true, 0,
       [](HostileWorld&, HANDLE16 h) { return int64_t{CreateCompatibleBitmap(h, 8, 8)}; }},
      {"SelectObject dc", dc, false, 0,
       [](HostileWorld& w, HANDLE16 h) { return int64_t{SelectObject(h, w.pen)}; }},
      {"SelectObject object", selectable, false, 0,
       [](HostileWorld& w, HANDLE16 h) { return int64_t{SelectObject(w.memoryDC, h)}; }},
      {"DeleteObject", gdiObject, false, FALSE, [](HostileWorld&, HANDLE16 h) { return int64_t{DeleteObject(h)}; }},
      {"DeleteDC", dc, false, FALSE, [](HostileWorld&, HANDLE16 h) { return int64_t{DeleteDC(h)}; }},
      {"PatBlt", dc, false, FALSE, [](HostileWorld&, HANDLE16 h) { return int64_t{PatBlt(h, 0, 0, 8, 8, WHITENESS)}; }},
      {"BitBlt dest", dc, false, FALSE,
       [](HostileWorld& w, HANDLE16 h) { return int64_t{BitBlt(h, 0, 0, 8, 8, w.memoryDC, 0, 0, SRCCOPY)}; }},
      {"BitBlt source", dc, false, FALSE,
       [](HostileWorld& w, HANDLE16 h) { return int64_t{BitBlt(w.ownDC, 0, 0, 8, 8, h, 0, 0, SRCCOPY)}; }},
      {"SetPixel", dc, false, CLR_INVALID,
       [](HostileWorld&, HANDLE16 h) { return int64_t{SetPixel(h, 1, 1, PALETTEINDEX(9))}; }},
      {"GetPixel", dc, false, CLR_INVALID, [](HostileWorld&, HANDLE16 h) { return int64_t{GetPixel(h, 3, 4)}; }},
      {"GetPixelIndex", dc, false, -1, [](HostileWorld&, HANDLE16 h) { return int64_t{GetPixelIndex(h, 3, 4)}; }},
      {"MoveTo", dc, false, 0, [](HostileWorld&, HANDLE16 h) { return int64_t{MoveTo(h, 5, 5)}; }},
      {"LineTo", dc, false, FALSE, [](HostileWorld&, HANDLE16 h) { return int64_t{LineTo(h, 9, 9)}; }},
      {"SetPaletteEntries", palette, false, 0, [](HostileWorld&, HANDLE16 h) {
         PALETTEENTRY entries[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
         return int64_t{SetPaletteEntries(h, 0, 2, entries)};
       }},
      {"GetPaletteEntries", palette, false, 0, [](HostileWorld&, HANDLE16 h) {
         PALETTEENTRY entries[2];
         return int64_t{GetPaletteEntries(h, 0, 2, entries)};
       }},
      {"SelectPalette dc", dc, false, 0,
       [](HostileWorld& w, HANDLE16 h) { return int64_t{SelectPalette(h, w.palette, FALSE)}; }},
      {"SelectPalette palette", palette, false, 0,
       [](HostileWorld& w, HANDLE16 h) { return int64_t{SelectPalette(w.ownDC, h, FALSE)}; }},
      {"RealizePalette", dc, false, 0, [](HostileWorld&, HANDLE16 h) { return int64_t{RealizePalette(h)}; }},
      {"UpdateColors", dc, false, FALSE, [](HostileWorld&, HANDLE16 h) { return int64_t{UpdateColors(h)}; }},
      // Desktop.
      {"ChooseSystemMenuCommand", win, false, FALSE,
       [](HostileWorld&, HANDLE16 h) { return int64_t{ChooseSystemMenuCommand(h, SC_MINIMIZE)}; }},
      {"GetWindowLayout", win, false, FALSE, [](HostileWorld&, HANDLE16 h) {
         WindowLayout layout;
         return int64_t{GetWindowLayout(h, &layout)};
       }},
      {"CaptureWindow", win, false, FALSE, [](HostileWorld&, HANDLE16 h) {
         WindowPicture picture;
         return int64_t{CaptureWindow(h, &picture)};
       }},
  };
  return calls;
}

TEST_F(HostileWorld, EveryHandleCallFailsWithoutEffectOnBadHandles) {
  int tried = 0;
  for (const HostileCall& call : Calls()) {
    for (HANDLE16 bad : BadHandles(call.accepts, call.nullMeansSomething)) {
      SCOPED_TRACE(testing::Message() << call.name << " with handle 0x" << std::hex << bad);
      const std::string before = Snapshot(system);
      const int64_t result = call.call(*this, bad);
      if (call.failure != kNoResult) {
        EXPECT_EQ(result, call.failure);
      }
      EXPECT_TRUE(Snapshot(system) == before) << "the failed call changed the System";
      ++tried;
    }
  }
  // The world is still whole: its objects work as before.
  EXPECT_EQ(GetPixelIndex(memoryDC, 3, 4), 200);
  EXPECT_EQ(GetPixelIndex(ownDC, 5, 6), 100);
  EXPECT_TRUE(IsWindow(window));
  EXPECT_EQ(GlobalSize(block), 64u);
  RecordProperty("hostileCalls", tried);
  std::printf("[ hostile  ] %zu calls, %d bad-handle calls tried\n", Calls().size(), tried);
}

// The snapshot is the oracle of the table above: the same calls with good
// handles must each show in it.
TEST_F(HostileWorld, TheSnapshotSeesWhatAGoodCallChanges) {
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"a title", [&] { SetWindowText(window, "changed"); }},
      {"a bitmap pixel", [&] { SetPixel(memoryDC, 1, 1, PALETTEINDEX(77)); }},
      {"a window pixel", [&] { SetPixel(ownDC, 1, 1, PALETTEINDEX(77)); }},
      {"a lock count", [&] { GlobalLock(block); }},
      {"a block's bytes",
       [&] {
         static_cast<uint8_t*>(GlobalLock(block))[63] ^= 1;
         GlobalUnlock(block);
       }},
      {"the queue", [&] { PostMessage(window, WM_NULL, 1, 2); }},
      {"a palette entry",
       [&] {
         PALETTEENTRY e{1, 2, 3, 0};
         SetPaletteEntries(palette, 9, 1, &e);
       }},
      {"a selection", [&] { SelectObject(memoryDC, pen); }},
      {"a menu item", [&] { ModifyMenu(menu, SC_CLOSE, MF_GRAYED, SC_CLOSE, "Close"); }},
      {"the update region", [&] { ValidateRect(window, nullptr); }},
      {"a window's place", [&] { MoveWindow(window, 30, 30, 70, 60, TRUE); }},
      {"a new object", [&] { CreateSolidBrush(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = Snapshot(system);
    c.change();
    EXPECT_FALSE(Snapshot(system) == before);
  }
}

// ---------------------------------------------------------------------------
// Misuse a program makes by mistake.

TEST_F(HostileWorld, SelectedAndStockObjectsAndOwnDCsAreNotDeleted) {
  SelectObject(memoryDC, pen);
  SelectObject(ownDC, brush);
  struct Case {
    const char* what;
    std::function<BOOL()> remove;
  } cases[] = {
      {"pen selected into a DC", [&] { return DeleteObject(pen); }},
      {"brush selected into a DC", [&] { return DeleteObject(brush); }},
      {"bitmap selected into a memory DC", [&] { return DeleteObject(bitmap); }},
      {"palette selected into a DC", [&] { return DeleteObject(palette); }},
      {"stock brush", [&] { return DeleteObject(GetStockObject(BLACK_BRUSH)); }},
      {"stock pen", [&] { return DeleteObject(GetStockObject(WHITE_PEN)); }},
      {"stock palette", [&] { return DeleteObject(GetStockObject(DEFAULT_PALETTE)); }},
      {"a window's own DC", [&] { return DeleteDC(ownDC); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = Snapshot(system);
    EXPECT_EQ(c.remove(), FALSE);
    EXPECT_TRUE(Snapshot(system) == before);
  }
  // All still work: the pen draws into the bitmap, the own DC into the window.
  MoveTo(memoryDC, 0, 10);
  EXPECT_TRUE(LineTo(memoryDC, 8, 10));
  EXPECT_NE(SetPixel(ownDC, 1, 1, PALETTEINDEX(5)), CLR_INVALID);
  EXPECT_TRUE(PatBlt(ownDC, 0, 0, 4, 4, PATCOPY));
  // Once deselected they go, exactly once.
  SelectObject(memoryDC, GetStockObject(WHITE_PEN));
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_FALSE(DeleteObject(pen));
}

TEST_F(HostileWorld, DoubleFreesAndDoubleDestroysFailTheSecondTime) {
  HGLOBAL spare = GlobalAlloc(GMEM_MOVEABLE, 8);
  HDC spareDC = CreateCompatibleDC(0);
  HBITMAP spareBitmap = CreateCompatibleBitmap(0, 2, 2);
  HWND spareWindow = MakeWindow("spare");
  struct Case {
    const char* what;
    std::function<bool()> release;  // true when released
  } cases[] = {
      {"GlobalFree", [&] { return GlobalFree(spare) == 0; }},
      {"DeleteDC", [&] { return DeleteDC(spareDC) == TRUE; }},
      {"DeleteObject", [&] { return DeleteObject(spareBitmap) == TRUE; }},
      {"DestroyWindow", [&] { return DestroyWindow(spareWindow) == TRUE; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.release());
    const std::string before = Snapshot(system);
    EXPECT_FALSE(c.release());
    EXPECT_TRUE(Snapshot(system) == before);
  }
  // A block locked and wired is freed once; its unlocks after that fail.
  HGLOBAL locked = GlobalAlloc(GMEM_MOVEABLE, 8);
  GlobalLock(locked);
  GlobalWire(locked);
  EXPECT_EQ(GlobalFree(locked), 0);
  EXPECT_FALSE(GlobalUnlock(locked));
  EXPECT_FALSE(GlobalUnWire(locked));
  EXPECT_EQ(GlobalFree(locked), locked);
}

TEST_F(HostileWorld, MessagesForADestroyedWindowAreDroppedNotDelivered) {
  HWND doomed = MakeWindow("doomed");
  ASSERT_TRUE(PostMessage(doomed, WM_SYSCOMMAND, SC_CLOSE, 0));
  ASSERT_TRUE(PostMessage(doomed, WM_PAINT, 0, 0));
  InvalidateRect(doomed, nullptr, TRUE);
  ASSERT_TRUE(DestroyWindow(doomed));
  // The queue holds only what was meant for live windows; nothing is
  // dispatched to the dead one, nor painted.
  MSG message;
  int delivered = 0;
  while (PeekMessage(&message, 0, 0, 0, PM_REMOVE)) {
    EXPECT_NE(message.hwnd, doomed);
    DispatchMessage(&message);
    if (++delivered > 100) break;
  }
  EXPECT_LE(delivered, 3);  // the fixture's WM_NULL and the live window's paint
  EXPECT_FALSE(PostMessage(doomed, WM_CLOSE, 0, 0));
  EXPECT_EQ(SendMessage(doomed, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
}

// A window resized to no width kept "the overlapping rows" by indexing its
// empty pixel store (and, growing back, the old empty one): undefined
// behaviour that the sanitizer build stops at.
TEST_F(HostileWorld, ResizingAWindowToOrFromNoWidthTouchesNoEmptyPixelStore) {
  struct Case {
    int16_t width;  // outer size; the frame takes 6 x 24
    int16_t height;
  } sizes[] = {{6, 60}, {70, 60}, {70, 24}, {3, 200}, {90, 90}, {0, 0}, {70, 60}};
  for (const Case& c : sizes) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    EXPECT_TRUE(MoveWindow(window, 20, 20, c.width, c.height, TRUE));
    RECT client;
    ASSERT_TRUE(GetClientRect(window, &client));
    EXPECT_EQ(client.right, std::max(c.width - 6, 0));
    EXPECT_EQ(client.bottom, std::max(c.height - 24, 0));
    WindowPicture picture;
    EXPECT_TRUE(CaptureWindow(window, &picture));
    EXPECT_EQ(picture.indices.size(), static_cast<size_t>(client.right) * static_cast<size_t>(client.bottom));
    ScreenPicture screen;
    ComposeScreen(&screen);  // the screen, with this window on it
  }
}

// Composing the screen walked the rows of a client that has no column on
// the screen (no width, or wholly left or right of it), indexing its pixel
// store past its end or, without width, an empty one.
TEST_F(HostileWorld, ComposingAClientWithNoColumnOnTheScreenReadsNoPixel) {
  struct Case {
    int16_t x;
    int16_t width;
  } cases[] = {{20, 6}, {-500, 70}, {-70, 70}, {1100, 70}, {30000, 70}, {-32000, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x << ", width " << c.width);
    ASSERT_TRUE(MoveWindow(window, c.x, 20, c.width, 60, TRUE));
    ScreenPicture screen;
    ComposeScreen(&screen);
    ASSERT_EQ(screen.pixels.size(), size_t{1024} * 768);
  }
}

// ---------------------------------------------------------------------------
// The renderer on top of a misused platform.

struct RenderWorld : testing::Test {
  System system;
  ScopedSystem current{&system};
  qvx::Device* device = nullptr;

  void SetUp() override {
    ASSERT_NE(qvx::RegisterWindowClass(kInstance), 0);
    device = qvx::OpenDevice(kInstance, SW_SHOWNORMAL);
    ASSERT_NE(device, nullptr);
  }

  void ExpectNothingLeft() {
    EXPECT_EQ(qvx::CloseDevice(device), 0);
    EXPECT_EQ(system.Live().Total(), 0u);
    EXPECT_EQ(GetMemoryStats().liveBlocks, 0u);
    EXPECT_TRUE(ListWindows().empty());
  }

  // One triangle across the viewport, in the Camera's mode.
  static void DrawTriangle(qvx::Camera* camera) {
    qvx::Vector3 positions[3] = {{-3, 0, -3}, {3, 0, -2}, {0, 0, 3}};
    qvx::Vector3 normals[3] = {{0, -1, 0}, {0, -1, 0}, {0, -1, 0}};
    qvx::Vertex vertices[3];
    for (int i = 0; i < 3; ++i) {
      vertices[i].objectPosition = &positions[i];
      vertices[i].objectNormal = &normals[i];
      vertices[i].next = i < 2 ? &vertices[i + 1] : nullptr;
    }
    qvx::Vector3 faceNormal{0, -1, 0};
    qvx::Polygon polygon;
    polygon.kind = qvx::kSmoothPolygon;
    polygon.vertexCount = 3;
    polygon.faceNormal = &faceNormal;
    polygon.vertices = vertices;
    qvx::DrawPolygon(&polygon, camera);
  }

  static qvx::Camera* LookingCamera(qvx::View* view) {
    qvx::Camera* camera = qvx::CreateCamera(0, 0, view->width, view->height, view);
    if (camera == nullptr) return nullptr;
    camera->eye = {0, -50, 0};
    camera->lookAt = {0, 0, 0};
    camera->windowWidth = 10;
    camera->windowHeight = 10;
    camera->viewDistance = 15;
    camera->surfaceColor = {1, 0.5f, 0.5f};
    camera->edgeColor = {1, 1, 1};
    camera->ambientColor = {0.5f, 0.5f, 0.5f};
    qvx::UpdateProjectionScale(camera);
    qvx::UpdateViewDirection(camera);
    qvx::UpdateViewMatrix(camera);
    return camera;
  }
};

TEST_F(RenderWorld, DestroyViewWithARepaintAndMessagesPending) {
  qvx::View* view = qvx::CreateView(10, 10, 32, 32, "pending", 1, device);
  ASSERT_NE(view, nullptr);
  const HWND window = view->window;
  InvalidateRect(window, nullptr, TRUE);
  PostMessage(window, WM_SYSCOMMAND, qvx::kStopCommand, 0);
  PostMessage(window, WM_PAINT, 0, 0);
  qvx::DestroyView(view);
  EXPECT_FALSE(IsWindow(window));
  // Polling afterwards finds nothing for the dead window and touches no View.
  qvx::PollMessages(nullptr);
  MSG message;
  EXPECT_FALSE(PeekMessage(&message, 0, 0, 0, PM_REMOVE));
  ExpectNothingLeft();
}

TEST_F(RenderWorld, RenderingGoesOnSafelyAfterTheUserClosedTheWindow) {
  // Every mode, into a View whose window the user has closed: the window DC
  // is gone, so only the bitmap and buffers are drawn; nothing may crash and
  // DestroyView must still release everything.
  for (int16_t mode = qvx::kWireFrameMode; mode <= qvx::kPhongMode; ++mode) {
    SCOPED_TRACE(testing::Message() << "mode " << mode);
    qvx::View* view = qvx::CreateView(10, 10, 48, 48, "closed", 1, device);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(qvx::LockView(view), 1);
    qvx::Camera* camera = LookingCamera(view);
    ASSERT_NE(camera, nullptr);
    camera->mode = mode;
    SendMessage(view->window, WM_CLOSE, 0, 0);  // posts quit, destroys the window
    ASSERT_FALSE(IsWindow(view->window));
    qvx::ClearView(camera);
    DrawTriangle(camera);
    // The bitmap still got the picture.
    int drawn = 0;
    for (int16_t y = 0; y < 48; ++y)
      for (int16_t x = 0; x < 48; ++x) drawn += GetPixelIndex(view->memoryDC, x, y) > 0;
    EXPECT_GT(drawn, 0);
    qvx::CountColors(view);
    qvx::RestoreColors(view);
    qvx::ShowViewport(camera);
    qvx::BlackenViewport(camera);
    qvx::SetPaletteColor(7, &camera->surfaceColor, view);
    qvx::PollMessages(view);  // takes the quit message: rendering goes on
    qvx::WaitForClose(view);  // its menu is gone with the window; returns at once
    qvx::FreeCamera(camera);
    qvx::DestroyView(view);
  }
  ExpectNothingLeft();
}

TEST_F(RenderWorld, ViewsOfEverySizeAreMadeWholeOrNotAtAll) {
  struct Case {
    int16_t width;
    int16_t height;
    bool made;  // the platform takes windows and bitmaps up to 4096 pixels a side
    bool draw;  // small enough to draw into in a test's time
  } cases[] = {
      {1, 1, true, true},
      {1, 4096, true, true},
      {4096, 1, true, true},
      {64, 4096, true, true},
      {4096, 64, true, true},
      {4096, 4096, true, false},
      {4097, 1, false, false},
      {1, 4097, false, false},
      {32767, 32767, false, false},
      {0, 10, false, false},
      {10, 0, false, false},
      {-1, 10, false, false},
      {-32768, -32768, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    const uint32_t blocksBefore = GetMemoryStats().liveBlocks;
    const bool hadTallTable = device->tallBucketsHandle != 0;
    qvx::View* view = qvx::CreateView(0, 0, c.width, c.height, "size", 1, device);
    EXPECT_EQ(view != nullptr, c.made);
    if (view == nullptr) {
      EXPECT_EQ(GetMemoryStats().liveBlocks, blocksBefore);
      EXPECT_EQ(system.Live().windows, 0u);
      continue;
    }
    ASSERT_EQ(qvx::LockView(view), 1);
    qvx::Camera* camera = LookingCamera(view);
    ASSERT_NE(camera, nullptr);
    for (int16_t mode = qvx::kWireFrameMode; mode <= qvx::kPhongMode && c.draw; ++mode) {
      camera->mode = mode;
      qvx::ClearView(camera);
      DrawTriangle(camera);
    }
    qvx::CountColors(view);
    if (c.draw) qvx::RestoreColors(view);
    qvx::FreeCamera(camera);
    qvx::DestroyView(view);
    // A View taller than 1024 rows leaves the Device its edge table (one
    // block, replaced when a taller View comes).
    const bool hasTallTable = device->tallBucketsHandle != 0;
    EXPECT_EQ(hasTallTable, hadTallTable || c.height > qvx::kEdgeBucketCount);
    EXPECT_EQ(GetMemoryStats().liveBlocks, blocksBefore + (hasTallTable && !hadTallTable ? 1 : 0));
  }
  ExpectNothingLeft();
}

TEST_F(RenderWorld, ViewsDestroyedInAnyOrderReleaseEverything) {
  qvx::View* views[4] = {};
  for (int i = 0; i < 4; ++i) {
    views[i] = qvx::CreateView(static_cast<int16_t>(10 + 40 * i), 10, 24, 24, "order", static_cast<int16_t>(i % 2 + 1),
                               device);
    ASSERT_NE(views[i], nullptr);
    qvx::LockView(views[i]);
    qvx::LockView(views[i]);  // locked twice: DestroyView frees the buffers whatever their counts
  }
  qvx::DestroyView(views[2]);
  qvx::DestroyView(views[0]);
  qvx::DestroyView(views[3]);
  qvx::DestroyView(views[1]);
  ExpectNothingLeft();
}

}  // namespace
