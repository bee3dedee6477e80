// The model viewer: one render window that shows a triangle model in any of
// the six modes, drawn again from the start whenever the model, the mode or
// the point of view changes. Dragging in the window orbits the model about
// its centre, keys 1 to 6 choose the mode, and the front end can send the
// messages below (the wheel's zoom, a mode chosen on the page, a new model).
//
// The window's title says what it shows: "Rendering <model>" while it
// draws, "<model> - <mode name>" once the picture is done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/viewer/viewer_controls.h"
#include "platform/types.h"
#include "render/scene/scene.h"

namespace qvx {

// Triangles, three corners each: positions and, for every corner, a normal
// (any non-zero length). Without normals (an empty list) each triangle gets
// its face normal.
struct ViewerMesh {
  std::string name;
  std::vector<Vector3> positions;
  std::vector<Vector3> normals;
};

// The viewer's window takes the messages of viewer_controls.h;
// kViewerModelMessage says that the mesh given to OfferViewerMesh is waiting.

constexpr int16_t kViewerSizePx = 480;
constexpr RenderMode kViewerFirstMode = kGouraudMode;

// The demos' jug, once, with its normals turned the same way out.
ViewerMesh JugMesh();

// Leaves a mesh for the viewer and posts kViewerModelMessage to its window.
// Meshes with no whole triangle are refused (false), as are positions that
// are not finite.
bool OfferViewerMesh(ViewerMesh mesh);

// The viewer's window while it runs, else 0.
platform::HWND ViewerWindow();

// The viewer program: registers the render window class (with the viewer's
// procedure in front of the render windows' own), shows the jug and runs
// until its window is closed. Returns 0.
int16_t ModelViewer(platform::HINSTANCE instance, platform::HINSTANCE previousInstance, const char* commandLine,
                    int16_t showCommand);

}  // namespace qvx
