// Lighting that draws: the scene may not call the pipeline.
#include "render/pipeline/pipeline.h"
