// Painting: window DCs, the update region (kept as its bounding box) and the
// BeginPaint / EndPaint pair that validates it.
#include <algorithm>

#include "platform/system.h"
#include "platform/user/window_state.h"

namespace qvx::platform {

namespace {

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Intersect(const RECT& a, const RECT& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

RECT Union(const RECT& a, const RECT& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

RECT ClientBox(const Window& window) { return {0, 0, window.client.width, window.client.height}; }

// What is left of `box` once `cut` is taken away, as a box: exact when the
// cut covers the box fully or takes a whole band off one side; otherwise the
// box is kept as it was (a larger update region is always safe).
RECT Subtract(const RECT& box, const RECT& cut) {
  const RECT overlap = Intersect(box, cut);
  if (IsEmpty(overlap)) return box;
  const bool fullWidth = overlap.left == box.left && overlap.right == box.right;
  const bool fullHeight = overlap.top == box.top && overlap.bottom == box.bottom;
  RECT rest = box;
  if (fullWidth && fullHeight) return {0, 0, 0, 0};
  if (fullWidth && overlap.top == box.top)
    rest.top = overlap.bottom;
  else if (fullWidth && overlap.bottom == box.bottom)
    rest.bottom = overlap.top;
  else if (fullHeight && overlap.left == box.left)
    rest.left = overlap.right;
  else if (fullHeight && overlap.right == box.right)
    rest.right = overlap.left;
  return rest;
}

void ClearUpdate(System& system, Window* window) {
  window->hasUpdate = false;
  window->updateErase = false;
  window->update = {0, 0, 0, 0};
  RecountPaint(system, window);
}

}  // namespace

void RecountPaint(System& system, Window* window) {
  const bool wants = window->hasUpdate && window->visible && !window->iconic && !window->destroying;
  if (wants == window->paintCounted) return;
  window->paintCounted = wants;
  uint32_t& count = PaintCountOfTask(system, window->task);
  if (wants) {
    internal::EndQuietPolls();  // a window to paint for the next poll
    ++count;
  } else {
    --count;
  }
}

HDC GetDC(HWND handle) {
  System* system = CurrentSystem();
  if (!system) return 0;
  Window* window = LookUpWindow(*system, handle);
  if (!window || window->destroying) return 0;
  if (window->ownDC) return window->ownDC;
  return CreateWindowDC(*system, handle, false);
}

// A window's own DC is never released: 1 as the old call reported. A common
// DC is released; 0 for a DC that is not this window's.
int16_t ReleaseDC(HWND handle, HDC dc) {
  System* system = CurrentSystem();
  if (!system) return 0;
  Window* window = LookUpWindow(*system, handle);
  if (!window || dc == 0) return 0;
  if (dc == window->ownDC) return 1;
  const DcObject* object = system->gdi.dcs.Get(dc);
  if (!object || object->window != handle || object->ownedByWindow) return 0;
  DestroyWindowDC(*system, dc);
  return 1;
}

HDC BeginPaint(HWND handle, PAINTSTRUCT* paint) {
  System* system = CurrentSystem();
  if (!system || !paint) return 0;
  Window* window = LookUpWindow(*system, handle);
  if (!window || window->destroying) return 0;
  const HDC dc = window->ownDC ? window->ownDC : CreateWindowDC(*system, handle, false);
  if (!dc) return 0;
  paint->hdc = dc;
  paint->rcPaint = window->hasUpdate ? window->update : RECT{0, 0, 0, 0};
  const bool erase = window->hasUpdate && window->updateErase;
  // Validate before erasing, so that anything the erase handler invalidates
  // afresh stays invalid.
  ClearUpdate(*system, window);
  paint->fErase = FALSE;
  if (erase) {
    // fErase tells the caller the background still needs erasing: the
    // procedure returned 0 for WM_ERASEBKGND.
    paint->fErase = CallWindowProcedure(*system, handle, WM_ERASEBKGND, dc, 0) == 0 ? TRUE : FALSE;
  }
  return dc;
}

void EndPaint(HWND handle, const PAINTSTRUCT* paint) {
  System* system = CurrentSystem();
  if (!system || !paint) return;
  Window* window = LookUpWindow(*system, handle);
  if (!window) return;
  if (paint->hdc != 0 && paint->hdc != window->ownDC) ReleaseDC(handle, paint->hdc);
}

void InvalidateRect(HWND handle, const RECT* rect, BOOL erase) {
  System* system = CurrentSystem();
  if (!system) return;
  Window* window = LookUpWindow(*system, handle);
  if (!window || window->destroying) return;
  const RECT area = rect ? Intersect(*rect, ClientBox(*window)) : ClientBox(*window);
  if (IsEmpty(area)) return;
  window->update = window->hasUpdate ? Union(window->update, area) : area;
  window->hasUpdate = true;
  if (erase) window->updateErase = true;
  RecountPaint(*system, window);
}

void ValidateRect(HWND handle, const RECT* rect) {
  System* system = CurrentSystem();
  if (!system) return;
  Window* window = LookUpWindow(*system, handle);
  if (!window || !window->hasUpdate) return;
  const RECT rest = rect ? Subtract(window->update, *rect) : RECT{0, 0, 0, 0};
  if (IsEmpty(rest)) {
    ClearUpdate(*system, window);
    return;
  }
  window->update = rest;
}

}  // namespace qvx::platform
