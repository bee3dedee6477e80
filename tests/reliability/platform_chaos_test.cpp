// The platform layer under a long random sequence of calls, good and bad
// mixed: objects of every kind made, used, selected, deleted and used again,
// drawing at any coordinates, palettes of any size, menus edited at any
// position, messages of any kind sent and posted (WM_ERASEBKGND with any
// "DC"), windows destroyed from inside their own paint, classes, icons and
// windows made the unusual ways, injected faults and memory limits, and the
// desktop's input and composition in between. Nothing may crash or touch memory it
// does not own (the sanitizer build sees to that), the accounting must stay
// consistent with the tables, and once everything is released nothing is
// left alive.
//
// QVX_CHAOS_STEPS=1000000 sets the number of calls per seed (default 10000),
// QVX_CHAOS_SEEDS=40 the number of seeds (default 4). Every random draw is a
// statement of its own (a call's arguments are evaluated in an order each
// compiler picks), so a seed replays the same in every build; each seed
// prints what its run left.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/system.h"
#include "platform/user/user.h"

namespace {

using namespace platform;

constexpr HINSTANCE kInstance = 0x0101;
constexpr int kDefaultSteps = 10000;

std::mt19937* g_random = nullptr;  // the running test's generator, for the window procedure

// Paints, and now and then destroys its window from inside the paint.
LRESULT ChaosProcedure(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    PatBlt(dc, paint.rcPaint.left, paint.rcPaint.top, static_cast<int16_t>(paint.rcPaint.right - paint.rcPaint.left),
           static_cast<int16_t>(paint.rcPaint.bottom - paint.rcPaint.top), WHITENESS);
    if (g_random != nullptr && (*g_random)() % 16 == 0) DestroyWindow(window);
    EndPaint(window, &paint);
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

class Chaos {
 public:
  explicit Chaos(uint32_t seed) : random_(seed) {}

  void Step() {
    switch (Pick(26)) {
      case 24: {
        // Failures from inside the platform: one call of a kind fails soon,
        // or memory runs short for a while.
        if (Pick(2)) {
          const auto kind = static_cast<FaultKind>(Pick(kFaultKindCount));
          const auto n = static_cast<uint64_t>(Pick(6));
          InjectFault(kind, n);
        } else {
          SetMemoryLimit(Pick(3) == 0 ? 0 : GetMemoryStats().liveBytes + static_cast<uint64_t>(Pick(100000)));
        }
        break;
      }
      case 25: {
        // Classes, icons, cursors and windows made the unusual ways.
        WNDCLASS windowClass;
        windowClass.lpfnWndProc = Pick(4) ? ChaosProcedure : nullptr;
        windowClass.cbWndExtra = static_cast<int16_t>(Pick(40) - 8);
        windowClass.style = static_cast<uint16_t>(random_());
        const std::string name = Pick(4) ? "Chaos" + std::to_string(Pick(6)) : std::string();
        windowClass.lpszClassName = Pick(8) ? name.c_str() : nullptr;
        windowClass.hbrBackground = Any();
        RegisterClass(&windowClass);
        const std::string iconName = Text();
        const char* names[] = {iconName.c_str(),  nullptr,     MakeIntResource(static_cast<uint16_t>(Pick(3))),
                               IDI_APPLICATION(), IDC_ARROW(), ""};
        const char* chosen = names[Pick(6)];
        IconImage image;
        if (Pick(2)) {
          const auto instance = static_cast<HINSTANCE>(Pick(3));
          const IconImage* given = Pick(4) ? &image : nullptr;
          RegisterIconResource(instance, chosen, given);
        }
        LoadIcon(static_cast<HINSTANCE>(Pick(3)), chosen);
        LoadCursor(static_cast<HINSTANCE>(Pick(2)), chosen);
        const uint32_t styles[] = {0x00CE0000, WS_VISIBLE | 0x00CE0000, WS_VISIBLE | WS_MINIMIZE | WS_SYSMENU,
                                   static_cast<uint32_t>(random_())};
        const int16_t place = Pick(2) ? CW_USEDEFAULT : Coordinate();
        const char* className = Pick(3) ? name.c_str() : "ChaosOwn";
        const std::string title = Text();
        const char* titleText = Pick(4) ? title.c_str() : nullptr;
        const uint32_t style = styles[Pick(4)];
        const int16_t width = Pick(2) ? CW_USEDEFAULT : Coordinate();
        const int16_t height = Coordinate();
        Remember(CreateWindow(className, titleText, style, place, place, width, height, 0, 0, kInstance, nullptr));
        break;
      }
      case 0: {
        const auto flags = static_cast<uint16_t>(Pick(2) ? GHND : GMEM_MOVEABLE);
        const uint32_t size = Size();
        Remember(GlobalAlloc(flags, size));
        break;
      }
      case 1: {
        HGLOBAL block = Any();
        if (auto* bytes = static_cast<uint8_t*>(GlobalLock(block))) {
          const uint32_t size = GlobalSize(block);
          bytes[Pick(static_cast<int>(std::min<uint32_t>(size, 1u << 20)))] ^= 0x5A;  // inside the block
        }
        break;
      }
      case 2:
        GlobalUnlock(Any());
        GlobalWire(Any());
        GlobalUnWire(Any());
        break;
      case 3: GlobalFree(Any()); break;
      case 4: {
        const char* className = Pick(2) ? "ChaosOwn" : "ChaosShared";
        const std::string title = Text();
        const auto style = static_cast<uint32_t>(Pick(2) ? 0x00CE0000 : 0);
        const int16_t x = Coordinate();
        const int16_t y = Coordinate();
        const int16_t width = Coordinate();
        const int16_t height = Coordinate();
        const HWND parent = Any();
        const HMENU menu = Any();
        Remember(CreateWindow(className, title.c_str(), style, x, y, width, height, parent, menu, kInstance, nullptr));
        break;
      }
      case 5: {
        const HWND window = Any();
        ShowWindow(window, static_cast<int16_t>(Pick(12) - 1));
        break;
      }
      case 6: DestroyWindow(Any()); break;
      case 7: {
        const HWND window = Any();
        const RECT place = Rect();
        MoveWindow(window, place.left, place.top, place.right, place.bottom, Pick(2));
        BringWindowToTop(Any());
        break;
      }
      case 8: {
        const HWND window = Any();
        SetWindowText(window, Text().c_str());
        char small[4];
        const HWND asked = Any();
        GetWindowText(asked, small, static_cast<int16_t>(Pick(6) - 1));
        const HWND changed = Any();
        const auto index = static_cast<int16_t>(Pick(40) - 20);
        SetWindowLong(changed, index, static_cast<intptr_t>(random_()));
        const HWND read = Any();
        GetWindowLong(read, static_cast<int16_t>(Pick(40) - 20));
        break;
      }
      case 9: {
        RECT rect = Rect();
        const HWND invalidated = Any();
        const RECT* area = Pick(3) ? &rect : nullptr;
        InvalidateRect(invalidated, area, Pick(2));
        const HWND validated = Any();
        ValidateRect(validated, Pick(2) ? &rect : nullptr);
        break;
      }
      case 10: {
        HWND window = Any();
        HDC dc = GetDC(window);
        Remember(dc);
        if (Pick(2)) ReleaseDC(window, Any());
        break;
      }
      case 11: {
        const HWND owner = Any();
        HMENU menu = GetSystemMenu(owner, Pick(8) == 0);
        Remember(menu);
        const uint16_t item = static_cast<uint16_t>(Pick(3) ? Pick(12) : 0xF000 + 16 * Pick(20));
        const uint16_t flags = static_cast<uint16_t>(Pick(0x1000));
        switch (Pick(5)) {
          case 0: {
            const HMENU target = Any();
            const auto id = static_cast<uint16_t>(random_());
            InsertMenu(target, item, flags, id, Text().c_str());
            break;
          }
          case 1: DeleteMenu(Any(), item, flags); break;
          case 2: {
            const HMENU target = Any();
            const auto id = static_cast<uint16_t>(random_());
            const std::string text = Text();
            ModifyMenu(target, item, flags, id, Pick(4) ? text.c_str() : nullptr);
            break;
          }
          case 3: {
            char text[8];
            const HMENU asked = Any();
            GetMenuString(asked, item, text, static_cast<int16_t>(Pick(10) - 2), flags);
            GetMenuState(Any(), item, flags);
            const HMENU counted = Any();
            GetMenuItemID(counted, static_cast<int16_t>(Pick(30) - 5));
            GetMenuItemCount(Any());
            break;
          }
          default: ChooseSystemMenuCommand(Any(), item); break;
        }
        break;
      }
      case 12: Remember(CreateCompatibleDC(Pick(3) ? Any() : 0)); break;
      case 13: {
        const HDC compatible = Pick(3) ? Any() : 0;
        const int16_t width = Coordinate();
        const int16_t height = Coordinate();
        Remember(CreateCompatibleBitmap(compatible, width, height));
        break;
      }
      case 14:
        if (Pick(2)) {
          const auto style = static_cast<int16_t>(Pick(8));
          const int16_t width = Coordinate();
          Remember(CreatePen(style, width, Colour()));
        } else {
          Remember(CreateSolidBrush(Colour()));
        }
        break;
      case 15: {
        LOGPALETTE description;
        description.palNumEntries = static_cast<uint16_t>(Pick(300));
        for (PALETTEENTRY& entry : description.palPalEntry)
          entry = {static_cast<uint8_t>(random_()), static_cast<uint8_t>(random_()), static_cast<uint8_t>(random_()),
                   0};
        Remember(CreatePalette(&description));
        PALETTEENTRY entries[300] = {};
        for (int pass = 0; pass < 2; ++pass) {
          const HPALETTE palette = Any();
          const auto start = static_cast<uint16_t>(Pick(300));
          const auto count = static_cast<uint16_t>(Pick(300));
          if (pass == 0)
            SetPaletteEntries(palette, start, count, entries);
          else
            GetPaletteEntries(palette, start, count, entries);
        }
        break;
      }
      case 16: {
        const HDC selecting = Any();
        SelectObject(selecting, Any());
        const HDC dc = Any();
        const HPALETTE palette = Any();
        SelectPalette(dc, palette, Pick(2));
        RealizePalette(Any());
        UpdateColors(Any());
        break;
      }
      case 17: Pick(2) ? DeleteObject(Any()) : DeleteDC(Any()); break;
      case 18: {
        const HDC filled = Any();
        const RECT fill = Rect();
        PatBlt(filled, fill.left, fill.top, fill.right, fill.bottom,
               Pick(4) == 0 ? static_cast<uint32_t>(random_())
                            : (Pick(3) == 0 ? BLACKNESS
                               : Pick(2)    ? WHITENESS
                                            : PATCOPY));
        const HDC dest = Any();
        const RECT to = Rect();
        const HDC source = Any();
        const POINT from = Point();
        BitBlt(dest, to.left, to.top, to.right, to.bottom, source, from.x, from.y,
               Pick(4) == 0 ? static_cast<uint32_t>(random_()) : SRCCOPY);
        break;
      }
      case 19: {
        HDC dc = Any();
        POINT at = Point();
        SetPixel(dc, at.x, at.y, Colour());
        dc = Any();
        at = Point();
        GetPixel(dc, at.x, at.y);
        dc = Any();
        at = Point();
        GetPixelIndex(dc, at.x, at.y);
        dc = Any();
        at = Point();
        MoveTo(dc, at.x, at.y);
        dc = Any();
        at = Point();
        LineTo(dc, at.x, at.y);
        break;
      }
      case 20: {
        const uint16_t messages[] = {WM_PAINT,          WM_CLOSE,   WM_SYSCOMMAND, WM_ERASEBKGND, WM_QUERYNEWPALETTE,
                                     WM_PALETTECHANGED, WM_KEYDOWN, WM_SYSKEYDOWN, WM_DESTROY,    WM_NULL};
        const uint16_t message = messages[Pick(10)];
        const WPARAM wParam = static_cast<WPARAM>(Pick(3) ? Any() : random_());  // a handle, or anything
        if (Pick(2)) {
          const HWND window = Any();
          SendMessage(window, message, wParam, static_cast<LPARAM>(random_()));
        } else {
          const HWND window = Pick(4) ? Any() : 0;
          PostMessage(window, message, wParam, static_cast<LPARAM>(random_()));
        }
        break;
      }
      case 21: {
        MSG message;
        for (int i = 0; i < 4 && PeekMessage(&message, Pick(3) ? 0 : Any(), 0, 0, PM_REMOVE); ++i) {
          TranslateMessage(&message);
          DispatchMessage(&message);
        }
        if (Pick(8) == 0) PostQuitMessage(static_cast<int16_t>(random_()));
        break;
      }
      case 22: {
        nowMs_ += 1 + random_() % 600;
        const int16_t x = static_cast<int16_t>(Pick(1300) - 150);
        const int16_t y = static_cast<int16_t>(Pick(1000) - 150);
        switch (Pick(4)) {
          case 0: DesktopMouseDown(x, y, nowMs_); break;
          case 1: DesktopMouseUp(x, y, nowMs_); break;
          case 2: DesktopMouseMove(x, y, nowMs_); break;
          default: {
            const auto key = static_cast<uint16_t>(Pick(3) ? 0x0D + Pick(0x70) : VK_F4);
            const auto modifiers = static_cast<uint8_t>(Pick(8));
            DesktopKey(key, modifiers, Pick(2));
            break;
          }
        }
        DesktopTick(nowMs_);
        break;
      }
      default: {
        if (Pick(8) == 0) {
          ScreenPicture screen;
          ComposeScreen(&screen);
        }
        WindowPicture picture;
        CaptureWindow(Any(), &picture);
        WindowLayout layout;
        GetWindowLayout(Any(), &layout);
        RECT item;
        GetOpenMenuItemRect(static_cast<int16_t>(Pick(20) - 3), &item);
        break;
      }
    }
  }

  // Releases everything still alive, as a careful program does at its end.
  void ReleaseAll() {
    for (int kind = 0; kind < kFaultKindCount; ++kind) InjectFault(static_cast<FaultKind>(kind), 0);
    SetMemoryLimit(0);
    for (HWND window : ListWindows()) DestroyWindow(window);
    System* system = CurrentSystem();
    std::vector<HANDLE16> dcs, objects, blocks;
    system->gdi.dcs.ForEach([&](HANDLE16 h, const DcObject&) { dcs.push_back(h); });
    system->gdi.bitmaps.ForEach([&](HANDLE16 h, const BitmapObject&) { objects.push_back(h); });
    system->gdi.pens.ForEach([&](HANDLE16 h, const PenObject&) { objects.push_back(h); });
    system->gdi.brushes.ForEach([&](HANDLE16 h, const BrushObject&) { objects.push_back(h); });
    system->gdi.palettes.ForEach([&](HANDLE16 h, const PaletteObject&) { objects.push_back(h); });
    system->kernel.blocks.ForEach([&](HANDLE16 h, const MemoryBlock&) { blocks.push_back(h); });
    for (HDC dc : dcs) DeleteDC(dc);                      // deselects what they hold
    for (HGDIOBJ object : objects) DeleteObject(object);  // stock ones refuse
    for (HGLOBAL block : blocks) GlobalFree(block);
  }

 private:
  int Pick(int count) { return static_cast<int>(random_() % static_cast<uint32_t>(count)); }

  void Remember(HANDLE16 handle) {
    if (handle == 0) return;
    if (handles_.size() < 512) {
      handles_.push_back(handle);
    } else {
      handles_[static_cast<size_t>(Pick(512))] = handle;  // forgotten ones may still be live
    }
  }

  // A handle seen before (live or freed by now), a made-up one, or 0.
  HANDLE16 Any() {
    switch (Pick(10)) {
      case 0: return 0;
      case 1: return static_cast<HANDLE16>(random_());
      case 2: {
        const auto kind = static_cast<HandleKind>(Pick(11));
        return MakeHandle(kind, static_cast<uint16_t>(Pick(8)));
      }
      default: return handles_.empty() ? 0 : handles_[static_cast<size_t>(Pick(static_cast<int>(handles_.size())))];
    }
  }

  int16_t Coordinate() {
    switch (Pick(6)) {
      case 0: return static_cast<int16_t>(random_());  // anything in 16 bits
      case 1: return static_cast<int16_t>(Pick(9000) - 4500);
      default: return static_cast<int16_t>(Pick(300) - 20);
    }
  }

  // Four coordinates, drawn in order (left, top, right, bottom; or x, y,
  // width, height).
  RECT Rect() { return {Coordinate(), Coordinate(), Coordinate(), Coordinate()}; }
  POINT Point() { return {Coordinate(), Coordinate()}; }

  uint32_t Size() { return Pick(8) == 0 ? random_() : static_cast<uint32_t>(Pick(5000)); }

  COLORREF Colour() {
    const uint32_t kinds[] = {0x00000000u, 0x01000000u, 0x02000000u, static_cast<uint32_t>(random_()) & 0xFF000000u};
    const uint32_t kind = kinds[Pick(4)];
    return kind | (random_() & 0x00FFFFFFu);
  }

  std::string Text() {
    std::string text(static_cast<size_t>(Pick(Pick(10) == 0 ? 600 : 12)), 'x');
    for (char& c : text) c = static_cast<char>(1 + Pick(255));
    return text;
  }

  std::mt19937 random_;
  std::vector<HANDLE16> handles_;
  uint64_t nowMs_ = 1000;
};

TEST(PlatformChaos, LongRandomCallSequencesCrashNothingAndReleaseEverything) {
  const char* text = std::getenv("QVX_CHAOS_STEPS");
  const int steps = text && *text ? std::max(1, std::atoi(text)) : kDefaultSteps;
  const char* seedText = std::getenv("QVX_CHAOS_SEEDS");
  const uint32_t seeds = seedText && *seedText ? static_cast<uint32_t>(std::max(1, std::atoi(seedText))) : 4u;
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    System system;
    ScopedSystem current(&system);
    std::mt19937 procedureRandom(seed);
    g_random = &procedureRandom;
    for (const char* name : {"ChaosOwn", "ChaosShared"}) {
      WNDCLASS windowClass;
      windowClass.style = name[5] == 'O' ? CS_OWNDC : 0;
      windowClass.lpfnWndProc = ChaosProcedure;
      windowClass.cbWndExtra = 8;
      windowClass.hInstance = kInstance;
      windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
      windowClass.lpszClassName = name;
      ASSERT_NE(RegisterClass(&windowClass), 0);
    }
    Chaos chaos(seed);
    for (int step = 0; step < steps; ++step) chaos.Step();

    // The accounting agrees with the table of blocks.
    uint32_t blocks = 0;
    uint64_t bytes = 0;
    system.kernel.blocks.ForEach([&](HANDLE16, const MemoryBlock& block) {
      ++blocks;
      bytes += block.size;
    });
    EXPECT_EQ(GetMemoryStats().liveBlocks, blocks);
    EXPECT_EQ(GetMemoryStats().liveBytes, bytes);
    // What the run left, in figures every build must reproduce for the seed.
    const System::LiveCounts live = system.Live();
    std::printf("[ chaos    ] platform seed %u: %u objects and %llu bytes live, %llu beeps, screen version %llu\n",
                seed, live.Total(), static_cast<unsigned long long>(bytes),
                static_cast<unsigned long long>(BeepCount()), static_cast<unsigned long long>(ScreenVersion()));

    chaos.ReleaseAll();
    EXPECT_EQ(system.Live().Total(), 0u);
    EXPECT_EQ(GetMemoryStats().liveBlocks, 0u);
    EXPECT_EQ(GetMemoryStats().liveBytes, 0u);
    g_random = nullptr;
  }
  std::printf("[ chaos    ] %u seeds, %d random platform calls each\n", seeds, steps);
}

}  // namespace
