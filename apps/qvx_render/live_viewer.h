// qvx-render --live with one mode: once the first picture is done, the
// window is a model viewer on the user's model. Dragging in it orbits the eye
// about the point looked at, the wheel comes nearer or goes away, keys 1 to 6
// choose the mode (arrow keys orbit by steps), and each change draws the
// model again from the start, as the renderer draws. Stop ends the picture
// under way (the next change draws again); Close ends the program at any
// time. The title says what is shown and which keys do what.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "apps/viewer/viewer_controls.h"
#include "model/model.h"
#include "platform/types.h"
#include "render/records.h"

namespace qvx::render_app {

struct RenderOptions;

// The scene of the first picture, which the viewer goes on drawing.
struct LiveScene {
  View* view = nullptr;
  Camera* camera = nullptr;
  model::Model* model = nullptr;
  model::CameraPlacement placement;  // of the first picture
  RenderMode mode = kPhongMode;
  // The demos' light or the default key light, which follow the eye (null
  // for the user's lights), and the default fill light with the key light.
  Light* demoLight = nullptr;
  Light* fillLight = nullptr;
  std::function<void(RenderMode)> setMode;  // the Camera's mode and what goes with it
  bool unpaced = false;  // the viewer's redraws go at full speed (the first picture kept the live pace)
};

// The title once a picture is done, e.g. "Phong Shading - drag, wheel, 1-6".
constexpr const char* kLiveKeysHint = " - drag, wheel, 1-6";

// True when the run is a live viewer: --live with one mode.
bool LiveViewerWanted(const RenderOptions& options);

// The render window class with the live procedure in front (every --live
// run: Close while the first pictures are drawn, then the viewer's input).
platform::ATOM RegisterLiveViewerClass(platform::HINSTANCE instance);

// While the first pictures are drawn (one View, or the six of --mode all):
// Close (and Alt+F4) offered in every View's window and taken at once,
// stopping the picture under way; FirstPictureClosed then says that no
// further one is to be begun. Until EndFirstPicture, which says whether a
// window was closed meanwhile. The windows keep Close afterwards.
void BeginFirstPicture(const std::vector<View*>& views);
bool FirstPictureClosed();
bool EndFirstPicture();

// Makes the scene's window a viewer and runs it until the window is closed.
void RunLiveViewer(const LiveScene& scene);

// While RunLiveViewer runs (tests): the user's controls, the pictures
// finished so far (the first one included) and the pictures begun.
const ViewerControls* LiveViewerControls();
const Camera* LiveViewerCamera();
uint64_t LiveViewerPicturesDone();
uint64_t LiveViewerPicturesBegun();

}  // namespace qvx::render_app
