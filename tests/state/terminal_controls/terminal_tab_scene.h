#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "core/providers/provider_container.h"
#include "services/connection/host_connection.h"
#include "services/local_host/local_pty_connector.h"
#include "state/navigation/nav_context.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal/terminal_model_factory.h"
#include "state/terminal/terminal_session_controller.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "support/text_terminal_model.h"

namespace vessa::test {

inline constexpr char kSceneProject[] = "p-demo";
inline constexpr char kSceneProjectPath[] = "/w/demo";
inline constexpr char kSceneHost[] = "here";

// The session the navigation shows, set by the test.
class ShownSession : public Notifier<NavContext> {
 public:
  NavContext build() override { return show(std::nullopt, std::nullopt); }
  void select(std::optional<std::string> kind, std::optional<std::string> id) { setState(show(kind, id)); }

 private:
  static NavContext show(std::optional<std::string> kind, std::optional<std::string> id) {
    NavContext context;
    context.activeProjectId = kSceneProject;
    context.activeNavItemKind = "project";
    context.selectedSessionKind = std::move(kind);
    context.selectedSessionId = std::move(id);
    return context;
  }
};
inline const NotifierProvider<ShownSession> shownSessionProvider("shownSession");

// The tabs of one project over a real database, with this computer as
// their host: a tab that attaches runs in a real pseudo-terminal, and its
// model keeps what the terminal prints as text. Agent sessions open in the
// terminal view.
class TerminalTabScene {
 public:
  // Runs the loop until the condition holds, for at most the real time given.
  using Wait = std::function<bool(const std::function<bool()>&, std::chrono::milliseconds)>;

  // In raw mode without echo, `cat -vT` shows every byte it reads visibly:
  // ESC as "^[", Ctrl+B as "^B", a tab as "^I", a carriage return as "^M".
  // The mark tells that the terminal no longer echoes.
  static constexpr char kShowBytes[] = "stty raw -echo; printf '%s' showing; exec cat -vT";

  TerminalTabScene(EventLoop& loop, Wait wait) : loop_(loop), wait_(std::move(wait)) {
    container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        pathsInsideOverride(directory_), databaseInsideOverride(directory_),
        navFinalProvider.overrideWith([](Ref ref) { return ref.watch(shownSessionProvider); }),
        terminalModelFactoryProvider.overrideWithValue(std::make_shared<const TerminalModelFactory>(
            TerminalModelFactory{[] { return std::make_unique<TextTerminalModel>(); }}))});
    keepPreferences_ = container_->listen(devicePreferencesProvider, [](const auto&, const auto&) {});
    (void)container_->read(devicePreferencesProvider.notifier())->setDetailViewMode(DetailViewMode::terminal);
    EXPECT_TRUE(waitFor([&] { return preferences().detailViewMode == DetailViewMode::terminal; }));
  }
  // What uses the container goes first.
  void finish() {
    if (!container_) return;
    for (const auto& tab : container_->read(tabsProvider)->tabs) tab->controller->dispose();
    if (connection_) connection_->dispose();
    keepPreferences_.close();
    loop_.runUntilIdle();
    container_.reset();
    waitFor([&] { return loop_.externalWork() == 0; });
  }
  ~TerminalTabScene() { finish(); }

  ProviderContainer& container() { return *container_; }
  bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    return wait_(done, limit);
  }

  const DevicePrefs& preferences() { return *container_->read(devicePreferencesProvider); }
  void setMode(InputAssistMode mode) {
    (void)container_->read(devicePreferencesProvider.notifier())->selectInputAssist(mode);
    EXPECT_TRUE(waitFor([&] { return preferences().inputAssistMode == mode; }));
  }
  void show(std::optional<std::string> kind, std::optional<std::string> id) {
    container_->read(shownSessionProvider.notifier())->select(std::move(kind), std::move(id));
    container_->flush();
  }
  // Agent tabs are shown by their session id, plain ones by their name;
  // nothing attaches them.
  void openAgentTab(AgentKind agent, const std::string& id) {
    container_->read(tabsProvider.notifier())
        ->openAgentSession("true", nullptr, kSceneHost, kSceneProject, kSceneProjectPath,
                           AgentSessionRef{.agent = agent, .id = id}, {.select = false});
  }
  void openPlainTab(const std::string& name) {
    container_->read(tabsProvider.notifier())->openOrSelect("true", nullptr, kSceneHost, kSceneProject, name, name,
                                                            {.select = false});
  }
  // A Claude tab "s-bytes", shown, whose terminal shows the bytes it is sent.
  void openShowingTab() {
    connection_ = std::make_shared<HostConnection>(
        std::make_shared<ChannelNotifier>(ConnectionChannel::thisMac), std::make_shared<LocalPtyConnector>(), nullptr,
        HostConfig{.id = kSceneHost, .name = "Here", .transport = HostTransport::local}, nullptr, "");
    connection_->start();
    container_->read(tabsProvider.notifier())
        ->openAgentSession(kShowBytes, connection_, kSceneHost, kSceneProject, kSceneProjectPath,
                           AgentSessionRef{.agent = AgentKind::claude, .id = "s-bytes"},
                           {.select = false, .attachNow = true});
    show("agent", "s-bytes");
    EXPECT_TRUE(waitFor([&] { return session().hasChannel() && shown().ends_with("showing"); })) << shown();
    session().terminal().clear();
  }

  // The tab opened last.
  TerminalSessionController& session() { return *container_->read(tabsProvider)->tabs.back()->controller; }
  const std::string& shown() { return static_cast<TextTerminalModel&>(session().terminal()).received(); }
  // Once as much has arrived, and a little real time later still.
  bool showsExactly(const std::string& text) {
    waitFor([&] { return shown().size() >= text.size(); });
    waitFor([] { return false; }, std::chrono::milliseconds(150));
    return shown() == text;
  }

 private:
  EventLoop& loop_;
  Wait wait_;
  TempDir directory_;
  std::unique_ptr<ProviderContainer> container_;
  ProviderSubscription keepPreferences_;
  std::shared_ptr<HostConnection> connection_;
};

}  // namespace vessa::test
