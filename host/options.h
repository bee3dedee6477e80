// The host's own command-line options (GNU long options).
//
// Switches take a "--no-" form that turns them off again (the last one wins);
// options with a value take it as "--name VALUE" or "--name=VALUE". "--" ends
// the host's options. Every argument that is not a host option is left for
// the program, in order; an unknown option or a bad value is an error that
// names it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/long_options.h"

namespace host {

constexpr uint64_t kSpeedMax = 0;               // HostOptions::speed: no pacing
constexpr int kLargestScale = 16;               // --scale accepts 1..16
constexpr uint64_t kLargestSpeed = 1000000000;  // polls a second
constexpr int kMostTasks = 8;                   // --instances and --with: programs on one desktop at most

// --speed, as the host and the programs that read their own command line take it.
constexpr LongOption kSpeedOption{"speed", OptionKind::Value};

// --speed's value, polls a second (1..kLargestSpeed) or "max" (kSpeedMax);
// "" or the error, which names the option.
std::string ParseSpeed(const std::string& value, uint64_t* speed);

struct HostOptions {
  bool headless = false;       // --headless: no live window even where a display exists
  std::string screenshot;      // --screenshot FILE: the screen at the first wait, "" = none
  std::string windowsDir;      // --windows DIR: each window's client area at the first wait
  bool speedGiven = false;     // --speed was given (otherwise the front end's default)
  uint64_t speed = kSpeedMax;  // polls a second; kSpeedMax = as fast as possible
  int scale = 0;               // --scale N: live window scale, 0 = largest that fits
  bool stopAfterGiven = false;
  uint64_t stopAfter = 0;                     // --stop-after N: choose Stop after this many polls
  bool keepOpen = false;                      // --keep-open: headless, do not close by itself
  bool fullscreen = false;                    // --fullscreen: live, start in desktop fullscreen
  std::string recordDir;                      // --record DIR: numbered frames on change, "" = none
  int instances = 1;                          // --instances N: copies of the program on the desktop
  std::vector<std::string> with;              // --with NAME (repeatable): other built-in programs beside it
  int16_t desktopWidth = 0;                   // the screen's size for a program that needs more than
  int16_t desktopHeight = 0;                  //   the platform's own; 0 keeps it
  bool help = false;                          // --help: usage printed, nothing run
  bool version = false;                       // --version: version printed, nothing run
  std::vector<std::string> programArguments;  // what is left for the program, in order
};

enum class ParseOutcome { Run, Help, Version, Error };

struct ParseResult {
  ParseOutcome outcome = ParseOutcome::Run;
  HostOptions options;
  std::string error;  // one line naming the bad option (Error only)
};

// Parses argv[1..argc-1]. Pure: prints nothing, touches no file.
ParseResult ParseHostOptions(int argc, const char* const* argv);

// The usage text printed by --help (several lines, ends in a newline).
std::string HostUsage(const char* programName);

// The program's command line: the arguments left for it joined by spaces.
std::string JoinCommandLine(const std::vector<std::string>& arguments);

}  // namespace host
