// Composition: the screen as the user sees it, in 0x00RRGGBB pixels.
//
// ComposeScreen paints back to front: the desktop colour, then every visible
// window in z-order from the bottom (DrawWindow: frame, caption with its
// buttons and title, then the client area; or, for a minimised window,
// DrawIcon: its class icon with the title under it), and last the open
// system-menu drop-down (DrawDropDown), which is above everything.
//
// A client area holds palette indices. It is shown through the palette
// selected in the window's own DC, with that palette's current entries, so a
// change of entries shows at the next composition. Each window's palette is
// turned into a 256-entry RGB table once (PaletteTable), and then each pixel
// costs one lookup (DrawClient).
//
// Every drawing step clips to the screen (Canvas): windows may hang over any
// edge of it.
#include <algorithm>
#include <array>
#include <new>
#include <string_view>

#include "platform/desktop/font.h"
#include "platform/desktop/screen_layout.h"
#include "platform/user/window_state.h"

namespace qvx::platform {

namespace {

// Rows from the top of a caption or menu item to the top of the text.
constexpr int16_t kCaptionTextTopPx = (kCaptionHeightPx - kGlyphHeightPx + 1) / 2;
constexpr int16_t kMenuTextTopPx = 3;
constexpr int16_t kCaptionTextMarginPx = 4;

uint32_t EntryToScreen(const PALETTEENTRY& entry) {
  return (static_cast<uint32_t>(entry.peRed) << 16) | (static_cast<uint32_t>(entry.peGreen) << 8) | entry.peBlue;
}

uint32_t ColorRefToScreen(COLORREF color) { return ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF); }

// The pixels of the screen's rows top..bottom - 1 (all of them, or a band),
// and the clip rectangle every step keeps to.
struct Canvas {
  uint32_t* pixels = nullptr;  // row `top` first
  int16_t width = 0;
  int16_t top = 0;
  int16_t bottom = 0;

