/*
 * Sends the signed-in user's pending projects to the account table one at a time, with names and
 * paths sealed. A row's pending mark is cleared only after its upsert has returned, so whatever is
 * interrupted or fails is sent again by a later run. The session is read again around each send,
 * because the user can change while the coroutine is suspended.
 */
#include "state/projects/project_upload.h"

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "core/base/log.h"
#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/device_keys/device_key_providers.h"

namespace vessa {
namespace {

constexpr const char* kArea = "project upload";

// An absent time becomes an explicit null, so the field is present in every body.
Json timeOrNull(const std::optional<Instant>& time) { return time ? Json(time->toUtc().toIso8601()) : Json(nullptr); }

std::optional<std::string> sessionUser(const BackendClient& client) {
  const auto session = client.currentSession();
  if (!session) return std::nullopt;
  return session->userId;
}

}  // namespace

Json accountProjectRow(const Project& row, const std::string& userId, const std::string& installationId,
                       const SemanticKey& key) {
  const Json meta{{"name", row.name}, {"path", row.path}};
  // The sealed text is parsed so that it nests as JSON instead of going out as a quoted string.
  return Json{{"id", row.id},
              {"user_id", userId},
              {"machine_installation_id", installationId},
              {"created_at", row.createdAt.toUtc().toIso8601()},
              {"updated_at", row.updatedAt.toUtc().toIso8601()},
              {"version", row.version},
              {"deleted_at", timeOrNull(row.deletedAt)},
              {"pin_rank", row.pinRank ? Json(*row.pinRank) : Json(nullptr)},
              {"sealed_meta", parseJson(sealJson(meta, key.key))},
              {"sealed_key_version", key.version}};
}

Task<void> pushPendingProjects(Ref ref) {
  std::shared_ptr<BackendClient> client = co_await ref.read(backendClientProvider)->ready();
  const auto userId = sessionUser(*client);
  if (!userId) co_return;
  auto database = ref.read(databaseProvider);
  // Takes one snapshot; rows that become pending later wait for another run.
  const auto rows = co_await database->watchPendingProjects(*userId).first();
  if (rows.empty()) co_return;
  std::optional<SemanticKey> key;
  try {
    // Asked for only once there is something to send. Without a key nothing is uploaded, not even
    // unsealed.
    key = co_await ref.read(ownSemanticKeyFileProvider)->ensure();
  } catch (...) {
    logFailure(kArea, "no semantic key to seal with", std::current_exception());
    co_return;
  }
  const std::string installationId = co_await database->installationId();
  for (const auto& row : rows) {
    // Ends the whole run, as the remaining rows belong to the earlier user too.
    if (sessionUser(*client) != row.userId) co_return;
    try {
      TableUpsert upsert;
      upsert.table = "projects";
      upsert.rows = accountProjectRow(row, *row.userId, installationId, *key);
      // Sending a row again after a failure updates it by its id instead of adding a second one.
      upsert.onConflict = {"id"};
      upsert.returning = {"id"};
      co_await client->upsertRows(std::move(upsert));
      if (sessionUser(*client) != row.userId) co_return;
      // Passes the version that was sent, so that an edit made meanwhile keeps the row pending.
      co_await database->clearPendingSync(row.id, row.version);
    } catch (...) {
      // The row stays pending for the next run; the error names no project.
      logFailure(kArea, "a project was not uploaded", std::current_exception());
    }
  }
}

}  // namespace vessa
