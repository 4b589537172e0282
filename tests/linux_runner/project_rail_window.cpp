// A window holding the project rail over the real providers, as the frame
// will mount it, for project_rail_e2e_test.sh to read and drive: signed out,
// or signed in at the local backend with "api" on this computer and on two
// private sshd hosts of one name, a pinned "docs", an unpinned "alpha", and enough other
// projects to fill a short window. This computer's General project is made
// by the automatic creation the frame keeps alive. SIGTERM ends it (status 0).
//
// usage: project_rail_window signed-in|signed-out HEIGHT

#include <glib-unix.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_route.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/connection/connection_manager.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/projects/general_project.h"
#include "state/projects/projects_provider.h"
#include "state/session_list/project_nav_providers.h"
#include "support/backend_process.h"
#include "support/sshd_fixture.h"
#include "test_paths.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/projects/project_nav_list.h"

namespace vessa {
namespace {

// Exit status for a run that could not take place, with no display or no sshd, kept apart from 1
// for a failed start and 2 for wrong arguments.
constexpr int kSkipped = 77;
constexpr char kEmail[] = "rail.user@example.com";
// These are ids, not shown names: both hosts are stored as "Fixture box", so only the id tells
// their projects apart.
constexpr char kFixtureHost[] = "fixture-box";
constexpr char kTwinHost[] = "twin-box";

AppTheme railTheme() { return AppTheme::light(0xFF4682B4); }

// Holds everything behind the window. Callbacks and listeners capture it by reference, so it must
// stay in place while they exist; main takes the parts down in an explicit order instead of
// leaving that to the destructor.
struct Rail {
  bool signedIn = false;
  int height = 800;
  std::unique_ptr<test::BackendProcess> backend;
  std::unique_ptr<test::SshdFixture> sshd;
  std::shared_ptr<SupabaseClient> client;
  std::unique_ptr<ProviderContainer> container;
  std::vector<ProviderSubscription> watched;
  std::unique_ptr<Gtk::Window> window;
  std::unique_ptr<ui::UnifiedOverlay> overlay;
  // Managed by the overlay it is added to, so it is not deleted here. It is null until mount, and
  // feed needs it set.
  ui::ProjectNavList* list = nullptr;
  std::optional<std::string> selectedId;
  bool profileSelected = false;
};

// Reads all inputs afresh and hands them over together, so a change in one cannot leave the others
// stale. Both the provider listeners and the selection callbacks end here.
void feed(Rail& rail) {
  auto& container = *rail.container;
  rail.list->setInputs({*container.read(projectNavOrderProvider), rail.selectedId,
                        *container.read(projectNavHostLabelsProvider), rail.profileSelected,
                        *container.read(authSignedOutProvider)});
}

// Navigation is stored under the user id when there is a session, and under "local" otherwise.
std::string profileOf(Rail& rail) { return rail.client->currentSession() ? rail.client->currentSession()->userId : "local"; }

// What the frame does with the rail's answers; removing and adding only say
// so, since they ask the user first.
ui::ProjectNavCallbacks callbacksOf(Rail& rail) {
  ui::ProjectNavCallbacks callbacks;
  callbacks.select = [&rail](const ProjectConfig& project) {
    rail.selectedId = project.id;
    rail.profileSelected = false;
    // The write runs in the background, and the rail shows the new selection without waiting for
    // it.
    spawn(rail.container->read(databaseProvider)
              ->setActiveNavigation(profileOf(rail), "project", project.id, "devices", std::nullopt, false),
          "rail selection");
    feed(rail);
  };
  // There is no feed here or in the General slot callback: the rail is refreshed when a watched
  // provider reports a change.
  callbacks.togglePin = [&rail](const ProjectConfig& project) {
    spawn(rail.container->read(projectsNotifierProvider)->toggleProjectPin(project), "rail pin");
  };
  callbacks.toggleGeneralSlot = [&rail](const ProjectConfig& project) {
    spawn(rail.container->read(projectsNotifierProvider)->toggleGeneralSlot(project), "rail General slot");
  };
  callbacks.remove = [](const ProjectConfig& project) { logLine("rail: remove " + project.name); };
  callbacks.addProject = [] { logLine("rail: add project"); };
  callbacks.profile = [&rail] {
    // selectedId is left alone, so a second press returns to the project chosen before.
    rail.profileSelected = !rail.profileSelected;
    feed(rail);
  };
  return callbacks;
}

void mount(Rail& rail) {
  rail.window = std::make_unique<Gtk::Window>();
  rail.window->set_title("Project rail");
  rail.window->set_default_size(200, rail.height);
  rail.overlay =
      std::make_unique<ui::UnifiedOverlay>(*rail.container->read(snackBarSlotProvider), railTheme, "OK");
  rail.list = Gtk::make_managed<ui::ProjectNavList>(*rail.container, L10nContext{}, railTheme, *rail.overlay,
                                                    callbacksOf(rail));
  rail.overlay->add(*rail.list);
  rail.window->add(*rail.overlay);
  auto& container = *rail.container;
  auto refeed = [&rail](const auto&, const auto&) { feed(rail); };
  // Listening starts only once the list exists, because refeed goes straight to it. The values
  // passed to the listener are ignored, as feed reads them again.
  rail.watched.push_back(container.listen(projectNavOrderProvider, refeed));
  rail.watched.push_back(container.listen(projectNavHostLabelsProvider, refeed));
  rail.watched.push_back(container.listen(authSignedOutProvider, refeed));
  // Fills the rail before the window is shown.
  feed(rail);
  rail.window->show_all();
}

// Returns at once if the projects are already loaded. There is no suspension between that check
// and listen, so a load cannot slip past on this loop. The subscription and the completer both
// live in the coroutine frame until the wait ends, and tryComplete allows for further changes
// arriving meanwhile.
Task<void> waitForProjects(ProviderContainer& container) {
  if (container.read(projectsProvider).hasValue()) co_return;
  Completer<void> loaded;
  auto watch = container.listen(projectsProvider, [&loaded](const auto&, const auto& next) {
    if (next.hasValue()) loaded.tryComplete();
  });
  co_await loaded.future();
}

// Signs in first, then builds the container, stores the hosts and projects, and mounts the window
// last, so the rail first appears over the seeded data.
Task<void> start(Rail& rail) {
  auto routes = std::make_shared<SupabaseRouteState>(rail.backend->url(), rail.backend->proxyUrl());
  rail.client = std::make_shared<SupabaseClient>(
      SupabaseClientConfig{rail.backend->url(), rail.backend->publishableKey()},
      std::make_shared<SupabaseFallbackClient>(routes, createSupabaseInnerClient()), SupabaseAuthStorageOptions{});
  co_await rail.client->initialize();
  if (rail.signedIn) {
    co_await rail.client->signInWithOtp(kEmail, true);
    // The code can be read from the backend only after the request above has made it send one.
    co_await rail.client->verifyOtp(kEmail, rail.backend->lastCode(kEmail));
  }
  // The override hands the providers this already started client, so they see the session made
  // above.
  rail.container = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
      backendClientProvider.overrideWithValue(SupabaseRuntime::startedWith(rail.client))});
  auto& container = *rail.container;
  // The empty listener keeps a subscription on the projects for the whole run, beyond the short
  // one waitForProjects holds.
  rail.watched.push_back(container.listen(projectsProvider, [](const auto&, const auto&) {}));
  // As the frame keeps it for its whole life.
  rail.watched.push_back(container.listen(generalAutoCreateProvider, [](const auto&, const auto&) {}, true));
  co_await waitForProjects(container);

