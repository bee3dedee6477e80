// A front end that draws: the host may not use the renderer.
#include "render/device/device.h"
