// Fuzz target over model files through the isolated reader.
//
// The input is a file extension on a line of its own ("ply\n", at most
// eight letters and digits; none lets the reader tell the format from the
// content) and then the file's bytes. The file is read by
// ReadModelIsolatedFromMemory, so the file reader's own crashes and loops end
// as refusals; what it hands back is framed and drawn into a small View.
//
// Properties checked besides the sanitizers' own: a result's reason is one
// line and present exactly when nothing was loaded, a loaded model has
// polygons, and after the teardown nothing the renderer made is still live
// in the platform.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "model/draw.h"
#include "model/framing.h"
#include "model/isolated_reader.h"
#include "platform/system.h"
#include "render/device/device.h"
#include "render/scene/scene.h"

namespace {

void Check(bool property) {
  if (!property) std::abort();
}

void Draw(qvx::model::Model* model) {
  using namespace qvx;
  platform::System system;
  platform::ScopedSystem current(&system);
  constexpr platform::HINSTANCE kInstance = 0x0101;
  if (RegisterWindowClass(kInstance) == 0) return;
  Device* device = OpenDevice(kInstance, platform::SW_SHOWNORMAL);
  if (device == nullptr) return;
  if (View* view = CreateView(0, 0, 48, 40, "fuzz", 2, device)) {
    if (LockView(view) == 1) {
      if (Camera* camera = CreateCamera(0, 0, 48, 40, view)) {
        camera->mode = kPhongMode;
        Light* light = NewPointLight(&camera->eye);
        if (light != nullptr) AddLight(light, camera);
        model::PlaceCamera(model::FrameOn(model->bounds, model::Direction::Iso), model->bounds, camera);
        ClearView(camera);
        model::DrawModel(model, camera);
        if (light != nullptr) FreeLight(light);
        FreeCamera(camera);
      }
      UnlockView(view);
    }
    DestroyView(view);
  }
  Check(CloseDevice(device) == 0);
  Check(system.Live().Total() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qvx::model;
  std::string hint;
  size_t start = 0;
  while (start < size && start < 9 && data[start] != '\n') hint += static_cast<char>(data[start++]);
  if (start >= size || data[start] != '\n') {
    hint.clear();
    start = 0;
  } else {
    ++start;
  }
  for (char c : hint)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return 0;

  ReaderLimits limits;
  limits.processorSeconds = 2;
  limits.clockSeconds = 20;
  Model model;
  const ReadResult result =
      ReadModelIsolatedFromMemory(data + start, size - start, hint, LoadOptions{}, limits, &model);
  Check(result.reason.find('\n') == std::string::npos);
  Check(result.Loaded() == result.reason.empty());
  if (!result.Loaded()) {
    Check(model.PolygonCount() == 0);
    return 0;
  }
  Check(model.PolygonCount() > 0);
  Draw(&model);
  return 0;
}
