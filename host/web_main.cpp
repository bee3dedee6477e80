// The browser build's entry: the page calls qvx_web_run with the program it
// chose and the host options taken from its address (as a command line
// would give them), and the same RunProgram as the native programs runs it.
#include <emscripten.h>

#include <cstring>
#include <string>
#include <vector>

#include "apps/entry/entry.h"
#include "apps/quadview/quadview.h"
#include "apps/sixview/sixview.h"
#include "apps/viewer/model_viewer.h"
#include "host/host.h"
#include "host/web_events.h"
#include "platform/user/user.h"
#include "qvx/version.hpp"

// The page's model waiting to be taken: its corner count, then the corners
// themselves (positions, normals or none, and its name).
// The page's JavaScript below is kept as written.
// clang-format off
EM_JS(int, qvx_web_model_corners, (), {
  const model = Module.qvxHost.pendingModel;
  return model ? (model.positions.length / 3) | 0 : 0;
});

EM_JS(int, qvx_web_model_take, (float* positions, float* normals, int corners, char* name, int nameSize), {
  const model = Module.qvxHost.pendingModel;
  Module.qvxHost.pendingModel = null;
  if (!model || model.positions.length !== corners * 3) return 0;
  HEAPF32.set(model.positions, positions >> 2);
  const withNormals = model.normals && model.normals.length === corners * 3;
  if (withNormals) HEAPF32.set(model.normals, normals >> 2);
  stringToUTF8(model.name || "model", name, nameSize);
  return withNormals ? 2 : 1;
});
// clang-format on

namespace {

// What the page's viewer events mean (web/page.js sends the same numbers).
enum ViewerEvent : int32_t { kChooseMode = 1, kZoom = 2, kModelReady = 3, kBuiltInJug = 4 };

int16_t Qvx1WinMain(platform::HINSTANCE instance, platform::HINSTANCE previousInstance, const char* commandLine,
                    int16_t showCommand) {
  return qvx::WinMain(qvx::SixViewDemo, instance, previousInstance, commandLine, showCommand);
}

int16_t QvxDemo2WinMain(platform::HINSTANCE instance, platform::HINSTANCE previousInstance, const char* commandLine,
                        int16_t showCommand) {
  return qvx::WinMain(qvx::FourViewportDemo, instance, previousInstance, commandLine, showCommand);
}

void TakePageModel() {
  const int corners = qvx_web_model_corners();
  if (corners < 3) return;
  qvx::ViewerMesh mesh;
  mesh.positions.resize(corners);
  mesh.normals.resize(corners);
  char name[128] = {};
  static_assert(sizeof(qvx::Vector3) == 3 * sizeof(float));
  const int taken = qvx_web_model_take(&mesh.positions[0].x, &mesh.normals[0].x, corners, name, sizeof name);
  if (taken == 0) return;
  if (taken == 1) mesh.normals.clear();
  mesh.name = name;
  qvx::OfferViewerMesh(std::move(mesh));
}

void OnViewerEvent(int32_t kind, int32_t a, int32_t /*b*/) {
  platform::HWND window = qvx::ViewerWindow();
  if (!window) return;
  switch (kind) {
    case kChooseMode:
      platform::PostMessage(window, qvx::kViewerModeMessage, static_cast<platform::WPARAM>(a), 0);
      break;
    case kZoom:
      platform::PostMessage(window, qvx::kViewerZoomMessage, static_cast<uint16_t>(static_cast<int16_t>(a)), 0);
      break;
    case kModelReady: TakePageModel(); break;
    case kBuiltInJug: qvx::OfferViewerMesh(qvx::JugMesh()); break;
    default: break;
  }
}

}  // namespace

// program: 1 Qvx1, 2 QvxDemo2, 3 the model viewer. options: host options
// separated by spaces. Returns the program's exit code.
extern "C" EMSCRIPTEN_KEEPALIVE int qvx_web_run(int program, const char* options) {
  host::ProgramInfo info;
  info.description = "Quorvex";
  info.version = qvx::kVersionString;
  info.registerResources = qvx::RegisterProgramResources;
  host::WinMainFunction winMain = nullptr;
  switch (program) {
    case 1:
      info.name = "Qvx1";
      winMain = Qvx1WinMain;
      break;
    case 2:
      info.name = "QvxDemo2";
      winMain = QvxDemo2WinMain;
      break;
    case 3:
      info.name = "QvxViewer";
      winMain = qvx::ModelViewer;
      host::SetProgramEventHandler(OnViewerEvent);
      break;
    default: return 2;
  }
  std::vector<std::string> words{info.name};
  std::string text = options ? options : "";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  return host::RunProgram(static_cast<int>(words.size()), argv.data(), info, winMain);
}
