#include "host/long_options.h"

namespace host {
namespace {

const LongOption* FindOption(std::span<const LongOption> table, const std::string& name) {
  for (const LongOption& option : table)
    if (name == option.name) return &option;
  return nullptr;
}

}  // namespace

std::string ScanOptions(int argc, const char* const* argv, const OptionScan& scan) {
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i] ? argv[i] : "";
    if (optionsEnded || word.size() < 2 || word[0] != '-') {
      scan.positional(word);
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name;
    std::string value;
    bool hasValue = false;
    if (word[1] != '-') {
      if (std::string error = scan.shortOption(word, &name, &value, &hasValue); !error.empty()) return error;
    } else {
      name = word.substr(2);
      if (size_t equals = name.find('='); equals != std::string::npos) {
        value = name.substr(equals + 1);
        name = name.substr(0, equals);
        hasValue = true;
      }
    }
    GivenOption given;
    given.option = FindOption(scan.table, name);
    if (!given.option && name.rfind("no-", 0) == 0) {
      const LongOption* positive = FindOption(scan.table, name.substr(3));
      if (positive && positive->kind != OptionKind::Switch)
        return "option '--" + name + "' is not known ('--" + positive->name + "' has no --no- form)";
      given.option = positive;
      given.negated = positive != nullptr;
    }
    if (!given.option) return "option '--" + name + "' is not known";
    const std::string shown = "'--" + std::string(given.negated ? "no-" : "") + given.option->name + "'";
    if (given.option->kind != OptionKind::Value) {
      if (hasValue) return "option " + shown + " takes no value";
    } else if (!hasValue) {
      if (i + 1 >= argc || !argv[i + 1]) return "option " + shown + " needs a value";
      value = argv[++i];
    }
    given.value = value;
    if (std::string error = scan.option(given); !error.empty()) return error;
  }
  return {};
}

bool ParseWholeNumber(const std::string& text, uint64_t low, uint64_t high, uint64_t* value) {
  if (text.empty() || text.size() > 19) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + static_cast<uint64_t>(c - '0');
  }
  if (result < low || result > high) return false;
  *value = result;
  return true;
}

}  // namespace host
