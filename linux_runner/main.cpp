#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "runner_application.h"

namespace {

constexpr int noDisplayExitCode = 2;

const char* valueOf(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

bool isUnset(const char* name) { return *valueOf(name) == '\0'; }

}  // namespace

int main(int argc, char* argv[]) {
  // Gtk::Application's own gtk_init() aborts with a bare warning when no
  // display opens; ask first so the user gets one line that says what to do.
  if (!gtk_init_check(&argc, &argv)) {
    if (isUnset("DISPLAY") && isUnset("WAYLAND_DISPLAY")) {
      std::fputs("vessalink: no display found (set DISPLAY or WAYLAND_DISPLAY); "
                 "not starting the window.\n",
                 stderr);
    } else {
      std::fprintf(stderr,
                   "vessalink: cannot open the display (DISPLAY=%s, WAYLAND_DISPLAY=%s); "
                   "not starting the window.\n",
                   valueOf("DISPLAY"), valueOf("WAYLAND_DISPLAY"));
    }
    return noDisplayExitCode;
  }
  vessa::runner::RunnerApplication application;
  return application.run(argc, argv);
}