  uint32_t* Row(int y) const { return pixels + static_cast<size_t>(y - top) * width; }
  RECT Clip(const RECT& r) const {
    return {std::max<int16_t>(r.left, 0), std::max(r.top, top), std::min(r.right, width), std::min(r.bottom, bottom)};
  }
  void Fill(const RECT& r, uint32_t color) const {
    const RECT c = Clip(r);
    if (c.right <= c.left || c.bottom <= c.top) return;
    for (int y = c.top; y < c.bottom; ++y) std::fill(Row(y) + c.left, Row(y) + c.right, color);
  }
  void Plot(int x, int y, uint32_t color, const RECT& within) const {
    if (x < 0 || y < top || x >= width || y >= bottom) return;
    if (x < within.left || y < within.top || x >= within.right || y >= within.bottom) return;
    Row(y)[x] = color;
  }
};

RECT Inset(const RECT& r, int16_t by) {
  return {static_cast<int16_t>(r.left + by), static_cast<int16_t>(r.top + by), static_cast<int16_t>(r.right - by),
          static_cast<int16_t>(r.bottom - by)};
}

// One glyph with its top-left at (x, y), kept inside `within`.
void DrawGlyph(const Canvas& canvas, int x, int y, char character, uint32_t color, const RECT& within) {
  const uint8_t* rows = GlyphRows(character);
  for (int row = 0; row < kGlyphHeightPx; ++row)
    for (int column = 0; column < kGlyphWidthPx; ++column)
      if (rows[row] & (0x10 >> column)) canvas.Plot(x + column, y + row, color, within);
}

void DrawText(const Canvas& canvas, int x, int y, std::string_view text, uint32_t color, const RECT& within) {
  for (char c : text) {
    DrawGlyph(canvas, x, y, c, color, within);
    x += kGlyphAdvancePx;
  }
}

// A menu label: "&" underlines the next character and is not drawn itself.
void DrawLabel(const Canvas& canvas, int x, int y, std::string_view label, uint32_t color, const RECT& within) {
  for (size_t i = 0; i < label.size(); ++i) {
    bool underline = false;
    if (label[i] == '&' && i + 1 < label.size()) {
      ++i;
      underline = label[i] != '&';
    }
    DrawGlyph(canvas, x, y, label[i], color, within);
    if (underline)
      for (int column = 0; column < kGlyphWidthPx; ++column) canvas.Plot(x + column, y + kGlyphHeightPx, color, within);
    x += kGlyphAdvancePx;
  }
}

// A raised button: light top and left edges, shadow bottom and right.
void DrawButton(const Canvas& canvas, const RECT& r) {
  canvas.Fill(r, kButtonFace);
  canvas.Fill({r.left, r.top, r.right, static_cast<int16_t>(r.top + 1)}, kButtonLight);
  canvas.Fill({r.left, r.top, static_cast<int16_t>(r.left + 1), r.bottom}, kButtonLight);
  canvas.Fill({r.left, static_cast<int16_t>(r.bottom - 1), r.right, r.bottom}, kButtonShadow);
  canvas.Fill({static_cast<int16_t>(r.right - 1), r.top, r.right, r.bottom}, kButtonShadow);
}

// The system-menu box: a button with a short bar across its middle.
void DrawSystemMenuBox(const Canvas& canvas, const RECT& r) {
  DrawButton(canvas, r);
  const int16_t midY = static_cast<int16_t>((r.top + r.bottom) / 2);
  canvas.Fill({static_cast<int16_t>(r.left + 4), static_cast<int16_t>(midY - 1), static_cast<int16_t>(r.right - 4),
               static_cast<int16_t>(midY + 1)},
              kButtonLight);
  canvas.Fill({static_cast<int16_t>(r.left + 5), static_cast<int16_t>(midY + 1), static_cast<int16_t>(r.right - 3),
               static_cast<int16_t>(midY + 2)},
              kButtonMark);
}

// A button with a triangle pointing down (minimise) or up (maximise).
void DrawArrowButton(const Canvas& canvas, const RECT& r, bool pointsDown) {
  DrawButton(canvas, r);
  const int centerX = (r.left + r.right - 1) / 2;
  const int top = (r.top + r.bottom) / 2 - 2;
  constexpr int kRows = 4;
  for (int row = 0; row < kRows; ++row) {
    const int half = pointsDown ? kRows - 1 - row : row;
    for (int x = centerX - half; x <= centerX + half; ++x) canvas.Plot(x, top + row, kButtonMark, r);
  }
}

// The 256 screen colours a window's indices stand for: the current entries
// of the palette selected in its own DC (entries past the palette's count
// are black); the default palette for a window without one.
std::array<uint32_t, 256> PaletteTable(const System& system, const Window& window) {
  std::array<uint32_t, 256> table{};
  HPALETTE handle = system.gdi.stock[DEFAULT_PALETTE];
  if (const DcObject* dc = system.gdi.dcs.Get(window.ownDC)) handle = dc->palette;
  if (const PaletteObject* palette = system.gdi.palettes.Get(handle))
    for (size_t i = 0; i < table.size(); ++i) table[i] = EntryToScreen(palette->entries[i]);
  return table;
}

// Measured from the client's top-left in int, and bounded by the surface's
// own size, so that no rectangle arithmetic can reach outside the pixels.
void DrawClient(const Canvas& canvas, const System& system, const Window& window, const RECT& client) {
  const std::array<uint32_t, 256> table = PaletteTable(system, window);
  const Surface& surface = window.client;
  const int left = client.left;
  const int top = client.top;
  const int firstX = std::max(0, left);
  const int lastX = std::min<int>(canvas.width, left + surface.width);
  const int firstY = std::max<int>(canvas.top, top);
  const int lastY = std::min<int>(canvas.bottom, top + surface.height);
  // No column on the screen (or a client without width, whose pixel store is
  // empty): no row may be indexed at all.
  if (firstX >= lastX) return;
  for (int y = firstY; y < lastY; ++y) {
    const uint8_t* source = &surface.pixels[static_cast<size_t>(y - top) * surface.width + (firstX - left)];
    uint32_t* destination = canvas.Row(y) + firstX;
    for (int x = firstX; x < lastX; ++x) *destination++ = table[*source++];
  }
}

bool IsFlashing(const System& system, HWND handle) {
  const DesktopState& desktop = system.desktop;
  return desktop.clockRunning && desktop.flashWindow == handle && desktop.nowMs < desktop.flashUntilMs;
}

void DrawCaption(const Canvas& canvas, const System& system, HWND handle, const Window& window,
                 const WindowLayout& layout) {
  const bool active = system.user.active == handle;
  const bool flashing = IsFlashing(system, handle);
  uint32_t background = active ? kActiveCaption : kInactiveCaption;
  uint32_t text = active ? kActiveCaptionText : kInactiveCaptionText;
  if (flashing) {
    background = kFlashCaption;
    text = kFlashCaptionText;
  }
  canvas.Fill(layout.caption, background);
  // The title sits between the buttons, centred where it fits, else from the
  // left and cut off at the right.
  RECT room = layout.caption;
  if (window.style & WS_SYSMENU) room.left = layout.systemMenuBox.right;
  if (window.style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX))
    room.right = (window.style & WS_MINIMIZEBOX) ? layout.minimizeBox.left
                                                 : static_cast<int16_t>(layout.caption.right - kCaptionButtonPx);
  room.left = static_cast<int16_t>(room.left + kCaptionTextMarginPx);
  room.right = static_cast<int16_t>(room.right - kCaptionTextMarginPx);
  const int textWidth = TextWidthPx(window.title);
  const int available = room.right - room.left;
  const int x = textWidth <= available ? room.left + (available - textWidth) / 2 : room.left;
  DrawText(canvas, x, layout.caption.top + kCaptionTextTopPx, window.title, text, room);

