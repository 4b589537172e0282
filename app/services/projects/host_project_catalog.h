#pragma once

// This computer's project catalog in ~/.vessalink/catalog.json, which other
// devices read over SSH, and the marker of the one sealed backfill. Both are
// replaced whole by the private atomic write: a reader on another device
// sees the old file or the new one, and a symbolic link there is replaced,
// never written through.

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "core/text/json.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "services/devices/semantic_key_file.h"

namespace vessa {

class AppDatabase;
struct Project;

inline constexpr char kProjectCatalogFile[] = ".vessalink/catalog.json";
inline constexpr char kSealedBackfillMarker[] = ".vessalink/.sealed-backfill-v1";

// The catalog's objects; empty for a missing, unreadable or malformed file,
// or one reached through a symbolic link. Blocking.
std::vector<Json> readProjectCatalog(const std::filesystem::path& home);
// Rewrites the catalog from its current content and every project row.
Task<void> writeMergedProjectCatalog(std::filesystem::path home, std::vector<Project> rows);
// Rows the account download left without a name and path take them from
// the catalog and become this computer's again.
Task<void> hydrateProjectsFromCatalog(std::shared_ptr<AppDatabase> database, std::filesystem::path home);
// Once per computer, with a live local project present: every local
// project pending, so that its upload seals it.
Task<void> backfillSealedProjects(std::shared_ptr<AppDatabase> database, std::filesystem::path home);

// Keeps the catalog equal to the projects table while it runs, after
// hydrating rows from it and running the backfill. Main loop only.
class HostProjectCatalogKeeper : public std::enable_shared_from_this<HostProjectCatalogKeeper> {
 public:
  HostProjectCatalogKeeper(std::shared_ptr<AppDatabase> database, std::filesystem::path home,
                           SemanticKeyFile keyFile);
  HostProjectCatalogKeeper(const HostProjectCatalogKeeper&) = delete;
  HostProjectCatalogKeeper& operator=(const HostProjectCatalogKeeper&) = delete;

  // Fails when the installation id or the hydration fails; the file is then
  // not kept.
  Task<void> start();
  // Ends the work; a write under way finishes.
  void stop();

 private:
  void onRows(std::vector<Project> rows);
  Task<void> writeQueued();

  std::shared_ptr<AppDatabase> database_;
  std::filesystem::path home_;
  SemanticKeyFile keyFile_;
  StreamSubscription rows_;
  bool stopped_ = false;
  bool writing_ = false;
  // The newest rows not yet written; a write in progress is followed by
  // only the latest of the changes that came meanwhile.
  std::optional<std::vector<Project>> queued_;
};

}  // namespace vessa
