/*
 * Opens the application's SQLite store, runs the start-up repairs and settles the id of this
 * installation. The constructor hands the store its migration callbacks, then start() launches
 * initialize(), whose future becomes ready_; the id methods wait for it before reading. A failing
 * step is recorded in failures_ and the next one still runs, so readiness means "all steps tried".
 * The installation id lives both in row 1 of local_identity and in the host identity file:
 * convergeHostIdentity() brings the two into agreement, and rotate() replaces both or puts the old
 * id back.
 */
#include "database/app_database.h"
#include "core/text/ascii_text.h"

#include <algorithm>
#include <cctype>

#include "core/base/log.h"
#include "core/async/worker_pool.h"
#include "core/text/uuid.h"

namespace vessa {

// Positions matter as much as names: runStep() picks the member by index, so a name added or moved
// here needs the same change in its switch. A name without a case would fall to the default, run
// nothing and count as succeeded.
const std::vector<std::string>& AppDatabase::initializationSteps() {
  static const std::vector<std::string> steps = {
      "ensureAppReleasesTable",      "selfHealSchema",           "migrateLegacyComposerDrafts",
      "ensureCatalogIndexes",        "ensureIdeaIndexes",        "ensurePinnedLinkIndexes",
      "migrateAccountScopedMirrorV1", "migrateAccountScopedDraftsStarsV1", "backfillSessionListRoleV1",
      "resyncSessionListRolesV1",    "ensureLocalProfile",       "ensureIdentityRow",
  };
  return steps;
}

AppDatabase::AppDatabase(std::filesystem::path file, HostIdentityFileAccess hostIdentity,
                         LegacyPreferenceAccess legacyPreferences)
    : AppDatabase(std::move(file), std::move(hostIdentity), DeferStart{}, std::move(legacyPreferences)) {
  // Virtual calls made while this constructor runs reach this class's own steps, not a subclass's
  // overrides; that is why a subclass goes through the DeferStart constructor.
  start();
}

AppDatabase::AppDatabase(std::filesystem::path file, HostIdentityFileAccess hostIdentity, DeferStart,
                         LegacyPreferenceAccess legacyPreferences)
    : hostIdentity_(std::move(hostIdentity)), legacyPreferences_(std::move(legacyPreferences)) {
  // The callbacks capture `this` and are kept by the store, which this object owns; they fill
  // createdFile_ and versionBeforeOpen_ for the log line of beforeOpen.
  MigrationStrategy strategy;
  strategy.onCreate = [this](SqlStore& store) -> Task<void> {
    createdFile_ = true;
    auto tables = allSchemaEntities();
    co_await store.createAll(std::move(tables));
  };
  strategy.onUpgrade = [this](SqlStore&, int from, int to) -> Task<void> {
    // Recorded before the upgrade runs, as beforeOpen has no other source for the old version.
    versionBeforeOpen_ = from;
    try {
      co_await runUpgrade(from, to);
    } catch (...) {
      // The transaction rolls back: the file stays at its old version, unchanged.
      logLine("AppDatabase migration " + std::to_string(from) + "\u2192" + std::to_string(to) +
              " failed: " + describeError(std::current_exception()));
      // Passed on after logging, since swallowing it here would present the failed upgrade to the
      // store as a success.
      throw;
    }
  };
  strategy.onNewerFile = [this](SqlStore&, int from, int to) -> Task<void> {
    versionBeforeOpen_ = from;
    logLine("AppDatabase downgrade " + std::to_string(from) + "\u2192" + std::to_string(to) +
            ": database comes from a newer app version; skipping upgrade steps and keeping existing data.");
    co_return;
  };
  strategy.beforeOpen = [this](SqlStore&) -> Task<void> {
    // When neither version callback ran, the file is new or already current and the schema version
    // stands in. A file at 98 logs before=98 now=100; one at 103 logs now=103.
    const int before = versionBeforeOpen_.value_or(schemaVersion);
    // A newer file keeps its own version.
    const int now = std::max(before, int(schemaVersion));
    logLine(std::string("AppDatabase beforeOpen: created=") + (createdFile_ ? "true" : "false") +
            " upgraded=" + (versionBeforeOpen_ && !createdFile_ ? "true" : "false") +
            " before=" + (createdFile_ ? "null" : std::to_string(before)) + " now=" + std::to_string(now));
    co_return;
  };
  store_ = std::make_unique<SqlStore>(std::move(file), schemaVersion, std::move(strategy));
}

AppDatabase::~AppDatabase() = default;

// The steps run inside the future stored here, so a step has to use store_ directly: awaiting
// ready() within one would wait for itself.
void AppDatabase::start() { ready_ = initialize().start(); }

Task<void> AppDatabase::close() { co_await store_->close(); }

// Taking the pointer by value puts it in the coroutine frame, which keeps the database alive
// across both awaits even when the caller drops its own copy at once.
Task<void> AppDatabase::closeWhenStarted(std::shared_ptr<AppDatabase> database) {
  // Steps catch their own failures, so readiness never fails.
  co_await database->ready();
  co_await database->close();
}

Task<void> AppDatabase::initialize() {
  // Strictly one after another, so a later step finds the tables and columns that earlier ones
  // repaired.
  for (std::size_t i = 0; i < initializationSteps().size(); ++i) co_await runStep(i);
  std::string failed;
  for (const auto& [step, error] : failures_) failed += (failed.empty() ? "" : ",") + step;
  logLine("AppDatabase initialization completed: failedSteps=" + failed);
}

Task<void> AppDatabase::runStep(std::size_t index) {
  const auto& name = initializationSteps()[index];
  try {
    switch (index) {
      case 0: co_await ensureAppReleasesTable(); break;
      case 1: co_await selfHealSchema(); break;
      case 2: co_await migrateLegacyComposerDrafts(); break;
      case 3: co_await ensureCatalogIndexes(); break;
      case 4: co_await ensureIdeaIndexes(); break;
      case 5: co_await ensurePinnedLinkIndexes(); break;
      case 6: co_await migrateAccountScopedMirrorV1(); break;
      case 7: co_await migrateAccountScopedDraftsStarsV1(); break;
      case 8: co_await backfillSessionListRoleV1(); break;
      case 9: co_await resyncSessionListRolesV1(); break;
      case 10: co_await ensureLocalProfile(); break;
      case 11: co_await ensureIdentityRow(); break;
      default: break;
    }
  } catch (...) {
    auto error = describeError(std::current_exception());
    failures_.emplace_back(name, error);
    logLine("AppDatabase initialization " + name + " failed: " + error);
  }
}

// Runs at every start; the ignore mode leaves an existing "local" row as it is.
Task<void> AppDatabase::ensureLocalProfile() {
  auto local = ProfilesCompanion::insert("local");
  co_await store_->insert(profiles(), local, InsertMode::insertOrIgnore);
}

Task<void> AppDatabase::ensureIdentityRow() {
  LocalIdentityCompanion row = LocalIdentityCompanion::insert(uuidV4());
  // The fixed id makes a second insert collide with the existing row and be ignored, so the fresh
  // UUID is dropped and the installation keeps its id.
  row.id = std::int64_t(1);
  co_await store_->insert(localIdentity(), row, InsertMode::insertOrIgnore);
}

Future<std::string> AppDatabase::installationId() {
  if (rotationInFlight_) return *rotationInFlight_;
  return convergedInstallationId();
}

Future<std::string> AppDatabase::convergedInstallationId() {
  // Started on first demand and then kept, so the host file is consulted once per run however many
  // callers ask. rotate() swaps in a new future when it succeeds.
  if (!convergedInstallationId_) convergedInstallationId_ = convergeHostIdentity().start();
  return *convergedInstallationId_;
}

Task<std::string> AppDatabase::databaseInstallationId() {
  co_await ready_;
  Query first;
  first.limit = 1;
  auto row = co_await store_->selectOptional(localIdentity(), first);
  if (row) co_return row->installationId;
  // Reached when the start-up step left no row, for instance because it failed. The row is read
  // back because the insert may have been ignored in favour of another.
  co_await ensureIdentityRow();
  auto created = co_await store_->selectSingle(localIdentity(), first);
  co_return created.installationId;
}

namespace {

// Runs one host identity file access on a worker; a failure counts as none.
Task<std::optional<std::string>> readOnWorker(std::function<std::optional<std::string>()> read) {
  if (!read) co_return std::nullopt;
  try {
    auto found = co_await WorkerPool::shared().run(std::move(read));
    // A file ending in a newline must still compare equal to the stored id; one holding only
    // blanks becomes empty, which the caller treats as no id.
    if (found) found = std::string(trimAsciiSpace(*found));
    co_return found;
  } catch (...) {
    logFailure("database", "host identity file unreadable", std::current_exception());
    co_return std::nullopt;
  }
}

// Writes the host identity file on a worker; a failure is logged and dropped.
Task<void> writeOnWorker(std::function<void(const std::string&)> write, std::string id) {
  if (!write) co_return;
  // The exception is caught inside the job, so the awaiting caller never learns of a failed write;
  // rotate() reads the file back for that reason.
  auto job = [write = std::move(write), id = std::move(id)] {
    try {
      write(id);
    } catch (...) {
      logFailure("database", "host identity file not written", std::current_exception());
    }
  };
  co_await WorkerPool::shared().run(std::move(job));
}

}  // namespace

// Order of preference: host file, legacy source, database. With "A" stored and "B" in the file,
// "B" is chosen and only the row changes; with no id in either outside source, "A" is written to
// the file.
Task<std::string> AppDatabase::convergeHostIdentity() {
  auto stored = co_await databaseInstallationId();
  auto fromFile = co_await readOnWorker(hostIdentity_.read);
  std::string chosen = stored;
  if (fromFile && !fromFile->empty()) {
    chosen = *fromFile;
  } else {
    auto legacy = co_await readOnWorker(hostIdentity_.migrateLegacy);
    if (legacy && !legacy->empty()) chosen = *legacy;
    // When this fails the next run publishes the id again.
    co_await writeOnWorker(hostIdentity_.write, chosen);
  }
  if (chosen != stored) {
    LocalIdentityCompanion change;
    change.installationId = chosen;
    Query rowOne;
    rowOne.where = "id = ?";
    rowOne.params = {SqlValue(std::int64_t(1))};
    co_await store_->update(localIdentity(), change, std::move(rowOne));
  }
  co_return chosen;
}

Future<std::string> AppDatabase::rotateInstallationId(std::string expected) {
  // A call that joins a running rotation gets its result; its own `expected` is not looked at.
  if (rotationInFlight_) return *rotationInFlight_;
  rotationInFlight_ = rotate(std::move(expected)).start();
  return *rotationInFlight_;
}

// Every way out clears rotationInFlight_, otherwise installationId() would go on answering with
// this finished attempt.
Task<std::string> AppDatabase::rotate(std::string expected) {
  std::string previous;
  try {
    // Not installationId(): during a rotation that returns this coroutine's own future, which
    // would wait for itself.
    previous = co_await convergedInstallationId();
  } catch (...) {
    rotationInFlight_.reset();
    throw;
  }
  // Covers a late second request. If two callers saw "A" and the first has already rotated to "B",
  // the second gets "B" instead of replacing it again.
  if (previous != expected) {
    rotationInFlight_.reset();
    co_return previous;
  }
  const std::string rotated = uuidV4();
  bool fileWritten = false;
  // The file is written last inside the transaction: a failure before the
  // commit rolls the database back, and the file is put back below.
  auto body = [this, &previous, &rotated, &fileWritten]() -> Task<void> {
    LocalIdentityCompanion identity;
    identity.installationId = rotated;
    Query rowOne;
    rowOne.where = "id = 1";
    co_await store_->update(localIdentity(), identity, std::move(rowOne));
    Query oldDevices;
    oldDevices.where = "installation_id = ?";
    oldDevices.params = {SqlValue(previous)};
    co_await store_->deleteWhere(devices(), std::move(oldDevices));
    Query devicesCursors;
    devicesCursors.where = "dataset = 'devices'";
    co_await store_->deleteWhere(downlinkCursors(), std::move(devicesCursors));
    DevicePreferencesCompanion reset;
    // An empty optional writes NULL, while an unassigned field leaves its column alone. With the
    // flow id gone, activationFlowId() makes a new one on its next call.
    reset.flowId = std::optional<std::string>();
    reset.hostReadyReportedAt = std::optional<Instant>();
    reset.pendingAddProjects = false;
    Query preferencesRow;
    preferencesRow.where = "id = 1";
    co_await store_->update(devicePreferences(), reset, std::move(preferencesRow));
    // Set before the write, because a write that fails halfway may already have changed the file.
    fileWritten = true;
    co_await writeOnWorker(hostIdentity_.write, rotated);
    auto stored = co_await readOnWorker(hostIdentity_.read);
    if (stored != rotated) throw StateError("Failed to persist rotated host identity");
  };
  // C++ forbids co_await inside a handler, so the exception is carried out of it and the file is
  // restored afterwards.
  std::exception_ptr failure;
  try {
    co_await store_->transaction(std::move(body));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (fileWritten) co_await writeOnWorker(hostIdentity_.write, previous);
    rotationInFlight_.reset();
    std::rethrow_exception(failure);
  }
  // The settled future is replaced before the in-flight mark is cleared, so installationId()
  // passes from the rotation's result to the same id.
  convergedInstallationId_ = Future<std::string>::fromValue(rotated);
  rotationInFlight_.reset();
  co_return rotated;
}

Task<std::string> AppDatabase::activationFlowId() {
  co_await ready_;
  Query rowOne;
  rowOne.where = "id = ?";
  rowOne.params = {SqlValue(std::int64_t(1))};
  auto preferences = co_await store_->selectOptional(devicePreferences(), std::move(rowOne));
  if (preferences && preferences->flowId && !preferences->flowId->empty()) co_return *preferences->flowId;
  auto flowId = uuidV4();
  DevicePreferencesCompanion change;
  change.flowId = std::optional<std::string>(flowId);
  co_await store_->insert(devicePreferences(), change, InsertMode::insertOrUpdate);
  co_return flowId;
}

}  // namespace vessa
