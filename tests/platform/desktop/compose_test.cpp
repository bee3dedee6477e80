// Composition: frames, captions, clients, icons and the drop-down land where
// the layout says, in the colours of each window's own palette.
#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "tests/platform/desktop/desktop_test_support.h"

namespace qvx::platform {
namespace {

using ComposeTest = DesktopTest;

// Colours found inside a screen rectangle.
std::set<uint32_t> ColorsIn(const ScreenPicture& picture, const RECT& r) {
  std::set<uint32_t> colors;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) colors.insert(At(picture, x, y));
  return colors;
}

TEST_F(ComposeTest, FrameCaptionAndClientLandWhereTheLayoutSays) {
  HWND back = MakeWindow(40, 30, 256, 256, "Back");
  HWND front = MakeWindow(400, 100, 128, 96, "Front window");
  SelectRampPalette(front);
  Pump();  // the erase of showing, before anything is drawn
  HDC dc = GetDC(front);
  for (int16_t y = 0; y < 96; ++y)
    for (int16_t x = 0; x < 128; ++x) SetPixel(dc, x, y, PALETTEINDEX(static_cast<uint16_t>((x + y) & 0xFF)));
  ScreenPicture screen;
  ComposeScreen(&screen);
  MaybeSave(screen, "compose_frames");
  ASSERT_EQ(screen.width, 1024);
  ASSERT_EQ(screen.height, 768);

  const WindowLayout layout = LayoutOf(front);
  EXPECT_EQ(layout.client.right - layout.client.left, 128);
  EXPECT_EQ(layout.client.bottom - layout.client.top, 96);
  EXPECT_EQ(layout.client.left, layout.frame.left + 3);
  EXPECT_EQ(layout.client.top, layout.frame.top + 21);
  // Every client pixel is its index shown through the window's own palette.
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 128; ++x) {
      const int i = (x + y) & 0xFF;
      const uint32_t expected = (static_cast<uint32_t>(i) << 16) | (static_cast<uint32_t>(255 - i) << 8) | (i / 2);
      ASSERT_EQ(At(screen, layout.client.left + x, layout.client.top + y), expected) << x << "," << y;
    }
  // The frame: outline on the outside, then the face; nothing of the desktop.
  EXPECT_EQ(At(screen, layout.frame.left, CenterY(layout.frame)), kFrameOutline);
  EXPECT_EQ(At(screen, layout.frame.left + 1, CenterY(layout.client)), kFrameFace);
  EXPECT_EQ(At(screen, layout.frame.right - 1, CenterY(layout.client)), kFrameOutline);
  EXPECT_EQ(At(screen, CenterX(layout.client), layout.frame.bottom - 2), kFrameFace);
  EXPECT_EQ(At(screen, layout.frame.left - 1, CenterY(layout.frame)), kDesktopColor);
  EXPECT_EQ(At(screen, layout.frame.right, layout.frame.bottom), kDesktopColor);
  // The caption: the active colour with the title's text in it; the window
  // behind has the inactive colour.
  const std::set<uint32_t> caption = ColorsIn(
      screen, {layout.systemMenuBox.right, layout.caption.top, layout.minimizeBox.left, layout.caption.bottom});
  EXPECT_TRUE(caption.count(kActiveCaption));
  EXPECT_TRUE(caption.count(kActiveCaptionText));
  const WindowLayout backLayout = LayoutOf(back);
  EXPECT_EQ(At(screen, backLayout.systemMenuBox.right + 1, backLayout.caption.top + 1), kInactiveCaption);
  // Buttons: the system-menu box at the left, the minimise box at the right,
  // no maximise box for this style.
  EXPECT_EQ(layout.systemMenuBox.left, layout.caption.left);
  EXPECT_EQ(layout.minimizeBox.right, layout.caption.right);
  EXPECT_EQ(At(screen, layout.minimizeBox.left + 1, layout.minimizeBox.top + 2), kButtonFace);
  EXPECT_TRUE(ColorsIn(screen, layout.minimizeBox).count(kButtonMark));
  EXPECT_EQ(At(screen, layout.minimizeBox.left - 1, layout.caption.top + 1), kActiveCaption);
}

TEST_F(ComposeTest, AMaximizeBoxTakesTheRightEndWhenTheStyleAsksForOne) {
  HWND window = CreateWindow("TestClass", "Max", kRenderStyle | WS_MAXIMIZEBOX, 10, 10, 200, 100, 0, 0, 0, nullptr);
  ShowWindow(window, SW_SHOWNORMAL);
  const WindowLayout layout = LayoutOf(window);
  EXPECT_EQ(layout.minimizeBox.right, layout.caption.right - kCaptionButtonPx);
  ScreenPicture screen;
  ComposeScreen(&screen);
  EXPECT_TRUE(
      ColorsIn(screen, {layout.minimizeBox.right, layout.caption.top, layout.caption.right, layout.caption.bottom})
          .count(kButtonMark));
}

