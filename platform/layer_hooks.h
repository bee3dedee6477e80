// Working on this layer? Read CONTRIBUTING.md at the top of the tree first.
// The calls between the parts of the layer (kernel/, gdi/, user/, desktop/
// and system.cpp), which programs never make. Internal to the layer.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi.h"
#include "platform/host_hooks.h"
#include "platform/types.h"
#include "platform/user/user.h"

namespace qvx::platform {

class System;

namespace internal {
extern uint32_t noPollCredit;
// Polls may no longer take the host's credit (see quietPollCredit): called
// by whatever may give PeekMessage something to find.
inline void EndQuietPolls() { quietPollCredit = &noPollCredit; }
}  // namespace internal

// What may leave a PixelRow stale has happened (see gdi.h).
inline void NoteSurfacesChanged() { ++internal::surfaceEpoch; }

// Internal hooks between the parts of the layer.
void InitGdiState(System& system);   // gdi/: stock pens, brushes, the default palette, the stock bitmap
void InitUserState(System& system);  // user/: the stock icon and arrow cursor
// gdi/: the DC of a window's client area (its own DC for CS_OWNDC classes, a
// fresh one otherwise); 0 on an injected DeviceContext fault.
HDC CreateWindowDC(System& system, HWND window, bool ownedByWindow);
// gdi/: releases a window DC (DestroyWindow, ReleaseDC).
void DestroyWindowDC(System& system, HDC dc);
// gdi/: releases every DC that draws on `window` (its own DC and any GetDC
// left unreleased). DestroyWindow calls it before the window's Surface goes,
// so that no DC is left pointing at freed pixels.
void DestroyWindowDCs(System& system, HWND window);

}  // namespace qvx::platform
