// What qvx-render draws: one View in the mode asked for, or the six windows
// of the six-view demo, with the user's model in them. Runs under the host as
// a program's WinMain does, and keeps the pictures asked for in memory; the
// caller writes them once the run is over. The steps: the Scene set up
// (render_scene.h), each View drawn, whole or in bands (render_bands.h), the
// colour passes, the pictures captured, and with --live the viewer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "apps/qvx_render/progress.h"
#include "apps/qvx_render/render_options.h"
#include "model/model.h"
#include "model/picture.h"
#include "platform/desktop/desktop.h"
#include "platform/types.h"

namespace qvx::render_app {

struct WindowPictures {
  RenderMode mode = kPhongMode;
  bool hasShown = false, hasPreview = false, hasColour = false, hasDepth = false;
  model::Picture shown;    // the bitmap after the colour passes
  model::Picture preview;  // the bitmap as drawn
  model::Picture colour;
  model::Picture depth;
};

struct RenderJob {
  const RenderOptions* options = nullptr;
  model::Model* model = nullptr;
  Progress* progress = nullptr;
  // Results.
  std::vector<WindowPictures> windows;  // one, or six for --mode all
  bool hasDesktop = false;
  platform::ScreenPicture desktop;  // --mode all: the screen with the six windows
  std::string error;                // set when the run could not draw (out of memory)
  bool stopped = false;             // the user chose Stop
  bool closed = false;              // --live: the window was closed before the first picture was done
  // Called once the pictures are kept, before --live's window stays on
  // (the caller writes them then: at once, not at the window's close).
  std::function<void(RenderJob* job)> picturesDone;
  int mostThreads = 1;  // the most threads a View was drawn on at once, in bands of rows
  // The first View's depth buffer as it is, row after row, and the depth
  // ClearView writes (the Python module's pictures).
  bool keepDepthValues = false;
  std::vector<float> depthValues;
  float clearDepth = 0.0f;
};

// Runs the job as a program's WinMain runs under the host, with the current
// System: registers the window class (unless a previous instance did), draws
// and keeps the pictures in the job. 0 when done; 1 with the job's error set.
int16_t RunRenderJob(RenderJob* job, platform::HINSTANCE instance, platform::HINSTANCE previousInstance,
                     int16_t showCommand);

}  // namespace qvx::render_app
