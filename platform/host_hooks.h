// The interface through which the platform calls its host: a host (or a
// test) derives from HostHooks and stores its address in the System's `host`.
// Public: a host includes this header, not the System's internals.
#pragma once

#include <cstdint>

namespace platform {

// What the platform asks of its host. The default does nothing, which suits
// tests: GetMessage with nothing to deliver and no host returns 0 as if the
// program had been told to quit, so a test can never hang in a message loop.
class HostHooks {
 public:
  virtual ~HostHooks() = default;

  // Called at the start of every PeekMessage and GetMessage. Must be cheap:
  // it runs once per rendered pixel.
  virtual void OnPoll() {}

  // Called by GetMessage when the queue holds nothing and no window needs
  // painting: the program is waiting for the user. The host delivers input
  // (or acts as the user) and returns true to make GetMessage look again, or
  // returns false when no input will ever come (GetMessage then returns 0).
  virtual bool OnWait() { return false; }

  // Called by MessageBeep after it is counted.
  virtual void OnBeep(uint16_t /*type*/) {}

  // Called again and again while the desktop's own modal loop (an open
  // system menu, a window being moved) waits for the user, inside the
  // program's dispatch of the message that opened it. The host delivers
  // input and keeps the screen shown (and recorded), then returns true to
  // look again, or false when no input will come: the loop then ends as if
  // cancelled. The program's polls do not run meanwhile.
  virtual bool OnModalWait() { return false; }
};

}  // namespace platform
