#pragma once

// The one entry point of the application library. Forward declarations only:
// the executable and the library agree on this without sharing GTK headers.

namespace vessa::engine {
class Engine;
}

extern "C" {
struct _GtkWindow;
struct _GtkContainer;

struct VessaAppStart {
  struct _GtkWindow* window;      // the one top-level window
  struct _GtkContainer* view;     // the box the application puts its root view into
  vessa::engine::Engine* engine;  // channels and plugins
  int argumentCount;              // arguments after the program name
  const char* const* arguments;
};

// Exported by libvessalink_app; the executable calls it once, on the main loop.
__attribute__((visibility("default"))) void vessa_app_main(const VessaAppStart* start);
}