TEST_F(ComposeTest, APaletteEntryChangeShowsAtOnce) {
  HWND window = MakeWindow(10, 10, 32, 32);
  HPALETTE palette = SelectRampPalette(window);
  SetPixel(GetDC(window), 5, 6, PALETTEINDEX(200));
  ScreenPicture screen;
  ComposeScreen(&screen);
  const WindowLayout layout = LayoutOf(window);
  EXPECT_EQ(At(screen, layout.client.left + 5, layout.client.top + 6), 0xC83764u);
  const uint64_t before = ScreenVersion();
  const PALETTEENTRY red{255, 0, 0, 0};
  EXPECT_EQ(SetPaletteEntries(palette, 200, 1, &red), 1);
  EXPECT_GT(ScreenVersion(), before);
  ComposeScreen(&screen);
  EXPECT_EQ(At(screen, layout.client.left + 5, layout.client.top + 6), 0xFF0000u);
}

TEST_F(ComposeTest, EachWindowShowsThroughItsOwnPalette) {
  HWND ramp = MakeWindow(10, 10, 16, 16);
  HWND plain = MakeWindow(100, 10, 16, 16);
  SelectRampPalette(ramp);
  SetPixel(GetDC(ramp), 0, 0, PALETTEINDEX(3));
  SetPixel(GetDC(plain), 0, 0, PALETTEINDEX(3));
  ScreenPicture screen;
  ComposeScreen(&screen);
  PALETTEENTRY entry;
  ASSERT_EQ(GetPaletteEntries(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 3, 1, &entry), 1);
  const uint32_t plainColor = (entry.peRed << 16) | (entry.peGreen << 8) | entry.peBlue;
  EXPECT_EQ(At(screen, LayoutOf(ramp).client.left, LayoutOf(ramp).client.top), 0x03FC01u);
  EXPECT_EQ(At(screen, LayoutOf(plain).client.left, LayoutOf(plain).client.top), plainColor);
}

TEST_F(ComposeTest, WindowsHangingOverEveryEdgeAreClipped) {
  HWND window = MakeWindow(0, 0, 300, 200);
  const struct { int16_t x, y; } places[] = {{-150, -100}, {900, 700}, {-400, 300}, {1023, 767}, {-32000, 32000}};
  ScreenPicture screen;
  for (const auto& place : places) {
    SCOPED_TRACE(testing::Message() << place.x << "," << place.y);
    ASSERT_TRUE(MoveWindow(window, place.x, place.y, 306, 224, FALSE));
    ComposeScreen(&screen);
    ASSERT_EQ(screen.pixels.size(), 1024u * 768u);
  }
  // Partly on the screen at the top-left: its client's last pixel shows.
  MoveWindow(window, -150, -100, 306, 224, FALSE);
  SelectRampPalette(window);
  SetPixel(GetDC(window), 299, 199, PALETTEINDEX(10));
  ComposeScreen(&screen);
  EXPECT_EQ(At(screen, -150 + 3 + 299, -100 + 21 + 199), 0x0AF505u);
}

TEST_F(ComposeTest, AMinimisedWindowShowsItsIconAndTitle) {
  HWND window = MakeWindow(100, 100, 64, 64, "Iconic");
  ShowWindow(window, SW_SHOWMINIMIZED);
  ASSERT_TRUE(IsIconic(window));
  ScreenPicture screen;
  ComposeScreen(&screen);
  MaybeSave(screen, "compose_icon");
  const WindowLayout layout = LayoutOf(window);
  EXPECT_EQ(layout.icon.right - layout.icon.left, 32);
  EXPECT_GT(layout.icon.top, 768 - kIconSlotHeightPx - 1);
  // The stock icon's pixels, with the desktop through its transparent ones.
  const IconObject* icon = system.user.icons.Get(system.user.applicationIcon);
  ASSERT_NE(icon, nullptr);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const uint8_t index = icon->image.pixels[y * 32 + x];
      const COLORREF c = index < 16 ? icon->image.colors[index] : 0;
      const uint32_t expected = index < 16 ? ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF) : kDesktopColor;
      ASSERT_EQ(At(screen, layout.icon.left + x, layout.icon.top + y), expected) << x << "," << y;
    }
  // The title under it; the window's frame is gone from where it was.
  EXPECT_TRUE(
      ColorsIn(screen, {static_cast<int16_t>(layout.icon.left - 20), layout.icon.bottom,
                        static_cast<int16_t>(layout.icon.right + 20), static_cast<int16_t>(layout.icon.bottom + 14)})
          .count(kIconLabelText));
  EXPECT_EQ(At(screen, layout.frame.left, CenterY(layout.frame)), kDesktopColor);
}

