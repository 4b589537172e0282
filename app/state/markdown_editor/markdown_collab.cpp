/*
 * Runs one live editing session of a text file: it joins a shared CRDT document over a WebSocket
 * and writes the merged text back to the host while the lease makes this device the writer.
 * connect creates the document, start settles who seeds it, and open attaches the socket, again
 * after a loss. Local edits, remote updates and history steps change document_, refresh the cached
 * text_ and raise contentVersion_, which arms a delayed save. Background coroutines take a weak
 * reference and look it up again after waiting, since the session may be gone by then.
 */
#include "state/markdown_editor/markdown_collab.h"

#include <glib.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "config/backend_client/backend_client.h"
#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_realtime_socket_io.h"
#include "config/backend_client/supabase_runtime.h"
#include "config/backend_client/sync_settings.h"
#include "core/async/async.h"
#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "core/memory/gobject_ptr.h"
#include "core/providers/provider_container.h"
#include "core/text/base64.h"
#include "core/text/utf16.h"
#include "domain/hosts/account_host.h"
#include "domain/hosts/host_config.h"
#include "domain/hosts/machine_id.h"
#include "domain/vessa_crdt/collab_text.h"
#include "domain/vessa_crdt/sync_endpoint.h"
#include "domain/vessa_crdt/y_protocol.h"
#include "services/connection/backoff.h"
#include "services/files/file_transfer_service.h"
#include "services/vessa_crdt/vessa_crdt_doc.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/hosts/hosts_provider.h"
#include "state/markdown_editor/editor_write_lease.h"

namespace vessa {
namespace {

using namespace std::chrono_literals;

constexpr Duration kStartBound = 3s;
constexpr Duration kSeedDeadline = 25s;
constexpr Duration kSeedPoll = 400ms;
constexpr Duration kClaimTimeout = 6s;
constexpr Duration kSaveDelay = 2500ms;
constexpr Duration kCursorDelay = 100ms;
constexpr Duration kHeartbeat = 15s;
constexpr Duration kSweepEvery = 3s;
constexpr Duration kRetryBase = 1s;
constexpr Duration kRetryCeiling = 30s;
constexpr const char* kSeedOrigin = "seed";
constexpr int kCloseProtocolError = 1002;

std::string makeClientId() {
  return collabClientId(randombytes_random(), EventLoop::current().clock().wallMicrosSinceEpoch());
}

bool isUtf8(const std::string& bytes) {
  return g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr) != 0;
}

std::string asText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

template <class T>
Task<T> currentOrFirst(AsyncValue<T> state, Future<T> first) {
  // Tested before the value, so a state holding both an error and an earlier value would count as
  // failed.
  if (state.hasError()) std::rethrow_exception(state.error());
  if (state.hasValue()) co_return *state.valueOrNull();
  co_return co_await first;
}

Task<std::optional<MarkdownCollabConfig>> collabConfigOf(Ref ref, const MarkdownCollabKey& key) {
  // Everything taken from ref is taken before the first co_await, so the dependencies are
  // registered up front and ref is not used after a wait.
  auto runtime = ref.read(backendClientProvider);
  // Both lists watched, so the value follows them; until one has its first
  // value, that first value is awaited.
  auto hostsNow = ref.watch(hostsProvider);
  auto machinesNow = ref.watch(accountHostsProvider);
  auto hostsFirst = ref.read(hostsProvider.future());
  auto machinesFirst = ref.read(accountHostsProvider.future());
  auto installation = ref.read(installationIdProvider.future());
  const std::shared_ptr<BackendClient> client = co_await runtime->ready();
  const auto session = client->currentSession();
  // Having no session is a normal answer, not an error: the value is then none, as it is for a
  // host missing from the list below.
  if (!session || session->accessToken.empty()) co_return std::nullopt;
  const std::string syncBaseUrl = syncBaseUrlFromEnvironment();
  // The token goes with every request to it.
  if (!isTrustedSyncBaseUrl(syncBaseUrl)) co_return std::nullopt;

  const std::vector<HostConfig> hostList = co_await currentOrFirst(std::move(hostsNow), std::move(hostsFirst));
  const auto host = std::find_if(hostList.begin(), hostList.end(),
                                 [&](const HostConfig& each) { return each.id == key.hostId; });
  if (host == hostList.end()) co_return std::nullopt;
  const std::vector<AccountHost> machines = co_await currentOrFirst(std::move(machinesNow), std::move(machinesFirst));
  const std::string installationId = co_await installation;
  const std::string machineId = machineIdForHost(host->id, installationId).value_or(host->id);
  // The machine must be listed and also be able to host; being listed alone leaves the host with
  // its address-based key.
  const bool isAccountHost = std::any_of(machines.begin(), machines.end(), [&](const AccountHost& machine) {
    return machine.id == machineId && machine.canHost;
  });
  co_return MarkdownCollabConfig{.syncBaseUrl = syncBaseUrl,
                                 .hostKey = stableHostKey(*host, isAccountHost, installationId),
                                 .accessToken = session->accessToken,
                                 .userLabel = "Linux"};
}

}  // namespace

