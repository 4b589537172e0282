/*
 * Holds the switch that reveals hidden sessions and clears them out of the navigation while it is
 * off. Turning it off and a change of marks while it is off both gather the hidden rows and spawn
 * the same coroutine. That coroutine owns its entries and works through a ref, so it does not
 * touch the notifier after an await.
 */
#include "state/hidden_sessions/hidden_sessions_reveal.h"

#include <memory>
#include <utility>

#include "core/async/event_loop.h"
#include "database/app_database.h"
#include "state/app_core/app_visibility.h"
#include "state/app_core/core_providers.h"
#include "state/auth/project_scope.h"
#include "state/navigation/active_navigation_writer.h"
#include "state/navigation/last_real_session.h"
#include "state/starred_sessions/starred_sessions.h"
#include "state/terminal/open_tabs.h"

namespace vessa {

namespace {

constexpr Duration kBackgroundLimit = std::chrono::seconds(60);

bool names(const HiddenSessionEntry& entry, const OpenTab& tab) {
  return tab.projectId == entry.projectId && tab.sessionKind == entry.sessionKind && tab.sessionId == entry.sessionId;
}

// Takes the ref, not the notifier: the walk goes on across awaits.
Task<void> dismissFrom(Ref ref, std::vector<HiddenSessionEntry> entries) {
  if (entries.empty()) co_return;
  const auto profile = *ref.read(projectScopeProfileIdProvider);
  if (!profile) co_return;
  std::vector<SessionSelection> selections;
  selections.reserve(entries.size());
  for (const auto& entry : entries) selections.push_back({entry.projectId, entry.sessionId, entry.sessionKind});
  const auto database = ref.read(databaseProvider);
  // Asks first which projects select one of these sessions, so only those are written.
  const std::vector<std::string> projects = co_await database->projectsSelectingSessions(*profile, selections);
  // The ref can be unmounted during an await, so it is checked again before its next use.
  if (!ref.mounted()) co_return;
  const auto writer = ref.read(activeNavigationWriterProvider);
  for (const std::string& projectId : projects) {
    co_await writer->clearProjectSession(projectId);
    if (!ref.mounted()) co_return;
  }
  const auto lastSessions = ref.read(lastRealSessionProvider.notifier());
  for (const auto& entry : entries) lastSessions->forget(entry.sessionId, entry.sessionKind, entry.projectId);
  const auto tabs = ref.read(tabsProvider.notifier());
  // A copy of the list: closing a tab changes the open tabs, and the walk must not run over a list
  // that changes under it.
  const std::vector<std::shared_ptr<const OpenTab>> open = ref.read(tabsProvider)->tabs;
  for (const auto& tab : open) {
    if (!tab->sessionKind || !tab->sessionId) continue;
    for (const auto& entry : entries) {
      if (names(entry, *tab)) {
        tabs->close(tab->id);
        // One match is enough; duplicate entries would otherwise close the same tab twice.
        break;
      }
    }
  }
}

}  // namespace

bool HiddenSessionsReveal::build() {
  const auto visible = ref().read(appVisibleProvider);
  // Holds the visibility notifier weakly, since a strong pointer in its own listener would keep it
  // alive in a cycle.
  visibility_ = visible->addListener([this, weak = std::weak_ptr(visible)] {
    if (const auto notifier = weak.lock()) visibilityChanged(notifier->value());
  });
  ref().onDispose([this] { visibility_ = {}; });
  // While the reveal is on, changed marks remove nothing; that waits until it goes off.
  ref().listen(starredSessionsProvider, [this](const auto&, const auto&) {
    if (!state()) dismissOpenHiddenSessions();
  });
  return false;
}

void HiddenSessionsReveal::visibilityChanged(bool visible) {
  if (!visible) {
    // Keeps the first moment out of view, so a repeated report does not restart the count.
    if (!backgroundedAt_) backgroundedAt_ = EventLoop::current().clock().monotonicNow();
    return;
  }
  // The start is cleared on each return, so absences do not add up. No timer runs: the limit is
  // tested on coming back, where 59 s keeps the reveal and 60 s ends it.
  const auto since = std::exchange(backgroundedAt_, std::nullopt);
  if (since && state() && EventLoop::current().clock().monotonicNow() - *since >= kBackgroundLimit) set(false);
}

void HiddenSessionsReveal::set(bool value) {
  if (value == state()) return;
  setState(value);
  if (!value) dismissOpenHiddenSessions();
}

Task<void> HiddenSessionsReveal::dismiss(std::vector<HiddenSessionEntry> entries) {
  return dismissFrom(ref(), std::move(entries));
}

void HiddenSessionsReveal::dismissOpenHiddenSessions() {
  const auto marks = ref().read(starredSessionsProvider);
  const auto* rows = marks.valueOrNull();
  // Without loaded marks there is nothing to go by; the listener set up in build tries again when
  // they change.
  if (rows == nullptr) return;
  std::vector<HiddenSessionEntry> entries;
  for (const StarredSession& row : *rows) {
    if (row.hidden) entries.push_back({row.projectId, row.sessionId, row.sessionKind});
  }
  spawn(dismiss(std::move(entries)), "dismissing hidden sessions");
}

Stream<std::int64_t> watchHiddenSessionCountOfProfile(Ref ref) {
  const auto profile = ref.watch(projectScopeProfileIdProvider);
  // The profile is watched, so this single 0 gives way to a real count once there is one.
  if (!*profile) return Stream<std::int64_t>::fromValues({0});
  auto database = ref.watch(databaseProvider);
  // The stream reads the database's tables: keep it while it delivers.
  return database->watchHiddenSessionCount(**profile).map([database](const std::int64_t& count) { return count; });
}

const NotifierProvider<HiddenSessionsReveal> hiddenSessionsRevealProvider("hiddenSessionsReveal");
const StreamProvider<std::int64_t> hiddenSessionCountProvider("hiddenSessionCount",
                                                                     watchHiddenSessionCountOfProfile,
                                                                     {.autoDispose = true});

}  // namespace vessa