TEST_F(ComposeTest, AClassIconIsShownInPlaceOfTheStockOne) {
  IconImage image;
  image.colors[1] = RGB(0x12, 0x34, 0x56);
  std::fill(std::begin(image.pixels), std::end(image.pixels), 1);
  HICON icon = RegisterIconResource(7, "MY_ICON", &image);
  ASSERT_NE(icon, 0);
  EXPECT_EQ(LoadIcon(7, "my_icon"), icon);
  WNDCLASS windowClass;
  windowClass.lpfnWndProc = RecordingProcedure;
  windowClass.hIcon = icon;
  windowClass.lpszClassName = "IconClass";
  ASSERT_NE(RegisterClass(&windowClass), 0);
  HWND window = CreateWindow("IconClass", "I", kRenderStyle, 10, 10, 100, 100, 0, 0, 7, nullptr);
  ShowWindow(window, SW_SHOWMINIMIZED);
  ScreenPicture screen;
  ComposeScreen(&screen);
  const WindowLayout layout = LayoutOf(window);
  EXPECT_EQ(ColorsIn(screen, layout.icon), std::set<uint32_t>{0x123456u});
}

TEST_F(ComposeTest, TheOpenDropDownShowsItsItemsGreyedAndSeparators) {
  HWND window = MakeWindow(100, 100, 200, 150);
  HMENU menu = GetSystemMenu(window, FALSE);
  InsertMenu(menu, 0, MF_BYPOSITION | MF_STRING, 59801, "Stop");
  ModifyMenu(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED | MF_STRING, SC_CLOSE, "Close\tAlt+F4");
  Pump();
  ScreenPicture closed;
  ComposeScreen(&closed);
  const uint64_t before = ScreenVersion();
  ClickCenter(LayoutOf(window).systemMenuBox);
  ASSERT_EQ(GetOpenMenuWindow(), window);
  EXPECT_GT(ScreenVersion(), before);
  ScreenPicture screen;
  ComposeScreen(&screen);
  MaybeSave(screen, "compose_menu");
  RECT stop, restore, separator, close;
  ASSERT_TRUE(GetOpenMenuItemRect(0, &stop));
  ASSERT_TRUE(GetOpenMenuItemRect(1, &restore));  // greyed: the window is not minimised
  ASSERT_TRUE(GetOpenMenuItemRect(6, &separator));
  ASSERT_TRUE(GetOpenMenuItemRect(7, &close));
  RECT none;
  EXPECT_FALSE(GetOpenMenuItemRect(10, &none));
  EXPECT_FALSE(GetOpenMenuItemRect(-1, &none));
  // Below the system-menu box.
  EXPECT_GE(stop.top, LayoutOf(window).systemMenuBox.bottom);
  EXPECT_EQ((std::set<uint32_t>{kMenuBackground, kMenuText}), ColorsIn(screen, stop));
  EXPECT_EQ((std::set<uint32_t>{kMenuBackground, kMenuGreyText}), ColorsIn(screen, restore));
  EXPECT_EQ((std::set<uint32_t>{kMenuBackground, kMenuGreyText}), ColorsIn(screen, close));
  EXPECT_EQ((std::set<uint32_t>{kMenuBackground, kMenuSeparator}), ColorsIn(screen, separator));
  // The accelerator text sits at the right end of Close's row.
  const int16_t middle = CenterX(close);
  EXPECT_TRUE(ColorsIn(screen, {middle, close.top, close.right, close.bottom}).count(kMenuGreyText));
  // Escape closes it, and the picture changes back.
  const uint64_t open = ScreenVersion();
  Press(VK_ESCAPE, kModNone);
  EXPECT_EQ(GetOpenMenuWindow(), 0);
  EXPECT_GT(ScreenVersion(), open);
  ScreenPicture after;
  ComposeScreen(&after);
  EXPECT_EQ(after.pixels, closed.pixels);
}

TEST_F(ComposeTest, CaptureGivesTheClientIndicesAndTheOwnPalette) {
  HWND window = MakeWindow(10, 10, 20, 10);
  SelectRampPalette(window);
  SetPixel(GetDC(window), 19, 9, PALETTEINDEX(77));
  WindowPicture picture;
  ASSERT_TRUE(CaptureWindow(window, &picture));
  EXPECT_EQ(picture.width, 20);
  EXPECT_EQ(picture.height, 10);
  ASSERT_EQ(picture.indices.size(), 200u);
  EXPECT_EQ(picture.indices[199], 77);
  EXPECT_EQ(picture.indices[0], 0);
  EXPECT_EQ(picture.paletteSize, 256);
  EXPECT_EQ(picture.palette[77].peRed, 77);
  EXPECT_EQ(picture.palette[77].peGreen, 178);
  EXPECT_FALSE(CaptureWindow(0, &picture));
}