  if (window.style & WS_SYSMENU) DrawSystemMenuBox(canvas, layout.systemMenuBox);
  if (window.style & WS_MINIMIZEBOX) DrawArrowButton(canvas, layout.minimizeBox, true);
  if (window.style & WS_MAXIMIZEBOX)
    DrawArrowButton(canvas,
                    {static_cast<int16_t>(layout.caption.right - kCaptionButtonPx), layout.caption.top,
                     layout.caption.right, layout.caption.bottom},
                    false);
}

void DrawWindow(const Canvas& canvas, const System& system, HWND handle, const Window& window) {
  WindowLayout layout;
  ComputeWindowLayout(system, window, &layout);
  // The border: a dark outline, the face colour inside it.
  canvas.Fill(layout.frame, kFrameOutline);
  canvas.Fill(Inset(layout.frame, 1), kFrameFace);
  if (HasCaption(window)) DrawCaption(canvas, system, handle, window, layout);
  DrawClient(canvas, system, window, layout.client);
}

void DrawIcon(const Canvas& canvas, const System& system, HWND handle, const Window& window) {
  const IconObject* icon = system.user.icons.Get(system.user.classes[window.classIndex].icon);
  if (!icon) icon = system.user.icons.Get(system.user.applicationIcon);
  const RECT where = IconRect(window);
  if (icon) {
    for (int y = 0; y < kIconSizePx; ++y)
      for (int x = 0; x < kIconSizePx; ++x) {
        const uint8_t index = icon->image.pixels[y * kIconSizePx + x];
        if (index < 16) canvas.Plot(where.left + x, where.top + y, ColorRefToScreen(icon->image.colors[index]), where);
      }
  }
  const RECT label = IconLabelRect(window);
  if (system.user.active == handle) canvas.Fill(label, kActiveIconLabel);
  DrawText(canvas, label.left, label.top + 1, window.title, kIconLabelText, label);
}

