// Fuzz target over the public drawing interface.
//
// The input bytes become a View (up to 2048 rows, locked or not), a Camera
// with its viewport inside or at the edge of the View or anywhere at all, any
// mode (out-of-range ones included), clipping limits, flags, twist, eye and
// look-at, up to three Lights of any kind, and a run of Polygons of any kind
// with 0 to 64 vertices whose coordinates may be huge, tiny, NaN or infinite. Every
// polygon goes through DrawPolygon; some runs end with the colour passes, and
// in some the Stop command arrives after a chosen number of polls, in some a
// fallible platform call fails while drawing; some end with palette entries
// set from any index and colour, the viewport shown and blackened, an unlock.
//
// Properties checked besides the sanitizers' own: the caller's Polygon comes
// back intact from every draw, a Stop seen while polling stops the View, and
// after the teardown nothing the renderer made is still live in the platform.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/system.h"
#include "render/device/device.h"
#include "render/pipeline/pipeline.h"
#include "render/scene/scene.h"

namespace {

// Reads the input as a stream of small values; past the end everything is 0.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool AtEnd() const { return offset_ >= size_; }

  uint8_t Byte() { return offset_ < size_ ? data_[offset_++] : 0; }

  // Two reads in sequence: the low byte first. (In one expression the order
  // of the two calls would be the compiler's choice, and an input found by
  // the clang fuzzer would mean something else to the gcc replay.)
  uint16_t Word() {
    const uint8_t low = Byte();
    const uint8_t high = Byte();
    return static_cast<uint16_t>(low | (high << 8));
  }

  int16_t Int16() { return static_cast<int16_t>(Word()); }

  // A value in 0..limit inclusive.
  int Below(int limit) { return limit <= 0 ? 0 : Word() % (limit + 1); }

  // A float drawn from the ranges that break renderers: small integers,
  // scene-sized values, tiny and huge ones, NaN, infinities and raw bits.
  float Coordinate() {
    switch (Byte() % 10) {
      case 0: return static_cast<float>(Int16() % 64);
      case 1: return static_cast<float>(Int16()) * 0.01f;
      case 2: return static_cast<float>(Int16()) * 30.0f;
      case 3: return static_cast<float>(Int16()) * 1.0e6f;
      case 4: return static_cast<float>(Int16()) * 1.0e-30f;
      case 5: return std::numeric_limits<float>::quiet_NaN();
      case 6: return (Byte() & 1) ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
      case 7: {
        const uint32_t low = Word();
        const uint32_t high = Word();
        uint32_t bits = low | (high << 16);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
      }
      default: return static_cast<float>(Int16() % 2000) * 0.5f;
    }
  }

  // A colour channel: mostly 0..1, sometimes outside.
  float Channel() {
    uint8_t selector = Byte();
    if (selector < 200) return static_cast<float>(selector) / 199.0f;
    return Coordinate();
  }

  qvx::Vector3 Vector() { return {Coordinate(), Coordinate(), Coordinate()}; }
  qvx::Vector3 Colour() { return {Channel(), Channel(), Channel()}; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "draw_fuzz: %s\n", what);
  std::abort();
}

