// A window titled "Host panes" holding the panes the frame keeps hidden on
// Linux, side by side, over account lists of the program's own, for
// host_panes_hidden_e2e_test.sh to take a picture of. Once they are drawn it
// prints one line per pane: its name and its box in the window
// ("pending X Y W H"). SIGTERM ends it (status 0).
//
// usage: host_panes_window

#include <glib-unix.h>
#include <gtkmm/box.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/async/stream.h"
#include "core/providers/provider_container.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/kit/overlays/snack_bars.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "ui/host_access_pending_pane/host_access_pending_pane.h"
#include "ui/host_mission_pane/host_mission_detail_pane.h"
#include "ui/host_mission_pane/host_mission_pane.h"
#include "ui/kit/frame_context.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa {
namespace {

constexpr int kSkipped = 77;

AccountHost computer(const char* name, const char* platform, Instant seen) {
  AccountHost host;
  host.name = name;
  host.platform = platform;
  host.canHost = true;
  host.sshUsername = "ana";
  host.sshPort = 22;
  host.lastSeenAt = seen;
  return host;
}

std::vector<AccountHost> accountComputers() {
  const Instant now = EventLoop::current().clock().now();
  return {computer("studio", "linux", now - std::chrono::hours(2)),
          computer("travel-mac", "macos", now - std::chrono::hours(30))};
}

void printBox(const char* name, Gtk::Widget& widget) {
  int x = 0, y = 0;
  widget.translate_coordinates(*widget.get_toplevel(), 0, 0, x, y);
  std::printf("%s %d %d %d %d\n", name, x, y, widget.get_allocated_width(), widget.get_allocated_height());
  std::fflush(stdout);
}

}  // namespace
}  // namespace vessa

int main() {
  using namespace vessa;
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display\n");
    return kSkipped;
  }
  Gtk::Main::init_gtkmm_internals();
  EventLoop loop(std::make_shared<SystemClock>());
  test::TempDir directory;
  ProviderContainer container({test::pathsInsideOverride(directory), test::databaseInsideOverride(directory),
                               accountHostsProvider.overrideWith([](Ref) {
                                 return Stream<std::vector<AccountHost>>::fromValues({accountComputers()});
                               })});
  auto theme = [] { return AppTheme::light(0xFF4682B4); };
  SnackBarSlot slot;
  Gtk::Window window;
  window.set_title("Host panes");
  window.set_default_size(1440, 720);
  ui::UnifiedOverlay overlay(slot, theme, "OK");
  ui::FrameContext context{container, L10nContext(), theme, overlay, [] { return true; }};
  Gtk::Box row(Gtk::ORIENTATION_HORIZONTAL, 0);
  row.set_homogeneous(true);
  auto* pending = Gtk::make_managed<ui::HostAccessPendingPane>(context);
  row.pack_start(*pending, Gtk::PACK_EXPAND_WIDGET);
  // The mission's two halves beside it, as the frame's slots hold them.
  auto* mission = Gtk::make_managed<ui::HostMissionPane>(context);
  row.pack_start(*mission, Gtk::PACK_EXPAND_WIDGET);
  auto* missionDetail = Gtk::make_managed<ui::HostMissionDetailPane>(context);
  row.pack_start(*missionDetail, Gtk::PACK_EXPAND_WIDGET);
  overlay.add(row);
  window.add(overlay);
  window.show_all();

  GMainLoop* main = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(
      SIGTERM,
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      main);
  // Printed after the first frames, once both computers are rows.
  Timer printed = Timer::periodic(std::chrono::milliseconds(200), [&] {
    if (!pending->get_mapped() || pending->model().rows.size() != 2) return;
    printBox("pending", pending->column());
    printBox("mission", *mission);
    printBox("mission-detail", *missionDetail);
    printed.cancel();
  });
  g_main_loop_run(main);
  g_main_loop_unref(main);
  return 0;
}
