// Allowed: the rasteriser lights pixels through the scene.
#include "render/scene/scene.h"
