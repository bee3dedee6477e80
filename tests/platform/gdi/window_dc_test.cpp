// Window DCs: drawing on a window's client area, the desktop's version, the
// DC's life with its window, and palette notifications between windows.
#include <string>
#include <vector>

#include "gdi_test_support.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"

namespace qvx::platform {
namespace {

// What a test window's procedure saw, and what it does on WM_PALETTECHANGED.
struct WindowLog {
  std::vector<std::pair<uint16_t, WPARAM>> messages;  // WM_PALETTECHANGED and WM_QUERYNEWPALETTE
  HPALETTE palette = 0;  // realised again on WM_PALETTECHANGED from another window, when set
  uint16_t lastRealized = 0;
  HWND destroyOnChange = 0;  // a window to destroy on WM_PALETTECHANGED
};

LRESULT TestProcedure(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam) {
  auto* log = reinterpret_cast<WindowLog*>(GetWindowLong(window, 0));
  if (log != nullptr && (message == WM_PALETTECHANGED || message == WM_QUERYNEWPALETTE))
    log->messages.emplace_back(message, wParam);
  if (log != nullptr && message == WM_PALETTECHANGED && wParam != window) {
    if (log->destroyOnChange != 0) DestroyWindow(log->destroyOnChange);
    if (log->palette != 0) {
      HDC dc = GetDC(window);
      SelectPalette(dc, log->palette, FALSE);
      log->lastRealized = RealizePalette(dc);
    }
    return 0;
  }
  return DefWindowProc(window, message, wParam, lParam);
}

class WindowDcTest : public GdiTest {
 protected:
  void SetUp() override {
    for (auto [name, style] : {std::pair{"OwnDcClass", CS_OWNDC}, std::pair{"CommonDcClass", uint16_t{0}}}) {
      WNDCLASS windowClass;
      windowClass.style = style;
      windowClass.lpfnWndProc = TestProcedure;
      windowClass.cbWndExtra = 4;
      windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
      windowClass.lpszClassName = name;
      ASSERT_NE(RegisterClass(&windowClass), 0);
    }
  }

  // A captioned window with a client area of clientWidth x clientHeight.
  HWND MakeWindow(int16_t clientWidth, int16_t clientHeight, WindowLog* log, bool ownDc = true) {
    HWND window =
        CreateWindow(ownDc ? "OwnDcClass" : "CommonDcClass", "test", WS_CAPTION | WS_SYSMENU, 10, 10,
                     static_cast<int16_t>(clientWidth + 6), static_cast<int16_t>(clientHeight + 24), 0, 0, 0, nullptr);
    EXPECT_NE(window, 0);
    if (log != nullptr) SetWindowLong(window, 0, reinterpret_cast<intptr_t>(log));
    return window;
  }

  Surface& ClientOf(HWND window) { return system.user.windows.Get(window)->client; }

