#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/async/stream.h"
#include "core/providers/provider_container.h"
#include "database/app_database.h"
#include "frame_clock.h"
#include "state/auth/auth_providers.h"
#include "state/devices/device_logout.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/hosts/expanded_account_device.h"
#include "state/hosts/hosts_provider.h"
#include "state/projects/projects_provider.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "ui/settings/devices_detail.h"
#include "ui/settings/host_cards.h"

// The settings' devices section opened on a busy account: 100 devices and 20
// saved SSH hosts, from constructing the view to the first frame that paints
// it in a window of fixed size, beside a plain box of 120 two-line labels in
// a scroller as the anchor, alternating in one run. Run with a display.
namespace vessa {
namespace {

constexpr int kDevices = 100;
constexpr int kManualHosts = 20;
constexpr int kWidth = 700;
constexpr int kHeight = 900;

std::vector<AccountHost> accountDevices(Instant now) {
  static const char* const platforms[] = {"linux", "macos", "windows", "ios", "android"};
  std::vector<AccountHost> devices;
  devices.reserve(kDevices);
  for (int i = 0; i < kDevices; ++i) {
    AccountHost device;
    device.id = "dev" + std::to_string(1000 + i) + "-5c1e-4c8e-9a57-0c2f9d1e7b3a";
    device.name = "Workstation " + std::to_string(i);
    device.platform = platforms[i % 5];
    // Phones and tablets cannot host; every third computer has not shared
    // its login yet.
    device.canHost = i % 5 < 3;
    device.waitingForConnectionDetails = device.canHost && i % 3 == 0;
    if (device.canHost && !device.waitingForConnectionDetails) {
      device.sshUsername = "ana";
      device.sshPort = 22;
      device.lanIps = {"192.168.1." + std::to_string(10 + i)};
    }
    // Spread from a minute to a few months ago, so some are faded.
    device.lastSeenAt = now - std::chrono::minutes(1 + i * i * 13);
    devices.push_back(std::move(device));
  }
  return devices;
}

HostConfig manualHost(int i) {
  HostConfig host{.id = "manual-" + std::to_string(i),
                  .name = "Server " + std::to_string(i),
                  .address = "10.0.0." + std::to_string(i + 1),
                  .port = i % 4 == 0 ? 2222 : 22,
                  .username = "ana",
                  .auth = i % 2 == 0 ? HostAuth::key : HostAuth::password};
  if (i % 5 == 4) {
    host.transport = HostTransport::cloudflare;
    host.relayHostname = "server" + std::to_string(i) + ".relay.example";
  }
  return host;
}

// Until no worker holds a result for `loop` and a pass over what is ready
// starts none: the database closes on a worker only after the container's
// disposal has run its own events, and a result handed to a loop already
// gone aborts the process.
void quiesce(EventLoop& loop) {
  while (true) {
    pumpUntil([&] { return loop.externalWork() == 0; });
    bool ran = false;
    while (loop.iterate(false)) ran = true;
    if (!ran && loop.externalWork() == 0) return;
  }
}

// The program's providers over a database in a temporary folder, signed in,
// with the devices and hosts stored and every list the section reads built
// and kept watched, as the open settings have them.
struct Account {
  EventLoop loop{std::make_shared<SystemClock>()};
  test::TempDir directory;
  std::optional<ProviderContainer> container;
  std::vector<ProviderSubscription> watches;

  Account() {
    const auto devices = accountDevices(loop.clock().now());
    container.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(directory), test::databaseInsideOverride(directory),
        authUserProvider.overrideWith(
            [](Ref) { return Stream<std::optional<AuthUser>>::fromValues({AuthUser{"user-1", "ana@example.com"}}); }),
        authRestoreSucceededProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({true}); }),
        accountHostsProvider.overrideWith(
            [devices](Ref) { return Stream<std::vector<AccountHost>>::fromValues({devices}); })});
    auto keep = [](const auto&, const auto&) {};
    watches.push_back(container->listen(hostsProvider, keep));
    watches.push_back(container->listen(accountHostsProvider, keep));
    watches.push_back(container->listen(installationIdProvider, keep));
    watches.push_back(container->listen(authUserProvider, keep));
    watches.push_back(container->listen(projectsProvider, keep));
    watches.push_back(container->listen(expandedAccountDeviceProvider, keep));
    watches.push_back(container->listen(deviceLogoutProvider, keep));
    auto database = container->read(databaseProvider);
    for (int i = 0; i < kManualHosts; ++i) {
      auto written = database->upsertSshHost(manualHost(i)).start();
      pumpUntil([&] { return written.isCompleted(); });
    }
    pumpUntil([&] { return listed(); });
  }
  ~Account() {
    watches.clear();
    container.reset();
    quiesce(loop);
  }
  Account(const Account&) = delete;
  Account& operator=(const Account&) = delete;

  // Every input of the section has its value, with all the saved hosts.
  bool listed() {
    const auto* hosts = container->read(hostsProvider).valueOrNull();
    const auto manual = hosts == nullptr ? 0 : std::count_if(hosts->begin(), hosts->end(), [](const HostConfig& host) {
      return host.id.starts_with("manual-");
    });
    return manual == kManualHosts && container->read(accountHostsProvider).valueOrNull() != nullptr &&
           container->read(projectsProvider).valueOrNull() != nullptr &&
           container->read(installationIdProvider).valueOrNull() != nullptr;
  }
};

