// The model library at once: loading (load.h), drawing (draw.h), drawing
// in bands of rows (bands.h), framing (framing.h), the demos' look
// (demo_style.h) and the default lights (scene_lights.h). Pictures of a
// View are picture.h's.
#pragma once

#include "model/bands.h"
#include "model/demo_style.h"
#include "model/draw.h"
#include "model/framing.h"
#include "model/load.h"
#include "model/scene_lights.h"
