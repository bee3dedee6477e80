#include "apps/entry/entry.h"

#include "render/device/device.h"

namespace qvx {

int16_t WinMain(DemoSequence demo, platform::HINSTANCE instance, platform::HINSTANCE previousInstance,
                const char* commandLine, int16_t showCommand) {
  // Only the first instance registers the class; later ones render their own
  // windows under it.
  if (previousInstance == 0 && RegisterWindowClass(instance) == 0) return 0;
  return demo(instance, previousInstance, commandLine, showCommand);
}

}  // namespace qvx