void DrawDropDown(const Canvas& canvas, const DropDown& dropDown, int16_t highlight) {
  canvas.Fill(dropDown.box, kMenuOutline);
  canvas.Fill(Inset(dropDown.box, kMenuOutlinePx), kMenuBackground);
  std::string_view label;
  std::string_view accelerator;
  for (size_t i = 0; i < dropDown.items.size(); ++i) {
    const MenuItem& item = dropDown.menu->items[i];
    const RECT& r = dropDown.items[i];
    if (item.flags & MF_SEPARATOR) {
      const int16_t y = static_cast<int16_t>(r.top + kMenuSeparatorHeightPx / 2);
      canvas.Fill({static_cast<int16_t>(r.left + 2), y, static_cast<int16_t>(r.right - 2), static_cast<int16_t>(y + 1)},
                  kMenuSeparator);
      continue;
    }
    const bool greyed = (item.flags & (MF_GRAYED | MF_DISABLED)) != 0;
    const bool lit = static_cast<int16_t>(i) == highlight;
    if (lit) canvas.Fill(r, kMenuHighlight);
    const uint32_t color = greyed ? kMenuGreyText : (lit ? kMenuHighlightText : kMenuText);
    SplitMenuText(item.text, &label, &accelerator);
    const int y = r.top + kMenuTextTopPx;
    DrawLabel(canvas, r.left + kMenuTextLeftPx - kMenuOutlinePx, y, label, color, r);
    if (!accelerator.empty())
      DrawText(canvas, r.right - kMenuTextRightPx + kMenuOutlinePx - TextWidthPx(accelerator), y, accelerator, color,
               r);
  }
}

// The "Switch To" list: a caption saying so, then one row per window with
// its title, the highlighted one lit.
void DrawTaskList(const Canvas& canvas, const System& system, const TaskList& list) {
  canvas.Fill(list.box, kMenuOutline);
  const RECT inside = Inset(list.box, kMenuOutlinePx);
  canvas.Fill(
      {inside.left, static_cast<int16_t>(inside.top + kCaptionHeightPx + kMenuOutlinePx), inside.right, inside.bottom},
      kMenuBackground);
  const RECT caption = {static_cast<int16_t>(list.box.left + kMenuOutlinePx),
                        static_cast<int16_t>(list.box.top + kMenuOutlinePx),
                        static_cast<int16_t>(list.box.right - kMenuOutlinePx),
                        static_cast<int16_t>(list.box.top + kMenuOutlinePx + kCaptionHeightPx)};
  canvas.Fill(caption, kActiveCaption);
  DrawText(canvas, caption.left + kCaptionTextMarginPx, caption.top + kCaptionTextTopPx, "Switch To",
           kActiveCaptionText, caption);
  const DesktopState& desktop = system.desktop;
  for (size_t i = 0; i < list.rows.size() && i < desktop.taskListWindows.size(); ++i) {
    const Window* window = system.user.windows.Get(desktop.taskListWindows[i]);
    if (!window) continue;
    const RECT& r = list.rows[i];
    const bool lit = static_cast<int16_t>(i) == desktop.taskListHighlight;
    if (lit) canvas.Fill(r, kMenuHighlight);
    DrawText(canvas, r.left + kMenuTextLeftPx - kMenuOutlinePx, r.top + kMenuTextTopPx, window->title,
             lit ? kMenuHighlightText : kMenuText, r);
  }
}

// Paints the rows of `canvas`, which hold the desktop colour, as the screen
// shows them.
void Compose(const System& system, const Canvas& canvas, const TaskList& taskList, bool listShown) {
  const DesktopState& desktop = system.desktop;
  for (HWND handle : system.user.zOrder) {
    const Window* window = system.user.windows.Get(handle);
    if (!window || !window->visible) continue;
    if (window->iconic)
      DrawIcon(canvas, system, handle, *window);
    else
      DrawWindow(canvas, system, handle, *window);
  }
  DropDown dropDown;
  if (ComputeDropDown(system, &dropDown)) DrawDropDown(canvas, dropDown, desktop.menuHighlight);
  if (listShown) DrawTaskList(canvas, system, taskList);
}

}  // namespace

