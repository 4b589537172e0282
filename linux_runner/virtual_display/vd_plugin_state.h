#pragma once

// What the display plugin's parts share: the capture in progress, the
// headless X server, the X connection input goes through and the desktop
// portal's session. Main loop only; the one field the streaming thread
// touches is atomic.

#include <gio/gio.h>
#include <sys/types.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "virtual_display/vd_gio_owned.h"

typedef struct _GstElement GstElement;

namespace vessa::runner {

struct CloseXDisplay {
  void operator()(Display* display) const noexcept { XCloseDisplay(display); }
};
using XDisplayPtr = std::unique_ptr<Display, CloseXDisplay>;


// Defined beside the capture pipeline, so this header needs no GStreamer.
struct UnrefGstElement {
  void operator()(GstElement* element) const noexcept;
};
using GstElementPtr = std::unique_ptr<GstElement, UnrefGstElement>;

// What one capture shows.
struct CaptureTarget {
  int32_t displayId = 0;
  // Origin and size of the grabbed area in the X screen's pixels.
  int32_t x = 0;
  int32_t y = 0;
  int32_t pixelWidth = 0;
  int32_t pixelHeight = 0;
  // Reported to the caller, and the portal's pointer coordinates.
  int32_t width = 0;
  int32_t height = 0;
  double scale = 1.0;
  bool isVirtual = false;
  // A desktop-portal screen cast; input goes through the portal.
  bool isPortal = false;
  bool inputAvailable = true;
};

// The desktop portal's side of a capture.
struct PortalState {
  DBusConnectionPtr bus;
  // The session's object path; empty while closed.
  std::string session;
  uint32_t nodeId = 0;
  uint64_t pipewireSerial = 0;
  int pipewireFd = -1;
  // How long one request waits for the user's answer; the tests shorten it.
  unsigned requestTimeoutMs = 60'000;
};

// The headless server's process and what its start and stop wait for.
struct HeadlessServer {
  // The child watch that reaps the server; 0 once it has exited.
  guint childWatch = 0;
  // Polls for the server's first connection while it starts.
  guint readyTimer = 0;
  int readyAttempts = 0;
  // The server's -auth file and the cookie in it.
  std::string authFile;
  std::string cookie;
  // Run once the server has exited after SIGTERM.
  std::vector<std::function<void()>> onExit;
  // Answered when the server takes its first connection, or fails to.
  std::function<void(bool ready)> onReady;
  // Waits for the window manager to own the screen before the terminal
  // starts: a terminal mapped while the manager is still starting is never
  // shown. Its own connection, so a capture's end cannot close it.
  guint windowManagerTimer = 0;
  int windowManagerAttempts = 0;
  XDisplayPtr windowManagerProbe;
};

struct PluginState {
  // The capture and encode pipeline and its sink named "encoded".
  GstElementPtr capturePipeline;
  GstElementPtr encodedSink;

  // The connection to the captured X display; input goes through it.
  XDisplayPtr xDisplay;
  PortalState portal;
  std::string captureDisplayName;
  CaptureTarget capture;

  // The headless X server, when one runs.
  pid_t xvfbPid = 0;
  std::string virtualDisplayName;
  CaptureTarget virtualDisplay;
  HeadlessServer headless;

  // Set by the streaming thread while an encoded frame waits for the main
  // loop; frames produced meanwhile are dropped.
  std::atomic<bool> frameInFlight{false};
  std::atomic<bool> framesListening{false};
};

}  // namespace vessa::runner
