// A program that uses the installed renderer as its users do, through
// qvx/qvx.hpp alone: a View made, cleared to a colour and torn down, with
// nothing left live. The Device's own handle is dropped before the View is
// made, and the Light's before it is drawn with: the View keeps its Device
// open, the Camera its Light, and everything is still released in the right
// order. Prints the version the headers carry.
#include <cstdio>

#include "qvx/qvx.hpp"

int main() {
  uint32_t word = 0;
  bool locked = false;
  bool lit = false;
  qvx::Platform platform;  // the System, current until the end of main, and the window class
  if (!platform.ok()) {
    std::puts("consumer: the window class was not registered");
    return 1;
  }
  {
    const qvx::OwnedView view = [&] {
      const qvx::OwnedDevice device(platform);
      return qvx::OwnedView(device, 0, 0, 32, 32, "installed");
    }();
    const qvx::ViewLock lock(view);
    locked = lock.locked();
    qvx::OwnedCamera camera(view, 0, 0, 31, 31);
    camera.Add(qvx::OwnedLight(qvx::LightType::Directional));  // the Camera keeps it, and frees it
    lit = camera->lights != nullptr;
    camera.SetMode(qvx::Mode::Flat);  // flat: the clear fills the colour buffer
    camera->backgroundColor = qvx::Vector3{1.0f, 0.5f, 0.0f};
    camera.Clear();
    if (locked) word = view->colorBuffer[0];
  }
  const uint32_t live = platform.LiveObjects();
  std::printf("consumer %s: background 0x%08X, %u objects left live\n", qvx::kVersionString, word, live);
  return locked && lit && word == 0x02007FFFu && live == 0 ? 0 : 1;
}
