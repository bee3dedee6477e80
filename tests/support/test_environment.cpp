// Linked into every test program: the environment the tests run in.
#include <cstdlib>

namespace {

// SDL's screenless drivers, unless the caller asked for others: no test opens
// a real window or a sound device by accident.
struct TestEnvironment {
  TestEnvironment() {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
  }
};
const TestEnvironment environment;

}  // namespace

// Memory that system libraries keep until the process ends (the session bus
// client SDL starts, X's caches); LeakSanitizer would report it as ours.
// Only third-party libraries belong here.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libX11.so\n";
}
