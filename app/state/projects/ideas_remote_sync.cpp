/*
 * Reads the account's rows of the server table, opens their sealed content and hands them to
 * applyRemoteIdea. reconcileForRound gives pullPages one function that fetches a page and one that
 * stores it; mergeBroadcast takes only the id from a notice and lets mergeOne read that single
 * row. Both ways share ideasOf for the query and openPage for parsing and key lookup, so a row
 * comes out the same whichever way it arrived. Both also ask isCurrent before writing, because the
 * round or session may have ended while they waited.
 */
#include "state/projects/ideas_remote_sync.h"

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/async/async.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "domain/devices/semantic_key.h"
#include "domain/projects/idea_content.h"
#include "state/app_core/core_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/navigation/nav_outbox.h"
#include "state/sync/downlink_fetch.h"
#include "state/sync/downlink_sync.h"

namespace vessa {
namespace {

constexpr const char* kArea = "ideas sync";
constexpr const char* kSignedOut = "local";

// The columns are exactly those that remoteIdeaOf and openContent read. A column left out here
// looks like a missing value there: without `created_at`, for example, every row would be skipped.
TableSelect ideasOf(const std::string& profileId) {
  TableSelect select;
  select.table = IdeasRemoteSync::kTable;
  select.columns = {"id",      "project_id", "key_machine_id", "content_sealed", "sealed_key_version",
                    "origin_installation_id", "version",    "created_at",     "updated_at",     "deleted_at"};
  select.filters.emplace_back("user_id", "eq." + profileId);
  return select;
}

// Missing, null and wrongly typed values all come back as none, so one odd column does not throw
// and fail the whole page. integerAt and timeAt follow the same rule.
std::optional<std::string> textAt(const Json& row, const char* key) {
  const auto found = row.find(key);
  if (found == row.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::int64_t> integerAt(const Json& row, const char* key) {
  const auto found = row.find(key);
  if (found == row.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<std::int64_t>();
}

// Text that is no readable time counts as absent; a readable one is turned into UTC.
std::optional<Instant> timeAt(const Json& row, const char* key) {
  const auto text = textAt(row, key);
  if (!text) return std::nullopt;
  const auto parsed = Instant::parseIso8601(*text);
  return parsed ? std::optional<Instant>(parsed->toUtc()) : std::nullopt;
}

// Rows without an id or readable creation and change times are skipped.
std::optional<RemoteIdea> remoteIdeaOf(const Json& row, const std::string& profileId) {
  if (!row.is_object()) return std::nullopt;
  const auto id = textAt(row, "id");
  const auto createdAt = timeAt(row, "created_at");
  const auto updatedAt = timeAt(row, "updated_at");
  if (!id || !createdAt || !updatedAt) return std::nullopt;
  RemoteIdea idea;
  // The owner is the profile the query was filtered by; the row itself does not carry it, as
  // `user_id` is not among the selected columns.
  idea.userId = profileId;
  idea.id = *id;
  idea.projectId = textAt(row, "project_id").value_or("");
  idea.keyMachineId = textAt(row, "key_machine_id").value_or("");
  idea.originInstallationId = textAt(row, "origin_installation_id");
  // The sealed form is kept whether or not it can be opened. openPage fills `opened` separately,
  // and an idea that has only the sealed form is a locked one.
  if (const auto sealed = row.find("content_sealed"); sealed != row.end() && !sealed->is_null()) {
    idea.contentSealed = toJsonText(*sealed);
  }
  idea.sealedKeyVersion = integerAt(row, "sealed_key_version");
  idea.createdAt = *createdAt;
  idea.updatedAt = *updatedAt;
  idea.deletedAt = timeAt(row, "deleted_at");
  // A row without a version counts as version 0 and so, by the class's rule, does not replace a
  // local copy.
  idea.version = integerAt(row, "version").value_or(0);
  return idea;
}

// Each step that fails returns none, which leaves the idea locked instead of dropping it.
std::optional<IdeaContent> openContent(const Json& row, const std::optional<SemanticKey>& key) {
  if (!key) return std::nullopt;
  const auto sealed = row.find("content_sealed");
  if (sealed == row.end() || !sealed->is_object()) return std::nullopt;
  const auto version = row.find("sealed_key_version");
  // Content sealed with version 2 is not tried with a key of version 3. A row that names no
  // version is still tried with the key at hand.
  if (version != row.end() && version->is_number_integer() && version->get<std::int64_t>() != key->version) {
    return std::nullopt;
  }
  const auto opened = unsealJson(*sealed, key->key);
  return opened ? decodeIdeaContent(*opened) : std::nullopt;
}

// The page's rows as the store takes them, each machine's key fetched once.
Task<std::vector<RemoteIdea>> openPage(Ref ref, Json rows, std::string profileId) {
  std::vector<RemoteIdea> ideas;
  // A key that could not be had is remembered too, as none: twenty ideas of one such machine cost
  // one lookup, not twenty.
  std::map<std::string, std::optional<SemanticKey>> keys;
  for (const auto& row : rows) {
    auto idea = remoteIdeaOf(row, profileId);
    if (!idea) continue;
    // Deletions and rows without content need no key, so they cause no lookup.
    if (!idea->deletedAt && idea->contentSealed) {
      auto key = keys.find(idea->keyMachineId);
      if (key == keys.end()) {
        auto fetched = co_await machineSemanticKey(ref, idea->keyMachineId);
        key = keys.emplace(idea->keyMachineId, std::move(fetched)).first;
      }
      idea->opened = openContent(row, key->second);
    }
    ideas.push_back(std::move(*idea));
  }
  co_return ideas;
}

}  // namespace

IdeasRemoteSync::IdeasRemoteSync(Ref ref) : ref_(std::move(ref)) {}

Task<DownlinkDatasetStatus> IdeasRemoteSync::reconcileForRound(DownlinkRound round) {
  const std::string profileId = round.profileId();
  // The signed-out profile has nothing on the server, so its stage counts as done without a
  // request.
  if (profileId == kSignedOut) co_return DownlinkDatasetStatus::ok;
  auto self = shared_from_this();
  // The same list goes into the page query, the fetch and pullPages, which have to agree on the
  // column that identifies a row.
  const std::vector<std::string> keys = {"id"};
  std::shared_ptr<SupabaseRuntime> backend = ref_.read(backendClientProvider);
  Ref ref = ref_;
  // The captures live in the function object, not in the coroutine's frame, so the object must
  // outlive each task it returns. Everything is captured by value for the same reason: nothing may
  // refer back to this call's locals.
  std::function<Task<DownlinkPage<std::vector<RemoteIdea>>>(std::optional<std::string>)> fetch =
      [backend, ref, profileId, round, keys](
          std::optional<std::string> filter) -> Task<DownlinkPage<std::vector<RemoteIdea>>> {
    std::shared_ptr<BackendClient> client = co_await backend->ready();
    TableSelect select = downlinkPageSelect(ideasOf(profileId), keys, filter, round.serverTime());
    DownlinkPage<Json> page = co_await fetchDownlinkPage(client, std::move(select), keys);
    auto opened = co_await openPage(ref, std::move(page.rows), profileId);
    // The facts are passed on as fetched; rows that openPage dropped do not alter them.
    co_return DownlinkPage<std::vector<RemoteIdea>>{std::move(opened), std::move(page.facts)};
  };
  std::shared_ptr<AppDatabase> database = ref_.read(databaseProvider);
  std::function<Task<void>(std::vector<RemoteIdea>)> apply = [database,
                                                              round](std::vector<RemoteIdea> ideas) -> Task<void> {
    for (auto& idea : ideas) {
      // Asked before each row, since the round can end during any write. Throwing matters: a plain
      // return would look like a page stored in full. Rows already written stay.
      if (!round.isCurrent()) throw DownlinkCancelled();
      co_await database->applyRemoteIdea(std::move(idea));
    }
  };
  std::shared_ptr<DownlinkSync> downlink = ref_.read(downlinkSyncProvider);
  co_return co_await downlink->pullPages<std::vector<RemoteIdea>>(std::move(apply), DownlinkDataset::ideas,
                                                                  std::move(fetch), keys, round, false);
}

// The payload serves only as a signal. The row is read from the server again, so what gets stored
// does not depend on what the notice contained.
void IdeasRemoteSync::mergeBroadcast(const Json& payload, const std::string& installationId,
                                     const std::function<bool()>& isCurrent, const std::string& profileId) {
  if (profileId == kSignedOut || !payload.is_object()) return;
  const auto id = textAt(payload, "id");
  // A notice without an origin never equals this installation's id and is therefore merged.
  if (!id || textAt(payload, "origin_installation_id") == installationId) return;
  spawn(mergeOne(*id, isCurrent, profileId), "idea notice");
}

// Runs detached, so it takes its arguments by value and logs failures itself, having no caller to
// report them to.
Task<void> IdeasRemoteSync::mergeOne(std::string ideaId, std::function<bool()> isCurrent, std::string profileId) {
  auto self = shared_from_this();
  try {
    std::shared_ptr<BackendClient> client = co_await ref_.read(backendClientProvider)->ready();
    TableSelect select = ideasOf(profileId);
    select.filters.emplace_back("id", "eq." + ideaId);
    select.limit = 1;
    const Json rows = co_await client->selectRows(std::move(select));
    // isCurrent is asked here after the request and again after openPage, because fetching a key
    // can wait as well.
    if (!rows.is_array() || rows.empty() || !isCurrent()) co_return;
    auto opened = co_await openPage(ref_, rows, profileId);
    if (!isCurrent()) co_return;
    std::shared_ptr<AppDatabase> database = ref_.read(databaseProvider);
    // No further check between rows is needed: the limit of 1 leaves at most one.
    for (auto& idea : opened) co_await database->applyRemoteIdea(std::move(idea));
  } catch (const std::exception&) {
    // The next round brings what this notice announced.
    logFailure(kArea, "an idea notice could not be merged", std::current_exception());
  }
}

const Provider<IdeasRemoteSync> ideasRemoteSyncProvider("ideasRemoteSync",
                                                        [](Ref ref) { return std::make_shared<IdeasRemoteSync>(ref); });

}  // namespace vessa
