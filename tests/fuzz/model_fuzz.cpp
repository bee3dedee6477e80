// Fuzz target over model files through the isolated reader.
//
// The input is a file extension on a line of its own ("ply\n", at most
// eight letters and digits; none lets the reader tell the format from the
// content) and then the file's bytes. The file is read by a long-lived
// isolated reader (model/reader_service.h: a fresh confined child for each
// input, forked by a reader started once), so the file reader's own crashes
// and loops end as refusals; what it hands back is framed and drawn into a
// small View.
//
// Properties checked besides the sanitizers' own: a result's reason is one
// line and present exactly when nothing was loaded, a loaded model has
// polygons, and after the teardown nothing the renderer made is still live
// in the platform.
//
// A fault in the child (the file reader's, or the loader's of this project)
// is a refusal here, as the isolated reader promises. So that a fault of the
// loader's own is still found, the inputs on which the child failed are kept
// in the folder $QVX_FUZZ_FAILED_DIR, if set, to be read again in process
// (model_fuzz_triage). At exit the reads are counted on standard error.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "model/draw.h"
#include "model/framing.h"
#include "model/isolated_reader.h"
#include "model/reader_service.h"
#include "platform/system.h"
#include "render/device/device.h"
#include "render/scene/scene.h"

namespace {

void Check(bool property) {
  if (!property) std::abort();
}

// The reads by outcome, written out at exit.
struct Counts {
  std::array<long, 5> byOutcome{};
  ~Counts() {
    std::fprintf(stderr, "model_fuzz: %ld loaded, %ld refused, %ld failed, %ld timed out, %ld without a reader\n",
                 byOutcome[0], byOutcome[1], byOutcome[2], byOutcome[3], byOutcome[4]);
  }
};

// Keeps an input on which the child failed, as the fuzzer takes it (at most
// so many from one process).
void KeepFailed(const uint8_t* data, size_t size, const std::string& hint) {
  static const char* const folder = std::getenv("QVX_FUZZ_FAILED_DIR");
  static long kept = 0;
  if (folder == nullptr || *folder == '\0' || kept >= 20000) return;
  const size_t hash = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data), size));
  char name[64];
  std::snprintf(name, sizeof name, "/%016zx.%s", hash, hint.empty() ? "none" : hint.c_str());
  if (std::FILE* file = std::fopen((std::string(folder) + name).c_str(), "wb")) {
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    ++kept;
  }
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

  // Tight limits: a file reader that loops costs a quarter of a second, not more.
  // (A slow file in a sanitizer build, or on a loaded machine, may end as
  // timed out too; that is a refusal, never a finding.)
  ReaderLimits limits;
  limits.processorSeconds = 1;
  limits.clockSeconds = 0.25;
  Model model;
  static ReaderService service;  // started once; a fresh confined child reads each input
  static Counts counts;
  const ReadResult result = service.ReadFromMemory(data + start, size - start, hint, LoadOptions{}, limits, &model);
  ++counts.byOutcome[static_cast<size_t>(result.outcome)];
  if (result.outcome == ReadOutcome::Failed) KeepFailed(data, size, hint);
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
