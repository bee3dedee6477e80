// The command-line scan that both the host and qvx-render use: GNU-style long
// options (--name, --name=value, --name value, --no-name for a switch), "--"
// ending the options, and every other word a positional argument, in order.
// Each program keeps its own table and says what an option does.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace host {

enum class OptionKind { Switch, Value, Action };

struct LongOption {
  const char* name;
  OptionKind kind;
};

// One option as the command line gave it, found in the table.
struct GivenOption {
  const LongOption* option = nullptr;
  bool negated = false;  // --no-NAME of a switch
  std::string value;     // a Value option's value
};

struct OptionScan {
  std::span<const LongOption> table;
  // A word of one dash and more ("-o", "-oFILE"): sets the long option's name
  // and, where the word carries it, its value, or returns an error.
  std::function<std::string(const std::string& word, std::string* name, std::string* value, bool* hasValue)>
      shortOption;
  std::function<void(const std::string& word)> positional;
  // What the option does; returns an error, empty for none.
  std::function<std::string(const GivenOption& given)> option;
};

// Scans argv[1..argc-1]. Returns the first error (the scan stops there),
// empty when the whole line was taken.
std::string ScanOptions(int argc, const char* const* argv, const OptionScan& scan);

// A whole decimal number in [low, high]; no sign, no spaces, no suffix.
bool ParseWholeNumber(const std::string& text, uint64_t low, uint64_t high, uint64_t* value);

}  // namespace host
