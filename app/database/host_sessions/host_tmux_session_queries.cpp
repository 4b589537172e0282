/*
 * Keeps a stored copy of each host's tmux sessions and serves it as a live list. A discovery is
 * compared with the stored rows inside one transaction, so what is read, written and deleted
 * belongs to the same state of the table. Sessions are matched by name within a host, and a
 * discovered session is first turned into a row so that it can be compared with the stored one.
 * The watch reads the same table, filtered by project.
 */
#include "database/host_sessions/host_tmux_session_queries.h"

#include <set>
#include <utility>

#include "database/after_ready.h"
#include "database/app_database.h"
#include "database/row_queries.h"

namespace vessa {
namespace {

Query hostRows(const std::string& hostId) { return matching("host_id = ?", {SqlValue(hostId)}); }

// The row a discovered session is stored as; an empty binding value is none.
HostTmuxSessionRow rowOf(const std::string& hostId, const TmuxSession& session,
                         const std::optional<std::string>& projectPath) {
  // Empty text becomes none, so a binding field has one form for "no value" and the row comparison
  // does not see a difference between empty and NULL.
  auto value = [](const std::optional<std::string>& text) {
    return text && !text->empty() ? text : std::nullopt;
  };
  const auto& binding = session.binding;
  HostTmuxSessionRow row{hostId,
                         session.name,
                         session.id,
                         session.created.millisecondsSinceEpoch(),
                         session.attached,
                         session.windows,
                         session.activity.millisecondsSinceEpoch(),
                         session.paneCommand,
                         projectPath,
                         binding ? value(std::optional<std::string>(binding->agent)) : std::nullopt,
                         binding ? value(binding->sessionId) : std::nullopt,
                         binding ? value(binding->runtimeId) : std::nullopt,
                         binding ? value(binding->launchId) : std::nullopt,
                         binding ? value(binding->projectPath) : std::nullopt};
  return row;
}

// Every column present, so a value gone from the listing is written as NULL.
HostTmuxSessionsCompanion companionOf(const HostTmuxSessionRow& row) {
  // Optional columns are assigned even when they hold none. Left unassigned, a column would not be
  // part of the write, and an update could keep the old value.
  HostTmuxSessionsCompanion optional;
  optional.paneCommand = row.paneCommand;
  optional.projectPath = row.projectPath;
  optional.bindingAgent = row.bindingAgent;
  optional.bindingSessionId = row.bindingSessionId;
  optional.bindingRuntimeId = row.bindingRuntimeId;
  optional.bindingLaunchId = row.bindingLaunchId;
  optional.bindingProjectPath = row.bindingProjectPath;
  return HostTmuxSessionsCompanion::insert(row.hostId, row.name, row.tmuxId, row.createdMs, row.attached, row.windows,
                                           row.activityMs, optional);
}

}  // namespace

// The downcast holds because the private constructor and the friend declaration leave AppDatabase
// as the sole class that can derive from this one.
AppDatabase& HostTmuxSessionQueries::database() { return static_cast<AppDatabase&>(*this); }

Task<bool> HostTmuxSessionQueries::replaceHostTmuxSessions(std::string hostId,
                                                          std::map<std::string, std::string> projectPaths,
                                                          std::vector<TmuxSession> sessions) {
  co_await database().ready();
  auto& store = database().store();
  const auto& table = database().hostTmuxSessions();
  // Captures the parameters and locals by reference. They live in this coroutine's frame, which
  // stays suspended until the transaction has finished.
  auto replace = [&]() -> Task<bool> {
    std::map<std::string, HostTmuxSessionRow> stored;
    for (auto& row : co_await store.select(table, hostRows(hostId))) {
      std::string name = row.name;
      stored.emplace(std::move(name), std::move(row));
    }
    bool changed = false;
    std::set<std::string> seen;
    for (const auto& session : sessions) {
      // Recorded before the equality test: an unchanged session is skipped below, yet must still
      // count as listed or the last loop would delete it.
      seen.insert(session.name);
      auto path = projectPaths.find(session.name);
      const auto row =
          rowOf(hostId, session, path == projectPaths.end() ? std::nullopt : std::optional<std::string>(path->second));
      auto found = stored.find(session.name);
      // Example: with a and b stored, and an unchanged b and a new c discovered, b is skipped, c
      // is written, a is deleted and the result is true. A discovery identical to the stored rows
      // writes nothing and gives false.
      if (found != stored.end() && found->second == row) continue;
      const auto write = companionOf(row);
      co_await store.insert(table, write, InsertMode::insertOrUpdate);
      changed = true;
    }
    // Goes over the rows read at the start, so sessions inserted above are not considered for
    // deletion.
    for (const auto& [name, row] : stored) {
      if (seen.count(name) != 0) continue;
      auto named = matching("host_id = ? AND name = ?", {SqlValue(hostId), SqlValue(name)});
      co_await store.deleteWhere(table, std::move(named));
      changed = true;
    }
    co_return changed;
  };
  co_return co_await store.transaction(std::move(replace));
}

Task<void> HostTmuxSessionQueries::clearHostTmuxSessions(std::string hostId) {
  co_await database().ready();
  co_await database().store().deleteWhere(database().hostTmuxSessions(), hostRows(hostId));
}

Stream<std::vector<HostTmuxSessionRow>> HostTmuxSessionQueries::watchHostTmuxSessions(
    std::string hostId, bool allProjects, std::optional<std::string> projectPath) {
  Query sessions = hostRows(hostId);
  // `allProjects` wins over a given path, which is then ignored.
  if (!allProjects && projectPath) {
    sessions.where += " AND project_path = ?";
    sessions.params.emplace_back(std::move(*projectPath));
  } else if (!allProjects) {
    // In SQL a comparison with NULL is never true, so sessions without a project need the explicit
    // IS NULL test.
    sessions.where += " AND (project_path IS NULL OR project_path = '')";
  }
  sessions.orderBy = "activity_ms DESC, name ASC";
  auto rows = database().store().watch(database().hostTmuxSessions(), std::move(sessions), true);
  return afterReady(database().ready(), std::move(rows));
}

}  // namespace vessa
