#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "my_application.h"

namespace {

constexpr int noDisplayExitCode = 2;

const char* valueOf(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? "" : value;
}

bool isUnset(const char* name) { return *valueOf(name) == '\0'; }

// The session is ending: quit without asking anything of the window, so the
// geometry is still saved on the way out.
gboolean quit_on_signal(gpointer application) {
  g_application_quit(G_APPLICATION(application));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char* argv[]) {
  // GtkApplication's own gtk_init() aborts with a bare warning when no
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

  g_autoptr(MyApplication) application = my_application_new();
  guint terminate = g_unix_signal_add(SIGTERM, quit_on_signal, application);
  guint interrupt = g_unix_signal_add(SIGINT, quit_on_signal, application);
  int status = g_application_run(G_APPLICATION(application), argc, argv);
  g_source_remove(terminate);
  g_source_remove(interrupt);
  return status;
}
