// Views and their windows: the window class, the frame and system menus,
// the state of a new View, the window procedure's repaint and palette
// handling, and tearing a View down.
#include <cstring>
#include <string>

#include "device_fixture.h"
#include "platform/desktop/desktop.h"
#include "render/raster/raster.h"

namespace devicetest {
namespace {

using namespace platform;
using namespace qvx;

class ViewTest : public DeviceTest {};

TEST(WindowClassTest, IsOwnDcWithBlackBrushArrowAndTheProgramsIcon) {
  System system;
  ScopedSystem scope(&system);
  IconImage image;
  HICON icon = RegisterIconResource(kInstance, "QVX_ICON", &image);
  ASSERT_NE(icon, 0);
  ASSERT_NE(RegisterWindowClass(kInstance), 0);
  EXPECT_EQ(RegisterWindowClass(kInstance), 0) << "the class exists already";

  ASSERT_EQ(system.user.classes.size(), 1u);
  const WindowClass& registered = system.user.classes[0];
  EXPECT_EQ(registered.name, "QvxWClass");
  EXPECT_EQ(registered.style, CS_OWNDC);
  EXPECT_EQ(registered.procedure, &MAINWNDPROC);
  EXPECT_EQ(registered.classExtra, 0);
  EXPECT_EQ(registered.windowExtra, static_cast<int16_t>(sizeof(View*))) << "room for the View's pointer at index 0";
  EXPECT_EQ(registered.instance, kInstance);
  EXPECT_EQ(registered.icon, icon);
  EXPECT_EQ(registered.cursor, LoadCursor(0, IDC_ARROW()));
  EXPECT_EQ(registered.background, GetStockObject(BLACK_BRUSH));
}

TEST_F(ViewTest, DeviceHoldsAWiredPoolOfEdgeRecords) {
  EXPECT_EQ(device->instance, kInstance);
  EXPECT_EQ(device->showCommand, SW_SHOWNORMAL);
  EXPECT_EQ(GlobalSize(device->edgePoolHandle), kEdgePoolCount * sizeof(Edge));
  EXPECT_EQ(system.kernel.blocks.Get(device->edgePoolHandle)->wireCount, 1);
  EXPECT_EQ(system.kernel.blocks.Get(device->memoryHandle)->wireCount, 1);
  EXPECT_EQ(static_cast<void*>(device->edgePool), GlobalWire(device->edgePoolHandle));
  GlobalUnWire(device->edgePoolHandle);
}

TEST_F(ViewTest, OuterWindowIsSixWiderAndTwentyFourTaller) {
  View* view = MakeView(256, 200, 1, 30, 40);
  RECT frame;
  ASSERT_TRUE(GetWindowRect(view->window, &frame));
  EXPECT_EQ(frame.left, 30);
  EXPECT_EQ(frame.top, 40);
  EXPECT_EQ(frame.right - frame.left, 256 + 6);
  EXPECT_EQ(frame.bottom - frame.top, 200 + 24);
  RECT client;
  ASSERT_TRUE(GetClientRect(view->window, &client));
  EXPECT_EQ(client.right - client.left, 256);
  EXPECT_EQ(client.bottom - client.top, 200);
  EXPECT_TRUE(IsWindowVisible(view->window));
}

struct MenuItemExpectation {
  uint16_t id;
  int16_t state;  // GetMenuState by command
  const char* text;
};

// The system menu, item by item from the top.
std::vector<MenuItemExpectation> MenuOf(HWND window) {
  std::vector<MenuItemExpectation> items;
  HMENU menu = GetSystemMenu(window, FALSE);
  for (int16_t position = 0; position < GetMenuItemCount(menu); ++position) {
    uint16_t id = GetMenuItemID(menu, position);
    items.push_back({id, GetMenuState(menu, id, MF_BYCOMMAND), nullptr});
  }
  return items;
}

std::string MenuText(HWND window, uint16_t id) {
  char text[64] = {};
  GetMenuString(GetSystemMenu(window, FALSE), id, text, sizeof text, MF_BYCOMMAND);
  return text;
}

bool MenuHas(HWND window, uint16_t id) { return GetMenuState(GetSystemMenu(window, FALSE), id, MF_BYCOMMAND) != -1; }

TEST_F(ViewTest, WithStopOneGivesStopOnTopAndAGreyedClose) {
  View* view = MakeView(32, 32, 1);
  std::vector<MenuItemExpectation> items = MenuOf(view->window);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.front().id, kStopCommand);
  EXPECT_EQ(items.front().state & (MF_GRAYED | MF_DISABLED), 0) << "Stop is enabled while rendering";
  EXPECT_EQ(MenuText(view->window, kStopCommand), "Stop");

