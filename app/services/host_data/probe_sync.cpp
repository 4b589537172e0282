#include "services/host_data/probe_sync.h"

#include <utility>

#include "core/text/json.h"
#include "core/base/log.h"
#include "database/host_data/account_database.h"
#include "domain/host_data/account_tables.h"
#include "domain/host_data/probe_event_parser.h"
#include "services/host_data/probe_errors.h"
#include "services/host_data/probe_http_client.h"

namespace vessa {
namespace {

constexpr const char* kPathPrefix = "/account";
constexpr const char* kJournalSchemaVersion = "2";

}  // namespace

std::string probeErrorKind(const std::exception_ptr& error) {
  if (const auto* app = errorAs<AppError>(error)) return std::string(app->kind());
  return "error";
}

std::shared_ptr<ProbeSync> ProbeSync::create(std::string baseUrl, std::shared_ptr<AccountDatabase> replica,
                                             std::string accountId, std::string token, Callbacks callbacks) {
  return std::shared_ptr<ProbeSync>(new ProbeSync(std::move(baseUrl), std::move(replica), std::move(accountId),
                                                  std::move(token), std::move(callbacks)));
}

ProbeSync::ProbeSync(std::string baseUrl, std::shared_ptr<AccountDatabase> replica, std::string accountId,
                     std::string token, Callbacks callbacks)
    : baseUrl_(std::move(baseUrl)),
      replica_(std::move(replica)),
      accountId_(std::move(accountId)),
      token_(std::move(token)),
      callbacks_(std::move(callbacks)),
      pages_(createProbeHttpClient()),
      events_(createProbeHttpClient()) {}

Task<void> ProbeSync::start() {
  auto self = shared_from_this();
  std::exception_ptr failure;
  try {
    co_await sync("startup");
  } catch (...) {
    failure = std::current_exception();
  }
  if (!closed_) spawn(listen(), "probe event listener");
  if (failure) std::rethrow_exception(failure);
}

Future<void> ProbeSync::sync(std::string reason) {
  if (closed_) return Future<void>::fromValue();
  rerun_ = true;
  pollTimer_.cancel();
  if (running_) return *running_;
  auto round = drain(std::move(reason)).start();
  running_ = round;
  std::weak_ptr<ProbeSync> weak = weak_from_this();
  round.onCompleteWith([weak](const FutureBase& ended) {
    auto self = weak.lock();
    if (!self) return;
    if (self->running_ && FutureBase(*self->running_) == ended) self->running_.reset();
    if (self->closed_) return;
    self->pollTimer_ = Timer::oneShot(kPollInterval, [weak] {
      if (auto self = weak.lock()) self->backgroundSync("poll");
    });
  });
  return round;
}

void ProbeSync::backgroundSync(std::string reason) {
  auto round = sync(std::move(reason));
  std::weak_ptr<ProbeSync> weak = weak_from_this();
  round.onCompleteWith([weak](const FutureBase& ended) {
    const auto error = ended.error();
    auto self = weak.lock();
    if (!error || !self || self->closed_) return;
    self->report("SYNC_ERROR " + probeErrorKind(error));
  });
}

Task<void> ProbeSync::drain(std::string reason) {
  auto self = shared_from_this();
  do {
    rerun_ = false;
    bool hasMore = true;
    while (hasMore && !closed_) {
      const auto cursor = co_await replica_->cursor(accountId_);
      const auto url = probeUrl(baseUrl_, std::string(kPathPrefix) + "/sync",
                                {{"account_id", accountId_},
                                 {"after", std::to_string(cursor.seq)},
                                 {"limit", "1"},
                                 {"schema_version", kJournalSchemaVersion}});
      const auto response = co_await pages_->get(url, token_, kRequestLimit);
      co_await checkAccess(response.status, response.body);
      if (closed_) co_return;
      if (response.status != 200) throw StateError("Sync HTTP " + std::to_string(response.status));
      Json page = parseJson(response.body);
      if (!page.is_object()) throw FormatError("Sync page is not a JSON object");
      const auto more = page.find("has_more");
      hasMore = more != page.end() && more->is_boolean() && more->get<bool>();
      if (hasMore) {
        const auto next = page.find("next_cursor");
        if (sequence(next == page.end() ? Json() : *next) <= cursor.seq) throw StateError("Non-progressing page");
      }
      std::weak_ptr<ProbeSync> weak = self;
      auto isActive = [weak] {
        auto alive = weak.lock();
        return alive && !alive->closed_;
      };
      co_await replica_->applyPage(accountId_, std::move(page), std::move(isActive));
    }
    if (!closed_) {
      const auto summary = co_await replica_->summary(accountId_);
      if (!closed_) report("SYNC_OK " + reason + " " + toJsonText(summary));
    }
  } while (rerun_ && !closed_);
}

Task<void> ProbeSync::checkAccess(int status, std::string body) {
  bool revoked = false;
  try {
    checkAccessResponse(status, body);
    co_return;
  } catch (const ProbeAccessException& denial) {
    revoked = denial.revoked();
  }
  co_await deny(revoked);
  throw ProbeAccessException(revoked);
}

Task<void> ProbeSync::deny(bool revoked) {
  if (closed_) co_return;
  auto self = shared_from_this();
  stopEverything();
  if (callbacks_.deny) callbacks_.deny(revoked);
  if (revoked) co_await replica_->clearScope(accountId_);
  if (callbacks_.change) callbacks_.change();
  if (callbacks_.status) callbacks_.status(revoked ? "ACCESS_REVOKED cache_cleared" : "UNAUTHORIZED cache_sealed");
}

void ProbeSync::listenLater() {
  if (closed_) return;
  std::weak_ptr<ProbeSync> weak = weak_from_this();
  reconnectTimer_ = Timer::oneShot(kReconnectDelay, [weak] {
    if (auto self = weak.lock()) spawn(self->listen(), "probe event listener");
  });
}

Task<void> ProbeSync::listen() {
  if (closed_ || listening_) co_return;
  auto self = shared_from_this();
  listening_ = true;
  reconnectTimer_.cancel();
  std::shared_ptr<ProbeEventStream> stream;
  try {
    const auto cursor = co_await replica_->cursor(accountId_);
    const auto url = probeUrl(baseUrl_, std::string(kPathPrefix) + "/events",
                              {{"account_id", accountId_},
                               {"after", std::to_string(cursor.seq)},
                               {"schema_version", kJournalSchemaVersion}});
    stream = co_await events_->openEvents(url, token_, kRequestLimit);
    if (stream->status() != 200) {
      auto body = co_await stream->readBody();
      co_await checkAccess(stream->status(), std::move(body));
      throw StateError("Events HTTP " + std::to_string(stream->status()));
    }
    if (!closed_) {
      report("SSE_CONNECTED");
      backgroundSync("reconnect");
      co_await readEvents(stream);
    }
  } catch (...) {
    if (!closed_) report("SSE_DISCONNECTED " + probeErrorKind(std::current_exception()));
  }
  if (stream) stream->close();
  listening_ = false;
  listenLater();
}

Task<void> ProbeSync::readEvents(std::shared_ptr<ProbeEventStream> stream) {
  ProbeEventParser parser(kMaxProbeEventBytes);
  while (!closed_) {
    auto line = co_await stream->nextLine();
    if (!line || closed_) co_return;
    const auto event = parser.feed(*line);
    if (!event) continue;
    if (event->kind == ProbeEvent::Kind::revoked) {
      co_await deny(true);
      co_return;
    }
    backgroundSync("hint");
  }
}

void ProbeSync::report(const std::string& line) {
  if (callbacks_.status) callbacks_.status(line);
}

void ProbeSync::stopEverything() {
  closed_ = true;
  pollTimer_.cancel();
  reconnectTimer_.cancel();
  pages_->close();
  events_->close();
}

Task<void> ProbeSync::close() {
  auto self = shared_from_this();
  stopEverything();
  if (running_) co_await running_->settled();
}

}  // namespace vessa
