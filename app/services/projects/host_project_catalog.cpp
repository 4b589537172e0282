/*
 * Mirrors the projects table into a catalog file and restores rows from that file. File access
 * runs as jobs on the worker pool, while the keeper's state stays with its caller's loop. start
 * settles the installation id, hydrates, tries the backfill and only then subscribes to the table.
 * Each change lands in queued_, which a single writeQueued loop drains by reading, merging and
 * rewriting the file.
 */
#include "services/projects/host_project_catalog.h"

#include <exception>
#include <string>
#include <utility>

#include "core/io/file_io.h"
#include "core/base/log.h"
#include "core/async/worker_pool.h"
#include "database/app_database.h"
#include "domain/projects/host_project_catalog.h"

namespace vessa {
namespace {

constexpr const char* kArea = "project catalog";
// Far above any real catalog; a bigger file is not one this program wrote.
constexpr std::size_t kMaxCatalogBytes = 16 * 1024 * 1024;

// Deleted rows are passed on with their flag set instead of being dropped, so the merge sees them
// as well.
std::vector<CatalogProjectRow> catalogRows(const std::vector<Project>& rows) {
  std::vector<CatalogProjectRow> catalog;
  catalog.reserve(rows.size());
  for (const auto& row : rows) {
    catalog.push_back({row.id, row.machineId, row.name, row.path, row.deletedAt.has_value()});
  }
  return catalog;
}

}  // namespace

std::vector<Json> readProjectCatalog(const std::filesystem::path& home) {
  // Asking for one byte past the cap tells a file of exactly 16 MiB, which is accepted, from a
  // longer one, without reading the rest.
  const auto text = readFileHeadNotFollowing(home / kProjectCatalogFile, kMaxCatalogBytes + 1);
  if (!text || text->size() > kMaxCatalogBytes) return {};
  return readProjectCatalogElements(*text);
}

Task<void> writeMergedProjectCatalog(std::filesystem::path home, std::vector<Project> rows) {
  // The job owns its path and its reduced rows, and it reads the merge base itself, right before
  // the write.
  auto write = [home = std::move(home), rows = catalogRows(rows)] {
    const Json merged = mergeProjectCatalog(readProjectCatalog(home), rows);
    writePrivateFileAtomically(home, kProjectCatalogFile, toJsonText(merged));
  };
  co_await WorkerPool::shared().run(std::move(write));
}

Task<void> hydrateProjectsFromCatalog(std::shared_ptr<AppDatabase> database, std::filesystem::path home) {
  auto read = [home = std::move(home)] { return catalogProjectEntries(readProjectCatalog(home)); };
  const auto entries = co_await WorkerPool::shared().run(std::move(read));
  std::vector<LocalProjectEntry> records;
  records.reserve(entries.size());
  for (const auto& entry : entries) records.push_back({entry.id, entry.name, entry.path});
  co_await database->hydrateLocalProjects(std::move(records));
}

Task<void> backfillSealedProjects(std::shared_ptr<AppDatabase> database, std::filesystem::path home) {
  // symlink_status does not follow links, so even a dangling link at this path counts as the
  // marker.
  auto marked = [home] { return std::filesystem::exists(std::filesystem::symlink_status(home / kSealedBackfillMarker)); };
  if (co_await WorkerPool::shared().run(std::move(marked))) co_return;
  // No marker is written on this path, so a later start looks again once a project exists.
  if (!co_await database->hasLiveLocalProjects()) co_return;
  co_await database->markAllLocalProjectsPending(false);
  // The marker comes last: if marking the rows fails or the program ends in between, the next
  // start repeats the work instead of skipping it.
  auto mark = [home] { writePrivateFileAtomically(home, kSealedBackfillMarker, "1"); };
  co_await WorkerPool::shared().run(std::move(mark));
}

HostProjectCatalogKeeper::HostProjectCatalogKeeper(std::shared_ptr<AppDatabase> database,
                                                   std::filesystem::path home, SemanticKeyFile keyFile)
    : database_(std::move(database)), home_(std::move(home)), keyFile_(std::move(keyFile)) {}

Task<void> HostProjectCatalogKeeper::start() {
  auto self = shared_from_this();
  // The installation's identity settles before any row is made local again.
  co_await database_->installationId();
  // stop may have run during the await above; an empty home means there is no place for a catalog.
  if (stopped_ || home_.empty()) co_return;
  co_await hydrateProjectsFromCatalog(database_, home_);
  try {
    co_await keyFile_.ensure();
    co_await backfillSealedProjects(database_, home_);
  } catch (...) {
    // Without a key there is nothing to seal yet; the next start tries again.
    logFailure(kArea, "sealed backfill skipped", std::current_exception());
  }
  // Checked again after the awaits, because a subscription made after stop would not be cancelled
  // by it.
  if (stopped_) co_return;
  // The keeper owns the subscription, so a strong pointer in the callback would form a cycle and
  // keep the keeper alive.
  std::weak_ptr<HostProjectCatalogKeeper> weak = self;
  rows_ = database_->watchHostProjectEntities().listen([weak](const std::vector<Project>& rows) {
    if (auto keeper = weak.lock()) keeper->onRows(rows);
  });
}

void HostProjectCatalogKeeper::stop() {
  stopped_ = true;
  rows_.cancel();
  queued_.reset();
}

void HostProjectCatalogKeeper::onRows(std::vector<Project> rows) {
  if (stopped_) return;
  // Replaces rows still waiting: if B, C and D arrive while A is being written, only D is written
  // after A.
  queued_ = std::move(rows);
  // A running loop picks up queued_ by itself; a second one would let two rewrites of the same
  // file overlap.
  if (!writing_) spawn(writeQueued(), "project catalog write");
}

Task<void> HostProjectCatalogKeeper::writeQueued() {
  auto self = shared_from_this();
  writing_ = true;
  while (queued_ && !stopped_) {
    auto rows = std::move(*queued_);
    // A moved-from optional still holds a value, so without the reset the loop would not end.
    // Emptying it before the await also lets a change during the write queue another round.
    queued_.reset();
    try {
      co_await writeMergedProjectCatalog(home_, std::move(rows));
    } catch (...) {
      // The next change of the table writes the file again.
      logFailure(kArea, "catalog write failed", std::current_exception());
    }
  }
  // Nothing suspends between the loop's last test and this line, so onRows cannot queue rows that
  // no loop will take.
  writing_ = false;
}

}  // namespace vessa
