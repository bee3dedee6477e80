// The browser build's entry: the page calls qvx_web_run with the program it
// chose and the host options taken from its address (as a command line
// would give them), and the same RunProgram as the native programs runs it,
// with the programs' entries from the same table (programs.cpp).
#include <emscripten.h>

#include <cstring>
#include <string>
#include <vector>

#include "apps/entry/entry.h"
#include "apps/viewer/model_viewer.h"
#include "host/host.h"
#include "host/web_events.h"
#include "platform/user/user.h"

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

// program: 1 Qvx1, 2 QvxDemo2 (the built-in programs, in the table's order),
// 3 the model viewer. options: host options separated by spaces. Returns the
// program's exit code, 2 for a program number that names none.
extern "C" EMSCRIPTEN_KEEPALIVE int qvx_web_run(int program, const char* options) {
  size_t count = 0;
  const host::BuiltInProgram* builtIns = qvx::BuiltInPrograms(&count);
  static const host::BuiltInProgram viewer = qvx::MakeBuiltInProgram("QvxViewer", qvx::ModelViewer, 0);
  const host::BuiltInProgram* chosen = nullptr;
  if (program >= 1 && static_cast<size_t>(program) <= count) chosen = &builtIns[program - 1];
  if (program == static_cast<int>(count) + 1) {
    chosen = &viewer;
    host::SetProgramEventHandler(OnViewerEvent);
  }
  if (!chosen) return 2;
  std::vector<std::string> words{chosen->info.name};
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
  return host::RunProgram(static_cast<int>(words.size()), argv.data(), chosen->info, chosen->winMain, builtIns, count);
}
