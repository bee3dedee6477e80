// The render device and its Views: render windows with an off-screen bitmap,
// a true-colour buffer, a depth buffer and the grey preview palette; frame
// clearing, message polling and the Stop command; colour counting and restore.
// The records are in render/records.h.
//
// Every call taking a View refuses, without effect (0 or null where it
// returns something), one that was destroyed (a View record the caller built
// itself is taken as it is); a Camera's View likewise. A View destroyed while a call draws into
// it (from a message the call dispatched, or a host hook) is stopped at once
// and released when the outermost drawing call returns.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "platform/user/user.h"
#include "render/records.h"

namespace qvx {

// --- Device and view windows -------------------------------------------------

// Registers "QvxWClass" for the instance. The platform's result, 0 on failure.
platform::ATOM RegisterWindowClass(platform::HINSTANCE instance);

// Opens the Device with its edge buckets and pool; null on failure, with
// nothing kept.
Device* OpenDevice(platform::HINSTANCE instance, int16_t showCommand);
// Releases the pool, any tall edge table and the Device; 0 when the Device's
// memory was released. The Views on it are destroyed first: while one of
// them lives, or when the Device is closed already (or was not opened by
// OpenDevice), nothing happens and the result is 1. Closed while a drawing
// call is under way (from a message it dispatched, or a host hook), the
// Device is refused from then on and released, with 0, when the outermost
// drawing call returns.
int16_t CloseDevice(Device* device);

// Creates a View with its window (client area width x height at screen
// position x, y), black bitmap, zeroed colour buffer, depth buffer, pen and
// grey palette. withStop 1 gives Stop and a greyed Close in the system menu;
// any other value neither. A View taller than every edge table the Device
// has gives the Device one of its height (kept until CloseDevice). Null,
// with nothing kept, when the View's record, either buffer, its window or
// that edge table cannot be had; a width or height below 1, or a Device that
// is closed, is refused (null).
// A View whose DCs, bitmap, pen or palette could not be made is still
// returned and usable: every call it makes on a missing object fails without
// effect, so it draws into what it has (no preview without its memory DC and
// bitmap, no palette realised without its palette) and DestroyView releases it.
View* CreateView(int16_t x, int16_t y, int16_t width, int16_t height, const char* title, int16_t withStop,
                 Device* device);
// Releases the window (if the user has not closed it already), DCs, bitmap,
// pen, palette, both buffers and the View's block. The View is gone after;
// destroying it again does nothing.
void DestroyView(View* view);

// Wires both buffers and sets their pointers: 1 locked, 0 failed (left unlocked).
// A View may be locked more than once; each lock wires the buffers once more.
int16_t LockView(View* view);
// Takes one wire off both buffers; the pointers stay set.
void UnlockView(View* view);

// Used by CreateView. Creates and shows the render window (outer size
// width + 6 by height + 24) and edits its system menu for withStop; 0 on failure.
platform::HWND CreateRenderWindow(int16_t x, int16_t y, int16_t width, int16_t height, platform::HINSTANCE instance,
                                  const char* title, int16_t withStop, int16_t showCommand);
// Used by CreateView, once the View's DCs exist: creates the 256-entry grey
// ramp, stores it in `palette` (0 on failure) and realises it in both DCs.
void CreateGreyPalette(View* view);
// The render windows' procedure: repaints from the View's bitmap, keeps its
// palette realised, and posts the quit message when a window closes.
platform::LRESULT MAINWNDPROC(platform::HWND window, uint16_t message, platform::WPARAM wParam,
                              platform::LPARAM lParam);

// Copy the Camera's viewport from the bitmap to the window / blacken it in the bitmap.
void ShowViewport(const Camera* camera);
void BlackenViewport(const Camera* camera);

// --- Frame clearing, message polling and the Stop command ----------------------

// Clears the Camera's viewport of its (locked) View: the preview to black
// unless keepImage, the colour buffer to the background unless keepImage or
// wire frame, the depth buffer to clearDepth unless wire frame. Writes only
// inside the View, whatever the viewport.
void ClearView(const Camera* camera);
// Drains the message queue, dispatching every message; a message whose wParam
// is the Stop command stops `view` (may be null) and beeps. Returns 0.
// Inline, as it follows every pixel: a poll that the host's credit covers
// (see platform::TakeQuietPoll) costs a few instructions, and the rest is
// out of line.
int16_t PollMessagesLooking(View* view);
inline int16_t PollMessages(View* view) {
  if (platform::TakeQuietPoll()) [[likely]]
    return 0;
  return PollMessagesLooking(view);
}
// Greys Stop, enables Close, and runs the message loop until quit.
int16_t WaitForClose(View* view);

// --- Palettes, colour counting and colour restore ---------------------------

// Sets one palette entry from a colour in 0..1 and realises the palette in
// both DCs. An index outside 0..255 sets nothing.
void SetPaletteColor(int16_t index, const Vector3* color, View* view);
// Loads the 240 most frequent colours (6 bits a channel) of the colour buffer
// into palette entries 0..239, least frequent first. Needs a locked, active
// View; takes a 1 MB histogram for the call and changes nothing without it.
void CountColors(View* view);
// Redraws the bitmap from the colour buffer through the palette and copies it
// to the window in bands of ten rows; stops after the row in which Stop came.
void RestoreColors(View* view);

// Bubble-sorts the list ascending by count; equal counts keep their order.
void SortColorList(ColorNode** head);

// Accessors of the setter family; 0 for a null View.
platform::HWND GetViewWindow(const View* view);
platform::HPALETTE GetViewPalette(const View* view);

}  // namespace qvx