  HMENU menu = GetSystemMenu(view->window, FALSE);
  ASSERT_TRUE(MenuHas(view->window, SC_CLOSE));
  EXPECT_NE(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED, 0);
  EXPECT_EQ(MenuText(view->window, SC_CLOSE), "Close\tAlt+F4");
  EXPECT_FALSE(MenuHas(view->window, SC_SIZE));
  EXPECT_FALSE(MenuHas(view->window, SC_MAXIMIZE));
  EXPECT_TRUE(MenuHas(view->window, SC_MINIMIZE));
  EXPECT_FALSE(ChooseSystemMenuCommand(view->window, SC_CLOSE)) << "a greyed Close cannot be chosen";
}

TEST_F(ViewTest, OtherWithStopValuesGiveNeitherStopNorClose) {
  for (int16_t withStop : {int16_t{0}, int16_t{2}, int16_t{-1}}) {
    SCOPED_TRACE(withStop);
    View* view = MakeView(32, 32, withStop);
    EXPECT_FALSE(MenuHas(view->window, kStopCommand));
    EXPECT_FALSE(MenuHas(view->window, SC_CLOSE));
    EXPECT_FALSE(MenuHas(view->window, SC_SIZE));
    EXPECT_FALSE(MenuHas(view->window, SC_MAXIMIZE));
    EXPECT_TRUE(MenuHas(view->window, SC_MINIMIZE));
    for (const MenuItemExpectation& item : MenuOf(view->window)) EXPECT_NE(item.id, kStopCommand);
    ForgetView(view);
  }
}

TEST_F(ViewTest, NewViewIsBlackZeroedActiveAndGrey) {
  View* view = CreateView(0, 0, 256, 256, "fresh", 1, device);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->width, 256);
  EXPECT_EQ(view->height, 256);
  EXPECT_EQ(view->device, device);
  EXPECT_EQ(view->active, 1);
  EXPECT_EQ(view->locked, 0);
  EXPECT_EQ(GlobalSize(view->colorBufferHandle), 262144u);
  EXPECT_EQ(GlobalSize(view->depthBufferHandle), 262144u);
  EXPECT_EQ(GetWindowLong(view->window, 0), reinterpret_cast<intptr_t>(view));
  EXPECT_EQ(GetViewWindow(view), view->window);
  EXPECT_EQ(GetViewPalette(view), view->palette);

  ASSERT_EQ(LockView(view), 1);
  EXPECT_EQ(view->locked, 1);
  for (int i = 0; i < 256 * 256; ++i) ASSERT_EQ(view->colorBuffer[i], 0u) << i;
  // Never cleared, the depth buffer holds the platform's fill pattern in
  // every byte: what a program that draws without ClearView tests against.
  const auto* depthBytes = reinterpret_cast<const uint8_t*>(view->depthBuffer);
  for (int i = 0; i < 256 * 256 * 4; ++i) ASSERT_EQ(depthBytes[i], 0xCD) << i;

  std::vector<PALETTEENTRY> palette = PaletteOf(view);
  for (int i = 0; i < 256; ++i) {
    const uint8_t level = static_cast<uint8_t>(i);
    ASSERT_TRUE(SameEntry(palette[i], PALETTEENTRY{level, level, level, 0})) << i;
  }

  // The bitmap is black; once the first paint is through, so is the window.
  PollMessages(view);
  WindowPicture picture;
  ASSERT_TRUE(CaptureWindow(view->window, &picture));
  for (int y = 0; y < 256; y += 5) {
    for (int x = 0; x < 256; x += 5) {
      ASSERT_EQ(GetPixel(view->memoryDC, x, y), RGB(0, 0, 0)) << x << "," << y;
      const PALETTEENTRY& shown = picture.palette[picture.indices[y * 256 + x]];
      ASSERT_TRUE(SameEntry(shown, PALETTEENTRY{0, 0, 0, 0})) << x << "," << y;
    }
  }
  UnlockView(view);
  EXPECT_EQ(view->locked, 0);
  DestroyView(view);
}