const ProviderFamily<FutureProvider<std::optional<MarkdownCollabConfig>>, MarkdownCollabKey>
    markdownCollabConfigProvider("markdownCollabConfig", collabConfigOf, {.autoDispose = true, .retry = noRetryPolicy});

std::string toString(MarkdownCollabConnectionState state) {
  switch (state) {
    case MarkdownCollabConnectionState::connecting:
      return "MarkdownCollabConnectionState.connecting";
    case MarkdownCollabConnectionState::online:
      return "MarkdownCollabConnectionState.online";
    case MarkdownCollabConnectionState::offlineRetrying:
      return "MarkdownCollabConnectionState.offlineRetrying";
    case MarkdownCollabConnectionState::degraded:
      return "MarkdownCollabConnectionState.degraded";
  }
  return "MarkdownCollabConnectionState.connecting";
}

// This computer is "local" here but its installation id on the account's
// other devices; mapping it first lets both edit one document.
std::string stableHostKey(const HostConfig& host, bool isAccountHost, std::string_view installationId) {
  if (isAccountHost) {
    const std::optional<std::string> known =
        installationId.empty() ? std::nullopt : std::optional<std::string>(std::string(installationId));
    return machineIdForHost(host.id, known).value_or(host.id);
  }
  // Any other host is known by how it is reached: user "dev" at "box" on port 22 gives
  // "dev@box:22". The same machine saved under another address therefore gets another key.
  return host.username + "@" + host.address + ":" + std::to_string(host.port);
}

// docId_ reads request.path, which path_ then moves away, so it has to be initialised first;
// userLabel is not moved, because the body still reads it.
MarkdownCollabSession::MarkdownCollabSession(Private, MarkdownCollabConnect request,
                                             std::shared_ptr<VessaCrdtDoc> document)
    : file_(std::move(request.file)),
      docId_(markdownCollabDocId(request.hostKey, request.path)),
      path_(std::move(request.path)),
      accessToken_(std::move(request.accessToken)),
      syncBaseUrl_(std::move(request.syncBaseUrl)),
      initialBytes_(std::move(request.bytes)),
      http_(std::move(request.http)),
      document_(std::move(document)),
      sessionClientId_(makeClientId()),
      loadId_(makeClientId()),
      awarenessClientId_(randombytes_random()),
      awareness_(awarenessClientId_) {
  localState_ = AwarenessState::object();
  localState_["user"] = {{"name", request.userLabel}, {"color", markdownCollabColorCss(request.userLabel)}};
  localState_["cursor"] = nullptr;
  // The lease is handed the session's own client and so leaves it open; runDispose closes it once
  // the lease has been released.
  lease_ = std::make_unique<ServiceEditorWriteLease>(docId_, accessToken_, syncBaseUrl_, http_);
  const auto weak = weak_.weakRef();
  awarenessListener_ = awareness_.addListener([weak] {
    if (auto* self = weak.get()) self->publishPeers();
  });
  sweep_ = Timer::periodic(kSweepEvery, [weak] {
    if (auto* self = weak.get(); self != nullptr && !self->disposed_)
      self->awareness_.sweep(EventLoop::current().clock().monotonicNow());
  });
}

MarkdownCollabSession::~MarkdownCollabSession() = default;

