// Internal to platform/desktop: where the parts of the screen are. Layout,
// input and composition all measure from here, so that what is drawn is
// exactly what is clicked.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/system.h"
#include "platform/user/window_state.h"

namespace qvx::platform {

// Caption buttons (system-menu box, minimise, maximise) are squares as high
// as the caption.
constexpr int16_t kCaptionButtonPx = kCaptionHeightPx;

// Icons of minimised windows sit in slots along the bottom of the screen,
// filled from the left, a row above when a row is full. The title goes under
// the icon, cut to the slot's width.
constexpr int16_t kIconSlotWidthPx = 80;
constexpr int16_t kIconSlotHeightPx = 56;
constexpr int16_t kIconTopInSlotPx = 4;
constexpr int16_t kIconLabelGapPx = 3;
constexpr int16_t kIconLabelHeightPx = 10;

// The system-menu drop-down: a 1-pixel outline, then items stacked from the
// top; a string item is kMenuItemHeightPx high, a separator
// kMenuSeparatorHeightPx. Text starts kMenuTextLeftPx in from the outline;
// an accelerator ends kMenuTextRightPx before the right edge, at least
// kMenuAcceleratorGapPx after the longest label.
constexpr int16_t kMenuOutlinePx = 1;
constexpr int16_t kMenuItemHeightPx = 14;
constexpr int16_t kMenuSeparatorHeightPx = 7;
constexpr int16_t kMenuTextLeftPx = 14;
constexpr int16_t kMenuTextRightPx = 10;
constexpr int16_t kMenuAcceleratorGapPx = 18;
constexpr int16_t kMenuMinWidthPx = 96;
constexpr int16_t kTaskListMinWidthPx = 200;

// The desktop's colours, 0x00RRGGBB.
constexpr uint32_t kDesktopColor = 0x2F5F7F;
constexpr uint32_t kFrameOutline = 0x404040;
constexpr uint32_t kFrameFace = 0xC0C0C0;
constexpr uint32_t kActiveCaption = 0x000080;
constexpr uint32_t kInactiveCaption = 0x808080;
constexpr uint32_t kActiveCaptionText = 0xFFFFFF;
constexpr uint32_t kInactiveCaptionText = 0xD8D8D8;
constexpr uint32_t kFlashCaption = 0xFFFFFF;
constexpr uint32_t kFlashCaptionText = 0x000080;
constexpr uint32_t kButtonFace = 0xC0C0C0;
constexpr uint32_t kButtonLight = 0xFFFFFF;
constexpr uint32_t kButtonShadow = 0x808080;
constexpr uint32_t kButtonMark = 0x000000;
constexpr uint32_t kMenuBackground = 0xFFFFFF;
constexpr uint32_t kMenuOutline = 0x000000;
constexpr uint32_t kMenuText = 0x000000;
constexpr uint32_t kMenuGreyText = 0x808080;
constexpr uint32_t kMenuHighlight = 0x000080;
constexpr uint32_t kMenuHighlightText = 0xFFFFFF;
constexpr uint32_t kMenuSeparator = 0x808080;
constexpr uint32_t kIconLabelText = 0xFFFFFF;
constexpr uint32_t kActiveIconLabel = 0x000080;

// What a screen point falls on.
enum class HitPart : uint8_t { Nothing, Icon, SystemMenuBox, MinimizeBox, MaximizeBox, Caption, Client, Border };

struct Hit {
  HWND window = 0;
  HitPart part = HitPart::Nothing;
};

// The layout of a live window (the icon rectangle is set whether or not the
// window is minimised).
bool ComputeWindowLayout(const System& system, const Window& window, WindowLayout* layout);

// The icon and the title label under it, for a minimised window.
RECT IconRect(const Window& window);
RECT IconLabelRect(const Window& window);

// The open drop-down: its outline rectangle and one rectangle per item
// (separators included), screen coordinates. False when none is open.
struct DropDown {
  HWND window = 0;
  const Menu* menu = nullptr;
  RECT box;
  // Held in place rather than on the heap, so that drawing and clicking a
  // menu never needs memory.
  struct ItemRects {
    std::array<RECT, kMaxMenuItems> rects;
    size_t count = 0;
    size_t size() const { return count; }
    const RECT& operator[](size_t i) const { return rects[i]; }
  } items;
};
bool ComputeDropDown(const System& system, DropDown* dropDown);

// The item of the open drop-down under the point, or -1.
int16_t DropDownItemAt(const DropDown& dropDown, int16_t x, int16_t y);

// The "Switch To" list while it is open: a box in the middle of the screen,
// one row per window, top of the z-order first.
struct TaskList {
  RECT box;
  std::vector<RECT> rows;  // one per DesktopState::taskListWindows entry
};
bool ComputeTaskList(const System& system, TaskList* list);

// The topmost visible window part under the point.
Hit HitTest(const System& system, int16_t x, int16_t y);

bool Contains(const RECT& rect, int16_t x, int16_t y);

// A menu label split at "\t": the label (with its "&" mnemonic marker) and
// the accelerator text.
void SplitMenuText(std::string_view text, std::string_view* label, std::string_view* accelerator);

}  // namespace qvx::platform
