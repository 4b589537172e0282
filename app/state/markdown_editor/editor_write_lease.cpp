/*
 * Keeps asking a sync service whether this device may write a document, and turns the answers, or
 * their absence, into the writer flag. The timer, a save and an invalidate all lead to beat, which
 * keeps one request in flight and at most one follow-up behind it; runBeat hands the outcome to
 * onBeatAnswer or onBeatFailure. A request carries the generation it was asked under, so an answer
 * to an outdated question grants nothing. The beat coroutines hold the lease by weak reference and
 * look it up again after waiting.
 */
#include "state/markdown_editor/editor_write_lease.h"

#include <glib.h>
#include <sodium.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/memory/gobject_ptr.h"
#include "core/text/json.h"
#include "domain/vessa_crdt/sync_endpoint.h"

namespace vessa {
namespace {

std::string makeLeaseClientId() {
  return collabClientId(randombytes_random(), EventLoop::current().clock().wallMicrosSinceEpoch());
}

// Only the JSON value true counts: "true", 1 and the like are no.
bool isJsonTrue(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

std::optional<Json> objectBodyOf(const HttpResponse& response) {
  if (response.status != 200) return std::nullopt;
  try {
    Json parsed = parseJson(response.body);
    if (parsed.is_object()) return parsed;
  } catch (const FormatError&) {
    // Not JSON: the same failure as any other body.
  }
  return std::nullopt;
}

// Completes a beat's shared result however its coroutine ends, so nobody
// queued behind it waits forever.
struct CompleteOnExit {
  Completer<void> done;
  ~CompleteOnExit() { done.tryComplete(); }
};

Task<void> nothingToRelease() { co_return; }

}  // namespace

// With no endpoint the device is writer from the start; otherwise it is a reader until an answer
// or a failed first beat settles the matter. The initialisers lean on member order: endpoint_
// needs docId_ and is tested by writerFlag_, and ownsHttp_ tests http_ for null before the body
// fills it.
ServiceEditorWriteLease::ServiceEditorWriteLease(std::string docId, std::string token, std::string_view syncBaseUrl,
                                                 std::shared_ptr<HttpClient> http)
    : docId_(std::move(docId)),
      token_(std::move(token)),
      endpoint_(syncControlEndpoint(syncBaseUrl, docId_)),
      http_(std::move(http)),
      ownsHttp_(http_ == nullptr),
      leaseClientId_(makeLeaseClientId()),
      writerFlag_(!endpoint_) {
  if (ownsHttp_) http_ = createSupabaseInnerClient();
}

ServiceEditorWriteLease::~ServiceEditorWriteLease() = default;

void ServiceEditorWriteLease::start(std::optional<std::string> container, std::optional<std::string> seedClient,
                                    bool seeded) {
  if (disposed_ || !endpoint_) return;
  container_ = std::move(container);
  seedClient_ = std::move(seedClient);
  seeded_ = seeded;
  // Dropped first, so that a second start does not leave two timers beating.
  stopBeatTimer();
  beat();
  beatTimer_ = Timer::periodic(kBeatInterval, [weak = weak_.weakRef()] {
    if (auto* self = weak.get()) self->beat();
  });
}

void ServiceEditorWriteLease::advance(const std::string& sha) {
  // Only a new SHA makes a new question; repeating the current one can share the beat already in
  // flight.
  if (advanceSha_ != sha) ++generation_;
  advanceSha_ = sha;
  beat();
}

bool ServiceEditorWriteLease::isWriter() const {
  if (!writerFlag_ || stale_) return false;
  // settled_ holds back the flag until the service has answered or the first beat has failed;
  // without an endpoint there is nothing to wait for.
  return !endpoint_ || settled_;
}

bool ServiceEditorWriteLease::heldByOther() const {
  if (!heldByOtherFlag_ || !lastAnswerAt_) return false;
  return EventLoop::current().clock().monotonicNow() - *lastAnswerAt_ < kFreshAnswer;
}

void ServiceEditorWriteLease::invalidate() {
  if (disposed_ || !endpoint_) return;
  stale_ = true;
  // Makes beat queue a follow-up instead of sharing the request in flight, whose answer then
  // counts as outdated.
  ++generation_;
  beat();
}

Task<void> ServiceEditorWriteLease::release() {
  stopBeatTimer();
  // Before any answer the service holds nothing of this device to free.
  if (!endpoint_ || !answered_) return nothingToRelease();
  // Built here rather than inside the task, so the task holds only the client and the request and
  // does not need the lease any more.
  HttpRequest request;
  request.method = "POST";
  request.url = *endpoint_;
  appendSyncQuery(request.url, "client", leaseClientId_);
  appendSyncQuery(request.url, "lease", "1");
  if (!token_.empty()) appendSyncQuery(request.url, "token", token_);
  appendSyncQuery(request.url, "release", "1");
  request.timeout = kReleaseTimeout;
  return postRelease(http_, std::move(request));
}

void ServiceEditorWriteLease::dispose() {
  disposed_ = true;
  stopBeatTimer();
  onChanged_ = nullptr;
  // A client that was handed in stays open, because its owner may use it for other requests, as
  // the collab session does.
  if (ownsHttp_) http_->close();
}

// With generation 4 in flight and nothing changed, callers share that beat's future. Once an
// invalidate or a new SHA makes it 5, they share a single follow-up, which beats again when the
// first has settled.
Future<void> ServiceEditorWriteLease::beat() {
  if (disposed_ || !endpoint_) return Future<void>::fromValue();
  if (!inFlight_) {
    const SentBeat sent{.advanceSha = advanceSha_, .generation = generation_};
    beatGeneration_ = generation_;
    Completer<void> done;
    // Set before the spawn, so that a beat which ends at once still finds its own future here to
    // clear.
    inFlight_ = done.future();
    spawn(runBeat(weak_.weakRef(), http_, beatRequest(), sent, done), "editor write lease beat");
    return done.future();
  }
  if (beatGeneration_ == generation_) return *inFlight_;
  if (!followUp_) followUp_ = runFollowUp(weak_.weakRef(), *inFlight_).start();
  return *followUp_;
}

HttpRequest ServiceEditorWriteLease::beatRequest() const {
  HttpRequest request;
  request.method = "POST";
  request.url = *endpoint_;
  appendSyncQuery(request.url, "client", leaseClientId_);
  appendSyncQuery(request.url, "lease", "1");
  if (seeded_) {
    appendSyncQuery(request.url, "seeded", "1");
    if (seedClient_) appendSyncQuery(request.url, "seedClient", *seedClient_);
  }
  if (!token_.empty()) appendSyncQuery(request.url, "token", token_);
  if (container_) appendSyncQuery(request.url, "container", *container_);
  if (advanceSha_) appendSyncQuery(request.url, "advance", *advanceSha_);
  request.timeout = kBeatTimeout;
  return request;
}

Task<void> ServiceEditorWriteLease::runBeat(WeakRef<ServiceEditorWriteLease> weak, std::shared_ptr<HttpClient> http,
                                            HttpRequest request, SentBeat sent, Completer<void> done) {
  const CompleteOnExit completion{std::move(done)};
  std::optional<HttpResponse> response;
  try {
    HttpResponse answer = co_await http->send(std::move(request));
    response = std::move(answer);
  } catch (...) {
    // Network, time-out or a closed client: the failure step below.
    response.reset();
  }
  ServiceEditorWriteLease* self = weak.get();
  if (self == nullptr) co_return;
  // Over before its outcome is told, so a callback that asks again starts
  // a fresh beat rather than sharing this one.
  if (self->inFlight_ == completion.done.future()) self->inFlight_.reset();
  if (self->disposed_) co_return;
  if (response) {
    self->onBeatAnswer(*response, sent);
  } else {
    self->onBeatFailure();
  }
}

Task<void> ServiceEditorWriteLease::runFollowUp(WeakRef<ServiceEditorWriteLease> weak, Future<void> ahead) {
  co_await ahead.settled();
  ServiceEditorWriteLease* self = weak.get();
  if (self == nullptr) co_return;
  // Cleared before beating again, so that a question changed during the new beat can queue a
  // follow-up of its own.
  self->followUp_.reset();
  if (self->disposed_) co_return;
  const Future<void> next = self->beat();
  co_await next;
}

Task<void> ServiceEditorWriteLease::postRelease(std::shared_ptr<HttpClient> http, HttpRequest request) {
  try {
    [[maybe_unused]] const HttpResponse response = co_await http->send(std::move(request));
  } catch (...) {
    // The service lets an unreleased lease lapse by itself.
    logFailure("editor write lease", "releasing the lease", std::current_exception());
  }
}

void ServiceEditorWriteLease::onBeatAnswer(const HttpResponse& response, const SentBeat& sent) {
  const std::optional<Json> body = objectBodyOf(response);
  if (!body) {
    onBeatFailure();
    return;
  }
  // An answer to a question asked before the last save or invalidate; the
  // follow-up queued behind this beat asks again.
  if (generation_ != sent.generation) {
    stale_ = true;
    return;
  }
  const bool writer = isJsonTrue(*body, "writer");
  // A writer's answer to a beat that carried the SHA ends its reporting; after an answer that
  // denies the lease, later beats go on sending it.
  if (sent.advanceSha && writer && advanceSha_ == sent.advanceSha) advanceSha_.reset();
  const auto committed = body->find("committed");
  if (committed != body->end() && committed->is_string() && !committed->get<std::string>().empty()) {
    committed_ = committed->get<std::string>();
  } else {
    committed_.reset();
  }
  const bool needsRebase = isJsonTrue(*body, "needsRebase");
  const bool held = !writer && isJsonTrue(*body, "held");

  answered_ = true;
  settled_ = true;
  stale_ = false;
  lastAnswerAt_ = EventLoop::current().clock().monotonicNow();
  // Compared before the flags below are overwritten.
  const bool changed = writer != writerFlag_ || needsRebase != needsRebase_;
  if (writer) seeded_ = false;
  writerFlag_ = writer;
  needsRebase_ = needsRebase;
  heldByOtherFlag_ = held;
  // The callback may have destroyed the lease, and then no member may be touched, onBeat_
  // included.
  if (changed && !notifyChanged()) return;
  notifyBeat();
}

// What silence means depends on the past. If no answer ever came, the device writes on its own; a
// device that is writer stays so. A reader takes over only if no rebase is asked of it, its
// starting content is the committed one and the service has been silent for 30 s: with the last
// answer at 100 s, a failure at 125 s changes nothing and one at 130 s takes over.
void ServiceEditorWriteLease::onBeatFailure() {
  // With no newer answer to be had, the earlier one counts again, which can change isWriter, so
  // the listener is told.
  if (std::exchange(stale_, false) && !notifyChanged()) return;
  if (!answered_) {
    // Never heard from the service: nobody else can be writing through it.
    settled_ = true;
    if (!writerFlag_) {
      writerFlag_ = true;
      notifyChanged();
    }
    return;
  }
  if (writerFlag_ || needsRebase_) return;
  // Another device wrote content this one does not have.
  if (committed_ && committed_ != container_) return;
  if (!lastAnswerAt_ || EventLoop::current().clock().monotonicNow() - *lastAnswerAt_ < kTakeoverSilence) return;
  settled_ = true;
  writerFlag_ = true;
  notifyChanged();
}

bool ServiceEditorWriteLease::notifyChanged() {
  if (!onChanged_) return true;
  const WeakRef<ServiceEditorWriteLease> alive = weak_.weakRef();
  // Copied, because the callback may replace onChanged_ or destroy the lease while it runs.
  const std::function<void()> callback = onChanged_;
  callback();
  return alive.get() != nullptr;
}

void ServiceEditorWriteLease::notifyBeat() {
  if (!onBeat_) return;
  const std::function<void()> callback = onBeat_;
  callback();
}

void ServiceEditorWriteLease::stopBeatTimer() {
  beatTimer_.cancel();
  beatTimer_ = Timer();
}

}  // namespace vessa
