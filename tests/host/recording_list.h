// Reads a recording's list of frames (ffmpeg's concat format) for the tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace recording_list {

struct Entry {
  std::string file;
  double seconds = -1;  // -1: no duration given
};

// The entries of the list at `path`; empty when it does not start as one.
inline std::vector<Entry> Read(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::vector<Entry> entries;
  if (!std::getline(in, line) || line != "ffconcat version 1.0") return entries;
  const std::regex file(R"(file '([^']+)')");
  const std::regex duration(R"(duration ([0-9]+\.[0-9]+))");
  std::smatch match;
  while (std::getline(in, line)) {
    if (std::regex_match(line, match, file)) {
      entries.push_back({match[1].str()});
    } else if (std::regex_match(line, match, duration) && !entries.empty() && entries.back().seconds < 0) {
      entries.back().seconds = std::stod(match[1].str());
    } else {
      ADD_FAILURE() << path << ": not a list line: " << line;
    }
  }
  return entries;
}

}  // namespace recording_list
