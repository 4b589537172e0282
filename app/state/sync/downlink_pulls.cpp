// The two ways a stage pulls a dataset: page by page from a keyset cursor,
// or whole with only a time cursor.
#include <utility>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/sync/downlink_log.h"
#include "state/sync/downlink_sync.h"

namespace vessa {
namespace {

std::optional<std::string> cursorTime(const std::optional<DownlinkCursorRow>& cursor) {
  if (!cursor) return std::nullopt;
  return cursor->updatedAt;
}

// The round is checked after the rows are written: inside the page's
// transaction, a superseded round's rows roll back with it.
Task<void> settlePage(AppDatabase& database, UniqueFunction<Task<void>()>& apply, const DownlinkRound& round,
                      const std::string& dataset, const std::optional<DownlinkCursorPosition>& cursor) {
  co_await apply();
  if (!round.isCurrent()) throw DownlinkCancelled();
  // The cursor moves last, so it never stands past rows that were not applied. Outside a
  // transaction, a round superseded during apply keeps its rows but leaves the cursor, and a later
  // pull reads them again.
  if (cursor) co_await database.advanceDownlinkCursor(dataset, round.profileId(), cursor->rowKeyJson, cursor->updatedAt);
}

}  // namespace

// Each turn of the loop fetches one page after `bound`, lets planDownlinkPage choose what to do
// with it, and writes it before asking for the next. A pull that breaks off midway resumes from
// the last settled page, because the cursor is stored per page and not at the end.
Task<DownlinkDatasetStatus> DownlinkSync::pullFetchedPages(DownlinkDataset dataset, PageFetch fetch,
                                                           std::vector<std::string> keyColumns, DownlinkRound round,
                                                           bool inTransaction) {
  auto self = shared_from_this();
  const std::string name(enumName(dataset));
  std::shared_ptr<AppDatabase> database = ref_.read(databaseProvider);
  // Also waits out the start-up steps; a failure here is the stage's.
  co_await database->installationId();
  std::exception_ptr failure;
  try {
    const auto cursor = co_await database->downlinkCursor(name, round.profileId());
    std::optional<DownlinkBound> bound = downlinkRoundStart(cursorTime(cursor));
    std::optional<std::string> serverTime;
    if (round.serverTime()) serverTime = round.serverTime()->toIso8601();
    while (true) {
      if (!round.isCurrent()) co_return DownlinkDatasetStatus::failed;
      std::optional<std::string> filter;
      if (bound) filter = downlinkKeysetFilter(*bound, keyColumns);
      FetchedPage page = co_await fetch(std::move(filter));
      // The fetch may have taken long enough for the profile to change or the stage to time out;
      // its rows are then dropped before anything is written.
      if (!round.isCurrent()) co_return DownlinkDatasetStatus::failed;
      const DownlinkPagePlan plan = planDownlinkPage(bound, page.facts, serverTime);
      if (plan.action == DownlinkPagePlan::Action::finish) {
        if (plan.cursor) {
          // Nothing suspends between the check above and this call, so the cursor is moved without
          // the check that settlePage makes.
          co_await database->advanceDownlinkCursor(name, round.profileId(), plan.cursor->rowKeyJson,
                                                   plan.cursor->updatedAt);
        }
        co_return DownlinkDatasetStatus::ok;
      }
      // Asking again from the same bound could repeat forever, so the pull ends as failed with
      // this page's rows unapplied.
      if (plan.action == DownlinkPagePlan::Action::stuck) throw StateError("Downlink page did not advance for " + name);
      // Only a settle plan moves the cursor. With applyWithoutCursor the rows are written, the
      // stored cursor stays, and the pull ends as failed below.
      const std::optional<DownlinkCursorPosition> settledCursor =
          plan.action == DownlinkPagePlan::Action::settle ? plan.cursor : std::nullopt;
      // Captures by reference: `page` and `settledCursor` belong to this turn of the loop, so
      // settle has to be awaited before the turn ends, as both branches do.
      auto settle = [&] { return settlePage(*database, page.apply, round, name, settledCursor); };
      if (inTransaction) {
        co_await database->store().transaction(std::move(settle));
      } else {
        co_await settle();
      }
      if (plan.action == DownlinkPagePlan::Action::applyWithoutCursor) co_return DownlinkDatasetStatus::failed;
      if (plan.last) co_return DownlinkDatasetStatus::ok;
      bound = plan.next;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // A superseded round is an expected end: it answers failed like any other, but leaves no log
  // line.
  if (!errorAs<DownlinkCancelled>(failure)) {
    logLine("DownlinkSync pullPages \"" + name + "\" failed: " + downlinkErrorText(failure));
  }
  co_return DownlinkDatasetStatus::failed;
}

Task<DownlinkDatasetStatus> DownlinkSync::pullSnapshot(std::function<Task<bool>(std::optional<std::string>)> fetch,
                                                       DownlinkRound round) {
  auto self = shared_from_this();
  const std::string name(enumName(DownlinkDataset::devices));
  std::shared_ptr<AppDatabase> database = ref_.read(databaseProvider);
  co_await database->installationId();
  std::exception_ptr failure;
  try {
    const auto cursor = co_await database->downlinkCursor(name, round.profileId());
    std::optional<std::string> since;
    // Only the time of the bound is passed on, since a whole pull has no key position to resume
    // from.
    if (const auto bound = downlinkRoundStart(cursorTime(cursor))) since = bound->updatedAt;
    const bool fetched = co_await fetch(std::move(since));
    if (!fetched || !round.isCurrent()) co_return DownlinkDatasetStatus::failed;
    // The server time was read before the stages began, so a change made while the fetch ran is
    // later than the cursor and falls to the next pull. Without a server time the old cursor
    // stays, and the next pull covers the same span again.
    if (round.serverTime()) {
      co_await database->advanceDownlinkCursor(name, round.profileId(), "[]", round.serverTime()->toIso8601());
    }
    co_return DownlinkDatasetStatus::ok;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!errorAs<DownlinkCancelled>(failure)) {
    logLine("DownlinkSync pullSnapshot \"" + name + "\" failed: " + downlinkErrorText(failure));
  }
  co_return DownlinkDatasetStatus::failed;
}

}  // namespace vessa