Task<std::shared_ptr<MarkdownCollabSession>> MarkdownCollabSession::connect(MarkdownCollabConnect request) {
  if (!request.http) request.http = createSupabaseInnerClient();
  std::shared_ptr<HttpClient> http = request.http;
  std::shared_ptr<VessaCrdtDoc> document;
  std::exception_ptr failure;
  try {
    document = co_await VessaCrdtDoc::create();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The session takes over the client, even one the caller passed in. There is no session yet,
    // so it is closed here.
    http->close();
    std::rethrow_exception(failure);
  }
  // baselineSha before anything else can fail, so dispose has a session.
  Bytes initial(request.bytes.begin(), request.bytes.end());
  std::string digest = co_await FileTransferService::computeSha256(std::move(initial));
  auto session = std::make_shared<MarkdownCollabSession>(Private{}, std::move(request), std::move(document));
  session->baselineSha_ = std::move(digest);
  try {
    co_await withTimeout(start(session), kStartBound, "Live editing start");
  } catch (...) {
    // C++ allows no co_await inside a handler, so the error is kept and thrown again after the
    // disposal has been awaited.
    failure = std::current_exception();
  }
  if (failure) {
    co_await session->dispose();
    std::rethrow_exception(failure);
  }
  co_return session;
}

Task<void> MarkdownCollabSession::start(std::shared_ptr<MarkdownCollabSession> self) {
  if (!isUtf8(self->initialBytes_)) throw FormatError("The file is not UTF-8 text");
  const auto weak = self->weak_.weakRef();
  // Listening begins before the seeding, but with no socket yet send drops the seed's update. The
  // service gets that content later, when its sync step 1 is answered with whatever it lacks.
  self->localUpdates_ = self->document_->localUpdates().listen([weak](const CrdtBytes& update) {
    if (auto* session = weak.get()) session->send(YProtocol::encodeUpdate(update));
  });
  const bool seed = co_await shouldSeed(self);
  // The session may have been disposed of during the claim; nothing is inserted then.
  if (self->disposed_ || self->disposing_) co_return;
  if (seed) {
    const std::string& text = self->initialBytes_;
    if (!text.empty()) {
      self->document_->insertAtUtf16(0, text, kSeedOrigin);
    } else {
      // An empty text makes no transaction; this pair makes one that
      // marks the document seeded and leaves it empty.
      self->document_->insertAtUtf16(0, "\u200B", kSeedOrigin);
      self->document_->removeRangeUtf16(0, 1, kSeedOrigin);
    }
  }
  // Fills text_ without markContentChange, so seeding by itself arms no save: the host file
  // already holds this text.
  self->refreshText();
  self->awareness_.setLocalState(self->localState_, EventLoop::current().clock().monotonicNow());
  // Set before the lease starts, so that its first change of state is heard.
  self->lease_->setOnChange([weak] {
    if (auto* session = weak.get()) session->onLeaseChanged();
  });
  std::optional<std::string> seedClient;
  if (seed) seedClient = self->loadId_;
  self->lease_->start(self->baselineSha_, seedClient, seed);
  // A socket that cannot be opened does not fail the start: open schedules a retry and returns,
  // and editing goes on offline.
  co_await open(weak);
}

// Seeding twice would double the text, so the service picks one device. The role "seed" or a
// failed claim means seed here, and a joiner told that the document is seeded does not. A joiner
// of an unseeded document asks again after 400 ms, and once 25 s have passed it seeds the document
// itself.
Task<bool> MarkdownCollabSession::shouldSeed(std::shared_ptr<MarkdownCollabSession> self) {
  const MonoTime deadline = EventLoop::current().clock().monotonicNow() + kSeedDeadline;
  while (true) {
    if (self->disposed_ || self->disposing_) co_return false;
    const std::optional<SeedClaim> claim = co_await claimSeed(self);
    if (self->disposed_ || self->disposing_) co_return false;
    if (!claim || claim->seed) co_return true;
    if (claim->seeded) co_return false;
    if (EventLoop::current().clock().monotonicNow() >= deadline) co_return true;
    co_await sleep(kSeedPoll);
  }
}

