// Qvx1: the six-view demo. The host reads its own options and calls WinMain.
#include "apps/entry/entry.h"
#include "apps/sixview/sixview.h"
#include "host/host.h"
#include "render/records.h"

namespace {

int16_t Qvx1WinMain(platform::HINSTANCE instance, platform::HINSTANCE previousInstance, const char* commandLine,
                    int16_t showCommand) {
  return qvx::WinMain(qvx::SixViewDemo, instance, previousInstance, commandLine, showCommand);
}

}  // namespace

int main(int argc, char** argv) {
  host::ProgramInfo program;
  program.name = "Qvx1";
  program.description = "Quorvex";
  program.version = "1.0.0";
  program.stopCommand = qvx::kStopCommand;
  program.registerResources = qvx::RegisterProgramResources;
  return host::RunProgram(argc, argv, program, Qvx1WinMain);
}
