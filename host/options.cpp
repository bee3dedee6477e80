#include "host/options.h"

#include <cstdlib>

#include "host/long_options.h"

namespace host {
namespace {

using Kind = OptionKind;

constexpr LongOption kOptions[] = {
    {"headless", Kind::Switch},  {"keep-open", Kind::Switch}, {"fullscreen", Kind::Switch},
    {"screenshot", Kind::Value}, {"windows", Kind::Value},    kSpeedOption,
    {"scale", Kind::Value},      {"stop-after", Kind::Value}, {"record", Kind::Value},
    {"instances", Kind::Value},  {"with", Kind::Value},       {"help", Kind::Action},
    {"version", Kind::Action},
};

// Applies one option with its value; returns "" or the error.
std::string Apply(const std::string& name, const std::string& value, HostOptions* options) {
  const std::string quoted = "'--" + name + "'";
  if (name == "screenshot" || name == "windows" || name == "record") {
    if (value.empty()) return "option " + quoted + " needs a non-empty path";
    if (name == "screenshot") options->screenshot = value;
    if (name == "windows") options->windowsDir = value;
    if (name == "record") options->recordDir = value;
    return "";
  }
  uint64_t number = 0;
  if (name == kSpeedOption.name) {
    if (std::string error = ParseSpeed(value, &options->speed); !error.empty()) return error;
    options->speedGiven = true;
    return "";
  }
  if (name == "scale") {
    if (!ParseWholeNumber(value, 1, kLargestScale, &number))
      return "option " + quoted + " needs a whole number from 1 to " + std::to_string(kLargestScale) + ", not '" +
             value + "'";
    options->scale = static_cast<int>(number);
    return "";
  }
  if (name == "instances") {
    if (!ParseWholeNumber(value, 1, kMostTasks, &number))
      return "option " + quoted + " needs a whole number from 1 to " + std::to_string(kMostTasks) + ", not '" + value +
             "'";
    options->instances = static_cast<int>(number);
    return "";
  }
  if (name == "with") {
    if (value.empty()) return "option " + quoted + " needs a program name";
    options->with.push_back(value);
    return "";
  }
  if (name == "stop-after") {
    if (!ParseWholeNumber(value, 0, UINT64_MAX / 2, &number))
      return "option " + quoted + " needs a whole number of polls, not '" + value + "'";
    options->stopAfter = number;
    options->stopAfterGiven = true;
    return "";
  }
  return "option " + quoted + " is not known";
}

void SetSwitch(const std::string& name, bool on, HostOptions* options) {
  if (name == "headless") options->headless = on;
  if (name == "keep-open") options->keepOpen = on;
  if (name == "fullscreen") options->fullscreen = on;
}

}  // namespace

std::string ParseSpeed(const std::string& value, uint64_t* speed) {
  uint64_t number = 0;
  if (value == "max") {
    *speed = kSpeedMax;
  } else if (ParseWholeNumber(value, 1, kLargestSpeed, &number)) {
    *speed = number;
  } else {
    return std::string("option '--") + kSpeedOption.name + "' needs a number of polls a second (1.." +
           std::to_string(kLargestSpeed) + ") or 'max', not '" + value + "'";
  }
  return "";
}

ParseResult ParseHostOptions(int argc, const char* const* argv) {
  ParseResult result;
  HostOptions& options = result.options;
  OptionScan scan;
  scan.table = kOptions;
  scan.shortOption = [](const std::string& word, std::string*, std::string*, bool*) {
    return "option '" + word + "' is not known (the host takes long options only)";
  };
  scan.positional = [&options](const std::string& word) { options.programArguments.push_back(word); };
  scan.option = [&options](const GivenOption& given) -> std::string {
    const std::string name = given.option->name;
    switch (given.option->kind) {
      case Kind::Switch: SetSwitch(name, !given.negated, &options); break;
      case Kind::Action:
        if (name == "help") options.help = true;
        if (name == "version") options.version = true;
        break;
      case Kind::Value: return Apply(name, given.value, &options);
    }
    return {};
  };
  if (std::string error = ScanOptions(argc, argv, scan); !error.empty()) {
    result.outcome = ParseOutcome::Error;
    result.error = error;
    return result;
  }
  if (options.help)
    result.outcome = ParseOutcome::Help;
  else if (options.version)
    result.outcome = ParseOutcome::Version;
  return result;
}

std::string HostUsage(const char* programName) {
  std::string name = programName && *programName ? programName : "program";
  return "Usage: " + name +
         " [OPTION]... [--] [ARGUMENT]...\n"
         "Runs " +
         name +
         " on its own desktop, in a window where a display exists.\n"
         "\n"
         "  --headless            no live window, even where a display exists\n"
         "  --screenshot FILE     write the screen as an RGB PNG when the program\n"
         "                        first waits for the user ('-': to standard output)\n"
         "  --windows DIR         write each window's client area as an indexed PNG\n"
         "                        into DIR at that moment\n"
         "  --speed N|max         pace to N message-queue polls a second\n"
         "                        (live default: a watchable pace; headless: max)\n"
         "  --scale N             live window scale, 1.." +
         std::to_string(kLargestScale) +
         ", at most what the display\n"
         "                        shows (default: largest that fits)\n"
         "  --stop-after N        choose Stop in the first window offering it after\n"
         "                        N polls\n"
         "  --keep-open           headless: do not close the program's window\n"
         "  --fullscreen          live: start in desktop fullscreen (Alt+Enter toggles)\n"
         "  --record DIR          record into DIR: a PNG frame whenever the screen\n"
         "                        changes, at most 30 a second, and a list of them\n"
         "                        that keeps time, PROGRAM-rec-NNNN.ffconcat (live,\n"
         "                        Ctrl+F7 toggles recording)\n"
         "  --instances N         run N copies of the program side by side on one\n"
         "                        desktop, taking turns (1.." +
         std::to_string(kMostTasks) +
         ")\n"
         "  --with NAME           also run the built-in program NAME beside it\n"
         "                        (Qvx1, QvxDemo2; may be given again)\n"
         "  --help                show this text\n"
         "  --version             show the version\n"
         "\n"
         "Switches also take a --no- form. Ctrl+F5 writes a screenshot into capture/.\n"
         "Arguments left over are passed to the program's command line.\n"
         "Exit status: the program's own; 2 for a bad option or a picture that cannot\n"
         "be written; 1 when the window fails or this text cannot be written. SIGINT\n"
         "and SIGTERM end the run by that signal, leaving no partial file.\n";
}

std::string JoinCommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i) line += ' ';
    line += arguments[i];
  }
  return line;
}

}  // namespace host