// Failures of any kind here give none, be it the network, the status or the body, and shouldSeed
// takes that as leave to seed without the service.
Task<std::optional<MarkdownCollabSession::SeedClaim>> MarkdownCollabSession::claimSeed(
    std::shared_ptr<MarkdownCollabSession> self) {
  const std::optional<std::string> endpoint = syncControlEndpoint(self->syncBaseUrl_, self->docId_);
  if (!endpoint) co_return std::nullopt;
  std::string url = *endpoint;
  appendSyncQuery(url, "client", self->sessionClientId_);
  appendSyncQuery(url, "load", self->loadId_);
  if (!self->accessToken_.empty()) appendSyncQuery(url, "token", self->accessToken_);
  HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.timeout = kClaimTimeout;
  std::optional<HttpResponse> response;
  try {
    response = co_await self->http_->send(std::move(request));
  } catch (...) {
    response.reset();
  }
  if (!response || response->status != 200) co_return std::nullopt;
  // With exceptions turned off, bad JSON gives a discarded value, which the object test rejects.
  const auto body = nlohmann::json::parse(response->body, nullptr, false);
  if (!body.is_object()) co_return std::nullopt;
  const auto role = body.find("role");
  if (role == body.end() || !role->is_string()) co_return std::nullopt;
  const std::string roleName = role->get<std::string>();
  if (roleName != "seed" && roleName != "joiner") co_return std::nullopt;
  const auto seeded = body.find("seeded");
  // Only the JSON value true counts as seeded; a missing or differently typed field keeps a joiner
  // asking.
  co_return SeedClaim{.seed = roleName == "seed",
                      .seeded = seeded != body.end() && seeded->is_boolean() && seeded->get<bool>()};
}

Task<void> MarkdownCollabSession::open(WeakRef<MarkdownCollabSession> weak) {
  auto* self = weak.get();
  if (self == nullptr || self->disposed_) co_return;
  self->setState(MarkdownCollabConnectionState::connecting);
  self->retry_.cancel();
  // Moved out before the wait below, so that late events of the old socket no longer match socket_
  // and are ignored.
  std::shared_ptr<WebSocketChannel> old = std::move(self->socket_);
  self->socketSubscription_.cancel();
  self->endedSubscription_.cancel();
  if (old) {
    auto closing = old->sink().close();
    try {
      co_await closing;
    } catch (...) {
      // It is gone either way.
    }
    // The wait may have outlived the session, so the pointer is looked up again before any use.
    self = weak.get();
    if (self == nullptr || self->disposed_) co_return;
  }
  const std::optional<std::string> url = syncDocumentUrl(self->syncBaseUrl_, self->docId_, self->accessToken_);
  if (!url) throw FormatError("The sync service's address is not a URL");

  std::shared_ptr<WebSocketChannel> socket = openSupabaseRealtimeSocket(*url, {});
  bool opened = true;
  try {
    co_await socket->ready();
  } catch (...) {
    opened = false;
  }
  self = weak.get();
  if (self == nullptr || self->disposed_) {
    (void)socket->sink().close();
    co_return;
  }
  if (!opened) {
    self->scheduleRetry();
    co_return;
  }
  self->socket_ = socket;
  // Serves only as an identity to compare with socket_; it is never dereferenced, so it may
  // outlive the socket.
  const WebSocketChannel* raw = socket.get();
  self->socketSubscription_ = socket->stream().listen(
      [weak, raw](const WebSocketMessage& message) {
        // Text frames are not part of the protocol.
        if (auto* session = weak.get(); session != nullptr && message.kind == WebSocketMessage::Kind::binary)
          session->onFrame(raw, message.data);
      },
      [weak, raw](std::exception_ptr) {
        if (auto* session = weak.get()) session->onDisconnect(raw);
      },
      [weak, raw] {
        if (auto* session = weak.get()) session->onDisconnect(raw);
      });
  // The next loss starts again from the shortest delay.
  self->retryAttempt_ = 0;
  self->setState(MarkdownCollabConnectionState::online);
  // Sends what this side already has, so that the service can answer with just the missing
  // updates.
  self->send(YProtocol::encodeSyncStep1(self->document_->encodeStateVector()));
  self->sendAwareness();
  self->heartbeat_ = Timer::periodic(kHeartbeat, [weak] {
    if (auto* session = weak.get()) session->sendAwareness();
  });
}

