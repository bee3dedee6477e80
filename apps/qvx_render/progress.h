// qvx-render's progress line on standard error: the phase and how far it
// has come, shown only once the work has taken half a second, and only when
// enabled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/load.h"

namespace qvx::render_app {

class Progress {
 public:
  explicit Progress(bool enabled);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Phase(const std::string& phase);
  void Polygons(size_t drawn, size_t total);
  // Any line of one's own after the phase ("3 of 20 files").
  void Count(const std::string& text);
  void Finish();  // clears the line
  // The descriptor the line goes to (standard error unless told otherwise,
  // as while standard error is silenced for the importer).
  void SetDescriptor(int fd) { fd_ = fd; }
  bool Enabled() const { return enabled_; }

 private:
  void Show(const std::string& text);
  void Write(const std::string& text);
  bool enabled_;
  int fd_ = 2;
  bool shown_ = false;
  uint64_t startMs_;
  uint64_t lastMs_ = 0;
  std::string phase_;
};

// The progress line's text while a model loads: "loading NAME: reading,
// 12.5 of 50.0 MB", then the loader's stage ("loading NAME: joining corners").
std::string LoadingLine(const std::string& name, const model::LoadProgress& progress);

}  // namespace qvx::render_app
