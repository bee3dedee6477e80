// Message polling during rendering, where the Stop command takes effect, and
// the program's one blocking message loop at the end of a run.
#include "platform/user/user.h"
#include "render/device/device.h"
#include "render/live_records.h"

namespace qvx {

using namespace platform;

namespace {

// Handles `message`, which PollMessages has taken from the queue, then every
// further message the queue delivers, each in turn.
//
// Out of line, and never inlined: almost every poll finds the queue empty,
// and with this loop (and the TranslateMessage and DispatchMessage it calls)
// inside PollMessagesLooking, each of those polls would save and restore six
// registers for it. Measured by host_bench PeekMessage/host:1 and device_bench RestoreColorsSixteenColours.
[[gnu::noinline]] void DeliverMessages(View* view, MSG message) {
  do {
    // The Stop identifier stops the View being polled, whichever window and
    // whichever message it came with: Stop chosen in any window ends the
    // rendering or counting under way.
    if (message.wParam == kStopCommand) {
      // Looked up per message, not per poll: a handler of an earlier message
      // may have destroyed the View.
      if (records::IsLiveView(view)) view->active = 0;
      MessageBeep(0);
    }
    // Stop and quit messages are dispatched like any other; a quit removed
    // here has no further effect and rendering goes on.
    TranslateMessage(&message);
    DispatchMessage(&message);
  } while (PeekMessage(&message, 0, 0, 0, PM_REMOVE));
}

}  // namespace

int16_t PollMessagesLooking(View* view) {
  MSG message;
  // PeekMessage without its credit test, which PollMessages has just made.
  if (internal::PeekMessageLooking(&message, 0, 0, 0, PM_REMOVE)) DeliverMessages(view, message);
  return 0;
}

int16_t WaitForClose(View* view) {
  if (view != nullptr && !records::IsLiveView(view)) return 0;
  if (view != nullptr) {
    // Rendering is over: Stop greys out and Close becomes available. A
    // window without these items keeps its menu as it is.
    HMENU menu = GetSystemMenu(view->window, FALSE);
    ModifyMenu(menu, kStopCommand, MF_BYCOMMAND | MF_GRAYED | MF_STRING, kStopCommand, "Stop");
    ModifyMenu(menu, SC_CLOSE, MF_BYCOMMAND | MF_ENABLED | MF_STRING, SC_CLOSE, "Close\tAlt+F4");
  }
  // Ends with the quit message that closing a render window posts.
  MSG message;
  while (GetMessage(&message, 0, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessage(&message);
  }
  return 0;
}

}  // namespace qvx