  static std::vector<WPARAM> PaletteChanges(const WindowLog& log) {
    std::vector<WPARAM> changes;
    for (const auto& [message, wParam] : log.messages)
      if (message == WM_PALETTECHANGED) changes.push_back(wParam);
    return changes;
  }
};

TEST_F(WindowDcTest, AWindowDcDrawsOnTheClientArea) {
  HWND window = MakeWindow(10, 6, nullptr);
  HDC dc = GetDC(window);
  ASSERT_NE(dc, 0);
  EXPECT_EQ(GetDC(window), dc);  // a CS_OWNDC window keeps one DC
  SetPixel(dc, 9, 5, PALETTEINDEX(13));
  EXPECT_EQ(SetPixel(dc, 10, 5, PALETTEINDEX(13)), CLR_INVALID);
  EXPECT_EQ(ClientOf(window).pixels[5 * 10 + 9], 13);
  PatBlt(dc, 0, 0, 2, 1, WHITENESS);
  EXPECT_EQ(ClientOf(window).pixels[0], 19);
  EXPECT_EQ(ClientOf(window).pixels[1], 19);
  EXPECT_EQ(ClientOf(window).pixels[2], 0);
}

TEST_F(WindowDcTest, DrawingOnAWindowChangesTheScreenAndDrawingOffScreenDoesNot) {
  HWND window = MakeWindow(8, 8, nullptr);
  HDC windowDc = GetDC(window);
  HDC memoryDc = MemoryDc(8, 8);
  struct Case {
    const char* name;
    std::function<void(HDC)> draw;
  };
  const Case cases[] = {
      {"SetPixel", [](HDC dc) { SetPixel(dc, 1, 1, PALETTEINDEX(3)); }},
      {"LineTo",
       [](HDC dc) {
         MoveTo(dc, 0, 0);
         LineTo(dc, 5, 3);
       }},
      {"PatBlt", [](HDC dc) { PatBlt(dc, 0, 0, 3, 3, BLACKNESS); }},
      {"BitBlt", [&](HDC dc) { BitBlt(dc, 0, 0, 8, 8, dc == memoryDc ? windowDc : memoryDc, 0, 0, SRCCOPY); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint64_t before = system.desktop.version;
    c.draw(memoryDc);
    EXPECT_EQ(system.desktop.version, before);
    c.draw(windowDc);
    EXPECT_GT(system.desktop.version, before);
  }
  // Drawing wholly outside the window changes nothing on the screen.
  const uint64_t before = system.desktop.version;
  SetPixel(windowDc, -1, 0, PALETTEINDEX(3));
  EXPECT_EQ(system.desktop.version, before);
}

TEST_F(WindowDcTest, AWindowDcLivesAndDiesWithItsWindow) {
  HWND window = MakeWindow(4, 4, nullptr);
  HDC dc = GetDC(window);
  EXPECT_EQ(system.Live().dcs, 1u);
  EXPECT_EQ(DeleteDC(dc), FALSE);  // not a memory DC
  EXPECT_EQ(ReleaseDC(window, dc), 1);
  EXPECT_EQ(SelectObject(dc, CreateCompatibleBitmap(dc, 2, 2)), 0);  // window DCs hold no bitmap
  HPEN pen = CreatePen(PS_SOLID, 1, 0);
  SelectObject(dc, pen);
  EXPECT_EQ(DeleteObject(pen), FALSE);

  ASSERT_EQ(DestroyWindow(window), TRUE);
  EXPECT_EQ(system.Live().dcs, 0u);
  EXPECT_EQ(SetPixel(dc, 0, 0, PALETTEINDEX(1)), CLR_INVALID);  // the stale DC fails
  EXPECT_EQ(DeleteObject(pen), TRUE);                           // the window's DC let go of it
}

TEST_F(WindowDcTest, CommonDcsAreReleasedAndAnUnreleasedOneGoesWithTheWindow) {
  HWND window = MakeWindow(4, 4, nullptr, /*ownDc=*/false);
  HDC first = GetDC(window);
  HDC second = GetDC(window);
  ASSERT_NE(first, 0);
  ASSERT_NE(second, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(system.Live().dcs, 2u);
  EXPECT_EQ(ReleaseDC(window, first), 1);
  EXPECT_EQ(system.Live().dcs, 1u);
  ASSERT_EQ(DestroyWindow(window), TRUE);
  EXPECT_EQ(system.Live().dcs, 0u);
  EXPECT_EQ(PatBlt(second, 0, 0, 4, 4, WHITENESS), FALSE);
}

TEST_F(WindowDcTest, AnInjectedFaultFailsGetDcOfACommonDcWindow) {
  HWND window = MakeWindow(4, 4, nullptr, /*ownDc=*/false);
  InjectFault(FaultKind::DeviceContext, 1);
  EXPECT_EQ(GetDC(window), 0);
  EXPECT_NE(GetDC(window), 0);
}

TEST_F(WindowDcTest, AShrunkenWindowIsDrawnOnlyWithinItsNewSize) {
  HWND window = MakeWindow(20, 10, nullptr);
  HDC dc = GetDC(window);
  ASSERT_EQ(MoveWindow(window, 10, 10, 5 + 6, 4 + 24, FALSE), TRUE);
  EXPECT_EQ(SetPixel(dc, 10, 2, PALETTEINDEX(1)), CLR_INVALID);
  EXPECT_NE(SetPixel(dc, 4, 3, PALETTEINDEX(1)), CLR_INVALID);
  PatBlt(dc, -5, -5, 100, 100, WHITENESS);
  SelectObject(dc, GetStockObject(WHITE_PEN));
  MoveTo(dc, -10, 1);
  LineTo(dc, 50, 1);
  EXPECT_EQ(ClientOf(window).pixels, std::vector<uint8_t>(20, 19));
}

TEST_F(WindowDcTest, AGouraudSpanReachesTheWindowAsOneRow) {
  // A 256-pixel row of the bitmap copied to the window: the same palette in
  // both DCs, so indices are copied as they are.
  HPALETTE grey = GreyPalette();
  HWND window = MakeWindow(256, 2, nullptr);
  HDC windowDc = GetDC(window);
  SelectPalette(windowDc, grey, FALSE);
  HDC memoryDc = MemoryDc(256, 2, grey);
  for (int x = 0; x < 256; ++x) SetPixel(memoryDc, static_cast<int16_t>(x), 1, PALETTEINDEX(255 - x));
  ASSERT_EQ(BitBlt(windowDc, 0, 1, 256, 1, memoryDc, 0, 1, SRCCOPY), TRUE);
  EXPECT_EQ(ClientOf(window).pixels, Indices(memoryDc));
}

TEST_F(WindowDcTest, TwoDcsOfOneWindowWithDifferentPalettesMapOverlappingCopies) {
  // Two common DCs share the client area; a blit between them reads every
  // source pixel before it is overwritten, and maps its colour.
  HWND window = MakeWindow(6, 4, nullptr, /*ownDc=*/false);
  HDC greyDc = GetDC(window);
  HDC plainDc = GetDC(window);
  HPALETTE grey = GreyPalette();
  SelectPalette(greyDc, grey, FALSE);
  Surface& client = ClientOf(window);
  for (size_t i = 0; i < client.pixels.size(); ++i) client.pixels[i] = static_cast<uint8_t>(i * 10);
  const std::vector<uint8_t> original = client.pixels;
  std::vector<PALETTEENTRY> defaultEntries(20);
  GetPaletteEntries(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), 0, 20, defaultEntries.data());

  ASSERT_EQ(BitBlt(plainDc, 1, 1, 5, 3, greyDc, 0, 0, SRCCOPY), TRUE);
  std::vector<uint8_t> expected = original;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      const uint8_t level = original[y * 6 + x];
      expected[(y + 1) * 6 + x + 1] = ReferenceNearest(defaultEntries, level, level, level);
    }
  }
  EXPECT_EQ(client.pixels, expected);
}

TEST_F(WindowDcTest, AForegroundRealisationThatChangedEntriesTellsEveryOtherWindow) {
  WindowLog logA, logB, logC;
  HWND a = MakeWindow(4, 4, &logA);
  MakeWindow(4, 4, &logB);
  MakeWindow(4, 4, &logC);
  HDC dcA = GetDC(a);
  HPALETTE grey = GreyPalette();
  SelectPalette(dcA, grey, FALSE);
  EXPECT_EQ(RealizePalette(dcA), 256);        // nothing realised in this DC before
  EXPECT_TRUE(PaletteChanges(logA).empty());  // not to the window itself
  EXPECT_EQ(PaletteChanges(logB), std::vector<WPARAM>{a});
  EXPECT_EQ(PaletteChanges(logC), std::vector<WPARAM>{a});

  // Nothing changed: nobody is told.
  EXPECT_EQ(RealizePalette(dcA), 0);
  EXPECT_EQ(PaletteChanges(logB).size(), 1u);

  // A background realisation changes entries but tells nobody.
  const PALETTEENTRY red{255, 0, 0, 0};
  SetPaletteEntries(grey, 7, 1, &red);
  SelectPalette(dcA, grey, TRUE);
  EXPECT_EQ(RealizePalette(dcA), 1);
  EXPECT_EQ(PaletteChanges(logB).size(), 1u);

  // A memory DC tells nobody either.
  HDC memoryDc = MemoryDc(2, 2, grey);
  EXPECT_EQ(RealizePalette(memoryDc), 256);
  EXPECT_EQ(PaletteChanges(logB).size(), 1u);
  EXPECT_EQ(PaletteChanges(logC).size(), 1u);
}

TEST_F(WindowDcTest, WindowsThatRealiseTheirOwnPalettesInTurnSettleDown) {
  // Each window answers a change by realising its own palette, as render
  // windows do; the first round changes their entries and they tell the
  // others, the second changes nothing and the exchange ends.
  WindowLog logA, logB;
  HWND a = MakeWindow(4, 4, &logA);
  HWND b = MakeWindow(4, 4, &logB);
  logA.palette = GreyPalette();
  logB.palette = GreyPalette();
  HDC dcA = GetDC(a);
  SelectPalette(dcA, logA.palette, FALSE);
  EXPECT_EQ(RealizePalette(dcA), 256);  // nothing realised in this DC before
  EXPECT_EQ(PaletteChanges(logB), std::vector<WPARAM>{a});
  EXPECT_EQ(PaletteChanges(logA), std::vector<WPARAM>{b});  // B's first realisation changed its entries
  EXPECT_EQ(logA.lastRealized, 0);
  EXPECT_EQ(logB.lastRealized, 256);
}

TEST_F(WindowDcTest, AWindowDestroyedDuringTheNotificationIsNotToldAnyMore) {
  WindowLog logA, logB, logC;
  HWND a = MakeWindow(4, 4, &logA);
  HWND b = MakeWindow(4, 4, &logB);
  HWND c = MakeWindow(4, 4, &logC);
  logB.destroyOnChange = c;  // B is told first (it was made first after A)
  HDC dcA = GetDC(a);
  SelectPalette(dcA, GreyPalette(), FALSE);
  EXPECT_EQ(RealizePalette(dcA), 256);  // nothing realised in this DC before
  EXPECT_EQ(PaletteChanges(logB), std::vector<WPARAM>{a});
  EXPECT_TRUE(PaletteChanges(logC).empty());
  EXPECT_EQ(IsWindow(c), FALSE);
  EXPECT_EQ(IsWindow(b), TRUE);
}

}  // namespace
}  // namespace qvx::platform
