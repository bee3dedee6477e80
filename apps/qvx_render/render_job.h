// What qvx-render draws: one View in the mode asked for, or the six windows
// of the six-view demo, with the user's model in them. Runs under the host as
// a program's WinMain does, and keeps the pictures asked for in memory; the
// caller writes them once the run is over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/qvx_render/render_options.h"
#include "model/model.h"
#include "model/picture.h"
#include "platform/desktop/desktop.h"
#include "platform/types.h"

namespace qvx::render_app {

// A progress line on stderr: phase and polygons drawn, shown only once the
// work has taken half a second, and only when enabled.
class Progress {
 public:
  explicit Progress(bool enabled);
  ~Progress();
  void Phase(const std::string& phase);
  void Polygons(size_t drawn, size_t total);
  void Finish();  // clears the line
  // The descriptor the line goes to (standard error unless told otherwise,
  // as while standard error is silenced for the importer).
  void SetDescriptor(int fd) { fd_ = fd; }
  bool Enabled() const { return enabled_; }

 private:
  void Show(const std::string& text);
  void Write(const std::string& text);
  bool enabled_;
  int fd_ = 2;
  bool shown_ = false;
  uint64_t startMs_;
  uint64_t lastMs_ = 0;
  std::string phase_;
};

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
  int mostThreads = 1;              // the most threads a View was drawn on at once, in bands of rows
  // The first View's depth buffer as it is, row after row, and the depth
  // ClearView writes (the Python module's pictures).
  bool keepDepthValues = false;
  std::vector<float> depthValues;
  float clearDepth = 0.0f;
};

// The job RenderWinMain runs; set before the host calls it.
void SetRenderJob(RenderJob* job);
int16_t RenderWinMain(platform::HINSTANCE instance, platform::HINSTANCE previousInstance, const char* commandLine,
                      int16_t showCommand);

}  // namespace qvx::render_app
