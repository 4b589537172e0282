#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/providers/providers.h"
#include "core/async/timer.h"
#include "core/memory/unique_function.h"
#include "domain/sync/downlink_pages.h"
#include "domain/sync/downlink_round.h"
#include "domain/sync/downlink_values.h"

namespace vessa {

// Brings the signed-in account's data into the local tables in rounds. It
// knows no dataset itself: features register named stages, each pulling its
// datasets (mostly page by page through pullPages) and reporting a status
// per dataset. One round runs at a time; requests made meanwhile collapse
// into one rerun. Everything is scoped to one profile: a switch makes work
// still running for the old one write nothing more. Main loop only.
class DownlinkSync : public std::enable_shared_from_this<DownlinkSync> {
 public:
  using Stage = std::function<Task<void>(DownlinkRound)>;

  static constexpr Duration kServerTimeLimit = seconds(12);
  static constexpr Duration kRoundLimit = seconds(180);
  static constexpr Duration kStageLimit = seconds(60);
  static constexpr Duration kHintDebounce = seconds(2);
  static constexpr Duration kPeriodicBaseDelay = seconds(300);
  static constexpr Duration kPeriodicMaxDelay = seconds(900);

  // Reads the database, the backend client and the performance diagnostics
  // through `ref` when it needs them.
  explicit DownlinkSync(Ref ref);
  DownlinkSync(const DownlinkSync&) = delete;
  DownlinkSync& operator=(const DownlinkSync&) = delete;

  // A hint is debounced and completes at once; any other reason runs a
  // round now (or marks a rerun while one runs) and completes after it.
  Task<void> request(DownlinkReason reason);
  // Adds or replaces (in its place) a stage, then asks for a round.
  void registerStage(std::string key, Stage stage);
  // A round in progress skips the stage when it comes to it.
  std::optional<Stage> unregisterStage(const std::string& key);
  // None stops pulling for any account. A change discards the round state
  // and timers, and what is still running for the previous profile.
  void useProfile(std::optional<std::string> profileId);
  // The application is in the foreground again; starts nothing.
  void resume();
  // Final: timers stop and later requests do nothing.
  void dispose();

  // Pulls one dataset in keyset pages from its cursor: each page's rows
  // are applied and the cursor moved together, inside one transaction when
  // `inTransaction`. `fetch` gets the keyset filter (none for the first
  // page of a pull from the beginning). Fails quietly when the round stops
  // being current; other failures are logged.
  template <class Rows>
  Task<DownlinkDatasetStatus> pullPages(std::function<Task<void>(Rows)> apply, DownlinkDataset dataset,
                                        std::function<Task<DownlinkPage<Rows>>(std::optional<std::string>)> fetch,
                                        std::vector<std::string> keyColumns, DownlinkRound round,
                                        bool inTransaction = true);
  // Pulls the devices dataset whole: `fetch` gets the lower time bound
  // (none for everything), fetches and applies, and answers whether it did;
  // the cursor then moves to the round's server time.
  Task<DownlinkDatasetStatus> pullSnapshot(std::function<Task<bool>(std::optional<std::string>)> fetch,
                                           DownlinkRound round);

  const std::optional<std::string>& profileId() const { return profileId_; }
  std::uint64_t generation() const { return generation_; }
  int failureCount() const { return failures_; }
  bool isRunning() const { return running_; }
  bool resumed() const { return resumed_; }

 private:
  // One fetched page with its rows bound to the stage's apply step.
  struct FetchedPage {
    DownlinkPageFacts facts;
    UniqueFunction<Task<void>()> apply;
  };
  using PageFetch = std::function<Task<FetchedPage>(std::optional<std::string>)>;

  Task<DownlinkDatasetStatus> pullFetchedPages(DownlinkDataset dataset, PageFetch fetch,
                                               std::vector<std::string> keyColumns, DownlinkRound round,
                                               bool inTransaction);
  void requestHint();
  Task<void> kick(DownlinkReason reason);
  void schedule();
  Task<bool> runRound(DownlinkReason reason);
  Task<std::optional<Instant>> serverTime();
  void recordStageError(const std::string& key, std::string error);
  std::string roundLogLine(const DownlinkRound& round, bool failed) const;

  Ref ref_;
  std::vector<std::pair<std::string, Stage>> stages_;
  // The last error of each stage that has not completed cleanly since.
  std::vector<std::pair<std::string, std::string>> stageErrors_;
  Timer hintTimer_;
  Timer roundTimer_;
  bool running_ = false;
  bool rerunRequested_ = false;
  bool disposed_ = false;
  bool resumed_ = false;
  int failures_ = 0;
  std::uint64_t generation_ = 0;
  std::optional<std::string> profileId_;
};

// The order a round runs the registered stages in: the fixed order of the
// known keys, then every other key in registration order.
std::vector<std::string> orderedDownlinkStageKeys(const std::vector<std::string>& registered);

// The one engine: follows the signed-in user, starting a round for every
// user it is given, and is disposed with the container.
std::shared_ptr<DownlinkSync> buildDownlinkSync(Ref ref);
extern const Provider<DownlinkSync> downlinkSyncProvider;

template <class Rows>
Task<DownlinkDatasetStatus> DownlinkSync::pullPages(
    std::function<Task<void>(Rows)> apply, DownlinkDataset dataset,
    std::function<Task<DownlinkPage<Rows>>(std::optional<std::string>)> fetch, std::vector<std::string> keyColumns,
    DownlinkRound round, bool inTransaction) {
  PageFetch erased = [apply = std::move(apply),
                      fetch = std::move(fetch)](std::optional<std::string> filter) -> Task<FetchedPage> {
    DownlinkPage<Rows> page = co_await fetch(std::move(filter));
    FetchedPage fetched{std::move(page.facts), {}};
    fetched.apply = [apply, rows = std::move(page.rows)]() mutable { return apply(std::move(rows)); };
    co_return fetched;
  };
  return pullFetchedPages(dataset, std::move(erased), std::move(keyColumns), std::move(round), inTransaction);
}

}  // namespace vessa