  auto database = container.read(databaseProvider);
  if (rail.sshd) {
    auto host = rail.sshd->hostConfig();
    host.id = kFixtureHost;
    host.name = "Fixture box";
    // The key is stored under the host's id before the host itself, so the host does not appear in
    // the database without its key.
    co_await container.read(keyStoreProvider)->write(host.id, rail.sshd->privateKey());
    co_await database->upsertSshHost(host);
    // A second computer named like the first, as two machines named after
    // one hostname are.
    host.id = kTwinHost;
    // The twin reuses the same address, name and key; only the id changes.
    co_await container.read(keyStoreProvider)->write(host.id, rail.sshd->privateKey());
    co_await database->upsertSshHost(host);
  }
  auto projects = container.read(projectsNotifierProvider);
  const auto home = std::string(std::getenv("HOME"));
  // Named before each await: g++ 12 frees a braced value inside one twice.
  std::vector<ProjectConfig> stored = {
      {"", "docs", "local", home + "/docs", 1000.0, std::nullopt},
      {"", "alpha", "local", home + "/alpha", std::nullopt, std::nullopt},
      {"", "api", "local", home + "/api", std::nullopt, std::nullopt},
  };
  if (rail.sshd) {
    // Same name and path on both hosts, and the same name as the local project, so the rail has to
    // tell three "api" rows apart by host.
    stored.push_back({"", "api", kFixtureHost, "/srv/api", std::nullopt, std::nullopt});
    stored.push_back({"", "api", kTwinHost, "/srv/api", std::nullopt, std::nullopt});
  }
  // The padding gives p01 to p14, which sort alike as text and as numbers; unpadded, p10 would
  // come before p2. Signed in, 3 local, 2 remote and these 14 make 19 stored projects; signed out
  // there are 17.
  for (int i = 1; i <= 14; ++i) {
    const std::string name = "p" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    stored.push_back({"", name, "local", home + "/" + name, std::nullopt, std::nullopt});
  }
  // Stored one after another in list order. Each entry is moved from, so the vector is spent
  // afterwards.
  for (auto& project : stored) co_await projects->upsert(std::move(project));
  mount(rail);
  std::printf("ready\n");
  // Output to a pipe is buffered, so without the flush a waiting script might not see the line
  // while the window is open.
  std::fflush(stdout);
}

}  // namespace
}  // namespace vessa

