// The composer drafts that builds before the drafts tables kept in the
// preference store, moved into the database once and then removed there.
#include "core/text/ascii_text.h"
#include "core/text/json.h"
#include "core/base/log.h"
#include "core/text/uuid.h"
#include "core/async/worker_pool.h"
#include "database/app_database.h"
#include "domain/composer/composer_draft.h"
#include "domain/composer/composer_draft_payload.h"

namespace vessa {
namespace {

// The read and the removal after migration share this key, so the entry that is removed is the one
// that was read.
constexpr char kLegacyDraftsKey[] = "composer_drafts_v1";

// The machine of a new-session key: the text between "new:" and its last ":".
std::string draftMachine(const std::string& key) {
  // For "new:local:p1" the last colon is at 9, so the result is the 5 characters from 4, "local".
  // "new:p1" has its last colon at 3 and "new::p1" at 4, and both give an empty machine.
  if (!key.starts_with("new:")) return {};
  const auto last = key.rfind(':');
  if (last == std::string::npos || last <= 4) return {};
  return key.substr(4, last - 4);
}

}  // namespace

Task<void> AppDatabase::migrateLegacyComposerDrafts() {
  if (!legacyPreferences_.read) co_return;
  try {
    auto stored = co_await legacyPreferences_.read(kLegacyDraftsKey);
    if (!stored) co_return;
    // Parse and database errors from here end in the catch below, so a failed migration does not
    // fail the caller.
    co_await migrateLegacyDraftBook(std::move(*stored));
  } catch (...) {
    // The preference stays, so the next start tries again.
    logLine("AppDatabase legacy composer drafts not migrated: " + describeError(std::current_exception()));
  }
}

Task<void> AppDatabase::migrateLegacyDraftBook(std::string bookText) {
  const Json book = parseJson(bookText);
  // Text that parses to something other than an object is left in the preference store, since the
  // removal at the end is not reached.
  if (!book.is_object()) co_return;
  // Blank texts are dropped on reading.
  const ComposerDraftBook drafts = ComposerDraftBook::fromJson(book);
  // With a profile the drafts go to the account table, without one to the plain drafts table.
  const auto profile = co_await onlySignedInProfile();

  Query first;
  first.limit = 1;
  auto identity = co_await store_->selectOptional(localIdentity(), first);
  if (!identity) {
    std::optional<std::string> fromFile;
    if (hostIdentity_.read) {
      try {
        // The host's reader runs on the worker pool, away from this coroutine. A throw is only
        // logged, and the identity then falls back to a new UUID.
        fromFile = co_await WorkerPool::shared().run(hostIdentity_.read);
      } catch (...) {
        logFailure("database", "host identity file unreadable", std::current_exception());
      }
    }
    std::string id = fromFile ? std::string(trimAsciiSpace(*fromFile)) : std::string();
    if (id.empty()) id = uuidV4();
    LocalIdentityCompanion row = LocalIdentityCompanion::insert(std::move(id));
    row.id = std::int64_t(1);
    // The row takes the fixed id 1 and the insert ignores a conflict, so the identity is read
    // again: what counts is the stored row, not the id prepared here.
    co_await store_->insert(localIdentity(), row, InsertMode::insertOrIgnore);
    identity = co_await store_->selectOptional(localIdentity(), first);
  }

  auto write = [this, &drafts, &profile, &identity]() -> Task<void> {
    for (const auto& [key, draft] : drafts.entries()) {
      std::string machine = draftMachine(key);
      const std::string storageKey = composerDraftStorageKey(key);
      // Decided before "local" is replaced below, so that replacement cannot turn an unconverted
      // draft into a converted one.
      const bool converted = !machine.empty() && storageKey != key;
      if (machine == "local" && identity) machine = identity->installationId;
      SqlValue origin;
      if (converted && identity) origin = SqlValue(identity->installationId);
      // The order must match the column list below. A converted draft starts at revision 1 and
      // pending, so it is queued for upload; another starts at 0 and not pending.
      std::vector<SqlValue> values = {SqlValue(machine),        SqlValue(storageKey),
                                      SqlValue(draft.text),     SqlValue(draft.updatedAtMs),
                                      origin,                   SqlValue(std::int64_t(converted ? 1 : 0)),
                                      SqlValue(std::int64_t(converted ? 1 : 0))};
      // Insert-or-ignore: a draft the database already holds is newer than the
      // preference's copy and stays.
      std::string columns = "machine_id, draft_key, text, updated_at, origin_installation_id, local_pending_sync, "
                            "local_revision";
      std::string table = "composer_drafts";
      std::string slots = "?, ?, ?, ?, ?, ?, ?";
      if (profile) {
        // The profile id goes in front of the values, the columns and the slots alike, making
        // eight of each; changing one alone would shift the bindings.
        values.insert(values.begin(), SqlValue(*profile));
        columns = "profile_id, " + columns;
        table = "account_composer_drafts";
        slots = "?, " + slots;
      }
      std::vector<std::string> touched = {table};
      co_await store_->customStatement("INSERT OR IGNORE INTO " + table + " (" + columns + ") VALUES (" + slots + ")",
                                       std::move(values), std::move(touched));
    }
  };
  // The drafts go in as one transaction, and the preference is removed only after it succeeds. If
  // the removal fails, the next run repeats the inserts and the rows already there are ignored.
  co_await store_->transaction(std::move(write));
  if (legacyPreferences_.remove) co_await legacyPreferences_.remove(kLegacyDraftsKey);
}

}  // namespace vessa
