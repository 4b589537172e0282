/*
 * Runs the sync rounds and decides when the next one starts. Requests, hints and the periodic
 * timer all lead to kick, which admits one round at a time, races it against its limit, and then
 * either reruns or arms the timer. runRound reads the server time, then walks the stages in order,
 * each under its own limit. generation_ ties this together: a profile change or a round timeout
 * raises it, and work holding the older number stops at its next check. Until useProfile has named
 * a profile, requests do nothing.
 */
#include "state/sync/downlink_sync.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "config/backend_client/backend_client.h"
#include "core/async/async.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "services/connection/backoff.h"
#include "state/auth/auth_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/diagnostics/performance_diagnostics_provider.h"
#include "state/sync/downlink_log.h"

namespace vessa {
namespace {

constexpr std::array<std::string_view, 10> kStageOrder = {
    "devices",         "projects",          "navigation", "browserNavigation", "pinnedLinks",
    "starredSessions", "pinnedPaths", "newSessionDefaults", "ideas",            "appReleases"};

// Whether `work` ended within `limit`; an error it ended with is rethrown.
// Past the limit the work goes on, unobserved.
Task<bool> endsWithin(FutureBase work, Duration limit) {
  Completer<void> expired;
  Timer timer = Timer::oneShot(limit, [expired] { expired.tryComplete(); });
  // firstOf answers with the position of the future that ended first: 0 is the work, 1 the timer.
  if (co_await firstOf(work, expired.future()) == 1) co_return false;
  if (auto error = work.error()) std::rethrow_exception(error);
  co_return true;
}

Task<void> measured(std::shared_ptr<PerformanceDiagnostics> diagnostics, std::string name, Task<void> body) {
  co_await diagnostics->measure(std::move(name), std::move(body));
}

std::string quotedKey(const std::string& key) { return "\"" + key + "\""; }

}  // namespace

// Registered {"x", "ideas", "devices"} gives {"devices", "ideas", "x"}: known keys come in the
// fixed order, and the unknown "x" goes last. Known keys that are not registered are left out.
std::vector<std::string> orderedDownlinkStageKeys(const std::vector<std::string>& registered) {
  std::vector<std::string> ordered;
  ordered.reserve(registered.size());
  for (const auto key : kStageOrder) {
    if (std::find(registered.begin(), registered.end(), key) != registered.end()) ordered.emplace_back(key);
  }
  for (const auto& key : registered) {
    if (std::find(kStageOrder.begin(), kStageOrder.end(), key) == kStageOrder.end()) ordered.push_back(key);
  }
  return ordered;
}

DownlinkSync::DownlinkSync(Ref ref) : ref_(std::move(ref)) {}

Task<void> DownlinkSync::request(DownlinkReason reason) {
  if (disposed_ || !profileId_) co_return;
  if (reason == DownlinkReason::hint) {
    requestHint();
    co_return;
  }
  co_await kick(reason);
}

void DownlinkSync::requestHint() {
  // A pending hint is not pushed back by later ones: hints at 0, 1 and 1.9 seconds give one round,
  // 2 seconds after the first, so a steady stream of hints cannot hold a round off.
  if (disposed_ || !profileId_ || hintTimer_.isActive()) return;
  std::weak_ptr<DownlinkSync> weak = weak_from_this();
  hintTimer_ = Timer::oneShot(kHintDebounce, [weak] {
    if (auto sync = weak.lock()) spawn(sync->kick(DownlinkReason::hint), "downlink round");
  });
}

void DownlinkSync::registerStage(std::string key, Stage stage) {
  auto found = std::find_if(stages_.begin(), stages_.end(), [&](const auto& entry) { return entry.first == key; });
  if (found != stages_.end()) {
    found->second = std::move(stage);
  } else {
    stages_.emplace_back(std::move(key), std::move(stage));
  }
  if (!profileId_) return;
  // A running round may have listed its stages already and would miss the new one, so a rerun
  // picks it up.
  if (running_) {
    rerunRequested_ = true;
  } else {
    requestHint();
  }
}

std::optional<DownlinkSync::Stage> DownlinkSync::unregisterStage(const std::string& key) {
  auto found = std::find_if(stages_.begin(), stages_.end(), [&](const auto& entry) { return entry.first == key; });
  if (found == stages_.end()) return std::nullopt;
  Stage removed = std::move(found->second);
  stages_.erase(found);
  return removed;
}

void DownlinkSync::useProfile(std::optional<std::string> profileId) {
  // The same user reported again must not cut off the round running for them.
  if (profileId == profileId_) return;
  ++generation_;
  profileId_ = std::move(profileId);
  failures_ = 0;
  // A rerun asked for on behalf of the old profile is dropped. running_ stays set until the old
  // round ends, so a request for the new profile sets the flag again and is served by the rerun.
  rerunRequested_ = false;
  hintTimer_.cancel();
  roundTimer_.cancel();
}

void DownlinkSync::resume() { resumed_ = true; }

void DownlinkSync::dispose() {
  disposed_ = true;
  hintTimer_.cancel();
  roundTimer_.cancel();
}

Task<void> DownlinkSync::kick(DownlinkReason reason) {
  if (disposed_ || !profileId_) co_return;
  // This round, or the rerun marked below, covers what the pending hint asked for.
  hintTimer_.cancel();
  if (running_) {
    rerunRequested_ = true;
    co_return;
  }
  // The round outlives a disposal of the container; it ends at its next check.
  auto self = shared_from_this();
  roundTimer_.cancel();
  running_ = true;
  const std::uint64_t generation = generation_;
  // Started here rather than awaited directly, so that it can be raced against the limit and left
  // behind.
  Future<bool> round = runRound(reason).start();
  bool succeeded = false;
  try {
    if (co_await endsWithin(round, kRoundLimit)) {
      succeeded = round.value();
    } else {
      // Raising the generation makes the abandoned round stop at its next check, since running_ is
      // cleared below and another round may start beside it. The failure is counted here because
      // the test further down no longer matches the new generation. If the profile changed
      // meanwhile, both steps are skipped.
      if (generation_ == generation) {
        ++generation_;
        ++failures_;
      }
      const TimeoutError timeout("the round did not complete within " + formatDuration(kRoundLimit));
      logLine(std::string("DownlinkSync round timed out: ") + timeout.what());
    }
  } catch (...) {
    logLine("DownlinkSync round failed: " + downlinkErrorText(std::current_exception()));
  }
  running_ = false;
  if (disposed_) co_return;
  // The result counts only for the generation it began in; a round of the previous profile leaves
  // the new one's failure count alone.
  if (generation_ == generation) failures_ = succeeded ? 0 : failures_ + 1;
  if (rerunRequested_) {
    rerunRequested_ = false;
    // Spawned, not awaited, so whoever asked for the finished round does not wait for the rerun as
    // well. It goes straight to kick and skips the hint's delay.
    spawn(kick(DownlinkReason::hint), "downlink round");
  } else {
    schedule();
  }
}

void DownlinkSync::schedule() {
  roundTimer_.cancel();
  if (disposed_ || !profileId_) return;
  // A success sets failures_ back to 0, which returns the delay to its base; failures in a row
  // lengthen it up to the maximum.
  const Duration delay = backoffDelay(kPeriodicBaseDelay, failures_, kPeriodicMaxDelay);
  std::weak_ptr<DownlinkSync> weak = weak_from_this();
  roundTimer_ = Timer::oneShot(delay, [weak] {
    if (auto sync = weak.lock()) spawn(sync->request(DownlinkReason::periodic), "downlink round");
  });
}

Task<bool> DownlinkSync::runRound(DownlinkReason reason) {
  // An abandoned round goes on until its next check, after its caller left.
  auto self = shared_from_this();
  if (!profileId_) co_return false;
  const std::string profile = *profileId_;
  const std::uint64_t generation = generation_;
  if (stages_.empty()) co_return true;

  const std::optional<Instant> time = co_await serverTime();
  // Everything read before the await may be out of date: a disposal, a profile switch or a timeout
  // can have happened during the call.
  if (disposed_ || generation_ != generation || profileId_ != profile) co_return false;

  std::weak_ptr<DownlinkSync> weak = weak_from_this();
  DownlinkRound round(profile, reason, time, [weak, generation, profile] {
    auto sync = weak.lock();
    return sync && !sync->disposed_ && sync->generation_ == generation && sync->profileId_ == profile;
  });
  bool failed = false;
  // The keys are copied because stages may be registered or removed while a stage is awaited,
  // which would invalidate iterators into stages_.
  std::vector<std::string> registered;
  registered.reserve(stages_.size());
  for (const auto& entry : stages_) registered.push_back(entry.first);

  for (const auto& key : orderedDownlinkStageKeys(registered)) {
    if (!round.isCurrent()) co_return false;
    // Looked up again for each key, so a stage replaced during the round runs in its new form and
    // a removed one is skipped.
    auto found = std::find_if(stages_.begin(), stages_.end(), [&](const auto& entry) { return entry.first == key; });
    if (found == stages_.end()) continue;
    // Shared with the round given to this stage and cleared when the stage completes, fails or
    // times out, while the round itself goes on for the later stages.
    auto active = std::make_shared<bool>(true);
    Task<void> body = callKeepingAlive(found->second, round.scoped(active));
    Future<void> stage =
        measured(ref_.read(performanceDiagnosticsProvider), "sync." + key, std::move(body)).start();
    try {
      if (co_await endsWithin(stage, kStageLimit)) {
        // A clean end clears the stage's earlier error. A dataset that merely reported failed does
        // not count as a stage error.
        std::erase_if(stageErrors_, [&](const auto& entry) { return entry.first == key; });
      } else {
        *active = false;
        recordStageError(key, "timeout after 60s");
        logLine("DownlinkSync stage " + quotedKey(key) + " timed out; continuing.");
        failed = true;
      }
    } catch (...) {
      const std::string error = downlinkErrorText(std::current_exception());
      recordStageError(key, error);
      logLine("DownlinkSync stage " + quotedKey(key) + " failed: " + error);
      failed = true;
    }
    *active = false;
  }
  // A superseded round writes no summary line and counts as not succeeded.
  if (!round.isCurrent()) co_return false;
  logLine(roundLogLine(round, failed));
  // Success takes all three: a known server time, no stage that threw or timed out, and dataset
  // statuses that pass downlinkRoundSucceeded.
  co_return time.has_value() && !failed && downlinkRoundSucceeded(round.statuses());
}

Task<std::optional<Instant>> DownlinkSync::serverTime() {
  try {
    std::shared_ptr<BackendClient> client = co_await ref_.read(backendClientProvider)->ready();
    Task<Json> call = client->rpc("get_server_time", Json::object());
    // A timeout throws and ends in the catch below, so a slow server costs the round at most this
    // limit before it goes on without a time.
    const Json answer = co_await withTimeout(std::move(call), kServerTimeLimit, "get_server_time");
    const std::string text = answer.is_string() ? answer.get<std::string>() : toJsonText(answer);
    const auto parsed = Instant::parseIso8601(text);
    if (!parsed) co_return std::nullopt;
    co_return parsed->toUtc();
  } catch (...) {
    // A round without server time still pulls; it only counts as failed.
    co_return std::nullopt;
  }
}

// Keeps one entry per stage, the latest error replacing the one before.
void DownlinkSync::recordStageError(const std::string& key, std::string error) {
  for (auto& entry : stageErrors_) {
    if (entry.first == key) {
      entry.second = std::move(error);
      return;
    }
  }
  stageErrors_.emplace_back(key, std::move(error));
}

// Gives a line such as "DownlinkSync round hint: devices=ok projects=failed stageErrors={ideas:
// timeout after 60s}". The braces appear only when a stage threw or timed out in this round.
std::string DownlinkSync::roundLogLine(const DownlinkRound& round, bool failed) const {
  std::string line = "DownlinkSync round " + std::string(enumName(round.reason())) + ": ";
  bool first = true;
  for (const auto& [dataset, status] : round.reported()) {
    line += (first ? "" : " ") + std::string(enumName(dataset)) + "=" + std::string(enumName(status));
    first = false;
  }
  if (failed) {
    line += " stageErrors={";
    for (std::size_t i = 0; i < stageErrors_.size(); ++i) {
      line += (i == 0 ? "" : ", ") + stageErrors_[i].first + ": " + stageErrors_[i].second;
    }
    line += "}";
  }
  return line;
}

std::shared_ptr<DownlinkSync> buildDownlinkSync(Ref ref) {
  auto sync = std::make_shared<DownlinkSync>(ref);
  // The listener holds the engine weakly; the dispose callback below holds it strongly until the
  // container ends.
  std::weak_ptr<DownlinkSync> weak = sync;
  ref.listen(authUserProvider,
             [weak](const auto&, const AsyncValue<std::optional<AuthUser>>& user) {
               auto engine = weak.lock();
               if (!engine) return;
               // While loading or failed, the value is the previous one.
               std::optional<std::string> profileId;
               if (const auto* known = user.valueOrNull(); known && *known) profileId = (*known)->id;
               // Has to come before the request, which does nothing without a profile and would
               // otherwise start a round for the previous one.
               engine->useProfile(profileId);
               if (profileId) spawn(engine->request(DownlinkReason::coldStart), "downlink round");
             },
             true);
  ref.onDispose([sync] { sync->dispose(); });
  return sync;
}

const Provider<DownlinkSync> downlinkSyncProvider("downlinkSync", buildDownlinkSync);

}  // namespace vessa