// Without an open socket the bytes are dropped, not queued. Edits lost this way stay in document_
// and go out when the state is exchanged after the next connection.
void MarkdownCollabSession::send(const Bytes& bytes) {
  if (disposed_ || !socket_) return;
  if (socket_->closeCode()) return;
  try {
    socket_->sink().add(WebSocketMessage::binary(asText(bytes)));
  } catch (...) {
    // A sink that throws counts as a lost connection, with the same retry.
    onDisconnect(socket_.get());
  }
}

void MarkdownCollabSession::sendAwareness() {
  if (disposed_) return;
  awareness_.setLocalState(localState_, EventLoop::current().clock().monotonicNow());
  // Encodes this client's entry alone; the other peers send their own.
  send(YProtocol::encodeAwareness(awareness_.encodeUpdate({awarenessClientId_})));
}

void MarkdownCollabSession::onFrame(const WebSocketChannel* socket, const std::string& data) {
  // Frames of a socket that has since been replaced are dropped.
  if (disposed_ || socket == nullptr || socket != socket_.get()) return;
  const Bytes frame(data.begin(), data.end());
  try {
    const YProtocolMessage message = YProtocol::decode(frame);
    if (message.unrecognised) return;
    // Sync type 0 is a state vector, answered with the updates its sender lacks. The other sync
    // types both carry updates and are applied alike; message type 1 is awareness, and further
    // types are ignored.
    if (message.messageType == 0 && message.syncType == 0) {
      send(YProtocol::encodeSyncStep2(document_->encodeStateAsUpdate(message.payload)));
    } else if (message.messageType == 0) {
      applyRemoteUpdate(message.payload);
    } else if (message.messageType == 1) {
      awareness_.applyUpdate(message.payload, EventLoop::current().clock().monotonicNow());
    }
  } catch (...) {
    // The socket's end then retries.
    (void)socket_->sink().close(kCloseProtocolError);
  }
}

void MarkdownCollabSession::onDisconnect(const WebSocketChannel* socket) {
  // An error and an end can both arrive for one socket; the first clears socket_, so the second
  // stops here and only one retry is scheduled.
  if (disposed_ || socket == nullptr || socket != socket_.get()) return;
  socket_.reset();
  // This may be running inside that subscription's own callback, so the subscription is parked
  // rather than destroyed; open or runDispose cancels it later.
  endedSubscription_ = std::move(socketSubscription_);
  scheduleRetry();
}

void MarkdownCollabSession::scheduleRetry() {
  // One retry at a time: a second request while the timer runs neither moves it nor counts as an
  // attempt.
  if (disposed_ || retry_.isActive()) return;
  heartbeat_.cancel();
  setState(MarkdownCollabConnectionState::offlineRetrying);
  const Duration delay = backoffDelay(kRetryBase, retryAttempt_, kRetryCeiling);
  retryAttempt_ += 1;
  const auto weak = weak_.weakRef();
  retry_ = Timer::oneShot(delay, [weak] {
    if (weak.get() != nullptr) spawn(open(weak), "live editing reconnect");
  });
}

void MarkdownCollabSession::refreshText() {
  // After disposal the last text stays in text_, so text() still has an answer.
  if (!document_->isDisposed()) text_ = toUtf16(document_->text());
}

std::string MarkdownCollabSession::text() const { return fromUtf16(text_); }

void MarkdownCollabSession::applyRemoteUpdate(const Bytes& update) {
  // The listeners need an edit, not a CRDT update, so the change is found by comparing the text
  // before and after.
  const std::u16string before = text_;
  document_->applyUpdate(update);
  refreshText();
  const std::optional<RemoteTextEdit> edit = markdownCollabTextDiff(before, text_);
  // With no edit in the text there is nothing to publish, and no save is armed.
  if (!edit) return;
  remoteEdits_.add({*edit});
  markContentChange();
}

void MarkdownCollabSession::applyLocalEdit(std::size_t start, std::size_t deleted, const std::u16string& inserted) {
  if (disposed_ || document_->isDisposed()) return;
  const std::u16string before = text_;
  // Held to the document's text: the library refuses a range past its end.
  start = std::min(start, text_.size());
  // In a text of 10 units, start 8 with 5 deleted becomes 2 deleted; start 12 becomes 10 with none
  // deleted.
  deleted = std::min(deleted, text_.size() - start);
  // Closes the current undo group, so that this edit becomes a step of its own.
  document_->stopCapturing();
  // Nothing is sent from here: the listener on localUpdates, set up in start, passes the change to
  // the socket.
  document_->replaceRangeUtf16(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(deleted),
                               fromUtf16(inserted));
  refreshText();
  // Replacing a stretch with the same text leaves nothing to save and no history change to tell.
  if (text_ == before) return;
  history_.add({});
  markContentChange();
}