TEST_F(ComposeTest, ScreenVersionGrowsWithEveryVisibleChange) {
  HWND window = MakeWindow(10, 10, 20, 10);
  HWND other = MakeWindow(100, 10, 20, 10);
  Pump();
  const struct {
    const char* what;
    std::function<void()> change;
  } changes[] = {
      {"pixel", [&] { SetPixel(GetDC(window), 1, 1, PALETTEINDEX(9)); }},
      {"move", [&] { MoveWindow(window, 20, 20, 26, 34, FALSE); }},
      {"title", [&] { SetWindowText(window, "New"); }},
      {"raise", [&] { BringWindowToTop(other); }},
      {"hide", [&] { ShowWindow(window, SW_HIDE); }},
      {"show", [&] { ShowWindow(window, SW_SHOWNORMAL); }},
      {"minimise", [&] { ShowWindow(window, SW_MINIMIZE); }},
      {"menu edit", [&] { DeleteMenu(GetSystemMenu(other, FALSE), SC_MOVE, MF_BYCOMMAND); }},
      {"menu open", [&] { Press(VK_SPACE, kModAlt); }},
      {"menu close", [&] { Press(VK_ESCAPE, kModNone); }},
      {"destroy", [&] { DestroyWindow(other); }},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    const uint64_t before = ScreenVersion();
    change.change();
    EXPECT_GT(ScreenVersion(), before);
  }
  const uint64_t still = ScreenVersion();
  ScreenPicture screen;
  ComposeScreen(&screen);
  MSG message;
  PeekMessage(&message, 0, 0, 0, PM_REMOVE);
  EXPECT_EQ(ScreenVersion(), still);  // composing or polling changes nothing
}

// Composed in bands of any height, the screen is the same picture, row for
// row: windows over the bands' edges and the screen's, a client through its
// palette, an icon, the open drop-down above all.
TEST_F(ComposeTest, BandsOfRowsMakeTheSamePictureAsTheWholeScreen) {
  HWND back = MakeWindow(-150, -60, 300, 200, "Over the corner");
  HWND ramp = MakeWindow(200, 90, 64, 48, "Ramp");
  SelectRampPalette(ramp);
  HDC dc = GetDC(ramp);
  for (int16_t y = 0; y < 48; ++y)
    for (int16_t x = 0; x < 64; ++x) SetPixel(dc, x, y, PALETTEINDEX(static_cast<uint16_t>((x + 3 * y) % 256)));
  HWND low = MakeWindow(700, 600, 400, 300, "Over the bottom");
  HWND iconic = MakeWindow(300, 300, 64, 64, "Iconic");
  ShowWindow(iconic, SW_SHOWMINIMIZED);
  Pump();
  ClickCenter(LayoutOf(back).systemMenuBox);
  ASSERT_NE(GetOpenMenuWindow(), 0);
  (void)low;
  ScreenPicture whole;
  ASSERT_TRUE(ComposeScreen(&whole));
  const ScreenSize size = GetScreenSize();
  ASSERT_EQ(size.width, whole.width);
  ASSERT_EQ(size.height, whole.height);
  for (int16_t rows : {1, 7, 8, 100, 768}) {
    SCOPED_TRACE(testing::Message() << rows << " rows a band");
    std::vector<uint32_t> band;
    for (int16_t top = 0; top < size.height; top = static_cast<int16_t>(top + rows)) {
      const int16_t count = std::min<int16_t>(rows, static_cast<int16_t>(size.height - top));
      band.assign(static_cast<size_t>(count) * size.width, 0xDEADBEEF);
      ASSERT_TRUE(ComposeScreenRows(top, count, band.data()));
      ASSERT_TRUE(std::equal(band.begin(), band.end(), whole.pixels.begin() + static_cast<size_t>(top) * size.width))
          << "band from row " << top;
    }
  }
  // Rows not all on the screen: nothing written.
  std::vector<uint32_t> untouched(2 * 1024, 0xDEADBEEF);
  for (auto [top, rows] : {std::pair<int16_t, int16_t>{-1, 2}, {767, 2}, {0, 0}, {10, -1}, {768, 1}}) {
    EXPECT_FALSE(ComposeScreenRows(top, rows, untouched.data())) << top << ", " << rows;
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](uint32_t w) { return w == 0xDEADBEEF; }));
  }
  EXPECT_FALSE(ComposeScreenRows(0, 1, nullptr));
}

}  // namespace
}  // namespace qvx::platform