TEST_F(ViewTest, SizesBelowOnePixelAreRefused) {
  const System::LiveCounts before = system.Live();
  for (auto [width, height] : {std::pair<int16_t, int16_t>{0, 10}, {10, 0}, {-4, 10}, {-4, -4}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    EXPECT_EQ(CreateView(0, 0, width, height, "empty", 1, device), nullptr);
    EXPECT_EQ(system.Live().Total(), before.Total());
  }
}

TEST_F(ViewTest, RepaintCopiesTheBitmapToTheWindow) {
  View* view = MakeView(40, 30);
  SetPixel(view->memoryDC, 5, 7, PALETTEINDEX(200));
  PatBlt(view->windowDC, 0, 0, 40, 30, WHITENESS);
  InvalidateRect(view->window, nullptr, FALSE);
  PollMessages(view);
  EXPECT_EQ(GetPixelIndex(view->windowDC, 5, 7), 200);
  EXPECT_EQ(GetPixelIndex(view->windowDC, 6, 7), 0) << "the black bitmap replaced the white window";
}

TEST_F(ViewTest, RepaintWithoutAViewPaintsNothingAndValidates) {
  // The window alone, as it is before CreateView stores the View pointer.
  HWND window = CreateRenderWindow(0, 0, 20, 20, kInstance, "bare", 1, SW_SHOWNORMAL);
  ASSERT_NE(window, 0);
  PollMessages(nullptr);  // the first paint, with its black erase
  HDC dc = GetDC(window);
  PatBlt(dc, 0, 0, 20, 20, WHITENESS);
  const int16_t white = GetPixelIndex(dc, 3, 3);
  InvalidateRect(window, nullptr, FALSE);
  PollMessages(nullptr);
  EXPECT_EQ(GetPixelIndex(dc, 3, 3), white);
  EXPECT_FALSE(system.user.windows.Get(window)->hasUpdate) << "the update region is validated";
  DestroyWindow(window);
}

TEST_F(ViewTest, DestroyViewAfterTheUserClosedTheWindowLeavesNothing) {
  // The user closed the window while the View lived on: DestroyView then
  // tears down the rest, and nothing is left.
  View* view = MakeView(20, 20);
  HWND window = view->window;
  SendMessage(window, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(window));
  ForgetView(view);
  EXPECT_EQ(system.Live().Total(), 2u) << "only the Device's two blocks remain";
}

TEST_F(ViewTest, PaletteChangedByTheWindowItselfIsIgnored) {
  View* view = MakeView(16, 16);
  View* other = MakeView(16, 16);
  PALETTEENTRY red{255, 0, 0, 0};
  SetPaletteEntries(view->palette, 3, 1, &red);  // not realised yet

  SendMessage(view->window, WM_PALETTECHANGED, view->window, 0);
  // Still unrealised: realising now finds the changed entry.
  SelectPalette(view->windowDC, view->palette, FALSE);
  EXPECT_EQ(RealizePalette(view->windowDC), 1);

  SetPaletteEntries(view->palette, 4, 1, &red);
  SendMessage(view->window, WM_PALETTECHANGED, other->window, 0);
  EXPECT_EQ(RealizePalette(view->windowDC), 0) << "another window's change made this one realise";
}

TEST_F(ViewTest, QueryNewPaletteRealisesAndRepaintsOnlyOnChange) {
  View* view = MakeView(16, 16);
  EXPECT_EQ(SendMessage(view->window, WM_QUERYNEWPALETTE, 0, 0), 0) << "nothing changed";
  EXPECT_FALSE(system.user.windows.Get(view->window)->hasUpdate);

  PALETTEENTRY green{0, 255, 0, 0};
  SetPaletteEntries(view->palette, 9, 1, &green);
  EXPECT_EQ(SendMessage(view->window, WM_QUERYNEWPALETTE, 0, 0), 1);
  EXPECT_TRUE(system.user.windows.Get(view->window)->hasUpdate);
  EXPECT_TRUE(system.user.windows.Get(view->window)->updateErase);
  EXPECT_EQ(RealizePalette(view->windowDC), 0);
}

TEST_F(ViewTest, CloseMessagePostsQuitAndDestroysTheWindow) {
  View* view = MakeView(16, 16);
  HWND window = view->window;
  EXPECT_EQ(SendMessage(window, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(system.user.quitPending);
  EXPECT_EQ(system.user.quitCode, 0);
}

TEST_F(ViewTest, ShowAndBlackenViewportWorkOnTheCamerasRectangle) {
  View* view = MakeView(30, 20);
  PatBlt(view->memoryDC, 0, 0, 30, 20, WHITENESS);
  Camera camera = CameraFor(view);
  camera.vpLeft = 5;
  camera.vpTop = 4;
  camera.vpRight = 12;
  camera.vpBottom = 9;
  BlackenViewport(&camera);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      bool inside = x >= 5 && x < 12 && y >= 4 && y < 9;
      ASSERT_EQ(GetPixelIndex(view->memoryDC, x, y), inside ? 0 : 255) << x << "," << y;
    }

  // The window is black; showing a wider viewport copies the white frame in.
  camera.vpLeft = 3;
  camera.vpRight = 40;  // past the View: clipped
  ShowViewport(&camera);
  EXPECT_EQ(GetPixelIndex(view->windowDC, 3, 4), 255);
  EXPECT_EQ(GetPixelIndex(view->windowDC, 6, 5), 0);
  EXPECT_EQ(GetPixelIndex(view->windowDC, 29, 8), 255);
  EXPECT_EQ(GetPixelIndex(view->windowDC, 29, 9), 0) << "row vpBottom is left out";
  EXPECT_EQ(GetPixelIndex(view->windowDC, 2, 5), 0) << "column before vpLeft is left out";
}

TEST_F(ViewTest, LockingTwiceNeedsTwoUnlocks) {
  View* view = MakeView(8, 8);  // locked once
  ASSERT_EQ(LockView(view), 1);
  EXPECT_EQ(system.kernel.blocks.Get(view->colorBufferHandle)->wireCount, 2);
  EXPECT_EQ(system.kernel.blocks.Get(view->depthBufferHandle)->wireCount, 2);
  UnlockView(view);
  UnlockView(view);
  EXPECT_EQ(system.kernel.blocks.Get(view->colorBufferHandle)->wireCount, 0);
  EXPECT_NE(view->colorBuffer, nullptr) << "the pointers are kept";
}

}  // namespace
}  // namespace devicetest
