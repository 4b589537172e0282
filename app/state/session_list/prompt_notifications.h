#pragma once

// Raises a local needs-input notification for each session of a connected
// project that stops at a question, withdraws it when the question is gone,
// and opens the session a tapped notification names. Watched by the
// application for the whole life of its window; it keeps the session lists
// it reads alive and refreshing. Main loop only.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "core/providers/app_lifecycle.h"
#include "core/providers/providers.h"
#include "core/async/timer.h"
#include "domain/session_list/agent_sessions_result.h"
#include "domain/session_list/project_key.h"

namespace vessa {

class NotificationService;
struct NavContext;

// The session list of each project, as the session list stream gives it.
using AgentSessionsFamily = ProviderFamily<StreamProvider<AgentSessionsResult>, ProjectKey>;

// Which family the notifier reads the lists from: the session list stream,
// unless a test names another. None reads nothing.
struct SessionListSource {
  const AgentSessionsFamily* lists = nullptr;
  bool operator==(const SessionListSource&) const = default;
};

std::shared_ptr<const SessionListSource> buildPromptSessionLists(Ref ref);
extern const Provider<const SessionListSource> promptSessionListsProvider;

struct ProjectConfig;

// A session of a listed project whose agent waits at a menu.
struct WaitingMenu {
  const ProjectConfig& project;
  const std::string& machineId;
  const AgentSessionRef& session;
  const AgentPromptMenu& menu;
};

// Visits the menus waiting in discovery's projects on connected hosts, hidden
// sessions left out, and keeps this computer's connection asked for. Answers
// the projects whose menus are all known: those visited and those gone since
// the last walk (`knownProjectIds` carries the ids between walks).
std::set<std::string> walkWaitingMenus(const Ref& ref, std::set<std::string>& knownProjectIds,
                                       const std::function<void(const WaitingMenu&)>& visit);

// The localized texts a notification shows: "Needs your input" and "Agent session".
struct PromptNotificationTexts {
  std::string body;
  std::string title;

  bool operator==(const PromptNotificationTexts&) const = default;
  std::size_t hash() const;
};

class PromptNotifications : public Notifier<std::monostate>,
                            public std::enable_shared_from_this<PromptNotifications> {
 public:
  static constexpr Duration kRebuildInterval = seconds(10);

  explicit PromptNotifications(PromptNotificationTexts texts);

  std::monostate build() override;

  // The user has the session in front of them: the application resumed, the
  // project open (not the profile page) and the agent session selected.
  bool isViewing(const NavContext& context, std::string_view projectId, std::string_view sessionId) const;

 private:
  void start();
  void stop();
  void rebuildNow();
  void openPayload(const std::string& payload);
  void runLogged(Task<void> task, std::string operation);
  static void logError(std::string_view operation, const std::exception_ptr& error);

  PromptNotificationTexts texts_;
  bool started_ = false;
  std::shared_ptr<NotificationService> service_;
  // Raised, or recorded without raising because the user was looking: id to
  // the question text, and id to its project.
  std::map<std::string, std::string> shown_;
  std::map<std::string, std::string> shownProject_;
  std::set<std::string> knownProjectIds_;
  std::shared_ptr<AppLifecycle> lifecycleSource_;
  std::optional<AppLifecycleState> lifecycle_;
  ListenerRegistration lifecycleListener_;
  Timer refresh_;
};

extern const ProviderFamily<NotifierProvider<PromptNotifications>, PromptNotificationTexts> promptNotificationsProvider;

// Opens the session a notification's payload names; never fails (a failure
// is logged).
Task<void> openPromptNotificationPayload(Ref ref, std::string payload);

}  // namespace vessa
