#include "main.h"

#include <gio/gio.h>

#include <memory>
#include <vector>

#include "config/backend_client/supabase_runtime.h"
#include "config/host_setup/release_signing.h"
#include "core/providers/app_lifecycle.h"
#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/providers/license_registry.h"
#include "core/base/log.h"
#include "core/io/process_age.h"
#include "core/async/timer.h"
#include "core/providers/provider_container.h"
#include "data/keyring/key_store.h"
#include "data/preferences/preference_store.h"
#include "engine/app_entry.h"
#include "engine/messenger.h"
#include "platform/assets.h"
#include "platform/path_provider.h"
#include "services/host_setup/app_self_update_io.h"
#include "services/host_setup/release_agent_watchdog_io.h"
#include "services/ime/ime_licenses.h"
#include "services/web_preview/web_vendor_licenses.h"
#include "services/diagnostics/performance_diagnostics.h"
#include "services/web_preview/web_transfer_cleanup.h"
#include "state/app_core/appearance_boot_snapshot_provider.h"
#include "state/app_core/app_lifecycle_provider.h"
#include "state/app_core/app_textures.h"
#include "state/app_core/boot_snapshots.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/composer/composer_draft_store.h"
#include "state/composer/composer_file_dock.h"
#include "state/connection/telemetry_consent.h"
#include "state/desktop_presence/desktop_presence.h"
#include "state/diagnostics/performance_diagnostics_provider.h"
#include "state/terminal/terminal_model_factory.h"
#include "state/terminal_fonts/terminal_font_providers.h"
#include "ui/app/app_window.h"
#include "ui/accessibility/defunct_accessible_states.h"
#include "ui/terminal/vte_terminal_model.h"
#include "ui/terminal_fonts/gtk_terminal_font_engine.h"

