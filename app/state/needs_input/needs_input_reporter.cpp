/*
 * Turns the set of waiting menus into "pending" and "resolved" notices posted to the relay. A
 * periodic timer invalidates the notifier, and each build compares the menus it finds with the
 * reports already standing, sends what changed and retries queued reports that are due. The maps
 * share one key, the report's tag. A report stays in the pending queue until a delivery of its own
 * generation succeeds, so a result that arrives late cannot settle a newer report.
 */
#include "state/needs_input/needs_input_reporter.h"

#include <utility>
#include <vector>

#include "config/backend_client/backend_client.h"
#include "core/text/base64.h"
#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "core/base/log.h"
#include "core/text/uuid.h"
#include "domain/session_list/needs_input_notification.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/backend_client/relay_http_client_provider.h"
#include "state/session_list/prompt_notifications.h"

namespace vessa {
namespace {

constexpr char kPending[] = "pending";
constexpr char kResolved[] = "resolved";
constexpr std::size_t kMenuSignatureBytes = 18;

Instant now() { return EventLoop::current().clock().now(); }

}  // namespace

std::string opaqueMenuSignature() { return base64UrlEncode(randomBytes(kMenuSignatureBytes), false); }

void NeedsInputReporter::rebuildNow() {
  try {
    ref().invalidateSelf();
  } catch (const StateError&) {
    // The provider is gone; the next listener starts afresh.
    timer_.cancel();
    timerStarted_ = false;
  }
}

std::monostate NeedsInputReporter::build() {
  // Build runs again after each invalidation, so the flag keeps it from starting a second timer.
  // The timer holds only a weak reference and therefore does not keep the notifier alive.
  if (!timerStarted_) {
    timerStarted_ = true;
    std::weak_ptr<NeedsInputReporter> weak = weak_from_this();
    timer_ = Timer::periodic(kRebuildInterval, [weak] {
      if (auto self = weak.lock()) self->rebuildNow();
    });
  }
  std::vector<std::pair<std::string, NeedsInputReport>> current;
  const auto judged = walkWaitingMenus(ref(), knownProjectIds_, [&](const WaitingMenu& waiting) {
    NeedsInputReport report{.event = kPending,
                            .machineId = waiting.machineId,
                            .projectId = waiting.project.id,
                            .promptSig = needsInputMenuDigest(waiting.menu),
                            .sessionId = waiting.session.runtimeId.value_or(waiting.session.id)};
    const std::string tag = report.tag();
    const auto previous = reported_.find(tag);
    // An unchanged prompt keeps the signature it was first reported with, so a repeat carries the
    // same menuSig. A new or changed prompt draws a fresh random one.
    report.menuSig = previous != reported_.end() && previous->second.promptSig == report.promptSig
                         ? previous->second.menuSig
                         : opaqueMenuSignature();
    current.emplace_back(tag, std::move(report));
  });

  const Instant at = now();
  std::set<std::string> currentTags;
  for (auto& [tag, report] : current) {
    currentTags.insert(tag);
    projectByTag_[tag] = report.projectId;
    const auto previous = reported_.find(tag);
    // An unchanged prompt is sent again only when nothing is queued for it and the last success is
    // at least 300 seconds old: after a success at 0 s, a build at 290 s skips it and one at 300 s
    // sends it. A changed prompt goes out at once, whatever sentAt_ says.
    if (previous != reported_.end() && previous->second.promptSig == report.promptSig) {
      if (pending_.contains(tag)) continue;
      const auto sent = sentAt_.find(tag);
      if (sent != sentAt_.end() && at - sent->second < kRedeliveryInterval) continue;
    } else {
      reported_.insert_or_assign(tag, report);
    }
    send(tag, report);
  }

  // The tags are copied first because the loop below erases from reported_.
  std::vector<std::string> tags;
  for (const auto& [tag, report] : reported_) tags.push_back(tag);
  for (const auto& tag : tags) {
    if (currentTags.contains(tag)) continue;
    const auto project = projectByTag_.find(tag);
    // A project this build could not look at keeps its reports standing.
    if (project != projectByTag_.end() && !judged.contains(project->second)) continue;
    auto resolved = reported_.at(tag).withEvent(kResolved);
    reported_.erase(tag);
    projectByTag_.erase(tag);
    send(tag, std::move(resolved));
  }

  // Works on a copy, so an attempt that settles during the loop can erase from pending_ without
  // breaking the iteration. Reports sent earlier in this build are marked in flight and are not
  // started twice.
  const auto queued = pending_;
  for (const auto& [tag, report] : queued) {
    if (inFlight_.contains(tag)) continue;
    const auto next = nextAttemptAt_.find(tag);
    if (next != nextAttemptAt_.end() && next->second > at) continue;
    const auto failed = attempts_.find(tag);
    // Reuses the current generation, since a retry is the same report; only send moves the
    // generation on.
    startAttempt(tag, report, generation_[tag], failed == attempts_.end() ? 0 : failed->second);
  }
  return {};
}

// Replaces whatever was queued for the tag and resets its retry wait and failure count. Raising
// the generation is what makes an attempt still running for the older report lose its say.
void NeedsInputReporter::send(const std::string& tag, NeedsInputReport report) {
  const std::int64_t generation = ++generation_[tag];
  pending_.insert_or_assign(tag, report);
  nextAttemptAt_.erase(tag);
  attempts_[tag] = 0;
  startAttempt(tag, std::move(report), generation, 0);
}

void NeedsInputReporter::startAttempt(const std::string& tag, NeedsInputReport report, std::int64_t generation,
                                      int attempts) {
  inFlight_[tag] = generation;
  // The callback's strong reference keeps the notifier alive until the attempt has finished.
  std::shared_ptr<NeedsInputReporter> self = shared_from_this();
  attempt(tag, std::move(report), generation, attempts).start().onCompleteWith([self](const FutureBase& done) {
    if (auto error = done.error()) logFailure("needsInputReporter", "attempt failed", error);
  });
}

Task<void> NeedsInputReporter::attempt(std::string tag, NeedsInputReport report, std::int64_t generation,
                                       int attempts) {
  std::exception_ptr failure;
  try {
    co_await deliver(report);
  } catch (...) {
    failure = std::current_exception();
  }
  // If generation 1 is still in flight when a "resolved" goes out as generation 2, the end of 1
  // changes neither the queue nor sentAt_.
  if (generation_[tag] == generation) {
    if (!failure) {
      pending_.erase(tag);
      nextAttemptAt_.erase(tag);
      attempts_.erase(tag);
      if (report.event == kPending) {
        sentAt_.insert_or_assign(tag, now());
      } else {
        sentAt_.erase(tag);
      }
    } else {
      // Never shown: the report stays queued and the next due build retries it.
      logFailure("needsInputReporter", "delivery failed", failure);
      // The wait is computed from the count before this failure: the first failure waits
      // needsInputRetryWait(0) and stores 1 for the next attempt.
      attempts_[tag] = attempts + 1;
      nextAttemptAt_.insert_or_assign(tag, now() + needsInputRetryWait(attempts));
    }
  }
  // A newer attempt may have overwritten the mark, and that one must stay until its own attempt
  // ends.
  if (const auto mark = inFlight_.find(tag); mark != inFlight_.end() && mark->second == generation) {
    inFlight_.erase(mark);
  }
}

// Throws without a session or access token and on a status outside 200 to 299, which attempt
// treats as a failed delivery. The session is read on each call, so a retry uses the token current
// at that time.
Task<void> NeedsInputReporter::deliver(const NeedsInputReport& report) {
  const auto backend = ref().read(backendClientProvider)->clientOrNull();
  const auto session = backend ? backend->currentSession() : std::nullopt;
  if (!session || session->accessToken.empty()) throw StateError("No access token");
  HttpRequest request;
  request.method = "POST";
  request.url = *ref().read(relayBaseUrlProvider) + "/notify";
  request.headers = {{"authorization", "Bearer " + session->accessToken}, {"content-type", "application/json"}};
  request.body = encodeNeedsInputReportBody(report);
  request.timeout = kRequestLimit;
  const auto client = ref().read(relayHttpClientProvider);
  const HttpResponse response = co_await client->send(std::move(request));
  if (response.status < 200 || response.status > 299) {
    throw StateError("Notify HTTP " + std::to_string(response.status));
  }
}

const NotifierProvider<NeedsInputReporter> needsInputReporterProvider(
    "needsInputReporter", [] { return std::make_shared<NeedsInputReporter>(); }, {.autoDispose = true});

}  // namespace vessa