void MarkdownCollabSession::setLocalCursor(std::size_t anchor, std::size_t head) {
  if (disposed_ || document_->isDisposed()) return;
  // Kept as relative positions, which stay with the text around them when others insert or delete
  // before it.
  localState_["cursor"] = {{"anchor", base64Encode(asText(stickyAt(anchor)))},
                           {"head", base64Encode(asText(stickyAt(head)))}};
  // The running timer sends whatever localState_ holds when it fires: moves at 0, 40 and 90 ms go
  // out once, at 100 ms, with the last position.
  if (cursor_.isActive()) return;
  const auto weak = weak_.weakRef();
  cursor_ = Timer::oneShot(kCursorDelay, [weak] {
    if (auto* self = weak.get()) self->sendAwareness();
  });
}

Bytes MarkdownCollabSession::stickyAt(std::size_t index) const {
  if (document_->isDisposed()) return {};
  // An index past the end would be refused by the library.
  return document_->relativePositionFromUtf16Index(static_cast<std::uint32_t>(std::min(index, text_.size())));
}

std::optional<std::size_t> MarkdownCollabSession::resolveSticky(const Bytes& sticky) const {
  // Empty bytes are what stickyAt returns once the document is disposed.
  if (sticky.empty() || document_->isDisposed()) return std::nullopt;
  try {
    const auto index = document_->relativePositionToUtf16Index(sticky);
    if (!index) return std::nullopt;
    return static_cast<std::size_t>(*index);
  } catch (...) {
    return std::nullopt;
  }
}

std::vector<RemoteTextEdit> MarkdownCollabSession::undo() { return stepHistory(true); }
std::vector<RemoteTextEdit> MarkdownCollabSession::redo() { return stepHistory(false); }

std::vector<RemoteTextEdit> MarkdownCollabSession::stepHistory(bool undo) {
  if (disposed_ || document_->isDisposed()) return {};
  const std::u16string before = text_;
  const bool changed = undo ? document_->undo() : document_->redo();
  if (!changed) return {};
  // Told even if the text turns out the same, because the step itself may change what can be
  // undone or redone.
  history_.add({});
  refreshText();
  const std::optional<RemoteTextEdit> edit = markdownCollabTextDiff(before, text_);
  if (!edit) return {};
  markContentChange();
  // The edit goes back to the caller alone; remoteEdits_ does not carry it.
  return {*edit};
}

bool MarkdownCollabSession::canUndo() const { return !document_->isDisposed() && document_->canUndo(); }
bool MarkdownCollabSession::canRedo() const { return !document_->isDisposed() && document_->canRedo(); }

// Cursors arrive as relative positions and are resolved against the document at each publication.
// One that cannot be resolved gives none, so it does not cost the others their place in the list.
void MarkdownCollabSession::publishPeers() {
  if (disposed_) return;
  const VessaCrdtDoc* document = document_.get();
  peers_.add(remotePeersOf(awareness_, [document](const Bytes& position) -> std::optional<int> {
    if (document->isDisposed()) return std::nullopt;
    try {
      const auto index = document->relativePositionToUtf16Index(position);
      if (!index) return std::nullopt;
      return static_cast<int>(*index);
    } catch (...) {
      return std::nullopt;
    }
  }));
}

void MarkdownCollabSession::markContentChange() {
  // While this differs from savedVersion_ there is content the host file may lack.
  contentVersion_ += 1;
  scheduleSave();
}

void MarkdownCollabSession::scheduleSave() {
  if (disposed_ || conflicted_) return;
  const auto weak = weak_.weakRef();
  save_ = Timer::oneShot(kSaveDelay, [weak] {
    if (weak.get() != nullptr) spawn(runSave(weak), "live editing save");
  });
}

