/*
 * Writes the user's navigation into the database, for whichever profile is current when a call
 * starts. Project writes go through prepare, which takes the database and profile, asks the guard
 * whether the project is accepted and decides the mark; a refused project ends the call there.
 * Writes of the profile's own row use profileWrite, which has no guard to await. The resulting
 * ProjectWrite is then used for each later step, so a call that suspends several times keeps to
 * one profile. The writer holds no navigation state of its own, only the Ref it reads from on each
 * call.
 */
#include "state/navigation/active_navigation_writer.h"

#include <utility>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/text/uuid.h"
#include "database/app_database.h"
#include "domain/files/file_browser_nav_state.h"
#include "state/app_core/core_providers.h"
#include "state/navigation/nav_context.h"
#include "state/settings/device_preferences.h"

namespace vessa {
namespace {

constexpr const char* kArea = "activeNavigation";
// Has to equal the id buildNavigationProfileId gives when signed out: the mark is decided by
// comparing against it, so a differing spelling would let signed-out writes be marked.
constexpr const char* kLocalProfile = "local";
constexpr const char* kDefaultSection = "devices";

// A missing row and an empty stored section both give "devices", so callers can pass the result on
// without checking for either.
std::string storedSection(const std::optional<Profile>& active) {
  return active && !active->activeProfileSection.empty() ? active->activeProfileSection : kDefaultSection;
}

}  // namespace

// Holds the database and a copy of the profile id across suspensions: an account change midway
// can't split one operation between two profiles, and the shared pointer keeps the database alive
// until the last step.
struct ActiveNavigationWriter::ProjectWrite {
  std::shared_ptr<AppDatabase> database;
  std::string profile;
  bool accepted = false;
  bool marked = false;

