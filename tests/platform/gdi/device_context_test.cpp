// Device contexts and GDI objects: what a new DC holds, selection, deletion,
// creation limits, injected faults, and calls with handles that are not live
// objects of the right kind.
#include <functional>
#include <string>

#include "gdi_test_support.h"
#include "platform/kernel/kernel.h"

namespace qvx::platform {
namespace {

// Checks the rules for GDI handles: what a new DC already holds, when an object can be selected or
// deleted, and how calls report failure. The fixture makes a new System current for each test, so
// live counts start at zero and handles do not carry over. Most tests create objects, select them
// and use the return value as evidence, since SelectObject hands back what it replaced and 0 when
// it refuses. The live counts then show whether anything was left behind or lost. The last test
// goes without the fixture because it needs no System to be current.
class DeviceContextTest : public GdiTest {};

TEST_F(DeviceContextTest, ANewMemoryDcHoldsTheStockDefaults) {
  HDC dc = CreateCompatibleDC(0);
  ASSERT_NE(dc, 0);
  // A 1 x 1 surface.
  EXPECT_NE(SetPixel(dc, 0, 0, PALETTEINDEX(3)), CLR_INVALID);
  // Only (0, 0) lies on the surface, so one step in x, or in y below, must give CLR_INVALID.
  EXPECT_EQ(SetPixel(dc, 1, 0, PALETTEINDEX(3)), CLR_INVALID);
  EXPECT_EQ(SetPixel(dc, 0, 1, PALETTEINDEX(3)), CLR_INVALID);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 2, 2);
  // Selecting returns the object replaced, so the first selection of each kind reveals the default
  // the DC was holding.
  EXPECT_EQ(SelectObject(dc, bitmap), system.gdi.stockBitmap);
  EXPECT_EQ(SelectObject(dc, CreatePen(PS_SOLID, 1, 0)), GetStockObject(BLACK_PEN));
  EXPECT_EQ(SelectObject(dc, CreateSolidBrush(0)), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(SelectPalette(dc, GreyPalette(), FALSE), GetStockObject(DEFAULT_PALETTE));
  // The previous position comes back with y in the high 16 bits and x in the low 16, so 0 means
  // the DC started at (0, 0).
  EXPECT_EQ(MoveTo(dc, 1, 1), 0u);
  EXPECT_NE(CreateCompatibleDC(dc), 0);  // compatible with a memory DC
}

TEST_F(DeviceContextTest, ANewBitmapIsBlack) {
  HDC dc = MemoryDc(7, 3);
  // 7 x 3 gives 21 indices, all 0. The GetPixel below reads the last of them, at (6, 2), as a
  // colour, so index 0 must also map to black.
  EXPECT_EQ(Indices(dc), std::vector<uint8_t>(21, 0));
  EXPECT_EQ(GetPixel(dc, 6, 2), RGB(0, 0, 0));
}

TEST_F(DeviceContextTest, BitmapSizesMustBeOneTo4096) {
  struct Case {
    int16_t width, height;
    bool made;
  };
  // Both ends of the range are tried in each dimension: 1 and 4096 pass, 0 and 4097 fail. Negative
  // sizes must be refused rather than read as large unsigned ones.
  const Case cases[] = {{0, 1, false},           {1, 0, false}, {-1, 5, false},  {4097, 1, false}, {1, 4097, false},
                        {-32768, -32768, false}, {1, 1, true},  {4096, 1, true}, {1, 4096, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    HBITMAP bitmap = CreateCompatibleBitmap(0, c.width, c.height);
    EXPECT_EQ(bitmap != 0, c.made);
    if (bitmap != 0) {
      EXPECT_EQ(DeleteObject(bitmap), TRUE);
    }
  }
  // The bitmaps that were made have been deleted in the loop, so anything still counted here would
  // come from a size that was refused.
  EXPECT_EQ(system.Live().bitmaps, 0u);
}

TEST_F(DeviceContextTest, PenStylesOutsideTheKnownOnesAreRefused) {
  EXPECT_NE(CreatePen(PS_SOLID, 1, RGB(1, 2, 3)), 0);
  // Width 0 is accepted while -1, tried below, is refused, so the lowest legal width is 0.
  EXPECT_NE(CreatePen(PS_SOLID, 0, RGB(1, 2, 3)), 0);
  EXPECT_NE(CreatePen(PS_NULL, 1, 0), 0);
  EXPECT_EQ(CreatePen(6, 1, 0), 0);
  EXPECT_EQ(CreatePen(-1, 1, 0), 0);
  EXPECT_EQ(CreatePen(PS_SOLID, -1, 0), 0);
}

TEST_F(DeviceContextTest, ABitmapIsSelectedIntoOneDcAtATime) {
  HDC first = CreateCompatibleDC(0);
  HDC second = CreateCompatibleDC(0);
  HBITMAP bitmap = CreateCompatibleBitmap(first, 4, 4);
  ASSERT_NE(SelectObject(first, bitmap), 0);
  EXPECT_EQ(SelectObject(second, bitmap), 0);
  // The bitmap coming back as its own predecessor also shows that the refused selection into the
  // second DC did not take it away from the first.
  EXPECT_EQ(SelectObject(first, bitmap), bitmap);  // again into its own DC: fine
  // Once the first DC lets go, the second may take it.
  EXPECT_EQ(SelectObject(first, system.gdi.stockBitmap), bitmap);
  // The second DC still holds the stock bitmap, so its refused attempt above changed nothing.
  EXPECT_EQ(SelectObject(second, bitmap), system.gdi.stockBitmap);
  SetPixel(second, 3, 3, PALETTEINDEX(5));
  EXPECT_EQ(GetPixelIndex(second, 3, 3), 5);
  // The stock bitmap is shared by every DC that has no other.
  HDC third = CreateCompatibleDC(0);
  // The third DC has held the stock bitmap since its creation, yet selecting it here succeeds: the
  // rule of one DC at a time does not apply to it.
  EXPECT_EQ(SelectObject(first, system.gdi.stockBitmap), system.gdi.stockBitmap);
  EXPECT_NE(third, 0);
}

TEST_F(DeviceContextTest, StockObjectsAreNeverDeleted) {
  const int16_t indices[] = {WHITE_BRUSH, LTGRAY_BRUSH, GRAY_BRUSH, DKGRAY_BRUSH, BLACK_BRUSH,
                             NULL_BRUSH,  WHITE_PEN,    BLACK_PEN,  NULL_PEN,     DEFAULT_PALETTE};
  for (int16_t index : indices) {
    SCOPED_TRACE(index);
    HGDIOBJ object = GetStockObject(index);
    ASSERT_NE(object, 0);
    EXPECT_EQ(DeleteObject(object), FALSE);
    // The same handle must come back after the refused deletion, so the object was neither removed
    // nor replaced.
    EXPECT_EQ(GetStockObject(index), object);
  }
  EXPECT_EQ(DeleteObject(system.gdi.stockBitmap), FALSE);
  EXPECT_EQ(GetStockObject(9), 0);  // no stock object there
  EXPECT_EQ(GetStockObject(-1), 0);
  // DEFAULT_PALETTE is 15, so 16 is the first index beyond the ones in the list.
  EXPECT_EQ(GetStockObject(16), 0);
  EXPECT_EQ(system.Live().Total(), 0u);  // stock objects are not the program's
}

TEST_F(DeviceContextTest, SelectedObjectsAreDeletedOnlyAfterTheyAreDeselected) {
  HDC dc = CreateCompatibleDC(0);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 2, 2);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  // The replaced handles are kept because selecting them again is how the DC lets go of the test's
  // own objects further down.
  HBITMAP previousBitmap = SelectObject(dc, bitmap);
  HPEN previousPen = SelectObject(dc, pen);
  HBRUSH previousBrush = SelectObject(dc, brush);
  for (HGDIOBJ object : {bitmap, pen, brush}) EXPECT_EQ(DeleteObject(object), FALSE);
  // A refused deletion must leave the object counted as live, not half removed.
  EXPECT_EQ(system.Live().bitmaps, 1u);
  EXPECT_EQ(system.Live().pens, 1u);
  EXPECT_EQ(system.Live().brushes, 1u);

  SelectObject(dc, previousBitmap);
  SelectObject(dc, previousPen);
  SelectObject(dc, previousBrush);
  for (HGDIOBJ object : {bitmap, pen, brush}) EXPECT_EQ(DeleteObject(object), TRUE);
  // Nothing is created between the two loops, so these handles cannot have come to name newer
  // objects.
  for (HGDIOBJ object : {bitmap, pen, brush}) EXPECT_EQ(DeleteObject(object), FALSE);  // gone
  EXPECT_EQ(DeleteDC(dc), TRUE);
  EXPECT_EQ(system.Live().Total(), 0u);
}

TEST_F(DeviceContextTest, APenInTwoDcsStaysUntilBothLetGo) {
  HPEN pen = CreatePen(PS_SOLID, 1, 0);
  HDC first = CreateCompatibleDC(0);
  HDC second = CreateCompatibleDC(0);
  SelectObject(first, pen);
  SelectObject(second, pen);
  SelectObject(second, pen);  // selecting it again does not count twice
  EXPECT_EQ(DeleteDC(first), TRUE);
  EXPECT_EQ(DeleteObject(pen), FALSE);
  // The pen's holders go 1, 2, still 2 after the repeated selection, 1 after DeleteDC, and 0 here.
  // Had the repeat counted, one would remain and the deletion below would fail.
  SelectObject(second, GetStockObject(BLACK_PEN));
  EXPECT_EQ(DeleteObject(pen), TRUE);
}

TEST_F(DeviceContextTest, DeletingADcFreesItsBitmapForDeletion) {
  // The teardown a View does: the bitmap is deleted after its DC is gone.
  HDC dc = CreateCompatibleDC(0);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 8, 8);
  SelectObject(dc, bitmap);
  // The bitmap is still selected at this point, so DeleteDC itself has to release it. Otherwise
  // DeleteObject below would return FALSE.
  EXPECT_EQ(DeleteDC(dc), TRUE);
  EXPECT_EQ(DeleteDC(dc), FALSE);
  EXPECT_EQ(DeleteObject(bitmap), TRUE);
  EXPECT_EQ(system.Live().Total(), 0u);
}

TEST_F(DeviceContextTest, InjectedFaultsFailExactlyTheNthCreation) {
  struct Case {
    const char* name;
    FaultKind kind;
    std::function<uint16_t()> create;  // the handle made, 0 on failure
  };
  LOGPALETTE description;
  description.palNumEntries = 4;
  const Case cases[] = {
      {"CreateCompatibleDC", FaultKind::DeviceContext, [] { return CreateCompatibleDC(0); }},
      {"CreateCompatibleBitmap", FaultKind::Bitmap, [] { return CreateCompatibleBitmap(0, 4, 4); }},
      {"CreatePen", FaultKind::Pen, [] { return CreatePen(PS_SOLID, 1, 0); }},
      {"CreatePalette", FaultKind::Palette, [&] { return CreatePalette(&description); }},
  };
  for (const Case& c : cases) {
    // 1 fails the very first creation and 3 fails one with successes on both sides.
    for (uint64_t n : {1, 3}) {
      SCOPED_TRACE(std::string(c.name) + " call " + std::to_string(n));
      // Each run needs its own System, since the checks below expect exactly 4 calls and only this
      // run's objects. It is declared before its scope so that it outlives it.
      System fresh;
      ScopedSystem scoped(&fresh);
      InjectFault(c.kind, n);
      uint32_t made = 0;
      for (uint64_t call = 1; call <= 4; ++call) {
        const bool ok = c.create() != 0;
        // With n = 3 the four calls give success, success, failure, success: the fault fires once
        // and later creations work again.
        EXPECT_EQ(ok, call != n) << "call " << call;
        made += ok;
      }
      // A failed creation must leave no object behind, so the live total equals the 3 successes.
      EXPECT_EQ(fresh.Live().Total(), made);
      // The failed call is counted too, hence 4 and not 3. The same total under Any shows that no
      // creation is counted a second time under another kind.
      EXPECT_EQ(FallibleCallCount(c.kind), 4u);
      EXPECT_EQ(FallibleCallCount(FaultKind::Any), 4u);
    }
  }
}

// A record of everything a bad call could disturb: what is live, a DC's
// pixels, selections and position, and the desktop's version.
struct Snapshot {
  System::LiveCounts live;
  std::vector<uint8_t> pixels;
  HGDIOBJ pen, brush, bitmap, palette;
  int16_t penX, penY;
  uint64_t desktopVersion;
  uint64_t paletteVersion;
  // Pens and DCs are compared apart from the total because one object lost and another gained
  // would leave the total equal.
  bool operator==(const Snapshot& other) const {
    return live.Total() == other.live.Total() && live.pens == other.live.pens && live.dcs == other.live.dcs &&
           pixels == other.pixels && pen == other.pen && brush == other.brush && bitmap == other.bitmap &&
           palette == other.palette && penX == other.penX && penY == other.penY &&
           desktopVersion == other.desktopVersion && paletteVersion == other.paletteVersion;
  }
};

TEST_F(DeviceContextTest, HandlesThatAreNotLiveObjectsOfTheRightKindFailWithoutEffect) {
  HPALETTE grey = GreyPalette();
  HDC good = MemoryDc(4, 4, grey);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  SelectObject(good, pen);
  // Pen, palette, position and pixels are all moved off a new DC's defaults, so a bad call that
  // reset any of them would show in the snapshot.
  MoveTo(good, 1, 2);
  Fill(good, 9);

  // Nothing of the same kind is created after each of these deletions, so the handles stay dead
  // for the rest of the test.
  HDC deletedDc = CreateCompatibleDC(0);
  ASSERT_EQ(DeleteDC(deletedDc), TRUE);
  HPEN deletedPen = CreatePen(PS_SOLID, 1, 0);
  ASSERT_EQ(DeleteObject(deletedPen), TRUE);
  HPALETTE deletedPalette = GreyPalette();
  ASSERT_EQ(DeleteObject(deletedPalette), TRUE);
  HBITMAP deletedBitmap = CreateCompatibleBitmap(0, 2, 2);
  ASSERT_EQ(DeleteObject(deletedBitmap), TRUE);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 8);

