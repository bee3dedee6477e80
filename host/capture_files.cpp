#include "host/capture_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

uint64_t NextCaptureNumber(const std::string& folder, const std::string& prefix, const std::string& suffix) {
  uint64_t highest = 0;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 1;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() <= prefix.size() + suffix.size()) continue;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
    std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.size() > 18) continue;
    bool allDigits = true;
    uint64_t number = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') allDigits = false;
      number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    if (allDigits && number > highest) highest = number;
  }
  closedir(dir);
  return highest + 1;
}

std::string CapturePath(const std::string& folder, const std::string& prefix, uint64_t number, int digits,
                        const std::string& suffix) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llu", digits, static_cast<unsigned long long>(number));
  return folder + "/" + prefix + text + suffix;
}

std::string SanitiseTitle(const std::string& title) {
  std::string name;
  bool pendingGap = false;
  for (unsigned char c : title) {
    bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                (c == '.' && !name.empty());
    if (!kept) {
      pendingGap = !name.empty();
      continue;
    }
    if (pendingGap) name += '_';
    pendingGap = false;
    name += static_cast<char>(c);
  }
  while (!name.empty() && name.back() == '.') name.pop_back();
  if (name.size() > 64) name.resize(64);
  return name.empty() ? "window" : name;
}

std::string WindowFileName(int index, const std::string& title) {
  char number[16];
  std::snprintf(number, sizeof number, "%02d", index);
  return std::string(number) + "-" + SanitiseTitle(title) + ".png";
}

bool EnsureFolder(const std::string& folder, std::string* error) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) {
    if (mkdir(folder.c_str(), 0777) != 0) {
      if (error) *error = std::strerror(errno);
      return false;
    }
    return true;
  }
  if (!S_ISDIR(info.st_mode)) {
    if (error) *error = "not a folder";
    return false;
  }
  if (access(folder.c_str(), W_OK | X_OK) != 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace host
