// Synced user data functions: starred sessions and pinned paths settle by
// their own clocks (last writer wins); drafts, ideas, pinned links and the
// browser navigation state are compare-and-swap on a version.
#include "backend/json_integer.h"
#include "backend/notice_rows.h"
#include "backend/realtime_notices.h"
#include "backend/rpc_params.h"
#include "backend/stored_values.h"

namespace vessa::backend {

namespace {

// Compared with the size in bytes of the sealed object's text, not of the idea inside it. Exactly
// 32768 bytes still passes.
constexpr std::size_t kIdeaContentLimit = 32 * 1024;
// Deleted ideas keep their rows but do not count.
constexpr std::int64_t kLiveIdeasPerProject = 50;

// A missing row reads as version 0. That is what lets one comparison serve both cases: a client
// creates with expected version 0 and edits with the version it last saw.
std::int64_t versionOf(const std::optional<ResultRow>& row) {
  return row ? integerOf(*row, "version").value_or(0) : 0;
}

// The notice names only the table, so a device that hears it has to fetch the changed rows itself.
void notifyDownlink(Backend& backend, const std::string& userId, std::string_view table) {
  backend.realtime().userChanged(userId, "downlink", Json{{"table", table}});
}

// A draft or an idea: sealed content under a key version, from a device,
// meant to replace the version the device last saw.
struct SealedWrite {
  std::optional<std::string> content;
  std::optional<std::int64_t> keyVersion;
  std::optional<std::string> origin;
  std::int64_t expected;
};

// The initialisers must follow the field order of SealedWrite. Content, key version and origin may
// be absent; the expected version is required.
SealedWrite sealedWriteOf(const RpcParams& params) {
  return {params.optionalObjectText("p_content_sealed"), params.optionalInteger("p_sealed_key_version"),
          params.optionalText("p_origin_installation_id"), params.integer("p_expected_version")};
}

// Stores the whole state of one session entry, keyed by user, project, session kind and session
// id. Removing a star is also an upsert, with starred false and its own p_starred_at, so the row
// stays and keeps the clock that later changes are judged by.
Json upsertStarredSession(Backend& backend, const Caller& caller, const Json& json, const ApiRequest&) {
  const RpcParams params(json);
  const std::string projectId = params.text("p_project_id");
  const std::string kind = params.oneOf("p_session_kind", {"agent", "tmux"});
  const std::string sessionId = params.text("p_session_id");
  const std::string hostId = params.text("p_host_id");
  const auto agent = params.optionalText("p_agent");
  const bool starred = params.flag("p_starred");
  const std::string listRole = params.oneOf("p_list_role", {"none", "starred", "followUp", "pinned"});
  const bool done = params.flag("p_done");
  const bool hidden = params.flag("p_hidden");
  const std::int64_t starredAt = params.time("p_starred_at");
  // An older change arriving late succeeds without effect: the stored one
  // is newer by the clock of the devices that made them.
  const auto written = backend.store().execute(
      "INSERT INTO starred_sessions (user_id, project_id, session_kind, session_id, host_id, agent, starred, list_role, "
      "done, hidden, starred_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT (user_id, project_id, session_kind, session_id) DO UPDATE SET host_id = excluded.host_id, "
      "agent = excluded.agent, starred = excluded.starred, list_role = excluded.list_role, done = excluded.done, "
      "hidden = excluded.hidden, starred_at = excluded.starred_at, updated_at = excluded.updated_at "
      "WHERE starred_sessions.starred_at IS NULL OR excluded.starred_at >= starred_sessions.starred_at",
      {caller.userId, projectId, kind, sessionId, hostId, nullable(agent), std::int64_t{starred}, listRole,
       std::int64_t{done}, std::int64_t{hidden}, starredAt, backend.clock().stamp()});
  // A change that lost by its clock altered no row, so the other devices have nothing to fetch.
  if (written.changes > 0) notifyDownlink(backend, caller.userId, "starred_sessions");
  return nullptr;
}

// Answers with a status instead of raising on a conflict, so the client receives the stored draft
// to settle against. The three outcomes are idempotent, conflict and applied, and only applied
// writes and notifies.
Json putComposerDraft(Backend& backend, const Caller& caller, const Json& json, const ApiRequest&) {
  const RpcParams params(json);
  const std::string machineId = params.text("p_machine_id");
  const std::string draftKey = params.text("p_draft_key");
  const auto [content, keyVersion, origin, expected] = sealedWriteOf(params);
  const std::string mutationId = params.text("p_mutation_id");

  auto& store = backend.store();
  const auto row = store.selectOne(
      "SELECT version, content_sealed, sealed_key_version, last_applied_mutation_id FROM composer_drafts "
      "WHERE user_id = ? AND machine_id = ? AND draft_key = ?",
      {caller.userId, machineId, draftKey});
  const std::int64_t current = versionOf(row);
  // A retry of a write whose answer was lost.
  if (row && textOf(*row, "last_applied_mutation_id") == mutationId) {
    return Json{{"status", "idempotent"}, {"version", current}};
  }
  if (current != expected) {
    const auto storedKeyVersion = row ? integerOf(*row, "sealed_key_version") : std::nullopt;
    // If there is no row yet, the client's expectation was above what exists: the answer is
    // version 0 with null content and null key version.
    return Json{{"status", "conflict"},
                {"version", current},
                {"content_sealed", row ? storedJson(textOf(*row, "content_sealed")) : Json(nullptr)},
                {"sealed_key_version", storedKeyVersion ? Json(*storedKeyVersion) : Json(nullptr)}};
  }
  const std::int64_t next = current + 1;
  // Null content is stored like any other, so an emptied draft keeps its row and its version goes
  // on rising. base_version records the version this write was made against.
  store.execute(
      "INSERT INTO composer_drafts (user_id, machine_id, draft_key, content_sealed, sealed_key_version, "
      "origin_installation_id, version, updated_at, last_applied_mutation_id, base_version) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (user_id, machine_id, draft_key) DO UPDATE SET "
      "content_sealed = excluded.content_sealed, sealed_key_version = excluded.sealed_key_version, "
      "origin_installation_id = excluded.origin_installation_id, version = excluded.version, "
      "updated_at = excluded.updated_at, last_applied_mutation_id = excluded.last_applied_mutation_id, "
      "base_version = excluded.base_version",
      {caller.userId, machineId, draftKey, nullable(content), nullable(keyVersion), nullable(origin), next,
       backend.clock().stamp(), mutationId, expected});
  // Unlike the downlink notices this one carries the row's content, read after the write. The
  // origin installation id goes with it, so a device can recognise its own change.
  backend.realtime().userChanged(caller.userId, "draft",
                                 noticeRow(backend, "composer_drafts",
                                           {"machine_id", "draft_key", "version", "origin_installation_id",
                                            "content_sealed", "sealed_key_version", "updated_at"},
                                           {caller.userId, machineId, draftKey}));
  return Json{{"status", "applied"}, {"version", next}};
}

// Creates, edits, moves or removes an idea, depending on the stored row and on p_deleted_at. A
// removal is a versioned write like the others and leaves the row in place. Here a version
// conflict is raised as an error, with the current version in its details.
Json upsertIdea(Backend& backend, const Caller& caller, const Json& json, const ApiRequest&) {
  const RpcParams params(json);
  const std::string id = params.text("p_id");
  const std::string projectId = params.text("p_project_id");
  const auto keyMachineId = params.optionalText("p_key_machine_id");
  const auto [content, keyVersion, origin, expected] = sealedWriteOf(params);
  const std::int64_t createdAt = params.time("p_created_at");
  const auto deletedAt = params.optionalTime("p_deleted_at");
  // Checked before the store is touched, so an oversized idea is refused whatever its version.
  if (content && content->size() > kIdeaContentLimit) throw raised("idea_too_large", "54000");

  auto& store = backend.store();
  const auto row = store.selectOne("SELECT version, project_id, deleted_at FROM ideas WHERE user_id = ? AND id = ?",
                                   {caller.userId, id});
  const std::int64_t current = versionOf(row);
  if (current != expected) {
    throw raised("idea_version_conflict", "40001", "current version " + std::to_string(current));
  }
  // Only an idea that becomes live in the project counts against its limit;
  // editing one that already is never fails on it.
  const bool wasLiveHere = row && !integerOf(*row, "deleted_at") && textOf(*row, "project_id") == projectId;
  // With 50 live ideas in the project, a 51st is refused, while editing one of the 50 or deleting
  // one goes through without a count.
  if (!deletedAt && !wasLiveHere) {
    const auto live = store.selectOne(
        "SELECT COUNT(*) AS live FROM ideas WHERE user_id = ? AND project_id = ? AND deleted_at IS NULL AND id <> ?",
        {caller.userId, projectId, id});
    if (integerOf(*live, "live").value_or(0) >= kLiveIdeasPerProject) throw raised("idea_limit_reached", "54000");
  }
  // One stamp serves both the row and the answer, so the client holds the same updated_at as the
  // store.
  const std::int64_t stamp = backend.clock().stamp();
  // created_at is missing from the update list on purpose of the key: p_created_at takes effect
  // only on the first insert, and later writes cannot move it.
  store.execute(
      "INSERT INTO ideas (user_id, id, project_id, key_machine_id, content_sealed, sealed_key_version, "
      "origin_installation_id, version, created_at, updated_at, deleted_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
      "ON CONFLICT (user_id, id) DO UPDATE SET project_id = excluded.project_id, "
      "key_machine_id = excluded.key_machine_id, content_sealed = excluded.content_sealed, "
      "sealed_key_version = excluded.sealed_key_version, origin_installation_id = excluded.origin_installation_id, "
      "version = excluded.version, updated_at = excluded.updated_at, deleted_at = excluded.deleted_at",
      {caller.userId, id, projectId, nullable(keyMachineId), nullable(content), nullable(keyVersion), nullable(origin),
       current + 1, createdAt, stamp, nullable(deletedAt)});
  // Sends the id and the origin but no content; other devices have to fetch the idea.
  backend.realtime().userChanged(caller.userId, "idea",
                                 Json{{"id", id}, {"origin_installation_id", origin ? Json(*origin) : Json(nullptr)}});
  return Json{{"id", id}, {"version", current + 1}, {"updated_at", formatTimestamp(stamp)}};
}

// Sets or removes a pin in one call: p_deleted_at marks the removal and the row stays. Removal
// obeys the same clock as any change, so it must carry a p_pinned_at no older than the stored one
// or it has no effect.
Json upsertPinnedPath(Backend& backend, const Caller& caller, const Json& json, const ApiRequest&) {
  const RpcParams params(json);
  const std::string id = params.text("p_id");
  const std::string projectId = params.text("p_project_id");
  const std::string hostId = params.text("p_host_id");
  const std::string scope = params.oneOf("p_scope", {"project", "session"});
  const auto sessionKind = params.optionalText("p_session_kind");
  const auto sessionId = params.optionalText("p_session_id");
  const bool isDir = params.flag("p_is_dir");
  const std::string sealedMeta = params.text("p_sealed_meta");
  const std::int64_t keyVersion = params.integer("p_sealed_key_version");
  const double pinRank = params.number("p_pin_rank");
  const std::int64_t pinnedAt = params.time("p_pinned_at");
  const auto deletedAt = params.optionalTime("p_deleted_at");
  // A session pin means nothing without both parts of the session's identity. A missing kind is
  // reported under p_session_id as well.
  if (scope == "session" && (!sessionKind || !sessionId)) params.invalid("p_session_id");
  // The pin's own clock decides; equal clocks let the later write win.
  const auto written = backend.store().execute(
      "INSERT INTO pinned_paths (user_id, id, project_id, host_id, scope, session_kind, session_id, is_dir, "
      "sealed_meta, sealed_key_version, pin_rank, pinned_at, updated_at, deleted_at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (user_id, id) DO UPDATE SET "
      "project_id = excluded.project_id, host_id = excluded.host_id, scope = excluded.scope, "
      "session_kind = excluded.session_kind, session_id = excluded.session_id, is_dir = excluded.is_dir, "
      "sealed_meta = excluded.sealed_meta, sealed_key_version = excluded.sealed_key_version, "
      "pin_rank = excluded.pin_rank, pinned_at = excluded.pinned_at, updated_at = excluded.updated_at, "
      "deleted_at = excluded.deleted_at "
      "WHERE pinned_paths.pinned_at IS NULL OR excluded.pinned_at >= pinned_paths.pinned_at",
      {caller.userId, id, projectId, hostId, scope, nullable(sessionKind), nullable(sessionId), std::int64_t{isDir},
       sealedMeta, keyVersion, pinRank, pinnedAt, backend.clock().stamp(), nullable(deletedAt)});
  // An outdated write still returns normally, only without a notice.
  if (written.changes > 0) notifyDownlink(backend, caller.userId, "pinned_paths");
  return nullptr;
}

// The envelope must be the next revision for the recipients it names, so a
// device cannot store a state the others would refuse to open.
void requireNextEnvelope(const RpcParams& params, const Json& envelope, std::int64_t expected, std::int64_t epoch) {
  const auto field = [&](const char* key) -> std::optional<std::int64_t> {
    const auto found = envelope.find(key);
    // A missing field gives an empty value, which never equals a number, so an envelope without
    // rev or epoch is refused by the same comparison.
    if (found == envelope.end()) return std::nullopt;
    return jsonInteger(*found);
  };
  if (field("rev") != expected + 1 || field("epoch") != epoch) params.invalid("p_content_sealed");
}

// Also builds the answer for pinned links, so both tables must have these four columns. The sealed
// content is not returned, since the writer already has it.
Json browserNavigationReply(const ResultRow& row) {
  return Json{{"version", integerOf(row, "version").value_or(0)},
              {"recipient_epoch", integerOf(row, "recipient_epoch").value_or(0)},
              {"origin_installation_id", textOf(row, "origin_installation_id").value_or("")},
              {"updated_at", storedTime(integerOf(row, "updated_at"))}};
}

// Keeps a single navigation state per user, replaced as a whole. Two devices that start from the
// same version cannot both succeed one after the other: the first raises the version and the
// second then gets a conflict naming it.
Json upsertBrowserNavigationState(Backend& backend, const Caller& caller, const Json& json, const ApiRequest&) {
  const RpcParams params(json);
  const Json& envelope = params.object("p_content_sealed");
  const std::int64_t expected = params.integer("p_expected_version");
  const std::int64_t epoch = params.integer("p_recipient_epoch");
  const std::string origin = params.text("p_origin_installation_id");
  requireNextEnvelope(params, envelope, expected, epoch);

  auto& store = backend.store();
  // The same query finds the version before the write and the finished row for the answer after
  // it.
  const std::string select = "SELECT * FROM browser_navigation_states WHERE user_id = ?";
  const std::int64_t current = versionOf(store.selectOne(select, {caller.userId}));
  if (current != expected) {
    throw raised("browser_navigation_conflict", "40001", "current version " + std::to_string(current));
  }
  store.execute(
      "INSERT INTO browser_navigation_states (user_id, content_sealed, version, recipient_epoch, "
      "origin_installation_id, updated_at) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (user_id) DO UPDATE SET "
      "content_sealed = excluded.content_sealed, version = excluded.version, "
      "recipient_epoch = excluded.recipient_epoch, origin_installation_id = excluded.origin_installation_id, "
      "updated_at = excluded.updated_at",
      {caller.userId, toJsonText(envelope), current + 1, epoch, origin, backend.clock().stamp()});
  notifyDownlink(backend, caller.userId, "browser_navigation_states");
  // The upsert has just written this user's row, so the lookup has a row to dereference.
  return browserNavigationReply(*store.selectOne(select, {caller.userId}));
}

// Filled by position in pinnedLinkWrite. Expected version and epoch share a type, as do id and
// origin, so a changed field order would compile and mix up the values.
struct PinnedLinkWrite {
  std::string id;
  std::int64_t expected;
  std::int64_t epoch;
  std::string origin;
};

PinnedLinkWrite pinnedLinkWrite(const RpcParams& params) {
  return {params.text("p_id"), params.integer("p_expected_version"), params.integer("p_recipient_epoch"),
          params.text("p_origin_installation_id")};
}

// Both writes of a link share the version check and the answer: the row as
// it now stands.
Json writePinnedLink(Backend& backend, const Caller& caller, const PinnedLinkWrite& write,
                     const std::optional<std::string>& content) {
  auto& store = backend.store();
  const std::string select = "SELECT * FROM pinned_links WHERE user_id = ? AND id = ?";
  const std::int64_t current = versionOf(store.selectOne(select, {caller.userId, write.id}));
  if (current != write.expected) {
    throw raised("pinned_link_conflict", "40001", "current version " + std::to_string(current));
  }
  const std::int64_t stamp = backend.clock().stamp();
  // A link written again after its removal comes back; a removal keeps no
  // content.
  const SqlValue deletedAt = content ? SqlValue{} : SqlValue(stamp);
  // The same stamp is offered as created_at and updated_at, but the conflict branch leaves
  // created_at out, so the link keeps its first creation time through edits, removal and return.
  store.execute(
      "INSERT INTO pinned_links (user_id, id, content_sealed, version, recipient_epoch, origin_installation_id, "
      "created_at, updated_at, deleted_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (user_id, id) DO UPDATE SET "
      "content_sealed = excluded.content_sealed, version = excluded.version, "
      "recipient_epoch = excluded.recipient_epoch, origin_installation_id = excluded.origin_installation_id, "
      "updated_at = excluded.updated_at, deleted_at = excluded.deleted_at",
      {caller.userId, write.id, nullable(content), current + 1, write.epoch, write.origin, stamp, stamp, deletedAt});
  notifyDownlink(backend, caller.userId, "pinned_links");
  // Read back instead of assembled from the request, because created_at may come from a much
  // earlier write.
  const auto row = store.selectOne(select, {caller.userId, write.id});
  Json reply = browserNavigationReply(*row);
  reply["id"] = write.id;
  reply["created_at"] = storedTime(integerOf(*row, "created_at"));
  reply["deleted_at"] = storedTime(integerOf(*row, "deleted_at"));
  return reply;
}

Json upsertPinnedLink(Backend& backend, const Caller& caller, const Json& json, const ApiRequest&) {
  const RpcParams params(json);
  const PinnedLinkWrite write = pinnedLinkWrite(params);
  const auto content = params.optionalObjectText("p_content_sealed");
  // Needed because writePinnedLink takes missing content as a removal: without this check an
  // upsert that lacks its envelope would delete the link.
  if (!content) params.invalid("p_content_sealed");
  return writePinnedLink(backend, caller, write, content);
}

// Any content sent along is never read. The version check applies here too, so a device cannot
// remove a link on the basis of an outdated copy.
Json deletePinnedLink(Backend& backend, const Caller& caller, const Json& json, const ApiRequest&) {
  return writePinnedLink(backend, caller, pinnedLinkWrite(RpcParams(json)), std::nullopt);
}

}  // namespace

// Links need two entries because adding and removing are separate calls, while ideas and pinned
// paths are removed through their upsert with p_deleted_at.
void registerSyncRpcs(Backend& backend) {
  backend.addRpc("upsert_starred_session", upsertStarredSession);
  backend.addRpc("put_composer_draft", putComposerDraft);
  backend.addRpc("upsert_idea", upsertIdea);
  backend.addRpc("upsert_pinned_path", upsertPinnedPath);
  backend.addRpc("upsert_browser_navigation_state", upsertBrowserNavigationState);
  backend.addRpc("upsert_pinned_link", upsertPinnedLink);
  backend.addRpc("delete_pinned_link", deletePinnedLink);
}

}  // namespace vessa::backend
