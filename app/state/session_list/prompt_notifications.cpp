/*
 * Turns the menus at which agents wait into notifications and takes them back. Watched providers
 * and a timer cause rebuilds; build() walks the waiting menus, compares them with its records from
 * earlier builds, then asks the notification service to show or cancel. The records live in the
 * notifier and outlast a build, which keeps a repeated walk quiet. A tap goes the other way: its
 * payload is decoded, matched against the listed projects and turned into a tab selection.
 */
#include "state/session_list/prompt_notifications.h"

#include <tuple>
#include <utility>
#include <vector>

#include "core/base/errors.h"
#include "core/text/hashing.h"
#include "core/base/log.h"
#include "core/text/text_trim.h"
#include "domain/hosts/machine_id.h"
#include "domain/session_list/needs_input_notification.h"
#include "platform/notification_service.h"
#include "services/connection/host_connection.h"
#include "state/agent_sessions/agent_sessions_stream.h"
#include "state/app_core/app_lifecycle_provider.h"
#include "state/app_core/notification_service_provider.h"
#include "state/connection/connection_manager.h"
#include "state/discovery/project_discovery.h"
#include "state/hosts/hosts_provider.h"
#include "state/navigation/nav_context.h"
#include "state/starred_sessions/starred_sessions.h"
#include "state/terminal/open_tabs.h"