  // Reads the object tables directly instead of calling GDI, so taking a snapshot does not rely on
  // the calls under test. The good DC and the grey palette must stay live, as both lookups are
  // dereferenced.
  auto snapshot = [&] {
    const DcObject* dc = system.gdi.dcs.Get(good);
    return Snapshot{system.Live(),
                    Indices(good),
                    dc->pen,
                    dc->brush,
                    dc->bitmap,
                    dc->palette,
                    dc->penX,
                    dc->penY,
                    system.desktop.version,
                    system.gdi.palettes.Get(grey)->version};
  };
  const Snapshot before = snapshot();

  // Handles of every kind fit a uint16_t, which lets a pen or a memory block be passed where a DC
  // is expected.
  struct Bad {
    const char* name;
    uint16_t handle;
  };
  // Not DCs.
  const Bad badDcs[] = {
      {"null", 0},         {"deleted DC", deletedDc}, {"pen", pen},
      {"palette", grey},   {"memory block", block},   {"DC kind, slot 0", MakeHandle(HandleKind::Dc, 0)},
      {"all bits", 0xFFFF}};
  // Not live objects of the kind the call wants.
  const Bad badObjects[] = {{"null", 0},
                            {"deleted pen", deletedPen},
                            {"deleted palette", deletedPalette},
                            {"deleted bitmap", deletedBitmap},
                            {"a DC", good},
                            {"memory block", block},
                            {"window kind", MakeHandle(HandleKind::Window, 1)},
                            {"all bits", 0xFFFF}};
  struct Call {
    const char* name;
    std::function<bool(uint16_t)> failed;  // makes the call; true when it reported failure
  };
  // The values differ from the grey palette's, whose entry 0 is (0, 0, 0), so a stray copy into
  // this array would turn the first red from 1 to 0.
  PALETTEENTRY entries[4] = {{1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}, {4, 4, 4, 0}};
  // Each lambda knows its call's own failure value, such as CLR_INVALID, -1, 0 or FALSE. Null is a
  // legal argument for the two Create calls, so those skip it: really making the call would create
  // an object and upset the snapshot.
  const Call dcCalls[] = {
      {"SetPixel", [](uint16_t h) { return SetPixel(h, 0, 0, PALETTEINDEX(1)) == CLR_INVALID; }},
      {"GetPixel", [](uint16_t h) { return GetPixel(h, 0, 0) == CLR_INVALID; }},
      {"GetPixelIndex", [](uint16_t h) { return GetPixelIndex(h, 0, 0) == -1; }},
      {"MoveTo", [](uint16_t h) { return MoveTo(h, 3, 3) == 0; }},
      {"LineTo", [](uint16_t h) { return LineTo(h, 3, 3) == FALSE; }},
      {"PatBlt", [](uint16_t h) { return PatBlt(h, 0, 0, 4, 4, WHITENESS) == FALSE; }},
      {"BitBlt to it", [&](uint16_t h) { return BitBlt(h, 0, 0, 4, 4, good, 0, 0, SRCCOPY) == FALSE; }},
      {"BitBlt from it", [&](uint16_t h) { return BitBlt(good, 0, 0, 4, 4, h, 0, 0, SRCCOPY) == FALSE; }},
      {"SelectObject", [&](uint16_t h) { return SelectObject(h, pen) == 0; }},
      {"SelectPalette", [&](uint16_t h) { return SelectPalette(h, grey, FALSE) == 0; }},
      {"RealizePalette", [](uint16_t h) { return RealizePalette(h) == 0; }},
      {"UpdateColors", [](uint16_t h) { return UpdateColors(h) == FALSE; }},
      {"DeleteDC", [](uint16_t h) { return DeleteDC(h) == FALSE; }},
      {"CreateCompatibleDC", [](uint16_t h) { return h == 0 || CreateCompatibleDC(h) == 0; }},
      {"CreateCompatibleBitmap", [](uint16_t h) { return h == 0 || CreateCompatibleBitmap(h, 2, 2) == 0; }},
  };
  const Call objectCalls[] = {
      {"SelectObject", [&](uint16_t h) { return SelectObject(good, h) == 0; }},
      {"SelectPalette", [&](uint16_t h) { return SelectPalette(good, h, FALSE) == 0; }},
      {"DeleteObject", [](uint16_t h) { return DeleteObject(h) == FALSE; }},
      {"SetPaletteEntries", [&](uint16_t h) { return SetPaletteEntries(h, 0, 4, entries) == 0; }},
      {"GetPaletteEntries", [&](uint16_t h) { return GetPaletteEntries(h, 0, 4, entries) == 0; }},
  };
  for (const Bad& bad : badDcs) {
    for (const Call& call : dcCalls) {
      SCOPED_TRACE(std::string(call.name) + " with " + bad.name);
      EXPECT_TRUE(call.failed(bad.handle));
      // Comparing after each call, inside the trace, ties any disturbance to the one call and
      // handle that caused it.
      EXPECT_TRUE(snapshot() == before);
    }
  }
  // Each handle here must be wrong for every call in the list. That rules out a live pen, brush,
  // bitmap or palette, since DeleteObject could accept it.
  for (const Bad& bad : badObjects) {
    for (const Call& call : objectCalls) {
      SCOPED_TRACE(std::string(call.name) + " with " + bad.name);
      EXPECT_TRUE(call.failed(bad.handle));
      EXPECT_TRUE(snapshot() == before);
    }
  }
  EXPECT_EQ(entries[0].peRed, 1);  // GetPaletteEntries wrote nothing either
}

