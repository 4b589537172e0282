/*
 * Opens a connection to an X display, covers the screen with an input-only window and turns the
 * events sent to it into plain values that tests can compare. The constructor returns once the
 * window is mapped, focused and its queue emptied, so a caller's first take() starts from a clean
 * record. The same small builders make recorded and expected events.
 */
#include "x_event_recorder.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <stdexcept>

namespace vessa::test {

RecordedXEvent keyPress(unsigned long keysym) { return {RecordedXEvent::Kind::keyPress, keysym}; }
RecordedXEvent keyRelease(unsigned long keysym) { return {RecordedXEvent::Kind::keyRelease, keysym}; }
// The zeros fill the fields ahead by position, so events of one kind differ only in what that kind
// uses.
RecordedXEvent buttonPress(unsigned button) { return {RecordedXEvent::Kind::buttonPress, 0, button}; }
RecordedXEvent buttonRelease(unsigned button) { return {RecordedXEvent::Kind::buttonRelease, 0, button}; }
RecordedXEvent motionTo(int x, int y) { return {RecordedXEvent::Kind::motion, 0, 0, x, y}; }

std::string describe(const RecordedXEvent& event) {
  char text[64];
  switch (event.kind) {
    case RecordedXEvent::Kind::keyPress:
      std::snprintf(text, sizeof text, "key press 0x%lx", event.keysym);
      break;
    case RecordedXEvent::Kind::keyRelease:
      std::snprintf(text, sizeof text, "key release 0x%lx", event.keysym);
      break;
    case RecordedXEvent::Kind::buttonPress:
      std::snprintf(text, sizeof text, "button %u press", event.button);
      break;
    case RecordedXEvent::Kind::buttonRelease:
      std::snprintf(text, sizeof text, "button %u release", event.button);
      break;
    case RecordedXEvent::Kind::motion:
      std::snprintf(text, sizeof text, "motion to (%d, %d)", event.x, event.y);
      break;
  }
  return text;
}

XEventRecorder::XEventRecorder(const std::string& displayName) {
  display_ = XOpenDisplay(displayName.c_str());
  if (display_ == nullptr) throw std::runtime_error("event recorder: cannot open display " + displayName);
  const int screen = DefaultScreen(display_);
  XSetWindowAttributes attributes{};
  // A window manager, if one runs, leaves such a window unframed and where it was put.
  attributes.override_redirect = True;
  // StructureNotifyMask brings the MapNotify awaited below; without it the constructor would wait
  // forever.
  attributes.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                          StructureNotifyMask;
  window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0, DisplayWidth(display_, screen),
                          DisplayHeight(display_, screen), 0, CopyFromParent, InputOnly, CopyFromParent,
                          CWOverrideRedirect | CWEventMask, &attributes);
  XMapRaised(display_, window_);
  XEvent event;
  // The server refuses the focus to a window that is not viewable yet, so the mapping has to be
  // seen first.
  do {
    XNextEvent(display_, &event);
  } while (event.type != MapNotify);
  XSetInputFocus(display_, window_, RevertToPointerRoot, CurrentTime);
  XSync(display_, False);
  // Drops what arrived during setup.
  take();
}

XEventRecorder::~XEventRecorder() { XCloseDisplay(display_); }

std::vector<RecordedXEvent> XEventRecorder::take() {
  // False keeps the queued events; True would throw away the very ones to be returned.
  XSync(display_, False);
  std::vector<RecordedXEvent> events;
  // XNextEvent blocks on an empty queue, hence the check before each read.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    switch (event.type) {
      case KeyPress:
      case KeyRelease: {
        // Read as a client reads it: with the event's modifiers, through the
        // keymap as it is when the event is handled.
        KeySym keysym = NoSymbol;
        char text[16];
        // On a Latin layout the A key gives 0x61, and 0x41 with Shift held.
        XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
        events.push_back(event.type == KeyPress ? keyPress(keysym) : keyRelease(keysym));
        break;
      }
      case ButtonPress:
        events.push_back(buttonPress(event.xbutton.button));
        break;
      case ButtonRelease:
        events.push_back(buttonRelease(event.xbutton.button));
        break;
      case MotionNotify:
        events.push_back(motionTo(event.xmotion.x_root, event.xmotion.y_root));
        break;
      case MappingNotify:
        // Xlib looks keys up in its own copy of the keymap; without the refresh, keys after a
        // remapping would be read through the old one.
        XRefreshKeyboardMapping(&event.xmapping);
        break;
      default:
        break;
    }
  }
  return events;
}

}  // namespace vessa::test
