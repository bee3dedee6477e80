// The model library at once: loading (load.h), drawing (draw.h), drawing
// in bands of rows (bands.h), framing (framing.h) and the demos' look
// (demo_style.h). Pictures of a View are picture.h's.
#pragma once

#include "model/bands.h"
#include "model/demo_style.h"
#include "model/draw.h"
#include "model/framing.h"
#include "model/load.h"