double medianOf(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto middle = samples.size() / 2;
  return samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

// Sets `drawn` whenever the widget draws.
void flagDraws(Gtk::Widget& widget, const std::shared_ptr<bool>& drawn) {
  widget.signal_draw().connect(
      [drawn](const Cairo::RefPtr<Cairo::Context>&) {
        *drawn = true;
        return false;
      },
      false);
}

// The widget and every widget below it, the containers' own parts included:
// what GTK styles, measures and maps one by one.
int widgetCount(GtkWidget* widget) {
  int count = 1;
  if (GTK_IS_CONTAINER(widget)) {
    std::vector<GtkWidget*> children;
    gtk_container_forall(
        GTK_CONTAINER(widget),
        +[](GtkWidget* child, gpointer list) { static_cast<std::vector<GtkWidget*>*>(list)->push_back(child); },
        &children);
    for (auto* child : children) count += widgetCount(child);
  }
  return count;
}

Gtk::Widget* plainBox(const std::shared_ptr<bool>& drawn) {
  auto* scroller = new Gtk::ScrolledWindow;
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  box->set_border_width(20);
  for (int i = 0; i < kDevices + kManualHosts; ++i) {
    auto* label = Gtk::make_managed<Gtk::Label>("Workstation " + std::to_string(i) + "\nLast seen " +
                                                std::to_string(i + 1) + "h ago");
    label->set_xalign(0);
    box->pack_start(*label, Gtk::PACK_SHRINK);
  }
  scroller->add(*box);
  flagDraws(*scroller, drawn);
  return scroller;
}

void BM_DevicesSectionFirstLayout(benchmark::State& state) {
  if (!displayReady()) return state.SkipWithError("no display");
  Account account;
  if (!account.listed()) return state.SkipWithError("the account's lists did not load");
  const std::function<AppTheme()> theme = [] { return AppTheme::light(0xFF4682B4); };
  Gtk::Window window;
  window.set_default_size(kWidth, kHeight);
  window.set_resizable(false);
  Gtk::Box holder(Gtk::ORIENTATION_VERTICAL);
  window.add(holder);
  window.show_all();
  pumpUntil([&] { return window.get_mapped(); });

  const auto place = [&](Gtk::Widget& view) { holder.pack_start(view, Gtk::PACK_EXPAND_WIDGET); };
  auto drawn = std::make_shared<bool>(false);
  // The section counts as laid out once a frame painted its cards: a list
  // that builds its rows later would otherwise be timed empty.
  ui::DevicesDetail* shownDetail = nullptr;
  // The cards built by the time of that frame: those in view.
  std::size_t cards = 0;
  const auto painted = [&](Gtk::Widget&) {
    if (!*drawn) return false;
    if (shownDetail == nullptr) return true;
    if (shownDetail->deviceCards().empty()) {
      *drawn = false;
      return false;
    }
    return true;
  };
  struct Layout {
    double ms = 0;
    int widgets = 0;
  };
  // One first layout; the view is removed and what its removal queued runs
  // before the next one.
  auto timed = [&](const std::function<Gtk::Widget*()>& make) {
    *drawn = false;
    double refresh = 0;
    const auto run = firstPaint(window, make, place, painted, refresh);
    const Layout layout{run.micros / 1000, widgetCount(run.view->gobj())};
    if (shownDetail != nullptr) cards = shownDetail->deviceCards().size() + shownDetail->hostCards().size();
    holder.remove(*run.view);
    delete run.view;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return layout;
  };
  std::vector<double> section;
  std::vector<double> anchor;
  Layout sectionLayout;
  Layout boxLayout;
  for (auto _ : state) {
    sectionLayout = timed([&]() -> Gtk::Widget* {
      auto* detail = new ui::DevicesDetail(*account.container, L10nContext(), theme, ui::RetiredHostsSource{},
                                           ui::DevicesDetailActions{});
      shownDetail = detail;
      flagDraws(*detail, drawn);
      return detail;
    });
    shownDetail = nullptr;
    section.push_back(sectionLayout.ms);
    state.SetIterationTime(sectionLayout.ms / 1000);
    boxLayout = timed([&] { return plainBox(drawn); });
    anchor.push_back(boxLayout.ms);
  }
  const double sectionMedian = medianOf(section);
  const double boxMedian = medianOf(anchor);
  state.counters["section_median_ms"] = sectionMedian;
  state.counters["box_median_ms"] = boxMedian;
  state.counters["section_per_box"] = boxMedian > 0 ? sectionMedian / boxMedian : 0;
  state.counters["cards"] = static_cast<double>(cards);
  state.counters["section_widgets"] = sectionLayout.widgets;
  state.counters["box_widgets"] = boxLayout.widgets;
}
BENCHMARK(BM_DevicesSectionFirstLayout)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

}  // namespace
}  // namespace vessa
