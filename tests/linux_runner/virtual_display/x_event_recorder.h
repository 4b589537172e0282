#pragma once

#include <ostream>
#include <string>
#include <vector>

// Xlib stays out of the header: its macros (None, Bool) break what includes it later.
struct _XDisplay;

namespace vessa::test {

// One input event as an X client sees it.
struct RecordedXEvent {
  enum class Kind { keyPress, keyRelease, buttonPress, buttonRelease, motion };
  Kind kind;
  // Keys: the keysym the event reads as with its modifiers; buttons: the
  // button; motion: where the pointer went on the screen.
  unsigned long keysym = 0;
  unsigned button = 0;
  int x = 0;
  int y = 0;

  bool operator==(const RecordedXEvent&) const = default;
};

RecordedXEvent keyPress(unsigned long keysym);
RecordedXEvent keyRelease(unsigned long keysym);
RecordedXEvent buttonPress(unsigned button);
RecordedXEvent buttonRelease(unsigned button);
RecordedXEvent motionTo(int x, int y);
std::string describe(const RecordedXEvent& event);
inline void PrintTo(const RecordedXEvent& event, std::ostream* out) { *out << describe(event); }

// A client on `displayName` that sees every key, button and motion event:
// an override-redirect window over the whole screen that holds the input
// focus, as the one window of a desktop without a window manager would.
// Throws std::runtime_error when the display cannot be opened.
class XEventRecorder {
 public:
  explicit XEventRecorder(const std::string& displayName);
  ~XEventRecorder();
  XEventRecorder(const XEventRecorder&) = delete;
  XEventRecorder& operator=(const XEventRecorder&) = delete;

  // Everything received since the last call. The sender syncs its own
  // connection first; the server then queued every event it caused before
  // this client's round trip is answered.
  std::vector<RecordedXEvent> take();

 private:
  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
};

}  // namespace vessa::test
