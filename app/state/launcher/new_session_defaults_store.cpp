/*
 * Keeps the new-session defaults in step between the notifier's state, a device copy, a per-user
 * mirror row in the database and the user's row on the backend. An edit sets the state, saves the
 * device copy and queues a mirror write, which then arms a timer for the push. A push uploads
 * pending rows until none is left; a downlink round pushes first and pulls afterwards. Mirror
 * writes and account changes each run in a queue, one after another. Because the user can change
 * or the notifier be disposed during an await, the steps check disposed_ or isCurrent again before
 * they go on.
 */
#include "state/launcher/new_session_defaults_store.h"

#include <exception>
#include <utility>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/supabase_runtime.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "data/preferences/config_store.h"
#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/sync/downlink_fetch.h"
#include "state/sync/downlink_sync.h"

namespace vessa {
namespace {

constexpr const char* kArea = "new-session defaults";
// The time of an acknowledgement that has no server time to give.
constexpr const char* kEpochText = "1970-01-01T00:00:00.000Z";
const std::vector<std::string> kColumns = {"user_id", "payload", "version", "updated_at"};
const std::vector<std::string> kKeyColumns = {"user_id"};

std::string payloadText(const NewSessionDefaults& defaults) { return toJsonText(defaults.toJson()); }

TableSelect accountRowOf(const std::string& userId) {
  TableSelect select;
  select.table = NewSessionDefaultsNotifier::kTable;
  select.columns = kColumns;
  select.filters.emplace_back("user_id", "eq." + userId);
  return select;
}

// A server row is taken only when it is the user's and whole.
bool isWellFormedRow(const Json& row, const std::string& userId) {
  // Tested first so that the lookups below work on an object. A missing field then reads as null
  // and fails its type check.
  if (!row.is_object()) return false;
  const Json version = row.value("version", Json());
  const Json stamp = row.value("updated_at", Json());
  return row.value("user_id", Json()) == userId && row.value("payload", Json()).is_object() &&
         version.is_number_integer() && stamp.is_string() && Instant::parseIso8601(stamp.get<std::string>());
}

std::optional<Instant> stampOf(const Json& row) {
  const Json stamp = row.is_object() ? row.value("updated_at", Json()) : Json();
  // A row without a time gives nullopt, and applyCloudRows skips such a row because it cannot be
  // ranked against local edits.
  if (stamp.is_null()) return std::nullopt;
  return Instant::parseIso8601(stamp.is_string() ? stamp.get<std::string>() : toJsonText(stamp));
}

// A failed first load was logged where it ended.
Task<void> settled(Future<void> load) {
  try {
    // Those who wait here need the load to be over, not to have succeeded, so its failure stops at
    // this point.
    co_await load;
  } catch (const std::exception&) {
    logFailure(kArea, "the first load failed", std::current_exception());
  }
}

}  // namespace

Instant nextLocalWriteTime(const std::optional<Instant>& last, const Instant& now) {
  const Instant utc = now.toUtc();
  // Keeps local write times strictly rising even when the clock stands still or is set back. With
  // the last write at 12:00:00.000005 and the clock at 12:00:00.000003, the result is
  // 12:00:00.000006.
  if (last && !(utc > *last)) return (*last + microseconds(1)).toUtc();
  return utc;
}

const Provider<const NewSessionDefaultsFetcher> newSessionDefaultsFetcherProvider(
    "newSessionDefaultsFetcher", [](Ref ref) {
      std::shared_ptr<SupabaseRuntime> backend = ref.read(backendClientProvider);
      // The function holds the runtime itself and not the Ref, so it can be called after this
      // provider body has returned.
      return std::make_shared<const NewSessionDefaultsFetcher>(
          [backend](std::string userId) -> Task<std::optional<Json>> {
            std::shared_ptr<BackendClient> client = co_await backend->ready();
            TableSelect select = accountRowOf(userId);
            select.limit = 1;
            const Json rows = co_await client->selectRows(std::move(select));
            // No row for the user is an ordinary answer, told apart from a failed request, which
            // throws.
            if (!rows.is_array() || rows.empty()) co_return std::nullopt;
            co_return rows[0];
          });
    });

const Provider<const NewSessionDefaultsUploader> newSessionDefaultsUploaderProvider(
    "newSessionDefaultsUploader", [](Ref ref) {
      std::shared_ptr<SupabaseRuntime> backend = ref.read(backendClientProvider);
      return std::make_shared<const NewSessionDefaultsUploader>(
          [backend](NewSessionDefaultsRow row) -> Task<std::optional<Json>> {
            std::shared_ptr<BackendClient> client = co_await backend->ready();
            TableUpsert upsert;
            upsert.table = NewSessionDefaultsNotifier::kTable;
            // The payload is stored as text and parsed here so that it goes up as JSON. The update
            // time is not sent; pushSteps reads it from the returned row.
            upsert.rows = Json{{"user_id", row.userId}, {"payload", Json::parse(row.payload)}, {"version", row.version}};
            upsert.onConflict = kKeyColumns;
            upsert.returning = kColumns;
            // A seed never overwrites what the account already holds.
            upsert.ignoreDuplicates = row.version == 0;
            const Json rows = co_await client->upsertRows(std::move(upsert));
            // With duplicates ignored, an empty answer to a seed means the account already has a
            // row. This must be tested before the check below, which would throw on the same
            // answer.
            if (row.version == 0 && rows.is_array() && rows.empty()) co_return std::nullopt;
            if (!rows.is_array() || rows.size() != 1) {
              throw FormatError("the backend did not answer the new-session defaults with one row");
            }
            co_return rows[0];
          });
    });

NewSessionDefaults NewSessionDefaultsNotifier::build() {
  database_ = ref().read(databaseProvider);
  config_ = ref().read(configStoreProvider);
  // The callbacks hold a weak pointer, so neither the listener nor the dispose hook keeps the
  // notifier alive.
  std::weak_ptr<NewSessionDefaultsNotifier> weak = weak_from_this();
  ref().listen(authUserProvider, [weak](const std::optional<AsyncValue<std::optional<AuthUser>>>&,
                                        const AsyncValue<std::optional<AuthUser>>& next) {
    auto self = weak.lock();
    // While the sign-in state loads or failed, the last known user counts.
    if (!self || self->disposed_ || next.valueOrNull() == nullptr) return;
    // Each change awaits the one queued before it, so a quick sign-out and sign-in are handled in
    // order.
    self->accountQueue_ = self->accountChanged(self->accountQueue_, signedInUserIdOf(next)).start();
  });
  ref().onDispose([weak] {
    if (auto self = weak.lock()) self->dispose();
  });
  // The load runs on after build returns, so readers see plain defaults until
  // newSessionDefaultsLoadedProvider is marked.
  initialLoad_ = load().start();
  return NewSessionDefaults{};
}

void NewSessionDefaultsNotifier::dispose() {
  // Coroutines already running are not stopped; they see this flag at their next check and end
  // there.
  disposed_ = true;
  pushTimer_.cancel();
}

Task<void> NewSessionDefaultsNotifier::load() {
  // Keeps the notifier alive while the coroutine is suspended.
  auto self = shared_from_this();
  // The failure is held back until the loaded mark is set, so whoever waits for that mark is
  // released after a failed load too. It is then rethrown into initialLoad_, where settled logs
  // it.
  std::exception_ptr failure;
  try {
    co_await loadSteps();
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  if (!disposed_ && !loaded_) {
    loaded_ = true;
    ref().read(newSessionDefaultsLoadedProvider.notifier())->markLoaded();
  }
  if (failure) std::rethrow_exception(failure);
}

Task<void> NewSessionDefaultsNotifier::loadSteps() {
  auto config = config_;
  const bool deviceCopyExists = co_await config->hasNewSessionDefaults();
  if (disposed_) co_return;
  const NewSessionDefaults deviceCopy = normalizedNewSessionDefaults(co_await config->loadNewSessionDefaults());
  if (disposed_) co_return;
  co_await ref().read(authUserProvider.future());
  if (disposed_) co_return;
  // The first value may be older than the user signed in meanwhile.
  userId_ = signedInUserIdOf(ref().read(authUserProvider));
  std::optional<NewSessionDefaultsRow> mirror;
  if (userId_) {
    const std::string userId = *userId_;
    mirror = co_await database_->newSessionDefaultsRow(userId);
    if (!isCurrent(userId)) co_return;
  }
  // An edit made while the load was running wins and stays in the state. Otherwise the account's
  // mirror comes before the device copy.
  if (!localEdit_) setState(mirror ? decodeStoredNewSessionDefaults(mirror->payload) : deviceCopy);
  if (!userId_) co_return;
  if (mirror) {
    // A change that an earlier run left unsent is taken up again.
    if (mirror->localPendingCloudSync) schedulePush(*userId_);
  } else if (deviceCopyExists || localEdit_) {
    // Without a mirror row, a device copy alone goes in as a seed, which yields to what the
    // account holds. If the user edited during the load, it is written as an ordinary change,
    // whether or not a device copy existed.
    queueMirrorWrite(*userId_, state(), deviceCopyExists && !localEdit_);
  }
}

void NewSessionDefaultsNotifier::update(NewSessionDefaults defaults) {
  if (disposed_) return;
  // Tells a load still in progress not to replace this edit.
  localEdit_ = true;
  setState(defaults);
  spawn(saveDeviceCopy(defaults), "new-session defaults device copy");
  // While no user is known yet, the mirror write is left out; loadSteps queues it later because
  // localEdit_ is set.
  if (userId_) queueMirrorWrite(*userId_, defaults, false);
}

void NewSessionDefaultsNotifier::setKind(NewSessionKind kind) {
  if (disposed_) return;
  NewSessionDefaults next = state();
  next.kind = kind;
  update(std::move(next));
}

void NewSessionDefaultsNotifier::markKindUsed(NewSessionKind kind) {
  if (disposed_) return;
  NewSessionDefaults next = withKindUsed(state(), kind);
  // An unchanged order stops here, since update would save and upload the same record again.
  if (next.recentKinds != state().recentKinds) update(std::move(next));
}

void NewSessionDefaultsNotifier::applyBrandSelection(AgentBrand brand, const BrandSelection& selection) {
  if (disposed_) return;
  NewSessionDefaults next = withBrandSelection(state(), brand, selection);
  // Compared in the form that is stored, so a selection that leaves the payload as it was causes
  // no write.
  if (payloadText(next) != payloadText(state())) update(std::move(next));
}

Task<void> NewSessionDefaultsNotifier::saveDeviceCopy(NewSessionDefaults defaults) {
  // Copied into the coroutine's frame because nothing here keeps the notifier alive during the
  // save.
  auto config = config_;
  try {
    co_await config->saveNewSessionDefaults(std::move(defaults));
  } catch (const std::exception&) {
    // The mirror and the account still hold the record; the next edit saves it again.
    logFailure(kArea, "saving the device copy failed", std::current_exception());
  }
}

std::string NewSessionDefaultsNotifier::nextLocalWriteText() {
  // Remembered for two uses: it puts the next edit after this one, and applyCloudRows measures
  // server rows against it.
  lastLocalWrite_ = nextLocalWriteTime(lastLocalWrite_, EventLoop::current().clock().now());
  return lastLocalWrite_->toIso8601();
}

void NewSessionDefaultsNotifier::queueMirrorWrite(const std::string& userId, const NewSessionDefaults& defaults,
                                                  bool seed) {
  // A seed takes the plain clock time and leaves lastLocalWrite_ alone. It is no fresh edit, so it
  // must not make applyCloudRows turn away the account's own row.
  std::string time = seed ? EventLoop::current().clock().now().toUtc().toIso8601() : nextLocalWriteText();
  // The payload is fixed now, so an edit made while this write waits gets its own write behind it
  // and cannot alter this one.
  mirrorQueue_ = mirrorWrite(mirrorQueue_, userId, payloadText(defaults), std::move(time), seed).start();
}

Task<void> NewSessionDefaultsNotifier::mirrorWrite(Future<void> before, std::string userId, std::string payload,
                                                   std::string time, bool seed) {
  auto self = shared_from_this();
  // Each write ends quietly, so one that failed never holds up those behind it.
  co_await before;
  // The account may have changed while this write waited its turn; a write for the former user is
  // dropped.
  if (!isCurrent(userId)) co_return;
  try {
    co_await database_->writeLocalNewSessionDefaults(userId, std::move(payload), std::move(time), seed);
  } catch (const std::exception&) {
    // The state and the device copy hold the edit; the next edit writes the mirror again.
    logFailure(kArea, "writing the mirror row failed", std::current_exception());
    co_return;
  }
  schedulePush(userId);
}

void NewSessionDefaultsNotifier::schedulePush(const std::string& userId) {
  if (!isCurrent(userId)) return;
  std::weak_ptr<NewSessionDefaultsNotifier> weak = weak_from_this();
  // One member holds the timer, so a later write puts its own timer in place of this one. The
  // callback checks the user again because the account can change during the delay.
  pushTimer_ = Timer::oneShot(kPushDelay, [weak, userId] {
    auto self = weak.lock();
    if (self && self->isCurrent(userId)) (void)self->flush(userId);
  });
}

Future<bool> NewSessionDefaultsNotifier::flush(const std::string& userId) {
  // The timer and a downlink round may ask at the same time; for the same user they share one
  // running push and its result. For another user a new push starts and takes over the slot.
  if (pushInFlight_ && pushInFlight_->first == userId && !pushInFlight_->second.isCompleted()) {
    return pushInFlight_->second;
  }
  Future<bool> running = push(userId).start();
  pushInFlight_.emplace(userId, running);
  std::weak_ptr<NewSessionDefaultsNotifier> weak = weak_from_this();
  running.onCompleteWith([weak](const Future<bool>& done) {
    auto self = weak.lock();
    // Clears the slot just for the push that filled it. One that was replaced by another user's
    // push finishes later and must leave the newer entry alone.
    if (self && self->pushInFlight_ && self->pushInFlight_->second == done) self->pushInFlight_.reset();
  });
  return running;
}

Task<bool> NewSessionDefaultsNotifier::push(std::string userId) {
  auto self = shared_from_this();
  try {
    co_return co_await pushSteps(std::move(userId));
  } catch (const std::exception&) {
    // Offline or refused: the row stays pending for the next edit or round.
    co_return false;
  }
}

Task<bool> NewSessionDefaultsNotifier::pushSteps(std::string userId) {
  // Copied, so the function outlives the awaits in the loop below.
  const NewSessionDefaultsUploader upload = *ref().read(newSessionDefaultsUploaderProvider);
  // Reads the pending row afresh on each pass, so an edit written during an upload goes up in the
  // same push.
  while (true) {
    // A changed user is not a failure: nothing is left to send for the old one. Callers that go on
    // afterwards check for themselves that they are still current.
    if (!isCurrent(userId)) co_return true;
    const auto row = co_await database_->pendingNewSessionDefaults(userId);
    if (!row) co_return true;
    const std::optional<Json> uploaded = co_await upload(*row);
    if (!isCurrent(userId)) co_return true;
    std::string serverTime = kEpochText;
    if (!uploaded) {
      // An empty answer is expected for a seed, whose version is 0; for another row it ends the
      // push as failed.
      if (row->version != 0) co_return false;
      const std::optional<bool> merged = co_await mergeRefusedSeed(userId, *row);
      // Three outcomes: no value means a merged record now waits in the mirror, so the loop
      // uploads it; false gives up for now; true means the account's row already covers the seed,
      // which is acknowledged below.
      if (!merged) continue;
      if (!*merged) co_return false;
      if (!isCurrent(userId)) co_return true;
    } else {
      const Json stamp = uploaded->value("updated_at", Json());
      if (!stamp.is_string()) co_return false;
      serverTime = stamp.get<std::string>();
    }
    // Names the version and local time that were uploaded, so the acknowledgement refers to that
    // row and not to one written in the meantime.
    co_await database_->acknowledgeNewSessionDefaults(userId, row->version, row->updatedAt, serverTime);
    if (disposed_) co_return true;
    spawn(ref().read(downlinkSyncProvider)->request(DownlinkReason::hint), "new-session defaults hint");
  }
}

Task<std::optional<bool>> NewSessionDefaultsNotifier::mergeRefusedSeed(std::string userId, NewSessionDefaultsRow seed) {
  const NewSessionDefaultsFetcher fetch = *ref().read(newSessionDefaultsFetcherProvider);
  const std::optional<Json> server = co_await fetch(userId);
  if (!isCurrent(userId)) co_return true;
  // Without a whole server row there is nothing to merge with; the seed is left unacknowledged for
  // a later attempt.
  if (!server || !isWellFormedRow(*server, userId)) co_return false;
  const Json& serverPayload = server->at("payload");
  const NewSessionDefaults serverRecord = normalizedNewSessionDefaults(NewSessionDefaults::fromJson(serverPayload));
  const NewSessionDefaults merged = mergeLegacySeed(serverRecord, decodeStoredNewSessionDefaults(seed.payload));
  setState(merged);
  co_await config_->saveNewSessionDefaults(merged);
  if (!isCurrent(userId)) co_return true;
  // The seed added nothing to the account's record, so no upload is needed and the caller
  // acknowledges the seed.
  if (payloadText(merged) == toJsonText(serverPayload)) co_return true;
  // The order matters: the seed is acknowledged, the server's row goes into the mirror, and then
  // the merged record is queued on top as an ordinary edit instead of another seed.
  co_await database_->acknowledgeNewSessionDefaults(userId, seed.version, seed.updatedAt, kEpochText);
  const auto stored = co_await database_->mergeCloudNewSessionDefaults(userId, *server);
  if (!stored) co_return false;
  if (!isCurrent(userId)) co_return true;
  queueMirrorWrite(userId, merged, false);
  // Waits for that write, so the caller's next pass can find the merged row pending.
  co_await mirrorQueue_;
  co_return std::nullopt;
}

Task<DownlinkDatasetStatus> NewSessionDefaultsNotifier::reconcileForRound(DownlinkRound round) {
  auto self = shared_from_this();
  // What the first load and the queued writes leave pending goes up first.
  co_await settled(initialLoad_);
  co_await mirrorQueue_;
  if (disposed_) co_return DownlinkDatasetStatus::failed;
  // Sends at once instead of waiting for the timer, joining a push of the same user that is
  // already running.
  const bool pushed = co_await flush(round.profileId());
  // Nothing is pulled while the local change cannot go up.
  if (!pushed || !round.isCurrent() || disposed_) co_return DownlinkDatasetStatus::failed;
  co_return co_await pull(std::move(round));
}

Task<DownlinkDatasetStatus> NewSessionDefaultsNotifier::pull(DownlinkRound round) {
  const std::string userId = round.profileId();
  std::shared_ptr<SupabaseRuntime> backend = ref().read(backendClientProvider);
  std::function<Task<DownlinkPage<Json>>(std::optional<std::string>)> fetch =
      [backend, userId, round](std::optional<std::string> filter) -> Task<DownlinkPage<Json>> {
    std::shared_ptr<BackendClient> client = co_await backend->ready();
    TableSelect select = downlinkPageSelect(accountRowOf(userId), kKeyColumns, filter, round.serverTime());
    co_return co_await fetchDownlinkPage(client, std::move(select), kKeyColumns);
  };
  std::weak_ptr<NewSessionDefaultsNotifier> weak = weak_from_this();
  std::function<Task<void>(Json)> apply = [weak, userId, round](Json rows) -> Task<void> {
    // Checked before and after the rows are applied. Throwing, instead of returning, keeps an
    // outdated round from reporting this page as finished.
    if (!round.isCurrent()) throw DownlinkCancelled();
    if (auto self = weak.lock()) co_await self->applyCloudRows(userId, std::vector<Json>(rows.begin(), rows.end()));
    if (!round.isCurrent()) throw DownlinkCancelled();
  };
  std::shared_ptr<DownlinkSync> downlink = ref().read(downlinkSyncProvider);
  co_return co_await downlink->pullPages<Json>(std::move(apply), DownlinkDataset::newSessionDefaults,
                                               std::move(fetch), kKeyColumns, round);
}

Task<void> NewSessionDefaultsNotifier::applyCloudRows(std::string userId, std::vector<Json> rows) {
  auto self = shared_from_this();
  for (auto& row : rows) {
    if (disposed_) co_return;
    const auto stamp = stampOf(row);
    // A local change at or after the server's time is newer and wins.
    if (!stamp || (lastLocalWrite_ && !(*stamp > *lastLocalWrite_))) continue;
    const auto stored = co_await database_->mergeCloudNewSessionDefaults(userId, std::move(row));
    if (!stored || !isCurrent(userId)) continue;
    // The state takes what the merge stored in the mirror, not the raw server row, so the two
    // agree.
    const NewSessionDefaults received = decodeStoredNewSessionDefaults(stored->payload);
    setState(received);
    co_await config_->saveNewSessionDefaults(received);
  }
}

Task<void> NewSessionDefaultsNotifier::accountChanged(Future<void> before, std::optional<std::string> userId) {
  auto self = shared_from_this();
  co_await before;
  // The switch must still clear what the previous user left behind.
  co_await settled(initialLoad_);
  // A change the first load already saw past, such as the signed-out moment
  // before a restored sign-in, is no change.
  if (disposed_ || userId == userId_ || signedInUserIdOf(ref().read(authUserProvider)) != userId) co_return;
  const std::optional<std::string> previous = userId_;
  // Set before the awaits below, so mirror writes still queued for the previous user find
  // themselves outdated and stop.
  userId_ = userId;
  pushTimer_.cancel();
  // A mirror write already under way must end before the clearing, or it could put the previous
  // user's row back afterwards.
  co_await mirrorQueue_;
  if (previous) {
    if (disposed_) co_return;
    co_await database_->clearNewSessionDefaults(*previous);
    if (disposed_) co_return;
    // The device copy is not kept per user, so it is cleared too; otherwise the next account would
    // start from the previous user's choices.
    co_await config_->clearNewSessionDefaults();
    if (disposed_) co_return;
  }
  if (!userId) {
    // Signed out, the launcher returns to plain defaults and no mirror row is read.
    if (!disposed_ && userId_ == userId) setState(NewSessionDefaults{});
    co_return;
  }
  const auto mirror = co_await database_->newSessionDefaultsRow(*userId);
  if (!isCurrent(*userId)) co_return;
  // A user without a mirror row on this device starts from plain defaults until an edit or a
  // pulled row replaces them.
  const NewSessionDefaults loaded = mirror ? decodeStoredNewSessionDefaults(mirror->payload) : NewSessionDefaults{};
  setState(loaded);
  co_await config_->saveNewSessionDefaults(loaded);
  // Takes up changes this user made earlier on this device that have not reached the account.
  if (mirror && mirror->localPendingCloudSync) schedulePush(*userId);
}

const NotifierProvider<NewSessionDefaultsLoaded> newSessionDefaultsLoadedProvider("newSessionDefaultsLoaded");
const NotifierProvider<NewSessionDefaultsNotifier> newSessionDefaultsProvider("newSessionDefaults");

}  // namespace vessa
