// The interface through which the platform calls its host: a host (or a
// test) derives from HostHooks and stores its address in the System's `host`.
// Public: a host includes this header, not the System's internals.
#pragma once

#include <cstdint>

// The layer lives in qvx::platform, so that its names meet no other
// library's in a program. The tree's own code (and a program that asks for
// it by defining QVX_PLATFORM_ALIAS) also calls it plain `platform`.
namespace qvx::platform {}
#ifdef QVX_PLATFORM_ALIAS
namespace platform = qvx::platform;
#endif

namespace qvx::platform {

class HostHooks;

namespace internal {
// Called as a host goes: the platform stops taking polls on its credit.
void ForgetPollCredit(const HostHooks* host);
}  // namespace internal

// What the platform asks of its host. The default does nothing, which suits
// tests: GetMessage with nothing to deliver and no host returns 0 as if the
// program had been told to quit, so a test can never hang in a message loop.
class HostHooks {
 public:
  virtual ~HostHooks() { internal::ForgetPollCredit(this); }

  // Called at the start of every PeekMessage (save those taken on credit,
  // below) and GetMessage. Must be cheap: it runs once per rendered pixel.
  virtual void OnPoll() {}

  // The polls the host lets go by without its OnPoll; 0 (the default) asks
  // for every one. A host that only counts most polls sets it in OnPoll (or
  // any other hook): once a PeekMessage has called OnPoll and found nothing
  // to deliver, the next ones that would find nothing either, up to that
  // many, each take one from it instead of calling OnPoll. A poll with
  // anything to deliver, or with another task to take its turn, still calls
  // OnPoll first, and GetMessage always does. So at any moment the host has
  // missed exactly the polls it granted less what is left here, and counts
  // them in when it next runs. A host that grants credit and is then
  // replaced as the System's host while it lives sets this back to 0 first
  // (destroying it is enough).
  uint32_t pollCredit = 0;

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
  // Called when the program asks that its polls go unpaced from now on (a
  // viewer once its first picture is done, whose redraws should follow the
  // user at once). A host that paces polls stops pacing them.
  virtual void OnUnpace() {}
};

}  // namespace qvx::platform
