// Rows written directly: SetRowIndex and CopyRow against SetPixel and BitBlt
// on the same DCs, and the epoch that says when a row must be taken again.
#include <functional>
#include <string>
#include <vector>

#include "gdi_test_support.h"
#include "platform/user/user.h"

namespace qvx::platform {
namespace {

LRESULT PlainProcedure(HWND window, uint16_t message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(window, message, wParam, lParam);
}

class PixelRowTest : public GdiTest {
 protected:
  void SetUp() override {
    WNDCLASS windowClass;
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = PlainProcedure;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = "RowClass";
    ASSERT_NE(RegisterClass(&windowClass), 0);
  }

  // A shown window with a client area of width x height, and its own DC.
  HWND MakeWindow(int16_t width, int16_t height) {
    HWND window = CreateWindow("RowClass", "rows", WS_CAPTION | WS_SYSMENU, 10, 10, static_cast<int16_t>(width + 6),
                               static_cast<int16_t>(height + 24), 0, 0, 0, nullptr);
    EXPECT_NE(window, 0);
    ShowWindow(window, SW_SHOWNORMAL);
    return window;
  }

  // The whole of the DC's pixel store, guard bytes and short stores included.
  std::vector<uint8_t>& Store(HDC dc) { return SurfaceOf(dc).pixels; }
};

// What a sequence of writes left: the DC's pixel store and how far the
// screen's version moved.
struct Outcome {
  std::vector<uint8_t> pixels;
  uint64_t versionMoves = 0;
};

TEST_F(PixelRowTest, RowWritesDoWhatSetPixelWithAPaletteIndexDoes) {
  // Five entries: indices 5 and beyond write index 0.
  const HPALETTE small = MakePalette({{1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}, {4, 4, 4, 0}, {5, 5, 5, 0}});
  struct Case {
    std::string name;
    std::function<HDC()> make;
    int16_t y;
  };
  const std::vector<Case> cases = {
      {"memory DC, a middle row", [&] { return MemoryDc(7, 4, small); }, 2},
      {"memory DC, first and last rows", [&] { return MemoryDc(7, 4); }, 0},
      {"memory DC, the last row", [&] { return MemoryDc(7, 4, small); }, 3},
      {"memory DC, the row below", [&] { return MemoryDc(7, 4); }, 4},
      {"memory DC, a row above", [&] { return MemoryDc(7, 4); }, -1},
      {"memory DC with guard bytes, last row",
       [&] {
         HDC dc = MemoryDc(7, 4);
         AddGuard(dc);
         return dc;
       },
       3},
      {"a store cut short in its last row",
       [&] {
         HDC dc = MemoryDc(7, 4);
         Store(dc).resize(7 * 3 + 4);
         return dc;
       },
       3},
      {"a store cut short above the row",
       [&] {
         HDC dc = MemoryDc(7, 4);
         Store(dc).resize(7 * 2);
         return dc;
       },
       2},
      {"window DC", [&] { return GetDC(MakeWindow(9, 5)); }, 1},
      {"window DC with a small palette",
       [&] {
         HDC dc = GetDC(MakeWindow(9, 5));
         SelectPalette(dc, small, FALSE);
         return dc;
       },
       4},
      {"a deleted DC",
       [&] {
         HDC dc = MemoryDc(7, 4);
         DeleteDC(dc);
         return dc;
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HDC dc = c.make();
    const bool live = system.gdi.dcs.Get(dc) != nullptr;
    const std::vector<uint8_t> start = live ? Store(dc) : std::vector<uint8_t>{};
    // Every column from left of the surface to right of it, every index
    // kind: inside the palette, past its count, past 255.
    auto write = [&](const std::function<void(int16_t x, uint16_t index)>& put) {
      if (live) Store(dc) = start;
      const uint64_t version = system.desktop.version;
      for (int16_t x = -3; x < 13; ++x) put(x, static_cast<uint16_t>((x + 3) * 37 % 300));
      return Outcome{live ? Store(dc) : std::vector<uint8_t>{}, system.desktop.version - version};
    };
    const Outcome plain = write([&](int16_t x, uint16_t index) { SetPixel(dc, x, c.y, PALETTEINDEX(index)); });
    const PixelRow row = GetPixelRow(dc, c.y);
    const Outcome direct = write([&](int16_t x, uint16_t index) { SetRowIndex(row, x, index); });
    EXPECT_EQ(direct.pixels, plain.pixels);
    EXPECT_EQ(direct.versionMoves, plain.versionMoves);
  }
}

TEST_F(PixelRowTest, SurfaceWritesDoWhatSetPixelWithAPaletteIndexDoes) {
  const HPALETTE small = MakePalette({{1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}});
  struct Case {
    std::string name;
    std::function<HDC()> make;
  };
  const std::vector<Case> cases = {
      {"memory DC", [&] { return MemoryDc(6, 5); }},
      {"memory DC with a small palette", [&] { return MemoryDc(6, 5, small); }},
      {"with guard bytes",
       [&] {
         HDC dc = MemoryDc(6, 5);
         AddGuard(dc);
         return dc;
       }},
      {"a store cut short inside a row",
       [&] {
         HDC dc = MemoryDc(6, 5);
         Store(dc).resize(6 * 3 + 2);
         return dc;
       }},
      {"window DC", [&] { return GetDC(MakeWindow(7, 4)); }},
      {"a deleted DC",
       [&] {
         HDC dc = MemoryDc(6, 5);
         DeleteDC(dc);
         return dc;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HDC dc = c.make();
    const bool live = system.gdi.dcs.Get(dc) != nullptr;
    const std::vector<uint8_t> start = live ? Store(dc) : std::vector<uint8_t>{};
    auto write = [&](const std::function<void(int16_t x, int16_t y, uint16_t index)>& put) {
      if (live) Store(dc) = start;
      const uint64_t version = system.desktop.version;
      for (int16_t y = -2; y < 8; ++y)
        for (int16_t x = -2; x < 10; ++x) put(x, y, static_cast<uint16_t>((x + 7 * y + 20) * 13 % 270));
      return Outcome{live ? Store(dc) : std::vector<uint8_t>{}, system.desktop.version - version};
    };
    const Outcome plain = write([&](int16_t x, int16_t y, uint16_t index) { SetPixel(dc, x, y, PALETTEINDEX(index)); });
    const PixelSurface surface = GetPixelSurface(dc);
    const Outcome direct = write([&](int16_t x, int16_t y, uint16_t index) { SetSurfaceIndex(surface, x, y, index); });
    EXPECT_EQ(direct.pixels, plain.pixels);
    EXPECT_EQ(direct.versionMoves, plain.versionMoves);
  }
}

TEST_F(PixelRowTest, RowColoursDoWhatSetPixelDoes) {
  // Random palettes and colours of every kind of reference: cache hits,
  // misses, full searches and the cells (a palette that misses often), an
  // entry changed half way, indices past the count.
  TestRandom random(77);
  std::vector<PALETTEENTRY> entries(40);
  for (PALETTEENTRY& entry : entries) entry = {random.Byte(), random.Byte(), random.Byte(), 0};
  const HPALETTE palette = MakePalette(entries);
  std::vector<COLORREF> colors;
  for (int i = 0; i < 3000; ++i) {
    const uint32_t rgb = random.Next() & (i % 3 == 0 ? 0x00E0E0E0u : 0x00FFFFFFu);
    const uint32_t kinds[] = {0x02000000u, 0x00000000u, 0x01000000u, 0x07000000u};
    const uint32_t kind = kinds[i % 4];
    colors.push_back(kind | (kind == 0x01000000u ? rgb % 50 : rgb));
  }
  for (bool window : {false, true}) {
    SCOPED_TRACE(window ? "window DC" : "memory DC");
    const HDC dc = window ? GetDC(MakeWindow(64, 3)) : MemoryDc(64, 3);
    SelectPalette(dc, palette, FALSE);
    const std::vector<uint8_t> start = Store(dc);
    auto write = [&](const std::function<void(int16_t x, COLORREF color)>& put) {
      Store(dc) = start;
      // Both runs begin from an empty cache and no cells.
      PaletteObject& object = *system.gdi.palettes.Get(palette);
      object.cacheVersion = 0;
      object.cells = NearestCells{};
      const uint64_t version = system.desktop.version;
      std::vector<uint8_t> trail;
      for (size_t i = 0; i < colors.size(); ++i) {
        if (i == colors.size() / 2) {
          const PALETTEENTRY changed{9, 200, 31, 0};
          SetPaletteEntries(palette, 3, 1, &changed);
        }
        const int16_t x = static_cast<int16_t>(static_cast<int>(i % 70) - 3);
        put(x, colors[i]);
        trail.push_back(static_cast<uint8_t>(GetPixelIndex(dc, x, 1)));  // each write, not only the last
      }
      SetPaletteEntries(palette, 3, 1, &entries[3]);
      trail.insert(trail.end(), Store(dc).begin(), Store(dc).end());
      return Outcome{trail, system.desktop.version - version};
    };
    const Outcome plain = write([&](int16_t x, COLORREF color) { SetPixel(dc, x, 1, color); });
    const PixelRow row = GetPixelRow(dc, 1);
    const Outcome direct = write([&](int16_t x, COLORREF color) { SetRowColor(row, x, color); });
    EXPECT_EQ(direct.pixels, plain.pixels);
    EXPECT_EQ(direct.versionMoves, plain.versionMoves);
  }
}

TEST_F(PixelRowTest, CopyRowDoesWhatAOneRowBitBltDoes) {
  const HPALETTE grey = GreyPalette();
  const HPALETTE other = MakePalette({{0, 0, 0, 0}, {255, 255, 255, 0}, {128, 128, 128, 0}});
  struct Case {
    std::string name;
    bool differentPalettes;
    bool shortSource;
    int16_t y, x, width;
  };
  const Case cases[] = {
      {"inside both", false, false, 2, 1, 5},
      {"hanging over the left", false, false, 0, -3, 6},
      {"hanging over the right of the narrower", false, false, 3, 4, 20},
      {"empty", false, false, 1, 2, 0},
      {"negative width", false, false, 1, 2, -4},
      {"a row below the source", false, false, 6, 0, 4},
      {"a row above", false, false, -1, 0, 4},
      {"palettes differ", true, false, 2, 0, 8},
      {"source store cut short", false, true, 1, 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HWND window = MakeWindow(10, 7);
    const HDC to = GetDC(window);
    SelectPalette(to, grey, FALSE);
    const HDC from = MemoryDc(8, 5, c.differentPalettes ? other : grey);
    for (size_t i = 0; i < Store(from).size(); ++i) Store(from)[i] = static_cast<uint8_t>(i * 7 % 3 + (i % 5));
    if (c.shortSource) Store(from).resize(8 * 4 + 2);
    const std::vector<uint8_t> start = Store(to);
    auto copy = [&](const std::function<void()>& run) {
      Store(to) = start;
      const uint64_t version = system.desktop.version;
      run();
      return Outcome{Store(to), system.desktop.version - version};
    };
    const Outcome plain = copy([&] { BitBlt(to, c.x, c.y, c.width, 1, from, c.x, c.y, SRCCOPY); });
    const Outcome direct =
        copy([&] { CopyRow(GetPixelRow(to, c.y), GetPixelRow(from, c.y), to, from, c.x, c.y, c.width); });
    EXPECT_EQ(direct.pixels, plain.pixels);
    EXPECT_EQ(direct.versionMoves, plain.versionMoves);
  }
}

TEST_F(PixelRowTest, TheEpochMovesWithWhatCanLeaveARowStale) {
  const HWND window = MakeWindow(8, 8);
  const HDC windowDc = GetDC(window);
  const HDC memoryDc = MemoryDc(4, 4);
  const HBITMAP spare = CreateCompatibleBitmap(memoryDc, 4, 4);
  const HPALETTE grey = GreyPalette();
  System second;
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case moves[] = {
      {"a bitmap selected", [&] { SelectObject(memoryDc, spare); }},
      {"a palette selected", [&] { SelectPalette(windowDc, grey, FALSE); }},
      {"the client area resized", [&] { MoveWindow(window, 10, 10, 30, 40, TRUE); }},
      {"the window minimised", [&] { ShowWindow(window, SW_MINIMIZE); }},
      {"the window restored", [&] { ShowWindow(window, SW_RESTORE); }},
      {"a window procedure called", [&] { SendMessage(window, WM_MOVE, 0, 0); }},
      {"a DC made", [&] { CreateCompatibleDC(0); }},
      {"a DC deleted", [&] { DeleteDC(memoryDc); }},
      {"another System made current", [&] { SetCurrentSystem(&second); }},
      {"this one again", [&] { SetCurrentSystem(&system); }},
      {"the window destroyed", [&] { DestroyWindow(window); }},
  };
  for (const Case& c : moves) {
    SCOPED_TRACE(c.name);
    const uint64_t before = SurfaceEpoch();
    c.change();
    EXPECT_NE(SurfaceEpoch(), before);
  }
  // What runs once a pixel leaves it alone, or every row would be taken
  // again at every pixel.
  const HDC dc = MemoryDc(4, 4);
  const uint64_t before = SurfaceEpoch();
  SetPixel(dc, 1, 1, PALETTEINDEX(3));
  SetRowIndex(GetPixelRow(dc, 2), 1, 4);
  BitBlt(dc, 0, 0, 2, 1, dc, 2, 0, SRCCOPY);
  MSG message;
  EXPECT_EQ(PeekMessage(&message, 0, 0, 0, PM_REMOVE), FALSE);
  EXPECT_EQ(SurfaceEpoch(), before);
}

}  // namespace
}  // namespace qvx::platform
