// A program that uses the installed renderer as its users do: a View made,
// cleared to a colour and torn down, with nothing left live.
#include <cstdio>

#include "platform/system.h"
#include "render/device/device.h"
#include "render/scene/scene.h"

int main() {
  // The platform, current for the rest of main, and the renderer's window
  // class for this instance: without them every later call fails.
  platform::System system;
  platform::ScopedSystem scope(&system);
  if (qvx::RegisterWindowClass(1) == 0) {
    std::puts("consumer: the window class was not registered");
    return 1;
  }
  qvx::Device* device = qvx::OpenDevice(1, platform::SW_SHOWNORMAL);
  qvx::View* view = device ? qvx::CreateView(0, 0, 32, 32, "installed", 1, device) : nullptr;
  if (view == nullptr || qvx::LockView(view) == 0) {
    std::puts("consumer: no View");
    return 1;
  }
  qvx::Camera* camera = qvx::CreateCamera(0, 0, 31, 31, view);
  qvx::SetRenderMode(qvx::kFlatMode, camera);  // flat: the clear fills the colour buffer
  camera->backgroundColor = qvx::Vector3{1.0f, 0.5f, 0.0f};
  qvx::ClearView(camera);
  const uint32_t word = view->colorBuffer[0];
  qvx::FreeCamera(camera);
  qvx::UnlockView(view);
  qvx::DestroyView(view);
  qvx::CloseDevice(device);
  const bool released = system.Live().Total() == 0;
  std::printf("consumer: background 0x%08X, %s\n", word, released ? "all released" : "objects left live");
  return word == 0x02007FFFu && released ? 0 : 1;
}