// A camera that looks at the origin from a fixed place, so that plain inputs
// put polygons on the screen; the input may then change any of it.
void SetUpCamera(ByteReader& in, qvx::Camera* camera, const qvx::View* view) {
  int width = view->width;
  int height = view->height;
  // The viewport lies inside the View or on its edge; it may be empty or inverted.
  camera->vpLeft = static_cast<int16_t>(in.Below(width));
  camera->vpTop = static_cast<int16_t>(in.Below(height));
  camera->vpRight = static_cast<int16_t>(in.Below(width));
  camera->vpBottom = static_cast<int16_t>(in.Below(height));
  const uint8_t whole = in.Byte();
  if (whole & 1) {
    camera->vpLeft = 0;
    camera->vpTop = 0;
    camera->vpRight = static_cast<int16_t>(width);
    camera->vpBottom = static_cast<int16_t>(height);
  } else if (whole == 2) {
    // The fields are public: any 16-bit values, far outside the View too.
    camera->vpLeft = in.Int16();
    camera->vpTop = in.Int16();
    camera->vpRight = in.Int16();
    camera->vpBottom = in.Int16();
  }
  camera->mode = static_cast<int16_t>(in.Byte() % 9) - 1;  // -1..7
  if (in.Byte() == 255) camera->mode = in.Int16();
  camera->eye = {0.0f, -50.0f, 0.0f};
  camera->lookAt = {0.0f, 0.0f, 0.0f};
  camera->windowWidth = 10.0f;
  camera->windowHeight = 10.0f;
  camera->viewDistance = 15.0f;
  uint8_t changes = in.Byte();
  if (changes & 1) camera->eye = in.Vector();
  if (changes & 2) camera->lookAt = in.Vector();
  if (changes & 4) camera->twist = in.Coordinate();
  if (changes & 8) camera->hither = in.Coordinate();
  if (changes & 16) camera->yon = in.Coordinate();
  if (changes & 32) camera->viewDistance = in.Coordinate();
  if (changes & 64) {
    camera->windowWidth = in.Coordinate();
    camera->windowHeight = in.Coordinate();
  }
  camera->edgesOn = static_cast<int16_t>(in.Byte() % 3);
  camera->wireBitmapOnly = static_cast<int16_t>(in.Byte() % 3);
  camera->keepImage = static_cast<int16_t>(in.Byte() % 3);
  camera->twoSided = static_cast<int16_t>(in.Byte() % 3);
  camera->surfaceColor = in.Colour();
  camera->edgeColor = in.Colour();
  camera->backgroundColor = in.Colour();
  camera->ambientColor = in.Colour();
  camera->diffuseCoefficient = in.Channel();
  camera->specularCoefficient = in.Channel();
  camera->specularExponent = static_cast<float>(in.Byte() % 40);
  qvx::UpdateViewportOrigin(camera);
  qvx::UpdateProjectionScale(camera);
  qvx::UpdateViewDirection(camera);
  qvx::UpdateViewMatrix(camera);
}

struct CallerPolygon {
  qvx::Polygon polygon;
  std::vector<qvx::Vertex> vertices;
  std::vector<qvx::Vector3> positions;
  std::vector<qvx::Vector3> normals;
  qvx::Vector3 faceNormal;
};

void FillPolygon(ByteReader& in, CallerPolygon* caller) {
  int count = in.Byte() % 65;
  caller->vertices.assign(static_cast<size_t>(count), qvx::Vertex{});
  caller->positions.resize(static_cast<size_t>(count));
  caller->normals.resize(static_cast<size_t>(count));
  bool small = in.Byte() & 1;  // a well-behaved polygon near the look-at point
  for (int i = 0; i < count; ++i) {
    if (small) {
      caller->positions[i] = {static_cast<float>(static_cast<int8_t>(in.Byte())) * 0.1f, 0.0f,
                              static_cast<float>(static_cast<int8_t>(in.Byte())) * 0.1f};
    } else {
      caller->positions[i] = in.Vector();
    }
    caller->normals[i] = in.Vector();
    caller->vertices[i].objectPosition = &caller->positions[i];
    caller->vertices[i].objectNormal = &caller->normals[i];
    caller->vertices[i].next = i + 1 < count ? &caller->vertices[i + 1] : nullptr;
  }
  caller->faceNormal = in.Vector();
  caller->polygon.kind = static_cast<int16_t>(in.Byte() % 8) - 1;  // -1..6
  caller->polygon.vertexCount = static_cast<int16_t>(count);
  caller->polygon.faceNormal = &caller->faceNormal;
  caller->polygon.worldNormal = in.Vector();
  caller->polygon.vertices = count > 0 ? caller->vertices.data() : nullptr;
}

void CheckIntact(const CallerPolygon& caller) {
  int count = static_cast<int>(caller.vertices.size());
  if (caller.polygon.vertexCount != count) Fail("vertexCount changed by a draw");
  if (caller.polygon.vertices != (count > 0 ? caller.vertices.data() : nullptr))
    Fail("the first Vertex changed by a draw");
  for (int i = 0; i < count; ++i) {
    const qvx::Vertex* expected = i + 1 < count ? &caller.vertices[i + 1] : nullptr;
    if (caller.vertices[i].next != expected) Fail("the Vertex list changed by a draw");
    if (caller.vertices[i].objectPosition != &caller.positions[i]) Fail("objectPosition changed");
  }
}

// Chooses Stop (posts the command to the View's window, as its system menu
// would) when the message queue has been polled `stopAt` times.
class StopAfterPolls : public platform::HostHooks {
 public:
  platform::HWND window = 0;
  uint64_t stopAt = 0;  // 0: never
  uint64_t polls = 0;

