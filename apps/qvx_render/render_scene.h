// The renderer's records for one qvx-render picture: the Device, the Views,
// the Camera placed and lit as the options say, and the mode with what goes
// with it. Freed in the right order when the Scene goes.
#pragma once

#include <cstdint>
#include <vector>

#include "apps/qvx_render/render_options.h"
#include "model/model.h"
#include "render/records.h"

namespace qvx::render_app {

// CreateView's last argument: which window may end the run.
enum class ViewMenu : int16_t {
  kStopAndClose = 1,  // Stop, and Close (greyed until the picture is done)
  kNeither = 2,       // the window cannot end the run
};

struct Scene {
  Device* device = nullptr;
  std::vector<View*> views;
  Camera* camera = nullptr;
  std::vector<Light*> lights;
  bool demoLight = false;   // lights[0] is the demos' light, which changes kind with the mode
  bool keyAndFill = false;  // lights[0] and [1] are the default key and fill lights

  Scene() = default;
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;
  ~Scene();
};

// The window title of each mode, as the six-view demo has them.
const char* TitleOf(RenderMode mode);

// Where the i-th of the Views stands: the six-view demo's places, two rows
// of three.
struct ViewPlace {
  int16_t x = 0;
  int16_t y = 0;
};
ViewPlace PlaceOfView(const RenderOptions& options, size_t i);

// The screen the six windows of --mode all need: the platform's own
// 1024 x 768 where they fit, else as large as they take with a margin.
struct DesktopSize {
  int16_t width = 0;
  int16_t height = 0;
};
DesktopSize DesktopSizeFor(const RenderOptions& options);

// A View of the options' size at x, y on the Scene's Device, kept in the
// Scene; null when memory runs out.
View* AddView(const RenderOptions& options, int16_t x, int16_t y, RenderMode mode, ViewMenu menu, Scene* scene);

// Where the options put the eye: framed on the model unless told otherwise
// (a camera of the file, an eye or point looked at in the file's coordinates).
model::CameraPlacement PlacementFor(const RenderOptions& options, const model::Model& model);

// The Camera on the Scene's first View, placed and lit as the options say;
// false when memory runs out.
bool MakeCamera(const RenderOptions& options, const model::Model& model, Scene* scene);

// The Camera's mode and what goes with it, as the six-view demo sets them.
void SetMode(RenderMode mode, const RenderOptions& options, Scene* scene);

}  // namespace qvx::render_app
