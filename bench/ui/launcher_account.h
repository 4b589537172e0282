#pragma once

// This computer's General project as a signed-in user opens the new-session
// launcher on it, for the launcher's benchmarks: a private tmux and home
// directory whose ~/.local/bin holds a signed-in stand-in `claude`, the
// program's providers over a database in a temporary folder, terminals drawn
// with VTE, and the project's new-session draft selected.

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/providers/provider_container.h"
#include "domain/projects/project_entry.h"
#include "frame_clock.h"
#include "key_typing.h"
#include "services/local_host/local_login_environment.h"
#include "source_dir.h"
#include "state/auth/auth_providers.h"
#include "state/composer/composer_draft_store.h"
#include "state/connection/connection_manager.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/projects/general_project.h"
#include "state/terminal/terminal_model_factory.h"
#include "state/terminal_fonts/terminal_font_providers.h"
#include "support/agent_cli_stand_ins.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "support/tmux_fixture.h"
#include "ui/terminal/vte_terminal_model.h"
#include "ui/terminal_fonts/gtk_terminal_font_engine.h"

namespace vessa {

class LauncherAccount {
 public:
  LauncherAccount() {
    // The brand pictures and key lists come from the checkout, as in the tests.
    if (const char* old = std::getenv("VESSA_ASSETS_DIR")) oldAssets_ = old;
    setenv("VESSA_ASSETS_DIR", (transcript_bench::sourceDir() / "assets").c_str(), 1);
    LocalLoginEnvironment::shared().forget();
    const auto bin = tmux_.home() / ".local/bin";
    std::filesystem::create_directories(bin);
    std::ofstream(bin / "claude") << test::standInScript(test::StandInCli::claude);
    chmod((bin / "claude").c_str(), 0755);
    std::filesystem::create_directories(tmux_.home() / ".claude");
    std::ofstream(tmux_.home() / ".claude/.credentials.json") << "{}";

    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(directory_), test::databaseInsideOverride(directory_),
        authUserProvider.overrideWith(
            [](Ref) { return Stream<std::optional<AuthUser>>::fromValues({AuthUser{"user-1", "ana@example.com"}}); }),
        authRestoreSucceededProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({true}); }),
        terminalModelFactoryProvider.overrideWithValue(std::make_shared<const TerminalModelFactory>(
            TerminalModelFactory{[] { return std::make_unique<ui::VteTerminalModel>(); }})),
        terminalFontEngineProvider.overrideWithValue(ui::gtkTerminalFontEngine()),
        // Only what the benchmark starts runs on the host.
        hostIntegrationHooksProvider.overrideWithValue(std::make_shared<const HostIntegrationHooks>())});
    keep_.push_back(container_->listen(authUserProvider, [](const auto&, const auto&) {}));
    entry_.project = finishOnLoop(ensureGeneralProject(*container_, "local", true).start());
    auto writer = container_->read(activeNavigationWriterProvider);
    finishOnLoop(writer->record(entry_.project.id).start());
    finishOnLoop(writer->recordNewSessionDraft(entry_.project.id).start());
    auto drafts = container_->read(composerDraftStoreProvider);
    if (!drafts->profileId()) drafts->useProfile("user-1");
  }
  ~LauncherAccount() {
    keep_.clear();
    container_->read(connectionManagerProvider)->disposeAll();
    container_.reset();
    // The database closes on a worker once the container's disposal ran.
    settle(loop_, std::chrono::seconds(30));
    if (oldAssets_) {
      setenv("VESSA_ASSETS_DIR", oldAssets_->c_str(), 1);
    } else {
      unsetenv("VESSA_ASSETS_DIR");
    }
  }
  LauncherAccount(const LauncherAccount&) = delete;
  LauncherAccount& operator=(const LauncherAccount&) = delete;

  ProviderContainer& container() { return *container_; }
  const ProjectEntry& entry() const { return entry_; }
  EventLoop& loop() { return loop_; }

 private:
  EventLoop loop_{std::make_shared<SystemClock>()};
  test::TmuxFixture tmux_{test::TmuxFixtureOptions{.exportToProcess = true}};
  test::TempDir directory_;
  std::optional<ProviderContainer> container_;
  std::vector<ProviderSubscription> keep_;
  ProjectEntry entry_;
  std::optional<std::string> oldAssets_;
};

}  // namespace vessa