TEST(GdiWithoutSystem, CallsFailWhenNoSystemIsCurrent) {
  // Passing null leaves no System current until the end of the test.
  ScopedSystem none(nullptr);
  // The creation arguments here and below are ones a current System would accept, so only its
  // absence can explain the failures.
  EXPECT_EQ(CreateCompatibleDC(0), 0);
  EXPECT_EQ(CreateCompatibleBitmap(0, 4, 4), 0);
  EXPECT_EQ(CreatePen(PS_SOLID, 1, 0), 0);
  EXPECT_EQ(CreateSolidBrush(0), 0);
  LOGPALETTE description;
  description.palNumEntries = 1;
  EXPECT_EQ(CreatePalette(&description), 0);
  EXPECT_EQ(GetStockObject(WHITE_BRUSH), 0);
  // No DC can be created in this state, so the handles from here on are written as literals.
  EXPECT_EQ(SetPixel(0x6001, 0, 0, 0), CLR_INVALID);
  EXPECT_EQ(PatBlt(0x6001, 0, 0, 1, 1, BLACKNESS), FALSE);
  EXPECT_EQ(LineTo(0x6001, 1, 1), FALSE);
  EXPECT_EQ(RealizePalette(0x6001), 0);
  EXPECT_EQ(DeleteObject(0x8001), FALSE);
}

}  // namespace
}  // namespace qvx::platform
