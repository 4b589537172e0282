/*
 * Decides, without touching any store, how rows from the account meet the rows this device holds.
 * A comparison of origin, pending state and version gives a decision, and a shared rule turns that
 * into a merge action; active navigation and drafts add their own cases around those two steps.
 * Further functions read version and origin from a row, order a page of project rows, and judge
 * whether a missing selected project may be given up.
 */
#include "domain/navigation/navigation_remote_rules.h"

#include <utility>

#include "core/text/uuid.h"

namespace vessa {
namespace {

// Echo and apply map straight to an action; pending and stale depend on remoteWins.
NavigationMergeAction sharedRule(NavigationRemoteDecision decision, bool remoteWins, std::int64_t localVersion,
                                 std::int64_t remoteVersion) {
  switch (decision) {
    case NavigationRemoteDecision::echo:
      return NavigationMergeAction::recordVersion;
    case NavigationRemoteDecision::apply:
      return NavigationMergeAction::apply;
    case NavigationRemoteDecision::pending:
    case NavigationRemoteDecision::stale:
      break;
  }
  // With remoteWins an equal version still applies: local 5 against remote 5 is stale but not
  // older, so the account's row is taken, while remote 4 is kept out.
  const bool older = decision == NavigationRemoteDecision::stale && remoteVersion < localVersion;
  return remoteWins && !older ? NavigationMergeAction::apply : NavigationMergeAction::keep;
}

bool isDefaultActiveNavigation(const LocalActiveNavigation& local) {
  return !local.itemKind && !local.projectId && local.profileSection == "devices";
}

}  // namespace

// The order of the tests is the rule. An echo is recognised even while a newer local change is
// pending, and a pending row is held back before versions are compared. Equal versions count as
// stale.
NavigationRemoteDecision navigationRemoteDecision(std::string_view installationId, bool localPending,
                                                  std::int64_t localVersion,
                                                  const std::optional<std::string>& remoteOrigin,
                                                  std::int64_t remoteVersion) {
  if (remoteOrigin && *remoteOrigin == installationId) return NavigationRemoteDecision::echo;
  if (localPending) return NavigationRemoteDecision::pending;
  if (localVersion < remoteVersion) return NavigationRemoteDecision::apply;
  return NavigationRemoteDecision::stale;
}

NavigationMergeAction navigationMergeAction(std::string_view installationId,
                                            const std::optional<LocalNavigationStamp>& local,
                                            const std::optional<std::string>& remoteOrigin,
                                            std::int64_t remoteVersion, bool remoteWins) {
  // Under remoteWins the pending flag is hidden from the decision, so an unsent change does not
  // hold back a newer account row.
  const bool pending = !remoteWins && local && local->pending;
  // Without a local row the version is 0, so a remote row from version 1 up applies unless it is
  // an echo.
  const std::int64_t localVersion = local ? local->version : 0;
  const auto decision = navigationRemoteDecision(installationId, pending, localVersion, remoteOrigin, remoteVersion);
  return sharedRule(decision, remoteWins, localVersion, remoteVersion);
}

NavigationMergeAction activeNavigationMergeAction(std::string_view installationId,
                                                  const std::optional<LocalActiveNavigation>& local,
                                                  const std::optional<std::string>& remoteOrigin,
                                                  std::int64_t remoteVersion, bool remoteWins) {
  // This comes before the shared rule, which at local version 0 would find 0 against 0 not older
  // and let the empty account row replace the local navigation.
  if (remoteWins && remoteVersion == 0 && local) {
    // A project can be uploaded only under a UUID; a project item with no id or another kind of id
    // stays local.
    const bool unsyncableProject = local->itemKind == "project" && !(local->projectId && isUuid(*local->projectId));
    if (unsyncableProject || isDefaultActiveNavigation(*local)) return NavigationMergeAction::keep;
    return NavigationMergeAction::queueLocal;
  }
  std::optional<LocalNavigationStamp> stamp;
  if (local) stamp = LocalNavigationStamp{local->pending, local->version};
  return navigationMergeAction(installationId, stamp, remoteOrigin, remoteVersion, remoteWins);
}

NavigationMergeAction draftMergeAction(std::string_view installationId, const std::optional<LocalDraftStamp>& local,
                                       const std::optional<std::string>& remoteOrigin, std::int64_t remoteVersion,
                                       bool remoteWins) {
  const bool pending = !remoteWins && local && local->pending;
  const std::int64_t localVersion = local ? local->version : 0;
  // Dropping the origin lets a draft that this installation once uploaded be downloaded again when
  // its local row is gone.
  const auto origin = local ? remoteOrigin : std::nullopt;
  const auto decision = navigationRemoteDecision(installationId, pending, localVersion, origin, remoteVersion);
  if (decision == NavigationRemoteDecision::echo) return NavigationMergeAction::recordVersion;
  // Must precede the shared rule: a pending draft at version 3 against remote 5 is decided as
  // pending, which that rule would answer with keep, and the newer draft would not reach the
  // store.
  if (local && local->version < remoteVersion && (local->pending || local->leased)) return NavigationMergeAction::apply;
  return sharedRule(decision, remoteWins, localVersion, remoteVersion);
}

RemoteRowStamp activeRowStamp(const Json& row) {
  const JsonObjectReader reader(row, "active navigation");
  RemoteRowStamp stamp;
  const auto version = row.find("version");
  // The plain name wins only if it holds an integer; otherwise nav_version is required, so a row
  // with neither fails.
  stamp.version = version != row.end() && version->is_number_integer() ? reader.requireInt("version")
                                                                         : reader.requireInt("nav_version");
  const auto origin = row.find("origin_installation_id");
  // The origin may be missing under both names, and then stays unset.
  stamp.origin = origin != row.end() && origin->is_string() ? std::optional(origin->get<std::string>())
                                                             : reader.optionalString("nav_origin_installation_id");
  return stamp;
}

RemoteRowStamp projectRowStamp(const Json& row) {
  const JsonObjectReader reader(row, "project navigation");
  return RemoteRowStamp{reader.requireInt("version"), reader.optionalString("origin_installation_id")};
}

Json orderProjectRowsForMerge(const Json& rows, const std::optional<std::string>& activeProjectId) {
  if (!activeProjectId || !rows.is_array()) return rows;
  std::size_t found = 0;
  for (; found < rows.size(); ++found) {
    const Json& row = rows[found];
    // Entries that are not objects are passed over in the search but still copied into the result.
    if (!row.is_object()) continue;
    const auto id = row.find("project_id");
    if (id != row.end() && id->is_string() && id->get_ref<const std::string&>() == *activeProjectId) break;
  }
  // Nothing to move: the row is already first, the page is empty, or the project is not on it.
  if (found == 0 || found == rows.size()) return rows;
  Json ordered = Json::array();
  ordered.push_back(rows[found]);
  // The other rows keep their relative order.
  for (std::size_t at = 0; at < rows.size(); ++at) {
    if (at != found) ordered.push_back(rows[at]);
  }
  return ordered;
}

bool remoteCarriesFileBrowserState(const Json& row) {
  return row.is_object() && (row.contains("file_browser_state") || row.contains("file_browser_state_sealed"));
}

bool shouldRepairSelectedProject(bool live, Instant now, const std::optional<Instant>& pointerTime) {
  if (live) return false;
  // A pointer 29 seconds old still protects the selection, one of exactly 30 does not. A future
  // pointer gives a negative difference, which is below the grace too.
  if (pointerTime && now - *pointerTime < kSelectedProjectGrace) return false;
  return true;
}

}  // namespace vessa