namespace vessa {
namespace {

// Everything the entry creates lives for the rest of the process; the
// application's shutdown takes the views down before the container.
struct Application {
  MonoTime startedAt{};
  // The executable's, for the rest of the process; the container reaches the
  // application's end of it.
  engine::Engine* engine = nullptr;
  // Made before the container and handed to it: the window reports its
  // lifecycle and frames from the start, and the backend starts while the
  // boot snapshots are read.
  std::shared_ptr<AppLifecycle> lifecycle;
  std::shared_ptr<PerformanceDiagnostics> performance;
  std::shared_ptr<SupabaseRuntime> backend;
  std::unique_ptr<ui::AppWindow> window;
  std::unique_ptr<ProviderContainer> container;
};

Application& application() {
  static Application app;
  return app;
}

void registerNerdSymbolsLicense() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  LicenseRegistry::addLicense([]() -> Task<std::vector<LicenseEntry>> {
    auto text = co_await loadAssetText("fonts/nerd_symbols/LICENSE.md");
    co_return std::vector<LicenseEntry>{{{"Nerd Fonts (Symbols Nerd Font Mono)"}, std::move(text)}};
  });
}

void recordFirstFrame() {
  auto& app = application();
  auto elapsed = EventLoop::current().clock().monotonicNow() - app.startedAt;
  app.performance->record("startup.first_build", elapsed);
  auto age = processAge();
  logFields("startup", {{"first_frame_since_entry_ms", std::to_string(elapsed.count() / 1000)},
                        {"first_frame_since_process_start_ms", age ? std::to_string(age->count() / 1000) : "unknown"}});
}

// The main loop has ended by now; text typed in the last moments before the
// quit would be lost with the process unless it is written first.
void writeDraftsBeforeExit(ProviderContainer& container) {
  auto written = std::make_shared<bool>(false);
  auto flush = [](std::shared_ptr<ComposerDraftStore> store, std::shared_ptr<bool> done) -> Task<void> {
    co_await store->flush(ComposerDraftStore::kLoadBound);
    *done = true;
  };
  spawn(flush(container.read(composerDraftStoreProvider), written), "drafts at exit");
  auto& loop = EventLoop::current();
  const MonoTime deadline = loop.clock().monotonicNow() + ComposerDraftStore::kLoadBound;
  // The wake-up keeps a blocking iteration from outliving the bound.
  const Timer wake = Timer::periodic(milliseconds(50), [] {});
  while (!*written && loop.clock().monotonicNow() < deadline) loop.iterate(true);
}

// The imported families are registered while the window builds; the font
// engine then makes every terminal on screen set its font again. A failure
// leaves terminals on the default family. `container` is not touched once
// the wait began, so a quit meanwhile leaves nothing dangling.
Task<void> registerTerminalFonts(ProviderContainer& container) {
  try {
    co_await container.read(terminalFontsReadyProvider.future());
  } catch (...) {
    logFailure("startup", "terminal fonts", std::current_exception());
  }
}

void shutDown() {
  // A keyring prompt nobody answers must not keep the process from ending.
  stopDefaultSecureKeyring();
  auto& app = application();
  if (app.window) app.window->shutDown();
  if (app.container) writeDraftsBeforeExit(*app.container);
  app.container.reset();
}

// Updates trust only what this build was configured with.
void configureSelfUpdate(engine::BinaryMessenger& messenger) {
  LinuxSelfUpdateOptions options;
  options.releaseOrigin = std::string(releaseOrigin);
  options.releasePublicKey = std::string(releaseSigningPublicKey);
  options.caFile = std::string(releaseCaFile);
  options.downloadPageUrl = std::string(downloadPageUrl);
  AppSelfUpdate::configure(std::move(options));
  AppSelfUpdate::attachMessenger(messenger);
}

Task<void> startApplication(PathProvider paths, std::shared_ptr<PreferenceStore> preferences) {
  auto& app = application();
  configureSelfUpdate(app.engine->appMessenger());
  auto load = app.performance->measure("startup.boot_snapshots", loadBootSnapshots(preferences));
  auto snapshots = co_await std::move(load);

  std::vector<ProviderOverride> overrides;
  overrides.push_back(appMessengerOverride(app.engine->appMessenger()));
  overrides.push_back(appTexturesOverride(app.engine->textures()));
  overrides.push_back(appLifecycleProvider.overrideWithValue(app.lifecycle));
  overrides.push_back(performanceDiagnosticsProvider.overrideWithValue(app.performance));
  overrides.push_back(backendClientProvider.overrideWithValue(app.backend));
  // Every terminal tab draws its screen with VTE.
  overrides.push_back(terminalModelFactoryProvider.overrideWithValue(std::make_shared<const TerminalModelFactory>(
      TerminalModelFactory{[] { return std::make_unique<ui::VteTerminalModel>(); }})));
  overrides.push_back(navBootSnapshotProvider.overrideWithValue(std::make_shared<const NavBootSnapshot>(std::move(snapshots.nav))));
  overrides.push_back(appearanceBootSnapshotProvider.overrideWithValue(
      std::make_shared<const AppearanceBootSnapshot>(std::move(snapshots.appearance))));
  overrides.push_back(terminalFontEngineProvider.overrideWithValue(ui::gtkTerminalFontEngine()));
  // The file dock lays beside-chat files over the composer on screen.
  overrides.push_back(composerFileDockOverride());
  // Keyring failures are reported under the connection telemetry consent.
  overrides.push_back(keyringTelemetryConsentOverride());
  app.container = std::make_unique<ProviderContainer>(std::move(overrides));
  spawn(app.performance->measure("startup.terminal_fonts", registerTerminalFonts(*app.container)), "terminal fonts");
  app.window->mountRoot(*app.container, recordFirstFrame);

  spawn(cleanupWebTransferTemps(paths.temporaryDirectory(), EventLoop::current().clock().now()),
        "web transfer clean-up");
  startReleaseAgentWatchdog();
}

}  // namespace

void appMain(const VessaAppStart& start) {
  // The runtime every provider and task runs on, for the life of the process,
  // on the GLib main context the window's loop already iterates.
  static EventLoop loop(std::make_shared<SystemClock>());
  auto& app = application();
  if (app.window) return;
  ui::keepDefunctAccessiblesAnswering();
  app.lifecycle = std::make_shared<AppLifecycle>();
  auto snapshotWriter = std::make_shared<PerformanceSnapshotWriter>();
  app.performance = std::make_shared<PerformanceDiagnostics>(std::move(snapshotWriter), app.lifecycle);
  app.performance->start();
  app.startedAt = loop.clock().monotonicNow();
  app.window = std::make_unique<ui::AppWindow>(start.window, start.view, app.lifecycle, app.performance);
  app.engine = start.engine;
  if (auto* gtkApplication = g_application_get_default()) {
    g_signal_connect(gtkApplication, "shutdown", G_CALLBACK(+[](GApplication*, gpointer) { shutDown(); }), nullptr);
  }

  registerNerdSymbolsLicense();
  registerImeLicenses();
  registerWebVendorLicenses();
  auto paths = PathProvider::fromEnvironment();
  auto preferences = JsonFilePreferenceStore::shared(paths.applicationSupportDirectory() / "preferences.json");
  app.backend = environmentSupabaseRuntime(preferences);
  app.backend->start();
  spawn(startApplication(std::move(paths), std::move(preferences)), "application start");
}

}  // namespace vessa

extern "C" void vessa_app_main(const VessaAppStart* start) {
  if (start == nullptr) return;
  vessa::appMain(*start);
}