void MarkdownCollabSession::onLeaseChanged() {
  if (disposed_ || conflicted_ || !lease_->isWriter()) return;
  // Another device saved since this one loaded the file: its digest is
  // the right baseline only if the host file really holds it.
  const std::optional<std::string> committed = lease_->committed();
  // checkedCommitted_ remembers the digest last looked up, so further lease changes with the same
  // one do not read the host file again.
  if (committed && *committed != baselineSha_ && checkedCommitted_ != committed) {
    checkedCommitted_ = committed;
    // Keeps runSave from writing against the old baseline until the check is done.
    adopting_ = true;
    spawn(adoptCommitted(weak_.weakRef(), *committed), "live editing baseline check");
    return;
  }
  // Changes made while another device was the writer were not saved here; they are picked up now.
  if (contentVersion_ != savedVersion_) scheduleSave();
}

namespace {

// The host file's digest now; none when it cannot be read.
Task<std::optional<std::string>> hostSha256(std::function<Task<std::optional<std::string>>()> read) {
  // The callback is a by-value parameter, so the coroutine owns its copy and the read can finish
  // after the session is gone.
  try {
    co_return co_await read();
  } catch (...) {
    co_return std::nullopt;
  }
}

}  // namespace

Task<void> MarkdownCollabSession::adoptCommitted(WeakRef<MarkdownCollabSession> weak, std::string committed) {
  auto* self = weak.get();
  if (self == nullptr) co_return;
  auto reading = hostSha256(self->file_.currentSha256);
  const std::optional<std::string> current = co_await std::move(reading);
  self = weak.get();
  if (self == nullptr) co_return;
  self->adopting_ = false;
  if (self->disposed_ || self->conflicted_) co_return;
  // If the host file holds something else, the old baseline stays, and the next write is still
  // checked against it.
  if (current == committed) self->baselineSha_ = committed;
  // Saves that came due during the check were turned away by adopting_, so one is armed again.
  if (self->lease_->isWriter() && self->contentVersion_ != self->savedVersion_) self->scheduleSave();
}

Task<void> MarkdownCollabSession::runSave(WeakRef<MarkdownCollabSession> weak) {
  auto* self = weak.get();
  if (self == nullptr || self->disposed_ || self->conflicted_ || self->adopting_ || !self->lease_->isWriter() ||
      self->contentVersion_ == self->savedVersion_)
    co_return;
  if (self->saving_) {
    // Two writes never overlap: the later call leaves this mark, and the running save arms a new
    // one when it ends.
    self->saveAgain_ = true;
    co_return;
  }
  self->saving_ = true;
  const std::uint64_t serial = ++self->saveSerial_;
  const Completer<void> done;
  self->saveInProgress_ = done;
  // Taken together with the text, with no wait between. If version 5 is being written and an edit
  // makes it 6, savedVersion_ becomes 5 and the edit still counts as unsaved.
  const std::int64_t version = self->contentVersion_;
  const std::string text = self->text();
  auto digesting = FileTransferService::computeSha256(Bytes(text.begin(), text.end()));
  const std::string digest = co_await std::move(digesting);
  self = weak.get();
  if (self == nullptr) {
    // runFlush may be waiting on this completer, so it is completed even though the session is
    // gone.
    done.complete();
    co_return;
  }
  // A change heard back from the service can leave the text as it was
  // loaded or last saved: nothing to write.
  const bool unchanged = digest == self->baselineSha_;
  MarkdownSaveResult result = unchanged ? MarkdownSaveResult::saved : MarkdownSaveResult::failed;
  if (!unchanged) {
    // A copy, so that the callback lives through the write even if the session does not.
    auto write = self->file_.write;
    try {
      // The baseline goes along with the bytes, so that the write can report a conflict when the
      // host file has changed since.
      auto writing = write(Bytes(text.begin(), text.end()), self->baselineSha_);
      result = co_await std::move(writing);
    } catch (...) {
      result = MarkdownSaveResult::failed;
    }
    self = weak.get();
    if (self == nullptr) {
      done.complete();
      co_return;
    }
  }
  if (result == MarkdownSaveResult::conflict) {
    // Another device may have written this very text while the service was
    // away (both held the lease on their own): a host file that already
    // holds it is no change from outside.
    auto reading = hostSha256(self->file_.currentSha256);
    const std::optional<std::string> current = co_await std::move(reading);
    self = weak.get();
    if (self == nullptr) {
      done.complete();
      co_return;
    }
    if (current == digest) result = MarkdownSaveResult::saved;
  }
  // A failed write enters neither branch: baseline and savedVersion_ stay as they are, and the
  // text waits for a later content change, lease change or flush.
  if (result == MarkdownSaveResult::saved) {
    const bool moved = digest != self->baselineSha_;
    // Moved before the lease is told, since its next answer may name this digest as committed and
    // onLeaseChanged compares the two.
    self->baselineSha_ = digest;
    self->savedVersion_ = version;
    if (moved) self->lease_->advance(digest);
  } else if (result == MarkdownSaveResult::conflict) {
    // Ends saving for this session, so that the outside change is not overwritten; the document
    // itself goes on syncing.
    self->conflicted_ = true;
    self->save_.cancel();
    self->setState(MarkdownCollabConnectionState::degraded);
  }
  self->saving_ = false;
  if (self->saveAgain_ && !self->conflicted_) {
    self->saveAgain_ = false;
    self->scheduleSave();
  }
  // Cleared only while it is still this save's completer.
  if (self->saveSerial_ == serial) self->saveInProgress_.reset();
  done.complete();
}

