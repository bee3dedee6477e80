// Where nobody watches the picture being drawn, a View is drawn in bands of
// rows by several threads at once (render_bands.cpp says how).
#pragma once

#include "apps/qvx_render/render_options.h"
#include "apps/qvx_render/render_scene.h"
#include "render/records.h"

namespace qvx::render_app {

struct RenderJob;

// How many threads the View is drawn on: 1 for a whole picture.
int ThreadsFor(const RenderOptions& options, RenderMode mode, const Camera* camera);

// The View (locked, cleared) drawn in bands on `threads` threads; false,
// with the job's error set, when a band could not be drawn.
bool DrawInBands(View* view, RenderMode mode, int threads, Scene* scene, RenderJob* job);

}  // namespace qvx::render_app
