// The built-in programs, as the host starts them: by their own name, or
// beside another with --with NAME. The page's entry (web_main.cpp) starts
// them from the same table.
#include <cstddef>
#include <string_view>

#include "apps/entry/entry.h"
#include "apps/quadview/quadview.h"
#include "apps/sixview/sixview.h"
#include "host/host.h"
#include "qvx/version.hpp"
#include "render/records.h"

namespace qvx {
namespace {

int16_t Qvx1WinMain(platform::HINSTANCE instance, platform::HINSTANCE previousInstance, const char* commandLine,
                    int16_t showCommand) {
  return WinMain(SixViewDemo, instance, previousInstance, commandLine, showCommand);
}

int16_t QvxDemo2WinMain(platform::HINSTANCE instance, platform::HINSTANCE previousInstance, const char* commandLine,
                        int16_t showCommand) {
  return WinMain(FourViewportDemo, instance, previousInstance, commandLine, showCommand);
}

const host::BuiltInProgram kPrograms[] = {MakeBuiltInProgram("Qvx1", Qvx1WinMain, kStopCommand),
                                          MakeBuiltInProgram("QvxDemo2", QvxDemo2WinMain, kStopCommand)};

}  // namespace

host::BuiltInProgram MakeBuiltInProgram(const char* name, host::WinMainFunction winMain, uint16_t stopCommand) {
  host::BuiltInProgram program;
  program.info.name = name;
  program.info.description = "Quorvex";
  program.info.version = qvx::kVersionString;
  program.info.stopCommand = stopCommand;
  program.info.registerResources = RegisterProgramResources;
  program.winMain = winMain;
  return program;
}

const host::BuiltInProgram* BuiltInPrograms(size_t* count) {
  *count = sizeof kPrograms / sizeof kPrograms[0];
  return kPrograms;
}

int RunBuiltInProgram(const char* name, int argc, char** argv) {
  size_t count = 0;
  const host::BuiltInProgram* programs = BuiltInPrograms(&count);
  for (size_t i = 0; i < count; ++i)
    if (std::string_view(programs[i].info.name) == name)
      return host::RunProgram(argc, argv, programs[i].info, programs[i].winMain, programs, count);
  return 1;
}

}  // namespace qvx
