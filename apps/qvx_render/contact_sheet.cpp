/*
 * Lays pictures out row by row in a nearly square grid, each above its name, and returns one RGB
 * picture. All cells share one size, taken from the widest and the tallest picture, so measuring
 * comes first, then the grid, then the size limit, and only then the allocation. Drawing uses a
 * canvas of packed 0xRRGGBB pixels, which the platform's text drawing shares, and the finished
 * canvas is unpacked into bytes at the end.
 */
#include "apps/qvx_render/contact_sheet.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "platform/desktop/desktop.h"

namespace qvx::render_app {
namespace {

constexpr int kMarginPx = 8;           // round the sheet and between cells
constexpr int kLabelGapPx = 3;         // between a picture and its name
constexpr int kLargestSidePx = 32767;  // the platform's coordinates are 16-bit
constexpr uint32_t kBackground = 0x303030;
constexpr uint32_t kLabelColor = 0xFFFFFF;

// i counts pixels, not bytes: pixel 5 is bytes[5] looked up in the palette when indexed, otherwise
// bytes 15, 16 and 17.
uint32_t PixelOf(const model::Picture& picture, size_t i) {
  if (picture.format == model::PictureFormat::Indexed) {
    const platform::PALETTEENTRY& entry = picture.palette[picture.bytes[i]];
    return (uint32_t{entry.peRed} << 16) | (uint32_t{entry.peGreen} << 8) | entry.peBlue;
  }
  return (uint32_t{picture.bytes[3 * i]} << 16) | (uint32_t{picture.bytes[3 * i + 1]} << 8) | picture.bytes[3 * i + 2];
}

// The name as it fits the cell: its end kept, the start cut to "...".
std::string Fitted(const std::string& name, int width) {
  // Measured in widths of "M": a cell 100 wide with an "M" of 8 gives 12, so a 20-character name
  // becomes "..." and its last 9.
  const size_t most = static_cast<size_t>(std::max(1, width / platform::ScreenTextSize("M").width));
  if (name.size() <= most) return name;
  // With room for three or fewer, the dots would leave nothing of the name.
  if (most <= 3) return name.substr(name.size() - most);
  return "..." + name.substr(name.size() - (most - 3));
}

}  // namespace

bool MakeContactSheet(const std::vector<SheetItem>& items, model::Picture* sheet, std::string* error) {
  // Starting at 1 keeps the cell size positive for an empty list, which yields a sheet with one
  // blank cell.
  int cellWidth = 1;
  int pictureHeight = 1;
  for (const SheetItem& item : items) {
    cellWidth = std::max(cellWidth, item.picture.width);
    pictureHeight = std::max(pictureHeight, item.picture.height);
  }
  const int labelHeight = platform::ScreenTextSize("M").height;
  const int cellHeight = pictureHeight + kLabelGapPx + labelHeight;
  const int count = std::max<int>(1, static_cast<int>(items.size()));
  int columns = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  // Caps the columns so that the width fits, at the cost of more rows: cells 4000 wide give 32759
  // / 4008 = 8 columns. A single column may still be too wide, which the check below catches.
  columns = std::min(columns, std::max(1, (kLargestSidePx - kMarginPx) / (cellWidth + kMarginPx)));
  // Rounds up: 5 pictures in 3 columns take (5 + 2) / 3 = 2 rows.
  const int rows = (count + columns - 1) / columns;
  const long width = kMarginPx + static_cast<long>(columns) * (cellWidth + kMarginPx);
  const long height = kMarginPx + static_cast<long>(rows) * (cellHeight + kMarginPx);
  // The narrowing to int16_t below relies on this check.
  if (width > kLargestSidePx || height > kLargestSidePx) {
    *error = "the contact sheet of " + std::to_string(items.size()) + " pictures would be " + std::to_string(width) +
             "x" + std::to_string(height) + ", over " + std::to_string(kLargestSidePx) + " a side: use smaller --size";
    return false;
  }
  platform::ScreenPicture canvas;
  try {
    canvas.width = static_cast<int16_t>(width);
    canvas.height = static_cast<int16_t>(height);
    canvas.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), kBackground);
    for (size_t n = 0; n < items.size(); ++n) {
      const model::Picture& picture = items[n].picture;
      // With 3 columns, item 4 falls in column 1 of row 1; for cells 100 wide its left is 8 + 108
      // = 116.
      const int left = kMarginPx + static_cast<int>(n % static_cast<size_t>(columns)) * (cellWidth + kMarginPx);
      const int top = kMarginPx + static_cast<int>(n / static_cast<size_t>(columns)) * (cellHeight + kMarginPx);
      // Centred in its cell.
      const int x0 = left + (cellWidth - picture.width) / 2;
      // Centred in the picture area, not the whole cell, so the names in a row line up.
      const int y0 = top + (pictureHeight - picture.height) / 2;
      for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
          canvas.pixels[static_cast<size_t>(y0 + y) * static_cast<size_t>(width) + static_cast<size_t>(x0 + x)] =
              PixelOf(picture, static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x));
      const std::string label = Fitted(items[n].name, cellWidth);
      const int labelLeft = left + (cellWidth - platform::ScreenTextSize(label).width) / 2;
      platform::DrawScreenText(&canvas, labelLeft, top + pictureHeight + kLabelGapPx, label, kLabelColor);
    }
    sheet->format = model::PictureFormat::Rgb;
    sheet->width = canvas.width;
    sheet->height = canvas.height;
    sheet->bytes.resize(canvas.pixels.size() * 3);
    for (size_t i = 0; i < canvas.pixels.size(); ++i) {
      // Each cast keeps the low 8 bits, so 0xFF8000 becomes 255, 128, 0.
      sheet->bytes[3 * i] = static_cast<uint8_t>(canvas.pixels[i] >> 16);
      sheet->bytes[3 * i + 1] = static_cast<uint8_t>(canvas.pixels[i] >> 8);
      sheet->bytes[3 * i + 2] = static_cast<uint8_t>(canvas.pixels[i]);
    }
  } catch (const std::bad_alloc&) {
    *error = "out of memory for the contact sheet";
    return false;
  }
  return true;
}

}  // namespace qvx::render_app
