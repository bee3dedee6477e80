// Reads a recording's list of frames (ffmpeg's concat format) for the tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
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
  const std::string file = "file '";
  const std::string duration = "duration ";
  while (std::getline(in, line)) {
    if (line.rfind(file, 0) == 0 && line.size() > file.size() + 1 && line.back() == '\'' &&
        line.find('\'', file.size()) == line.size() - 1) {
      entries.push_back({line.substr(file.size(), line.size() - file.size() - 1)});
      continue;
    }
    if (line.rfind(duration, 0) == 0 && !entries.empty() && entries.back().seconds < 0) {
      const char* number = line.c_str() + duration.size();
      char* end = nullptr;
      double seconds = std::strtod(number, &end);
      if (end != number && *end == '\0' && seconds >= 0) {
        entries.back().seconds = seconds;
        continue;
      }
    }
    ADD_FAILURE() << path << ": not a list line: " << line;
  }
  return entries;
}

}  // namespace recording_list