  // This installation's id for a marked write, asked only when needed.
  Task<std::optional<std::string>> origin() const {
    // An unmarked write carries no origin and skips the installation id lookup altogether.
    if (!marked) co_return std::nullopt;
    co_return co_await database->installationId();
  }
};

// projectId is a reference still used after the suspension, so the caller's string must outlive
// the task. The callers here await it at once with a parameter held in their own coroutine frame.
// With mayMark false the write is never marked, whatever the profile or setting.
Task<ActiveNavigationWriter::ProjectWrite> ActiveNavigationWriter::prepare(const std::string& projectId,
                                                                           bool mayMark) {
  ProjectWrite write{ref_.read(databaseProvider), *ref_.read(navigationProfileIdProvider)};
  write.accepted = co_await write.database->guardNavigationProject(write.profile, projectId);
  // Read at the moment of the write: turning sync on later does not mark
  // what was written before.
  write.marked = write.accepted && mayMark && write.profile != kLocalProfile &&
                 ref_.read(devicePreferencesProvider)->navSyncEnabled && isUuid(projectId);
  co_return write;
}

// The third initializer sets accepted, as there is no project to refuse. The mark leaves out the
// UUID test for the same reason.
ActiveNavigationWriter::ProjectWrite ActiveNavigationWriter::profileWrite() {
  ProjectWrite write{ref_.read(databaseProvider), *ref_.read(navigationProfileIdProvider), true};
  write.marked = write.profile != kLocalProfile && ref_.read(devicePreferencesProvider)->navSyncEnabled;
  return write;
}

Task<void> ActiveNavigationWriter::record(std::optional<std::string> projectId,
                                          std::optional<std::string> sessionKind,
                                          std::optional<std::string> sessionId) {
  if (!projectId) {
    co_await clearProject();
    co_return;
  }
  // Half a pair is dropped rather than stored. Kind "agent" without an id, for instance, skips the
  // selection write below and still opens the project, leaving its stored selection untouched.
  if (sessionKind.has_value() != sessionId.has_value()) {
    sessionKind.reset();
    sessionId.reset();
  }
  const ProjectWrite write = co_await prepare(*projectId, true);
  if (!write.accepted) co_return;
  // The selection lands first, so a reader following the active project
  // finds it in place.
  if (sessionId) {
    // A failed selection is logged on its own and doesn't stop the project from being opened
    // below. The origin is fetched inside the try, so an AppError from that lookup is handled the
    // same way.
    try {
      const auto origin = co_await write.origin();
      co_await write.database->setProjectNavigation(write.profile, *projectId, sessionKind, sessionId, origin,
                                                    write.marked);
    } catch (const AppError& error) {
      logFailure(kArea, "project write failed", error.what());
    }
  }
  // Read because setActiveNavigation takes a section along with the project; passing the stored
  // one back keeps the pane's place.
  const auto active = co_await write.database->activeNavigationState(write.profile);
  try {
    const auto origin = co_await write.origin();
    co_await write.database->setActiveNavigation(write.profile, "project", *projectId, storedSection(active), origin,
                                                 write.marked);
  } catch (const AppError& error) {
    logFailure(kArea, "local write failed", error.what());
  }
}

// Passes neither a kind nor a project, only the section just read.
Task<void> ActiveNavigationWriter::clearProject() {
  const ProjectWrite write = profileWrite();
  const auto active = co_await write.database->activeNavigationState(write.profile);
  const auto origin = co_await write.origin();
  co_await write.database->setActiveNavigation(write.profile, std::nullopt, std::nullopt, storedSection(active),
                                               origin, write.marked);
}

// Goes through record without a session, so the remembered project passes the guard again and its
// own selection isn't rewritten.
Task<void> ActiveNavigationWriter::closeProfile() {
  const std::string profile = *ref_.read(navigationProfileIdProvider);
  const auto active = co_await ref_.read(databaseProvider)->activeNavigationState(profile);
  if (!active || !active->activeProjectId) {
    co_await clearProject();
    co_return;
  }
  // A remembered project that is gone is refused, and the pane stays open.
  co_await record(active->activeProjectId);
}

Task<void> ActiveNavigationWriter::recordProfile(std::optional<std::string> section) {
  const ProjectWrite write = profileWrite();
  const auto active = co_await write.database->activeNavigationState(write.profile);
  const auto origin = co_await write.origin();
  co_await write.database->setProfileNavigation(write.profile, section.value_or(storedSection(active)), origin,
                                                write.marked);
}

Task<void> ActiveNavigationWriter::clearProjectSession(std::string projectId) {
  const ProjectWrite write = co_await prepare(projectId, true);
  if (!write.accepted) co_return;
  try {
    const auto origin = co_await write.origin();
    co_await write.database->setProjectNavigation(write.profile, projectId, std::nullopt, std::nullopt, origin,
                                                  write.marked);
  } catch (const AppError& error) {
    logFailure(kArea, "clear session failed", error.what());
  }
}

// The state is encoded inside the try, so an AppError raised there is logged like a failed write.
Task<void> ActiveNavigationWriter::setFileBrowserState(std::string projectId, FileBrowserNavState state) {
  const ProjectWrite write = co_await prepare(projectId, true);
  if (!write.accepted) co_return;
  try {
    std::string text = state.encode();
    const auto origin = co_await write.origin();
    co_await write.database->setFileBrowserState(write.profile, projectId, std::move(text), origin, write.marked);
  } catch (const AppError& error) {
    logFailure(kArea, "file browser write failed", error.what());
  }
}

// ideaMaySync goes in as mayMark: a false value keeps the write unmarked even where the profile,
// the setting and the project id would allow it.
Task<void> ActiveNavigationWriter::setCreatingSessionIdea(std::optional<std::string> ideaId, std::string projectId,
                                                          bool ideaMaySync) {
  const ProjectWrite write = co_await prepare(projectId, ideaMaySync);
  if (!write.accepted) co_return;
  try {
    const auto origin = co_await write.origin();
    co_await write.database->setCreatingSessionIdea(write.profile, projectId, std::move(ideaId), origin,
                                                    write.marked);
  } catch (const AppError& error) {
    logFailure(kArea, "creating-session idea write failed", error.what());
  }
}

Task<std::string> ActiveNavigationWriter::recordNewSessionDraft(std::string projectId) {
  // Made before the guard, so each way out returns the same id that would be stored.
  std::string draftId = uuidV4();
  const ProjectWrite write = co_await prepare(projectId, true);
  if (!write.accepted) co_return draftId;
  try {
    const auto origin = co_await write.origin();
    co_await write.database->setProjectNavigation(write.profile, projectId, "new", draftId, origin, write.marked);
  } catch (const AppError& error) {
    logFailure(kArea, "new session draft write failed", error.what());
  }
  co_return draftId;
}

// Shared by the handoff and the clearing, which differ only in whether a sessionId is given.
// Whether the draft is still selected is left to the database call, whose answer is returned; a
// refused project also gives false.
Task<bool> ActiveNavigationWriter::replaceNewSessionDraft(std::string draftId, std::string projectId,
                                                          std::optional<std::string> sessionId) {
  const ProjectWrite write = co_await prepare(projectId, true);
  if (!write.accepted) co_return false;
  const auto origin = co_await write.origin();
  co_return co_await write.database->replaceNewSessionDraft(write.profile, std::move(projectId), std::move(draftId),
                                                            std::move(sessionId), origin, write.marked);
}

Task<bool> ActiveNavigationWriter::handoffNewSessionDraft(std::string draftId, std::string projectId,
                                                          std::string sessionId) {
  co_return co_await replaceNewSessionDraft(std::move(draftId), std::move(projectId), std::move(sessionId));
}

Task<bool> ActiveNavigationWriter::clearNewSessionDraftIfCurrent(std::string draftId, std::string projectId) {
  co_return co_await replaceNewSessionDraft(std::move(draftId), std::move(projectId), std::nullopt);
}

// Passes mayMark as false and hands neither origin nor mark to the database, since this column
// stays on the device.
Task<void> ActiveNavigationWriter::setPinnedExpanded(std::string projectId, bool expanded) {
  const ProjectWrite write = co_await prepare(projectId, false);
  if (!write.accepted) co_return;
  co_await write.database->setPinnedExpanded(write.profile, std::move(projectId), expanded);
}

Task<void> ActiveNavigationWriter::setSessionListFilter(std::string projectId, std::string filter) {
  const ProjectWrite write = co_await prepare(projectId, false);
  if (!write.accepted) co_return;
  co_await write.database->setSessionListFilter(write.profile, std::move(projectId), std::move(filter));
}

Task<void> ActiveNavigationWriter::setRailExpanded() {
  co_await ref_.read(devicePreferencesProvider.notifier())->setRailExpanded();
}

// The writer reads its providers at call time instead of watching them, so one instance follows
// profile and setting changes without being rebuilt.
const Provider<ActiveNavigationWriter> activeNavigationWriterProvider(
    "activeNavigationWriter", [](Ref ref) { return std::make_shared<ActiveNavigationWriter>(ref); });

}  // namespace vessa
