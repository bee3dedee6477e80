// One recording: numbered PNG frames of the screen and a list of them that
// keeps time.
//
// Recording number N of a program in a folder is "<program>-rec-NNNN": its
// frames are "<program>-rec-NNNN-000001.png" and on, and its list
// "<program>-rec-NNNN.ffconcat" names each frame with the time it stayed on
// the screen (ffmpeg's concat format), so a video made from the list plays
// at the pace the screen changed. The list is created exclusively, which
// claims the recording's number, and each frame's name is claimed too: two
// runs recording into one folder never overwrite each other's files. The
// list is written as the frames come, so it is usable up to the last frame
// even if the run is killed; Finish gives the last frame its time.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/desktop/desktop.h"

namespace host {

class Recording {
 public:
  using Clock = std::chrono::steady_clock;

  Recording() = default;
  ~Recording();  // finishes the list, at the time of destruction
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // Starts the next recording of `programName` in `folder` (which must
  // exist). False with the reason when no list can be made there.
  bool Start(const std::string& folder, const std::string& programName, std::string* error);

  // Writes the screen as the next frame, shown from `now`. False, with the
  // path and the reason in *error, when the frame cannot be written (the
  // recording is then finished).
  bool AddFrame(const platform::ScreenPicture& screen, Clock::time_point now, std::string* error);

  // Ends the last frame at `now` and closes the list. A recording without a
  // frame leaves no list.
  void Finish(Clock::time_point now);

  // Removes the recording's frames and its list, finished or not: a run that
  // fails because its recording could not be written keeps none of it.
  void Discard();

  bool Active() const { return listFd_ >= 0; }
  const std::string& ListPath() const { return listPath_; }
  uint64_t Frames() const { return frames_; }

 private:
  bool Append(const std::string& text);

  std::string folder_;
  std::string prefix_;  // "<program>-rec-NNNN-"
  std::string listPath_;
  int listFd_ = -1;
  uint64_t frames_ = 0;
  uint64_t nextNumber_ = 1;              // the next frame number to try
  std::string lastFrame_;                // file name of the last frame, "" before the first
  std::vector<std::string> framePaths_;  // every frame written, for Discard
  Clock::time_point lastShown_;
};

}  // namespace host
