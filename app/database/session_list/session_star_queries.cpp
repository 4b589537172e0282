/*
 * Keeps a profile's session marks in account_starred_sessions and reconciles them with a backend
 * and with host registries. A local change takes a fresh stamp from nextSessionStarredAt and
 * raises the pending marks; a sender reads the pending rows, delivers them and passes those same
 * rows to the matching acknowledge method, which lowers one mark. The two merges take records in
 * and mark what they write for the other channel, so a change pulled from the backend goes on to
 * the host, and a host's change to the backend unless the profile is signed out. Flag changes and
 * merges decide on a row through decideOnRow.
 */
#include "database/session_list/session_star_queries.h"

#include <set>
#include <utility>

#include "core/base/errors.h"
#include "database/after_ready.h"
#include "database/app_database.h"
#include "database/row_queries.h"
#include "domain/chat/chat_models.h"

namespace vessa {
namespace {

constexpr char kSignedOut[] = "local";
// The range of instants, in milliseconds either side of the epoch.
constexpr std::int64_t kInstantRangeMs = 8640000000000000LL;

// The four columns together name one record. The values must stay in the order of the
// placeholders: all four are text, so two swapped ones would raise no error and simply find the
// wrong row or none.
Query starKey(const std::string& profileId, const std::string& projectId, const std::string& sessionKind,
              const std::string& sessionId) {
  return matching("profile_id = ? AND project_id = ? AND session_kind = ? AND session_id = ?",
                  {SqlValue(profileId), SqlValue(projectId), SqlValue(sessionKind), SqlValue(sessionId)});
}

// Matches a record only while it still has the stamp that was sent. If a row went out stamped
// 12:00:05 and a local change moved it to 12:00:06 meanwhile, the update finds no row and the
// pending mark stays up for the next round.
Query sameStamp(const std::string& profileId, const StarredSession& sent) {
  auto key = starKey(profileId, sent.projectId, sent.sessionKind, sent.sessionId);
  key.where += " AND starred_at = ?";
  // The stamp's placeholder is the last one in the text, so its value has to be pushed last, in
  // the form the column codec gives to stored instants.
  key.params.push_back(column_codec::write(sent.starredAt));
  return key;
}

// Asked by the local writes and by the host merge. The backend merge writes false outright,
// because what it stores has just come from there.
bool cloudPending(const std::string& profileId) { return profileId != kSignedOut; }

// Reads both stored columns through the parser that readCloudStar uses, so mergeCloudSessionStars
// compares roles that were derived the same way.
SessionListRole roleOf(const StarredSession& row) { return parseSessionListRole(Json(row.listRole), row.starred); }

// A pulled record, or none when a field has the wrong shape.
struct CloudStar {
  std::string projectId;
  std::string sessionKind;
  std::string sessionId;
  std::string hostId;
  std::optional<std::string> agent;
  SessionListRole role = SessionListRole::none;
  bool done = false;
  bool hidden = false;
  Instant starredAt = Instant::fromSecondsSinceEpoch(0, true);
};

// Checks the shape of the whole record before anything is copied, so a caller gets either a
// complete value or none. The identity, host, starred flag and stamp are required; agent may be
// null; done and hidden fall back to false.
std::optional<CloudStar> readCloudStar(const Json& record) {
  if (!record.is_object()) return std::nullopt;
  // An absent key reads as JSON null. That makes a missing agent acceptable, while a missing
  // project_id fails its string check below.
  auto field = [&record](const char* key) {
    auto found = record.find(key);
    return found == record.end() ? Json() : *found;
  };
  const Json projectId = field("project_id");
  const Json sessionKind = field("session_kind");
  const Json sessionId = field("session_id");
  const Json hostId = field("host_id");
  const Json agent = field("agent");
  const Json starred = field("starred");
  const Json stamp = field("starred_at");
  if (!projectId.is_string() || !sessionKind.is_string() || !sessionId.is_string() || !hostId.is_string() ||
      !(agent.is_null() || agent.is_string()) || !starred.is_boolean() || !stamp.is_string()) {
    return std::nullopt;
  }
  // Text that is a string but not a readable time rejects the record too, since a merge could not
  // order it against the local row.
  const auto starredAt = Instant::parseIso8601(stamp.get<std::string>());
  if (!starredAt) return std::nullopt;
  CloudStar star;
  star.projectId = projectId.get<std::string>();
  star.sessionKind = sessionKind.get<std::string>();
  star.sessionId = sessionId.get<std::string>();
  star.hostId = hostId.get<std::string>();
  if (agent.is_string()) star.agent = agent.get<std::string>();
  // list_role is passed on unchecked, together with the starred flag, so its absence does not
  // reject the record.
  star.role = parseSessionListRole(field("list_role"), starred.get<bool>());
  const Json done = field("done");
  const Json hidden = field("hidden");
  // The type test has to come first: get<bool> throws on a value that is not a boolean, and the
  // short circuit turns such a value into false.
  star.done = done.is_boolean() && done.get<bool>();
  star.hidden = hidden.is_boolean() && hidden.get<bool>();
  star.starredAt = starredAt->toUtc();
  return star;
}

}  // namespace

// Defined here because the downcast needs the complete AppDatabase type, which the header only
// declares. It is valid because no other class derives from this one.
AppDatabase& SessionStarQueries::database() { return static_cast<AppDatabase&>(*this); }

// With a stored stamp of 12:00:05 and a clock at 12:00:05.4, both count as the same stored instant
// and the result is 12:00:06. With the clock set back to 12:00:03 the result is again 12:00:06.
// Were a stamp reused, an acknowledgement of the earlier state would also clear the mark of the
// newer one.
Instant SessionStarQueries::nextSessionStarredAt(const std::optional<StarredSession>& stored) {
  const Instant now = utcNow();
  if (!stored || (!sameStoredInstant(stored->starredAt, now) && now > stored->starredAt)) return now;
  return stored->starredAt.toUtc() + seconds(1);
}

Task<std::optional<StarredSession>> SessionStarQueries::starRecord(const std::string& profileId,
                                                                   const std::string& projectId,
                                                                   const std::string& sessionKind,
                                                                   const std::string& sessionId) {
  co_return firstRow(co_await database().store().select(database().accountStarredSessions(),
                                                        starKey(profileId, projectId, sessionKind, sessionId)));
}

// Shared by the hidden and done setters. decideOnRow hands the current row, or none, to the
// callback, which derives the stamp from it and then updates or inserts. The callback refers to
// locals of this coroutine, so the call must be awaited before they go out of scope.
Task<void> SessionStarQueries::setSessionFlag(SessionStarTarget target, bool hidden, bool value) {
  co_await database().ready();
  auto& store = database().store();
  const auto& table = database().accountStarredSessions();
  auto write = [&](std::optional<StarredSession> stored) -> Task<void> {
    const Instant stamp = nextSessionStarredAt(stored);
    const bool pendingCloud = cloudPending(target.profileId);
    if (stored) {
      // Carries just the chosen flag, the stamp and the pending marks. The role, the other flag,
      // host, agent, path and title stay as stored, even where the target differs from them.
      AccountStarredSessionsCompanion change;
      (hidden ? change.hidden : change.done) = value;
      change.starredAt = stamp;
      change.localPendingSync = true;
      change.localPendingCloudSync = pendingCloud;
      auto key = starKey(target.profileId, target.projectId, target.sessionKind, target.sessionId);
      co_await store.update(table, change, std::move(key));
      co_return;
    }
    // Without a stored row one is created even when the value is false, and it is marked pending
    // like any other change.
    AccountStarredSessionsCompanion optional;
    optional.projectPath = target.projectPath;
    optional.title = target.title;
    // At most one of the two flags starts out set: hidden true with value true gives hidden 1 and
    // done 0, hidden false with value true gives hidden 0 and done 1.
    optional.hidden = hidden && value;
    optional.done = !hidden && value;
    auto row = AccountStarredSessionsCompanion::insert(target.profileId, target.projectId, target.sessionKind,
                                                       target.sessionId, target.hostId, stamp, target.agent, false,
                                                       std::string("none"), true, pendingCloud, optional);
    co_await store.insert(table, row);
  };
  auto key = starKey(target.profileId, target.projectId, target.sessionKind, target.sessionId);
  co_await decideOnRow(store, table, std::move(key), std::move(write));
}

Task<void> SessionStarQueries::setSessionHidden(SessionStarTarget target, bool hidden) {
  co_await setSessionFlag(std::move(target), true, hidden);
}

Task<void> SessionStarQueries::setSessionDone(SessionStarTarget target, bool done) {
  co_await setSessionFlag(std::move(target), false, done);
}

// Unlike the flag setters, this writes the full row from the target, as an insert that turns into
// an update when the key exists. Done and hidden are left out of the companion, which is what
// preserves them. The starred column is derived from the role, so the two agree.
Task<void> SessionStarQueries::setSessionListRole(SessionStarTarget target, SessionListRole role) {
  co_await database().ready();
  const auto stored = co_await starRecord(target.profileId, target.projectId, target.sessionKind, target.sessionId);
  const Instant stamp = nextSessionStarredAt(stored);
  AccountStarredSessionsCompanion optional;
  optional.projectPath = target.projectPath;
  optional.title = target.title;
  auto row = AccountStarredSessionsCompanion::insert(
      target.profileId, target.projectId, target.sessionKind, target.sessionId, target.hostId, stamp, target.agent,
      role != SessionListRole::none, std::string(enumName(role)), true, cloudPending(target.profileId), optional);
  co_await database().store().insert(database().accountStarredSessions(), row, InsertMode::insertOrUpdate);
}

// Select and updates share one transaction, so either all the rows found are unhidden or none. The
// count is taken from the selected rows and is 0 when nothing was hidden.
Task<std::int64_t> SessionStarQueries::unhideAllSessions(std::string profileId) {
  co_await database().ready();
  auto& store = database().store();
  const auto& table = database().accountStarredSessions();
  auto unhide = [&]() -> Task<std::int64_t> {
    auto hiddenRows = matching("profile_id = ? AND hidden = 1", {SqlValue(profileId)});
    const auto rows = co_await store.select(table, std::move(hiddenRows));
    for (const auto& row : rows) {
      AccountStarredSessionsCompanion change;
      change.hidden = false;
      // Each row moves on from its own stamp, so a row stamped ahead of the clock still gets a
      // later one. Both channels then see the unhiding as an ordinary local change.
      change.starredAt = nextSessionStarredAt(row);
      change.localPendingSync = true;
      change.localPendingCloudSync = cloudPending(profileId);
      co_await store.update(table, change, starKey(profileId, row.projectId, row.sessionKind, row.sessionId));
    }
    co_return static_cast<std::int64_t>(rows.size());
  };
  co_return co_await store.transaction(std::move(unhide));
}

// A session without a record counts as not hidden, just as the two readers below answer not done
// and no role.
Task<bool> SessionStarQueries::isSessionHidden(std::string profileId, std::string projectId, std::string sessionKind,
                                               std::string sessionId) {
  co_await database().ready();
  const auto row = co_await starRecord(profileId, projectId, sessionKind, sessionId);
  co_return row && row->hidden;
}

Task<bool> SessionStarQueries::isSessionDone(std::string profileId, std::string projectId, std::string sessionKind,
                                             std::string sessionId) {
  co_await database().ready();
  const auto row = co_await starRecord(profileId, projectId, sessionKind, sessionId);
  co_return row && row->done;
}

Task<SessionListRole> SessionStarQueries::sessionListRole(std::string profileId, std::string projectId,
                                                          std::string sessionKind, std::string sessionId) {
  co_await database().ready();
  const auto row = co_await starRecord(profileId, projectId, sessionKind, sessionId);
  co_return row ? roleOf(*row) : SessionListRole::none;
}

Stream<std::vector<StarredSession>> SessionStarQueries::watchStarredSessions(std::string profileId) {
  // Rows with no role and both flags cleared stay in the table, for instance after an unhide,
  // because their change may still have to be sent. This condition keeps them out of the lists.
  auto shown = matching("profile_id = ? AND (list_role != 'none' OR done = 1 OR hidden = 1)",
                        {SqlValue(std::move(profileId))});
  shown.orderBy = "starred_at DESC";
  return database().store().watch(database().accountStarredSessions(), std::move(shown), true);
}

Stream<std::int64_t> SessionStarQueries::watchHiddenSessionCount(std::string profileId) {
  auto counts = database().store().watchCustomSelect(
      "SELECT COUNT(session_id) AS hidden_count FROM account_starred_sessions WHERE profile_id = ? AND hidden = 1",
      {SqlValue(std::move(profileId))}, {"account_starred_sessions"}, true);
  auto count = counts.map([](const std::vector<ResultRow>& rows) -> std::int64_t {
    // COUNT yields one row holding 0 when nothing matches; the guard makes an empty or null result
    // read as 0 as well.
    if (rows.empty() || isNull(rows.front().at("hidden_count"))) return 0;
    return column_codec::readInteger(rows.front().at("hidden_count"));
  });
  return afterReady(database().ready(), std::move(count));
}

Stream<std::vector<StarredSession>> SessionStarQueries::watchPendingCloudSessionStars(std::string profileId) {
  auto pending = matching("profile_id = ? AND local_pending_cloud_sync = 1", {SqlValue(std::move(profileId))});
  auto rows = database().store().watch(database().accountStarredSessions(), std::move(pending));
  return afterReady(database().ready(), std::move(rows));
}

// The one-time form of the watch above. Callers hand the rows back to acknowledgeCloudSessionStars
// with their stamps unaltered, since the stamp decides whether the mark is cleared.
Task<std::vector<StarredSession>> SessionStarQueries::pendingCloudSessionStars(std::string profileId) {
  co_await database().ready();
  auto pending = matching("profile_id = ? AND local_pending_cloud_sync = 1", {SqlValue(std::move(profileId))});
  co_return co_await database().store().select(database().accountStarredSessions(), std::move(pending));
}

// Lowers the backend mark alone. The stamp is not moved, as an acknowledgement is not a change,
// and a mark still waiting for the host remains.
Task<void> SessionStarQueries::acknowledgeCloudSessionStars(std::string profileId,
                                                            std::vector<StarredSession> uploaded) {
  co_await database().ready();
  for (const auto& sent : uploaded) {
    AccountStarredSessionsCompanion change;
    change.localPendingCloudSync = false;
    co_await database().store().update(database().accountStarredSessions(), change, sameStamp(profileId, sent));
  }
}

// Without a local row the pulled record is stored as it is. Otherwise it must not meet a row
// waiting for upload and must not be older than the local one. On equal stamps with different
// content the pulled record wins, which differs from the host merge, where a tie keeps the local
// row.
Task<void> SessionStarQueries::mergeCloudSessionStars(std::string profileId, std::vector<Json> records) {
  co_await database().ready();
  auto& store = database().store();
  const auto& table = database().accountStarredSessions();
  for (const auto& record : records) {
    const auto star = readCloudStar(record);
    if (!star) continue;
    // One transaction per record, so a local change landing between the read
    // and the write keeps its pending mark.
    auto merge = [&](std::optional<StarredSession> local) -> Task<void> {
      if (local && local->localPendingCloudSync) co_return;
      if (local && star->starredAt < local->starredAt) co_return;
      // Nothing differs, so nothing is written. Otherwise pulling the same record again would
      // raise the host mark each time and send the host a change it may already have.
      if (local && sameStoredInstant(local->starredAt, star->starredAt) && roleOf(*local) == star->role &&
          local->done == star->done && local->hidden == star->hidden) {
        co_return;
      }
      // Path and title are not part of a pulled record. Leaving them unset lets an existing row
      // keep the ones it has.
      AccountStarredSessionsCompanion optional;
      optional.done = star->done;
      optional.hidden = star->hidden;
      // The last two flags are the pending marks: true for the host, which has yet to learn of the
      // change, and false for the backend, which supplied it.
      auto row = AccountStarredSessionsCompanion::insert(profileId, star->projectId, star->sessionKind, star->sessionId,
                                                         star->hostId, star->starredAt, star->agent,
                                                         star->role != SessionListRole::none,
                                                         std::string(enumName(star->role)), true, false, optional);
      co_await store.insert(table, row, InsertMode::insertOrUpdate);
    };
    auto key = starKey(profileId, star->projectId, star->sessionKind, star->sessionId);
    co_await decideOnRow(store, table, std::move(key), std::move(merge));
  }
}

Task<std::vector<StarredSession>> SessionStarQueries::pendingSessionStars(std::string hostId, std::string profileId,
                                                                          std::string projectId) {
  co_await database().ready();
  // The values follow the placeholders, profile before host, and not the order of the parameters.
  auto pending = matching("profile_id = ? AND host_id = ? AND project_id = ? AND local_pending_sync = 1",
                          {SqlValue(std::move(profileId)), SqlValue(std::move(hostId)), SqlValue(std::move(projectId))});
  co_return co_await database().store().select(database().accountStarredSessions(), std::move(pending));
}

// The host counterpart of acknowledgeCloudSessionStars: a row changed since it was read has
// another stamp and stays pending, and the backend mark is untouched.
Task<void> SessionStarQueries::acknowledgeSessionStars(std::string profileId, std::vector<StarredSession> pushed) {
  co_await database().ready();
  for (const auto& sent : pushed) {
    AccountStarredSessionsCompanion change;
    change.localPendingSync = false;
    co_await database().store().update(database().accountStarredSessions(), change, sameStamp(profileId, sent));
  }
}

Task<void> SessionStarQueries::mergeHostSessionStars(std::string hostId, std::string profileId, std::string projectId,
                                                     std::string projectPath, std::vector<HostSessionStar> stars) {
  co_await database().ready();
  auto& store = database().store();
  const auto& table = database().accountStarredSessions();
  for (const auto& star : stars) {
    // Stars of other projects are passed over before their time is checked, so a bad time in one
    // of them does not stop this merge.
    if (star.projectPath != projectPath) continue;
    // Both bounds are themselves allowed. The throw ends the loop, but stars handled earlier
    // remain stored, because each was decided in its own transaction.
    if (star.updatedAtMs < -kInstantRangeMs || star.updatedAtMs > kInstantRangeMs) {
      throw ArgumentError("host star " + star.sessionId + " has a time outside the range of instants");
    }
    const Instant hostTime = Instant::fromMillisecondsSinceEpoch(star.updatedAtMs, true);
    // Read and write in one transaction: a local role change made between
    // them would otherwise be overwritten and lose its pending mark.
    auto merge = [&](std::optional<StarredSession> local) -> Task<void> {
      // A waiting local change wins whatever its age. Otherwise the host must be strictly newer:
      // with both at 12:00:05 the local row stays, so a star the host merely repeats is not marked
      // for the backend again.
      if (local && (local->localPendingSync || local->starredAt >= hostTime)) co_return;
      AccountStarredSessionsCompanion optional;
      optional.projectPath = std::optional<std::string>(projectPath);
      optional.title = star.title;
      optional.done = star.done;
      optional.hidden = star.hidden;
      const std::optional<std::string> agent =
          star.agent ? std::optional<std::string>(std::string(enumName(*star.agent))) : std::nullopt;
      // The marks are the reverse of the backend merge: nothing is pending for the host that sent
      // the star, while the backend is still to be told, unless the profile is signed out.
      auto row = AccountStarredSessionsCompanion::insert(profileId, projectId, star.sessionKind, star.sessionId, hostId,
                                                         hostTime, agent, star.starred(),
                                                         std::string(enumName(star.listRole)), false,
                                                         cloudPending(profileId), optional);
      co_await store.insert(table, row, InsertMode::insertOrUpdate);
    };
    auto key = starKey(profileId, projectId, star.sessionKind, star.sessionId);
    co_await decideOnRow(store, table, std::move(key), std::move(merge));
  }
}

// Compares each navigation row's selection with the wanted sessions in memory. An empty request
// returns at once, without waiting for readiness or touching the table.
Task<std::vector<std::string>> SessionStarQueries::projectsSelectingSessions(std::string profileId,
                                                                             std::vector<SessionSelection> sessions) {
  std::vector<std::string> selecting;
  if (sessions.empty()) co_return selecting;
  co_await database().ready();
  std::set<std::tuple<std::string, std::string, std::string>> wanted;
  // The tuple order is project, kind, id, while SessionSelection declares the id before the kind.
  // The lookup below must use the same order; as all three are strings, a swap would compile and
  // match nothing useful.
  for (const auto& session : sessions) wanted.emplace(session.projectId, session.sessionKind, session.sessionId);
  auto ofProfile = matching("profile_id = ?", {SqlValue(std::move(profileId))});
  for (const auto& row : co_await database().store().select(database().navigationProjectStates(), std::move(ofProfile))) {
    // A selection counts only when both its kind and its id are stored, and dereferencing either
    // one while empty would be undefined.
    if (!row.selectedSessionKind || !row.selectedSessionId) continue;
    if (wanted.count({row.projectId, *row.selectedSessionKind, *row.selectedSessionId}) != 0) {
      selecting.push_back(row.projectId);
    }
  }
  co_return selecting;
}

}  // namespace vessa