  void OnPoll() override {
    if (++polls == stopAt) platform::PostMessage(window, platform::WM_SYSCOMMAND, qvx::kStopCommand, 0);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  platform::System system;
  platform::ScopedSystem current(&system);

  constexpr platform::HINSTANCE kInstance = 1;
  if (!qvx::RegisterWindowClass(kInstance)) Fail("the window class did not register");
  qvx::Device* device = qvx::OpenDevice(kInstance, platform::SW_SHOWNORMAL);
  if (!device) Fail("OpenDevice failed without a fault");

  // Views from 1 x 1 up to 64 x 2048 (taller than the 1024 scanlines of the
  // edge table) or 256 x 256.
  int16_t width;
  int16_t height;
  if (in.Byte() & 1) {
    width = static_cast<int16_t>(1 + in.Below(63));
    height = static_cast<int16_t>(1 + in.Below(2047));
  } else {
    width = static_cast<int16_t>(1 + in.Below(255));
    height = static_cast<int16_t>(1 + in.Below(255));
  }
  // withStop 0..2; the top bit leaves the View unlocked, without buffers.
  const uint8_t viewFlags = in.Byte();
  qvx::View* view = qvx::CreateView(10, 10, width, height, "fuzz", static_cast<int16_t>(viewFlags % 3), device);
  if (!view) Fail("CreateView failed without a fault");
  if (!(viewFlags & 0x80) && !qvx::LockView(view)) Fail("LockView failed without a fault");
  qvx::Camera* camera = qvx::CreateCamera(0, 0, width, height, view);
  if (!camera) Fail("CreateCamera failed without a fault");
  SetUpCamera(in, camera, view);

  std::vector<qvx::Light*> lights;
  int lightCount = in.Byte() % 4;
  for (int i = 0; i < lightCount; ++i) {
    qvx::Light* light = qvx::NewLight(static_cast<int16_t>(in.Byte() % 5));
    if (!light) Fail("NewLight failed without a fault");
    light->position = in.Vector();
    light->target = in.Vector();
    light->color = in.Colour();
    light->spotExponent = static_cast<float>(in.Byte() % 20);
    light->spotCutoff = in.Channel();
    qvx::AimLight(light);
    if (in.Byte() & 1) light->direction = in.Vector();
    qvx::AddLight(light, camera);
    lights.push_back(light);
  }

  qvx::ClearView(camera);
  // Low three bits: how many polygons; the top bit: Stop comes in the middle,
  // after a number of message-queue polls read from the input; the bit below
  // it: one of the fallible platform calls made while drawing fails (the
  // clipper's scratch, the colour histogram, a lock).
  const uint8_t run = in.Byte();
  int polygonCount = 1 + run % 8;
  StopAfterPolls stopper;
  if (run & 0x80) {
    stopper.window = view->window;
    stopper.stopAt = 1 + in.Word();
    system.host = &stopper;
  }
  if (run & 0x40) platform::InjectFault(platform::FaultKind::Any, 1 + in.Byte() % 16);
  for (int i = 0; i < polygonCount && !in.AtEnd(); ++i) {
    CallerPolygon caller;
    FillPolygon(in, &caller);
    qvx::DrawPolygon(&caller.polygon, camera);
    CheckIntact(caller);
  }
  if (in.Byte() & 1) {
    qvx::CountColors(view);
    qvx::RestoreColors(view);
  }
  // The View's other entries, with whatever the input holds.
  const uint8_t extras = in.Byte();
  if (extras & 1) {
    for (int i = 0; i < 2; ++i) {
      const int16_t index = in.Int16();
      const qvx::Vector3 colour = in.Colour();
      qvx::SetPaletteColor(index, &colour, view);
    }
  }
  if (extras & 2) {
    qvx::ShowViewport(camera);
    qvx::BlackenViewport(camera);
  }
  if (extras & 4) {
    qvx::UnlockView(view);
    qvx::PollMessages(view);
  }

  system.host = nullptr;
  if (stopper.stopAt != 0 && stopper.polls >= stopper.stopAt && view->active != 0)
    Fail("the View was polled past a Stop command and still renders");

  for (qvx::Light* light : lights) qvx::RemoveLight(light, camera);
  for (qvx::Light* light : lights) qvx::FreeLight(light);
  qvx::FreeCamera(camera);
  qvx::DestroyView(view);
  qvx::CloseDevice(device);
  if (system.Live().Total() != 0 || platform::GetMemoryStats().liveBlocks != 0)
    Fail("something is still live after the teardown");
  return 0;
}