namespace vessa {

namespace {

constexpr char kLocalHost[] = "local";
constexpr char kAgentSessionKind[] = "agent";

using HiddenSession = std::tuple<std::string, std::string, std::string>;

std::set<HiddenSession> hiddenSessionsOf(const std::vector<StarredSession>* rows) {
  std::set<HiddenSession> hidden;
  if (!rows) return hidden;
  for (const auto& row : *rows) {
    if (row.hidden) hidden.emplace(row.projectId, row.sessionKind, row.sessionId);
  }
  return hidden;
}

// The Unsorted entries have no directory whose agents could be asked.
std::vector<ProjectConfig> listedProjects(const std::vector<ProjectEntry>* entries) {
  std::vector<ProjectConfig> projects;
  if (!entries) return projects;
  projects.reserve(entries->size());
  for (const auto& entry : *entries) {
    if (!entry.project.path.empty()) projects.push_back(entry.project);
  }
  return projects;
}

}  // namespace

// First settles which projects have gone, then reads the lists of those still present. The
// references in a WaitingMenu point into data held by this function's locals, so a visitor must
// copy what it wants to keep.
std::set<std::string> walkWaitingMenus(const Ref& ref, std::set<std::string>& knownProjectIds,
                                       const std::function<void(const WaitingMenu&)>& visit) {
  auto connections = ref.watch(connectionManagerProvider);
  if (!connections->peek(kLocalHost)) {
    // This computer's own agents are observed through its connection.
    connections->get(kLocalHost).onCompleteWith([](const FutureBase& done) { (void)done.error(); });
  }
  const auto* installation = ref.watch(installationIdProvider).valueOrNull();
  const std::optional<std::string> installationId = installation ? std::optional(*installation) : std::nullopt;
  const std::vector<ProjectConfig> projects = listedProjects(ref.watch(discoveryProvider).valueOrNull());

  std::set<std::string> currentIds;
  for (const auto& project : projects) currentIds.insert(project.id);
  std::set<std::string> known;
  // Ids held from the last walk but no longer listed count as known, since a project that has gone
  // has no menus left. With {a, b} held and {b, c} listed, known starts as {a} and the held set
  // becomes {b, c}, so a is reported gone now and not again in the next walk.
  for (const auto& id : knownProjectIds) {
    if (!currentIds.contains(id)) known.insert(id);
  }
  knownProjectIds = std::move(currentIds);

  const auto hidden = hiddenSessionsOf(ref.watch(starredSessionsProvider).valueOrNull());
  const auto source = ref.watch(promptSessionListsProvider);
  if (!source->lists) return known;
  for (const auto& project : projects) {
    // A project skipped here or by the checks below stays out of the answer, which build() reads
    // as unknown and not as having no menus.
    if (!connections->peek(project.hostId)) continue;
    const auto machineId = machineIdForHost(project.hostId, installationId);
    if (!machineId) continue;
    const auto list = ref.watch((*source->lists)(ProjectKey{project.hostId, project.path})).sharedValue();
    if (!list || !list->presenceKnown) continue;
    // Marked before the menus are looked at, so a project whose menus are all gone or hidden is
    // still in the answer and its old notifications can be withdrawn.
    known.insert(project.id);
    for (const auto& [key, menu] : *list->prompts) {
      if (!menu) continue;
      const AgentSessionRef* session = sessionForPromptKey(*list->sessions, key);
      if (!session || hidden.contains({project.id, kAgentSessionKind, session->id})) continue;
      visit(WaitingMenu{project, *machineId, *session, *menu});
    }
  }
  return known;
}

std::size_t PromptNotificationTexts::hash() const {
  std::size_t seed = std::hash<std::string>()(body);
  hashCombine(seed, std::hash<std::string>()(title));
  return seed;
}

PromptNotifications::PromptNotifications(PromptNotificationTexts texts) : texts_(std::move(texts)) {}

// The service callback and the timer hold weak pointers, so neither keeps the notifier alive, and
// a call after its end does nothing. The lifecycle listener stores the new state without causing a
// rebuild; the next build reads it.
void PromptNotifications::start() {
  started_ = true;
  lifecycleSource_ = ref().read(appLifecycleProvider);
  lifecycle_ = lifecycleSource_->state();
  lifecycleListener_ = lifecycleSource_->addListener([this] { lifecycle_ = lifecycleSource_->state(); });
  service_ = ref().read(notificationServiceProvider);
  std::weak_ptr<PromptNotifications> weak = weak_from_this();
  service_->init([weak](const std::string& payload) {
            if (auto self = weak.lock()) self->openPayload(payload);
          })
      .onCompleteWith([](const FutureBase& done) {
        if (auto error = done.error()) logError("initialize", error);
      });
  refresh_ = Timer::periodic(kRebuildInterval, [weak] {
    if (auto self = weak.lock()) self->rebuildNow();
  });
}

// Clearing started_ lets a later build() run start() again; the records of shown notifications
// stay in place.
void PromptNotifications::stop() {
  refresh_.cancel();
  started_ = false;
  lifecycleListener_.remove();
}

void PromptNotifications::rebuildNow() {
  try {
    ref().invalidateSelf();
  } catch (const StateError&) {
    // The provider is gone; the next listener starts afresh.
    stop();
  }
}

std::monostate PromptNotifications::build() {
  if (!started_) start();
  const Ref& ref = this->ref();

  const auto navigation = ref.watch(navFinalProvider);
  std::map<std::string, std::string> active;
  std::map<std::string, std::string> activeProjects;
  const auto evaluated = walkWaitingMenus(ref, knownProjectIds_, [&](const WaitingMenu& waiting) {
    const ProjectConfig& project = waiting.project;
    const AgentSessionRef& session = waiting.session;
    const std::string id = needsInputNotificationId(waiting.machineId, session);
    const std::string text(waiting.menu.question ? trimWhiteSpace(*waiting.menu.question) : std::string_view());
    active[id] = text;
    activeProjects[id] = project.id;
    // The text is part of the comparison: the same question on a later build returns here, while a
    // new one under the same id goes on. If "Proceed?" becomes "Overwrite?", the second replaces
    // the first in shown_ and is raised unless the user is viewing the session.
    if (const auto found = shown_.find(id); found != shown_.end() && found->second == text) return;
    shown_[id] = text;
    shownProject_[id] = project.id;
    // Recorded all the same, so leaving the session does not raise it later.
    if (isViewing(*navigation, project.id, session.id)) return;
    // With the question "Proceed?" the body is the localized text, a line break and "Proceed?"; a
    // missing or blank question leaves the localized text alone.
    NeedsInputNotice notice{.id = id,
                            .payload = encodeNeedsInputPayload(project.hostId, project.id, session.id),
                            .title = texts_.title,
                            .body = text.empty() ? texts_.body : texts_.body + "\n" + text};
    runLogged(service_->showNeedsInput(std::move(notice)), "show");
  });

  std::vector<std::string> ids;
  // The ids are copied because the loop below erases from shown_, and the id is still needed for
  // the cancel once its map entry is gone.
  for (const auto& [id, text] : shown_) ids.push_back(id);
  for (const auto& id : ids) {
    if (active.contains(id)) continue;
    const auto project = shownProject_.find(id);
    // A project this build could not look at keeps its notifications standing.
    if (project != shownProject_.end() && !evaluated.contains(project->second)) continue;
    // With the text forgotten, the same question counts as new if it comes back.
    shown_.erase(id);
    shownProject_.erase(id);
    runLogged(service_->cancelNeedsInput(id), "cancel");
  }
  // The id is made from machine and session, not from the project, and the early return in the
  // visitor skips shownProject_. This keeps it at the project the session was last seen in, which
  // decides a later withdrawal.
  for (auto& [id, projectId] : activeProjects) shownProject_[id] = projectId;
  return {};
}

// lifecycle_ is empty until start() has run, and an empty optional does not equal resumed, so
// nothing counts as viewed before then.
bool PromptNotifications::isViewing(const NavContext& context, std::string_view projectId,
                                    std::string_view sessionId) const {
  return lifecycle_ == AppLifecycleState::resumed && context.activeNavItemKind != "profile" &&
         context.activeProjectId == projectId && context.selectedSessionKind == kAgentSessionKind &&
         context.selectedSessionId == sessionId;
}

void PromptNotifications::openPayload(const std::string& payload) {
  try {
    spawn(openPromptNotificationPayload(ref(), payload), "promptNotifications: open");
  } catch (const StateError&) {
    logError("open", std::current_exception());
  }
}

void PromptNotifications::runLogged(Task<void> task, std::string operation) {
  std::move(task).start().onCompleteWith([operation = std::move(operation)](const FutureBase& done) {
    if (auto error = done.error()) logError(operation, error);
  });
}

void PromptNotifications::logError(std::string_view operation, const std::exception_ptr& error) {
  logFailure("promptNotifications", std::string(operation) + " failed", error);
}

Task<void> openPromptNotificationPayload(Ref ref, std::string payload) {
  try {
    const auto target = decodeNeedsInputPayload(payload);
    if (!target) co_return;
    const auto* listed = ref.read(discoveryProvider).valueOrNull();
    const std::vector<ProjectConfig> projects = listedProjects(listed);
    const auto source = ref.read(promptSessionListsProvider);
    const auto tabs = ref.read(tabsProvider.notifier());
    for (const auto& project : projects) {
      // A payload that names a project must match it as well as the host; without one, the
      // projects of that host are tried in turn until a list holds the session.
      if (project.hostId != target->hostId || (target->projectId && project.id != *target->projectId)) continue;
      if (!source->lists) break;
      const auto list = ref.read((*source->lists)(ProjectKey{project.hostId, project.path})).sharedValue();
      if (!list) continue;
      if (const AgentSessionRef* session = sessionForPromptKey(*list->sessions, target->sessionId)) {
        co_await tabs->selectByNavigation(project.id, session->id);
        co_return;
      }
    }
    // Reached when no list held the session, for example because its list has no value yet. A
    // payload with a project still opens by its own ids; one without does nothing.
    if (target->projectId) co_await tabs->selectByNavigation(*target->projectId, target->sessionId);
  } catch (...) {
    logFailure("promptNotifications", "open failed", std::current_exception());
  }
}

std::shared_ptr<const SessionListSource> buildPromptSessionLists(Ref) {
  return std::make_shared<const SessionListSource>(SessionListSource{.lists = &agentSessionsProvider});
}

const Provider<const SessionListSource> promptSessionListsProvider("promptSessionLists",
                                                                           buildPromptSessionLists);
// The texts are the key, so texts in another language get their own notifier with empty records.
// It has to be owned by a shared_ptr, since start() takes weak_from_this().
const ProviderFamily<NotifierProvider<PromptNotifications>, PromptNotificationTexts> promptNotificationsProvider(
        "promptNotifications",
        [](const PromptNotificationTexts& texts) { return std::make_shared<PromptNotifications>(texts); },
        {.autoDispose = true});

}  // namespace vessa