BOOL ComposeScreen(ScreenPicture* picture) {
  System* system = CurrentSystem();
  if (!system || !picture) return FALSE;
  const DesktopState& desktop = system->desktop;
  // All the memory composing needs, before anything changes: the open
  // "Switch To" list's rows and the pixels.
  TaskList taskList;
  const bool listShown = ComputeTaskList(*system, &taskList);
  if (desktop.taskListOpen && !listShown) return FALSE;
  const size_t count = static_cast<size_t>(desktop.width) * static_cast<size_t>(desktop.height);
  try {
    picture->pixels.reserve(count);
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  picture->width = desktop.width;
  picture->height = desktop.height;
  picture->pixels.assign(count, kDesktopColor);
  Compose(*system, Canvas{picture->pixels.data(), desktop.width, 0, desktop.height}, taskList, listShown);
  return TRUE;
}

ScreenSize GetScreenSize() {
  const System* system = CurrentSystem();
  if (!system) return {};
  return {system->desktop.width, system->desktop.height};
}

void RequestUnpacedPolls() {
  System* system = CurrentSystem();
  if (system && system->host) system->host->OnUnpace();
}

BOOL SetScreenSize(int16_t width, int16_t height) {
  System* system = CurrentSystem();
  if (!system || width < 1 || height < 1) return FALSE;
  system->desktop.width = width;
  system->desktop.height = height;
  system->desktop.version++;
  return TRUE;
}

void DrawScreenText(ScreenPicture* picture, int x, int y, std::string_view text, uint32_t color) {
  if (!picture || picture->width <= 0 || picture->height <= 0 ||
      picture->pixels.size() != static_cast<size_t>(picture->width) * static_cast<size_t>(picture->height))
    return;
  const Canvas canvas{picture->pixels.data(), picture->width, 0, picture->height};
  DrawText(canvas, x, y, text, color, RECT{0, 0, picture->width, picture->height});
}

ScreenSize ScreenTextSize(std::string_view text) { return {TextWidthPx(text), kGlyphHeightPx}; }

BOOL ComposeScreenRows(int16_t top, int16_t rows, uint32_t* pixels) {
  const System* system = CurrentSystem();
  if (!system || !pixels || top < 0 || rows <= 0 || rows > system->desktop.height - top) return FALSE;
  const DesktopState& desktop = system->desktop;
  TaskList taskList;
  const bool listShown = ComputeTaskList(*system, &taskList);
  if (desktop.taskListOpen && !listShown) return FALSE;
  std::fill(pixels, pixels + static_cast<size_t>(rows) * desktop.width, kDesktopColor);
  Compose(*system, Canvas{pixels, desktop.width, top, static_cast<int16_t>(top + rows)}, taskList, listShown);
  return TRUE;
}

BOOL CaptureWindow(HWND handle, WindowPicture* picture) {
  System* system = CurrentSystem();
  const Window* window = system ? LookUpWindow(*system, handle) : nullptr;
  if (!window || !picture) return FALSE;
  try {
    picture->indices.reserve(window->client.pixels.size());
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
  picture->width = window->client.width;
  picture->height = window->client.height;
  picture->indices.assign(window->client.pixels.begin(), window->client.pixels.end());
  HPALETTE paletteHandle = system->gdi.stock[DEFAULT_PALETTE];
  if (const DcObject* dc = system->gdi.dcs.Get(window->ownDC)) paletteHandle = dc->palette;
  const PaletteObject* palette = system->gdi.palettes.Get(paletteHandle);
  std::fill(std::begin(picture->palette), std::end(picture->palette), PALETTEENTRY{});
  picture->paletteSize = palette ? palette->count : 0;
  if (palette) std::copy_n(palette->entries.begin(), palette->count, picture->palette);
  return TRUE;
}

uint64_t ScreenVersion() {
  System* system = CurrentSystem();
  return system ? system->desktop.version : 0;
}

}  // namespace qvx::platform