int main(int argc, char** argv) {
  using namespace vessa;
  if (argc != 3) {
    std::fprintf(stderr, "usage: project_rail_window signed-in|signed-out HEIGHT\n");
    return 2;
  }
  Rail rail;
  // Any other word counts as signed out.
  rail.signedIn = std::string(argv[1]) == "signed-in";
  rail.height = std::atoi(argv[2]);
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "no display\n");
    return kSkipped;
  }
  // GTK was started through its C call so that a missing display can be reported, which leaves
  // gtkmm's own type registration to be done here before any widget is made.
  Gtk::Main::init_gtkmm_internals();
  // Checked before the backend starts, so a skipped run launches no process.
  if (rail.signedIn && !test::SshdFixture::available()) {
    std::fprintf(stderr, "SKIP: sshd is not installed\n");
    return kSkipped;
  }
  EventLoop loop(std::make_shared<SystemClock>());
  rail.backend = std::make_unique<test::BackendProcess>(VESSA_BACKEND_BINARY);
  if (rail.signedIn) rail.sshd = std::make_unique<test::SshdFixture>();

  GMainLoop* main = g_main_loop_new(nullptr, FALSE);
  // GLib delivers this from the main loop and not inside a signal handler, so quitting the loop
  // here is an ordinary call.
  g_unix_signal_add(
      SIGTERM,
      [](gpointer data) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(data));
        return G_SOURCE_REMOVE;
      },
      main);
  auto started = start(rail).start();
  bool failed = false;
  // Only a failed start ends the loop from here; after a good one the window stays until SIGTERM.
  started.onCompleteWith([&](const Future<void>& done) {
    if (!done.hasError()) return;
    try {
      std::rethrow_exception(done.error());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "project rail: %s\n", error.what());
    }
    failed = true;
    g_main_loop_quit(main);
  });
  g_main_loop_run(main);
  g_main_loop_unref(main);

  // The overlay is null when the start failed before mount, and the container may be too, hence
  // the checks.
  if (rail.overlay) rail.overlay->closeAll();
  rail.window.reset();
  rail.overlay.reset();
  // Subscriptions go before the container they were made on, and the connections are closed
  // through that container while it still exists.
  rail.watched.clear();
  if (rail.container) rail.container->read(connectionManagerProvider)->disposeAll();
  rail.container.reset();
  // Lets outstanding work finish, for at most 200 turns of the loop.
  for (int i = 0; i < 200 && loop.externalWork() > 0; ++i) loop.iterate(true);
  return failed ? 1 : 0;
}
