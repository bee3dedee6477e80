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

// The render window class with the live viewer's procedure in front.
platform::ATOM RegisterLiveViewerClass(platform::HINSTANCE instance);

// While the first picture is drawn: Close (and Alt+F4) offered in the
// View's window and taken at once, stopping the picture. Until
// EndFirstPicture, which says whether the window was closed meanwhile.
void BeginFirstPicture(View* view);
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
