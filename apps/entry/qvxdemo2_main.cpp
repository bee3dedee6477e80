// QvxDemo2: the four-viewport demo. The host reads its own options and calls WinMain.
#include "apps/entry/entry.h"
#include "apps/quadview/quadview.h"
#include "host/host.h"
#include "render/records.h"

namespace {

int16_t QvxDemo2WinMain(platform::HINSTANCE instance, platform::HINSTANCE previousInstance,
                        const char* commandLine, int16_t showCommand) {
  return qvx::WinMain(qvx::FourViewportDemo, instance, previousInstance, commandLine, showCommand);
}

}  // namespace

int main(int argc, char** argv) {
  host::ProgramInfo program;
  program.name = "QvxDemo2";
  program.description = "Quorvex";
  program.version = "1.0.0";
  program.stopCommand = qvx::kStopCommand;
  program.registerResources = qvx::RegisterProgramResources;
  return host::RunProgram(argc, argv, program, QvxDemo2WinMain);
}
