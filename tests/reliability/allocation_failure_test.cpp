// Memory running out inside the C++ allocator itself: this test program's
// operator new can be told to fail every allocation from the nth on, as when
// the process has no memory left (the platform's own memory limit and fault
// injection reach only GlobalAlloc and the fallible kinds). For each call,
// and every n up to the first at which the call completes without reaching
// its nth allocation:
//   - a call that can fail fails with its failure value, and the System is as
//     it was (objects, windows, titles, geometry, menus, pixels, the screen);
//   - a call that must not fail (freeing, minimising, drawing a pixel, opening
//     a menu) succeeds with the same effect as with memory to spare.
// Neither lets std::bad_alloc escape.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/system.h"
#include "platform/user/user.h"
#include "render/device/device.h"

// ---------------------------------------------------------------------------
// The replaceable allocation functions, with a switch to make them fail.
namespace {

uint64_t allocationsSeen = 0;  // allocations asked for since Exhaust
uint64_t failFrom = 0;         // 0: none fails; n: the nth and every later one fail

bool NextAllocationFails() { return failFrom != 0 && ++allocationsSeen >= failFrom; }

void* Allocate(std::size_t bytes) {
  if (NextAllocationFails()) return nullptr;
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void* AllocateOrThrow(std::size_t bytes) {
  if (void* memory = Allocate(bytes)) return memory;
  throw std::bad_alloc();
}

// From the nth allocation on, every one fails; 0 ends that.
void Exhaust(uint64_t n) {
  allocationsSeen = 0;
  failFrom = n;
}

}  // namespace

void* operator new(std::size_t bytes) { return AllocateOrThrow(bytes); }
void* operator new[](std::size_t bytes) { return AllocateOrThrow(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return Allocate(bytes); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

using namespace platform;

// Longer than any short-string buffer, so that copying it allocates.
const char* const kLongText = "a title long enough to need memory of its own";

LRESULT PlainProcedure(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

// A System with two windows of a CS_OWNDC class (one minimised) and one of a
// class without its own DC, as the programs have them.
struct Scene {
  System system;
  ScopedSystem scope{&system};
  HWND first = 0;
  HWND second = 0;
  HWND plain = 0;
  HPALETTE palette = 0;
  qvx::Device* device = nullptr;  // made by the set-ups that need it
  qvx::View* view = nullptr;

  Scene() {
    WNDCLASS owned;
    owned.style = CS_OWNDC;
    owned.lpfnWndProc = PlainProcedure;
    owned.cbWndExtra = sizeof(void*);
    owned.hbrBackground = GetStockObject(BLACK_BRUSH);
    owned.lpszClassName = "Owned";
    RegisterClass(&owned);
    WNDCLASS shared = owned;
    shared.style = 0;
    shared.lpszClassName = "Shared";
    RegisterClass(&shared);
    const uint32_t style = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_VISIBLE;
    first = CreateWindow("Owned", "First", style, 10, 10, 106, 84, 0, 0, 0, nullptr);
    second = CreateWindow("Owned", "Second", style, 200, 40, 86, 64, 0, 0, 0, nullptr);
    plain = CreateWindow("Shared", "Plain", style, 400, 40, 86, 64, 0, 0, 0, nullptr);
    ShowWindow(second, SW_MINIMIZE);
    LOGPALETTE description;
    description.palNumEntries = 256;
    for (int i = 0; i < 256; ++i)
      description.palPalEntry[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7),
                                    0};
    palette = CreatePalette(&description);
    SelectPalette(GetDC(first), palette, FALSE);
    MSG message;
    while (PeekMessage(&message, 0, 0, 0, PM_REMOVE)) DispatchMessage(&message);
  }
};

// Everything a program or a user could see of the System, read with memory
// to spare.
struct Observed {
  std::vector<uint32_t> live;
  uint64_t liveBytes = 0;
  uint64_t version = 0;
  std::vector<std::string> windows;  // per window: title, geometry, state, menu items
  std::vector<uint8_t> indices;      // every window's client pixels
  std::vector<uint32_t> screen;
  HWND openMenu = 0;
  size_t queued = 0;  // posted messages waiting
  uint32_t messageTime = 0;

  bool operator==(const Observed&) const = default;

  // The parts in which `other` differs, for a failure message.
  std::string Differences(const Observed& other) const {
    std::string parts;
    if (live != other.live) parts += " objects";
    if (liveBytes != other.liveBytes) parts += " memory";
    if (version != other.version) parts += " screen-version";
    if (windows != other.windows) parts += " windows";
    if (indices != other.indices) parts += " pixels";
    if (screen != other.screen) parts += " screen";
    if (openMenu != other.openMenu) parts += " open-menu";
    if (queued != other.queued || messageTime != other.messageTime) parts += " queue";
    return parts;
  }
};

Observed Observe(System& system) {
  Observed seen;
  const System::LiveCounts counts = system.Live();
  seen.live = {counts.blocks,  counts.windows, counts.menus,   counts.dcs,
               counts.bitmaps, counts.pens,    counts.brushes, counts.palettes};
  seen.liveBytes = GetMemoryStats().liveBytes;
  seen.version = ScreenVersion();
  for (HWND window : ListWindows()) {
    char title[128] = {};
    GetWindowText(window, title, sizeof title);
    RECT frame{}, client{};
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    WindowLayout layout{};
    GetWindowLayout(window, &layout);
    seen.windows.push_back(std::string(title) + " " + std::to_string(frame.left) + "," + std::to_string(frame.top) +
                           "," + std::to_string(frame.right) + "," + std::to_string(frame.bottom) + " " +
                           std::to_string(client.right) + "x" + std::to_string(client.bottom) + " icon " +
                           std::to_string(layout.icon.left) + "," + std::to_string(layout.icon.top) +
                           (IsIconic(window) ? " iconic" : "") + " items " +
                           std::to_string(GetMenuItemCount(GetSystemMenu(window, FALSE))));
    WindowPicture picture;
    CaptureWindow(window, &picture);
    seen.indices.insert(seen.indices.end(), picture.indices.begin(), picture.indices.end());
  }
  ScreenPicture screen;
  ComposeScreen(&screen);
  seen.screen = screen.pixels;
  seen.openMenu = GetOpenMenuWindow();
  seen.queued = system.user.queue.size();
  seen.messageTime = system.user.messageTime;
  return seen;
}

struct Call {
  const char* name;
  bool mayFail;                                 // false: must succeed however little memory is left
  std::function<bool(Scene&)> act;              // true when the call succeeded
  std::function<void(Scene&)> setUp = nullptr;  // with memory to spare, before the System is observed
  // For a call that, as under injected faults, goes on without what it could
  // not get: undoes a success, after which the System must be as before.
  std::function<void(Scene&)> undo = nullptr;
};

void SetManyPixels(Scene& scene) {
  // Distinct colours past the misses after which the nearest-entry search
  // builds its cells, and cells of their own.
  HDC dc = GetDC(scene.first);
  for (int i = 0; i < 600; ++i)
    SetPixel(dc, static_cast<int16_t>(i % 100), static_cast<int16_t>(i / 100),
             RGB(static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 11), static_cast<uint8_t>(i * 3)));
}

const std::vector<Call>& Calls() {
  static const std::vector<Call> calls = {
      {"CreateWindow", true,
       [](Scene&) {
         return CreateWindow("Owned", kLongText, WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 30, 300, 206, 124, 0, 0, 0,
                             nullptr) != 0;
       }},
      {"CreateWindow of a class without its own DC", true,
       [](Scene&) { return CreateWindow("Shared", "x", WS_CAPTION, 30, 300, 106, 124, 0, 0, 0, nullptr) != 0; }},
      {"MoveWindow to a larger size", true,
       [](Scene& scene) { return MoveWindow(scene.first, 20, 30, 300, 200, TRUE) != FALSE; }},
      {"SetWindowText", true,
       [](Scene& scene) {
         SetWindowText(scene.first, kLongText);
         char title[128] = {};
         GetWindowText(scene.first, title, sizeof title);
         return std::strcmp(title, kLongText) == 0;
       }},
      {"PostMessage", true, [](Scene& scene) { return PostMessage(scene.first, WM_NULL, 1, 2) != FALSE; }},
      {"InsertMenu", true,
       [](Scene& scene) {
         return InsertMenu(GetSystemMenu(scene.first, FALSE), 0xFFFF, MF_BYPOSITION, 77, kLongText) != FALSE;
       }},
      {"ModifyMenu", true,
       [](Scene& scene) {
         return ModifyMenu(GetSystemMenu(scene.first, FALSE), SC_CLOSE, 0, SC_CLOSE, kLongText) != FALSE;
       }},
      {"RegisterClass", true,
       [](Scene&) {
         WNDCLASS windowClass;
         windowClass.lpfnWndProc = PlainProcedure;
         windowClass.lpszClassName = kLongText;
         return RegisterClass(&windowClass) != 0;
       }},
      {"RegisterIconResource", true,
       [](Scene&) {
         IconImage image;
         return RegisterIconResource(1, kLongText, &image) != 0;
       }},
      {"GetDC of a window without its own DC", true, [](Scene& scene) { return GetDC(scene.plain) != 0; }},
      {"CreateCompatibleDC", true, [](Scene&) { return CreateCompatibleDC(0) != 0; }},
      {"CreateCompatibleBitmap", true, [](Scene&) { return CreateCompatibleBitmap(0, 64, 64) != 0; }},
      {"CreatePen", true, [](Scene&) { return CreatePen(PS_SOLID, 1, RGB(1, 2, 3)) != 0; }},
      {"CreateSolidBrush", true, [](Scene&) { return CreateSolidBrush(RGB(1, 2, 3)) != 0; }},
      {"CreatePalette", true,
       [](Scene&) {
         LOGPALETTE description;
         description.palNumEntries = 16;
         return CreatePalette(&description) != 0;
       }},
      {"GlobalAlloc", true, [](Scene&) { return GlobalAlloc(GMEM_ZEROINIT, 1000) != 0; }},
      {"ComposeScreen", true,
       [](Scene&) {
         ScreenPicture picture;
         const BOOL composed = ComposeScreen(&picture);
         if (!composed) {
           EXPECT_TRUE(picture.width == 0 && picture.pixels.empty()) << "picture changed";
         }
         return composed != FALSE;
       }},
      {"ComposeScreen into a picture kept from before", true,
       [](Scene&) {
         // Its pixel store is reused: no allocation, so it always succeeds.
         ScreenPicture picture;
         Exhaust(0);
         return ComposeScreen(&picture) && ComposeScreen(&picture);
       }},
      {"CaptureWindow", true,
       [](Scene& scene) {
         WindowPicture picture;
         const BOOL captured = CaptureWindow(scene.first, &picture);
         if (!captured) {
           EXPECT_TRUE(picture.width == 0 && picture.indices.empty()) << "picture changed";
         }
         return captured != FALSE;
       }},
      {"ListWindows", true, [](Scene&) { return !ListWindows().empty(); }},
      {"CreateView", true,
       [](Scene& scene) {
         scene.view = qvx::CreateView(20, 300, 120, 90, kLongText, 1, scene.device);
         return scene.view != nullptr;
       },
       [](Scene& scene) {
         // The renderer's records come from GlobalAlloc; its window, DCs,
         // bitmap and palette from the platform.
         qvx::RegisterWindowClass(1);
         scene.device = qvx::OpenDevice(1, SW_SHOWNORMAL);
         ASSERT_NE(scene.device, nullptr);
       },
       // A View whose DC, bitmap, pen or palette could not be made is still
       // made (as when those calls fail by injection); it must go whole.
       [](Scene& scene) {
         qvx::DestroyView(scene.view);
         MSG message;
         while (PeekMessage(&message, 0, 0, 0, PM_REMOVE)) DispatchMessage(&message);
       }},
      {"DestroyWindow", false, [](Scene& scene) { return DestroyWindow(scene.first) != FALSE; }},
      {"DestroyWindow with a DC not yet released", false,
       [](Scene& scene) { return DestroyWindow(scene.plain) != FALSE; }, [](Scene& scene) { GetDC(scene.plain); }},
      {"ShowWindow minimising next to an icon", false,
       [](Scene& scene) {
         ShowWindow(scene.first, SW_MINIMIZE);
         return IsIconic(scene.first) != FALSE;
       }},
      {"SetPixel in many colours", false,
       [](Scene& scene) {
         SetManyPixels(scene);
         return true;
       }},
      {"opening the system menu with a click", false,
       [](Scene& scene) {
         WindowLayout layout;
         GetWindowLayout(scene.first, &layout);
         DesktopMouseDown(static_cast<int16_t>(layout.systemMenuBox.left + 2),
                          static_cast<int16_t>(layout.systemMenuBox.top + 2), 1000);
         DesktopMouseUp(static_cast<int16_t>(layout.systemMenuBox.left + 2),
                        static_cast<int16_t>(layout.systemMenuBox.top + 2), 1001);
         RECT item;
         return GetOpenMenuWindow() == scene.first && GetOpenMenuItemRect(0, &item) != FALSE;
       }},
  };
  return calls;
}

class AllocationFailure : public testing::TestWithParam<size_t> {};

TEST_P(AllocationFailure, FailsCleanlyOrSucceedsAsWithMemoryToSpare) {
  const Call& call = Calls()[GetParam()];
  // With memory to spare: the call succeeds, and how many allocations it makes.
  Observed expected;
  uint64_t allocations = 0;
  {
    Scene scene;
    if (call.setUp) call.setUp(scene);
    Exhaust(UINT64_MAX);  // counts, never fails
    ASSERT_TRUE(call.act(scene)) << call.name;
    allocations = allocationsSeen;
    Exhaust(0);
    expected = Observe(scene.system);
  }

  for (uint64_t n = 1; n <= allocations; ++n) {
    SCOPED_TRACE(testing::Message() << call.name << " with allocation " << n << " of " << allocations
                                    << " and every later one failing");
    Scene scene;
    if (call.setUp) call.setUp(scene);
    const Observed before = Observe(scene.system);
    Exhaust(n);
    bool succeeded = false;
    try {
      succeeded = call.act(scene);
    } catch (const std::bad_alloc&) {
      Exhaust(0);
      FAIL() << "std::bad_alloc escaped";
    }
    Exhaust(0);
    if (succeeded && call.undo) call.undo(scene);
    Observed after = Observe(scene.system);
    if (succeeded && call.undo) after.version = before.version;  // doing and undoing count as changes
    if (call.mayFail) {
      EXPECT_TRUE(!succeeded || call.undo);
      EXPECT_TRUE(after == before) << (succeeded ? "undoing the call left" : "the failed call changed")
                                   << " the System:" << before.Differences(after);
    } else {
      EXPECT_TRUE(succeeded);
      EXPECT_TRUE(after == expected) << "the effect differs from the one with memory to spare:"
                                     << expected.Differences(after);
    }
    if (HasFailure()) break;
  }
}

TEST(AllocationFailureOfLookUps, LoadIconFindsNothingWithoutMemoryForTheNameAndChangesNothing) {
  // A long name's key is spelt in memory of its own.
  Scene scene;
  IconImage image;
  const HICON registered = RegisterIconResource(1, kLongText, &image);
  ASSERT_NE(registered, 0);
  Exhaust(1);
  const HICON found = LoadIcon(1, kLongText);
  Exhaust(0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(LoadIcon(1, kLongText), registered);
}

INSTANTIATE_TEST_SUITE_P(Calls, AllocationFailure, testing::Range<size_t>(0, Calls().size()),
                         [](const testing::TestParamInfo<size_t>& info) {
                           std::string name;
                           for (const char* c = Calls()[info.param].name; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

}  // namespace
