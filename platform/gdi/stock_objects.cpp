// The stock objects every System starts with: brushes, pens, the default
// palette and the 1 x 1 bitmap that new memory DCs hold.
#include <memory>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_access.h"

namespace qvx::platform {

namespace {

// The twenty static colours of the old 256-colour displays, in their usual
// order: the dark half, four extra light ones, the bright half.
constexpr PALETTEENTRY kDefaultColors[] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};
constexpr uint16_t kDefaultColorCount = sizeof(kDefaultColors) / sizeof(kDefaultColors[0]);

HBRUSH AddStockBrush(GdiState& gdi, int16_t index, COLORREF color, bool null) {
  auto brush = std::make_unique<BrushObject>();
  brush->color = color;
  brush->null = null;
  brush->stock = true;
  HBRUSH handle = gdi.brushes.Add(std::move(brush));
  gdi.stock[index] = handle;
  return handle;
}

HPEN AddStockPen(GdiState& gdi, int16_t index, int16_t style, COLORREF color) {
  auto pen = std::make_unique<PenObject>();
  pen->style = style;
  pen->color = color;
  pen->stock = true;
  HPEN handle = gdi.pens.Add(std::move(pen));
  gdi.stock[index] = handle;
  return handle;
}

}  // namespace

void InitGdiState(System& system) {
  GdiState& gdi = system.gdi;
  AddStockBrush(gdi, WHITE_BRUSH, RGB(255, 255, 255), false);
  AddStockBrush(gdi, LTGRAY_BRUSH, RGB(192, 192, 192), false);
  AddStockBrush(gdi, GRAY_BRUSH, RGB(128, 128, 128), false);
  AddStockBrush(gdi, DKGRAY_BRUSH, RGB(64, 64, 64), false);
  AddStockBrush(gdi, BLACK_BRUSH, RGB(0, 0, 0), false);
  AddStockBrush(gdi, NULL_BRUSH, 0, true);
  AddStockPen(gdi, WHITE_PEN, PS_SOLID, RGB(255, 255, 255));
  AddStockPen(gdi, BLACK_PEN, PS_SOLID, RGB(0, 0, 0));
  AddStockPen(gdi, NULL_PEN, PS_NULL, 0);

  auto palette = std::make_unique<PaletteObject>();
  palette->count = kDefaultColorCount;
  palette->entries.fill(PALETTEENTRY{});
  for (uint16_t i = 0; i < kDefaultColorCount; ++i) palette->entries[i] = kDefaultColors[i];
  palette->stock = true;
  gdi.stock[DEFAULT_PALETTE] = gdi.palettes.Add(std::move(palette));

  auto bitmap = std::make_unique<BitmapObject>();
  bitmap->surface.width = 1;
  bitmap->surface.height = 1;
  bitmap->surface.pixels.assign(1, 0);
  bitmap->stock = true;
  gdi.stockBitmap = gdi.bitmaps.Add(std::move(bitmap));
}

HGDIOBJ GetStockObject(int16_t index) {
  System* system = CurrentSystem();
  if (system == nullptr || index < 0 || index >= static_cast<int16_t>(system->gdi.stock.size())) return 0;
  return system->gdi.stock[index];
}

}  // namespace qvx::platform
