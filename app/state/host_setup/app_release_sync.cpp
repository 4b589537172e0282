#include "state/host_setup/app_release_sync.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "config/backend_client/backend_client.h"
#include "core/base/errors.h"
#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/sync/downlink_fetch.h"
#include "state/sync/downlink_sync.h"

namespace vessa {
namespace {

constexpr char kStage[] = "appReleases";
constexpr char kTable[] = "app_releases";

AppReleasesCompanion appReleaseFrom(const JsonObjectReader& row) {
  AppReleasesCompanion optional;
  optional.minSupportedBuild = row.optionalInt("min_supported_build");
  optional.releaseNotes = row.optionalString("release_notes");
  optional.macosEdSignature = row.optionalString("macos_ed_signature");
  return AppReleasesCompanion::insert(row.requireString("id"), row.requireString("platform"),
                                      row.requireString("channel"), row.requireString("version"),
                                      row.requireInt("build_number"), row.requireString("release_url"),
                                      row.requireString("published_at"), row.requireString("updated_at"),
                                      std::move(optional));
}

// The catalogue is the same for every account: the read carries no user
// filter. The database and the backend are read at each round, so a
// reopened local store is the one written.
Task<void> pullAppReleases(Ref ref, DownlinkRound round) {
  if (!ref.mounted()) co_return;
  std::shared_ptr<DownlinkSync> downlink = ref.read(downlinkSyncProvider);
  std::shared_ptr<AppDatabase> database = ref.read(databaseProvider);
  std::shared_ptr<SupabaseRuntime> backend = ref.read(backendClientProvider);
  const std::vector<std::string> keys = {"id"};
  std::function<Task<DownlinkPage<Json>>(std::optional<std::string>)> fetch =
      [backend, round, keys](std::optional<std::string> filter) -> Task<DownlinkPage<Json>> {
    std::shared_ptr<BackendClient> client = co_await backend->ready();
    TableSelect base;
    base.table = kTable;
    TableSelect select = downlinkPageSelect(std::move(base), keys, filter, round.serverTime());
    co_return co_await fetchDownlinkPage(std::move(client), std::move(select), keys);
  };
  std::function<Task<void>(Json)> apply = [database, round](Json rows) -> Task<void> {
    if (!round.isCurrent()) throw DownlinkCancelled();
    std::vector<AppReleasesCompanion> releases = appReleasesFromBackendRows(rows);
    co_await database->upsertAppReleases(std::move(releases));
    if (!round.isCurrent()) throw DownlinkCancelled();
  };
  const DownlinkDatasetStatus status = co_await downlink->pullPages<Json>(
      std::move(apply), DownlinkDataset::appReleases, std::move(fetch), keys, round);
  round.report(DownlinkDataset::appReleases, status);
}

}  // namespace

std::vector<AppReleasesCompanion> appReleasesFromBackendRows(const Json& rows) {
  if (!rows.is_array()) throw FormatError("app_releases: expected an array of rows");
  std::vector<AppReleasesCompanion> releases;
  releases.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::string path = std::string(kTable) + "[" + std::to_string(i) + "]";
    if (!rows[i].is_object()) throw FormatError(path + ": expected an object");
    releases.push_back(appReleaseFrom(JsonObjectReader(rows[i], path)));
  }
  return releases;
}

const Provider<const std::monostate> appReleaseSyncProvider("appReleaseSync", [](Ref ref) {
  std::shared_ptr<DownlinkSync> downlink = ref.read(downlinkSyncProvider);
  downlink->registerStage(kStage, [ref](DownlinkRound round) { return pullAppReleases(ref, std::move(round)); });
  std::weak_ptr<DownlinkSync> weak = downlink;
  ref.onDispose([weak] {
    if (auto engine = weak.lock()) engine->unregisterStage(kStage);
  });
  return std::make_shared<const std::monostate>();
});

}  // namespace vessa