Task<void> MarkdownCollabSession::flush() { return runFlush(weak_.weakRef(), false); }

Task<void> MarkdownCollabSession::runFlush(WeakRef<MarkdownCollabSession> weak, bool disposeWhenSettled) {
  auto* self = weak.get();
  if (self == nullptr) co_return;
  // The delay is skipped, as the saving is done right here.
  self->save_.cancel();
  if (!self->disposed_ && !self->conflicted_ && self->lease_->isWriter()) {
    if (self->saveInProgress_) {
      auto running = self->saveInProgress_->future();
      co_await running;
      self = weak.get();
      if (self == nullptr) co_return;
    }
    self->save_.cancel();
    // Repeats while edits arrive during a save: version 7 is stored, 8 has come meanwhile, so it
    // goes round again.
    while (!self->disposed_ && !self->conflicted_) {
      if (!self->lease_->isWriter() || self->contentVersion_ == self->savedVersion_) break;
      const std::int64_t version = self->contentVersion_;
      self->saveAgain_ = false;
      co_await runSave(weak);
      self = weak.get();
      if (self == nullptr) co_return;
      self->save_.cancel();
      // The save did not store what it was asked to, so trying again at once could go on forever.
      if (self->savedVersion_ != version) break;
    }
  }
  self->saveAgain_ = false;
  // Set with no wait after the loop, so that no edit can slip in between the last save and the
  // end.
  if (disposeWhenSettled) self->disposed_ = true;
}

Task<void> MarkdownCollabSession::runDispose(std::shared_ptr<MarkdownCollabSession> self) {
  if (self->disposed_ || self->disposing_) co_return;
  // Stops a start still under way and a second disposal, while disposed_ stays false so that the
  // flush can still save.
  self->disposing_ = true;
  const auto weak = self->weak_.weakRef();
  co_await runFlush(weak, true);
  self->retry_.cancel();
  self->heartbeat_.cancel();
  self->cursor_.cancel();
  self->sweep_.cancel();
  self->save_.cancel();
  self->awarenessListener_ = {};
  self->socketSubscription_.cancel();
  self->endedSubscription_.cancel();
  if (std::shared_ptr<WebSocketChannel> socket = std::move(self->socket_)) {
    auto closing = socket->sink().close();
    try {
      co_await closing;
    } catch (...) {
      // Closed either way.
    }
  }
  // Comes after the flush, so that another device gets the lease only once the last save has
  // ended, and before the client it posts through is closed.
  co_await self->lease_->release();
  self->lease_->dispose();
  // Cancelled before the document goes, so that no update reaches send afterwards.
  self->localUpdates_.cancel();
  self->document_->dispose();
  self->http_->close();
  self->remoteEdits_.close();
  self->peers_.close();
  self->states_.close();
  self->history_.close();
}

void MarkdownCollabSession::setState(MarkdownCollabConnectionState state) {
  // After a conflict the state stays degraded, even when the socket reconnects.
  if (conflicted_ && state != MarkdownCollabConnectionState::degraded) return;
  if (state == state_) return;
  state_ = state;
  states_.add(state);
}

}  // namespace vessa
