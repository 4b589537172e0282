/*
 * Keeps one status record per project and guards it with attempt tokens. A refresh calls begin,
 * passes the token it gets to setPhase, then to fail or succeed, and last to end; each of these
 * changes the record only while the token is current. Changes are made on a copy of the map and
 * published with setState. A request by the user may come before or during an attempt and is
 * carried into the record of its success.
 */
#include "state/session_refresh/session_refresh_status.h"

#include "core/base/errors.h"
#include "core/async/event_loop.h"
#include "services/connection/dead_link.h"
#include "state/auth/project_scope.h"
#include "state/connection/host_not_connected_error.h"

namespace vessa {

namespace {

std::int64_t nowMs() { return EventLoop::current().clock().now().millisecondsSinceEpoch(); }

}  // namespace

SessionRefreshStatuses SessionRefreshStatusNotifier::build() {
  // Leaving a profile forgets its statuses. The first profile of the run
  // comes after none, and rounds begun while it resolved are its own.
  ref().listen(projectReadScopeProfileIdProvider, [this](const auto& previous, const auto& next) {
    // Going from a profile to none already clears, so statuses of the first do not reach a second
    // one that follows.
    if (previous && **previous && **previous != *next) clearAll();
  });
  return {};
}

bool SessionRefreshStatusNotifier::disposed() const { return !ref().mounted(); }

template <class F>
void SessionRefreshStatusNotifier::updateCurrent(const std::optional<SessionRefreshToken>& token, F change) {
  // This check comes first because it also proves that the token is set and that its key is in the
  // map.
  if (!isCurrent(token)) return;
  auto next = state();
  change(next[token->key]);
  setState(std::move(next));
}

std::optional<SessionRefreshToken> SessionRefreshStatusNotifier::begin(const ProjectKey& key,
                                                                       SessionRefreshPhase phase) {
  if (disposed()) return std::nullopt;
  auto next = state();
  SessionRefreshStatus& status = next[key];
  // The entry that next[key] may have added is dropped with the local copy, so a refused begin
  // publishes nothing.
  if (status.attemptId) return std::nullopt;
  const std::int64_t now = nowMs();
  // The counter is not reset by clear or clearAll. If attempt 4 is cleared and a new one begins,
  // that one gets 5, and the token of 4 no longer matches.
  status.attemptId = ++lastAttemptId_;
  // Erasing uses up the mark, so it applies to this attempt alone.
  status.manual = pendingManual_.erase(key) > 0;
  status.phase = phase;
  status.phaseSinceMs = now;
  status.startedAtMs = now;
  const SessionRefreshToken token{.attemptId = *status.attemptId, .key = key};
  setState(std::move(next));
  return token;
}

void SessionRefreshStatusNotifier::setPhase(const std::optional<SessionRefreshToken>& token,
                                            SessionRefreshPhase phase) {
  if (phase == SessionRefreshPhase::idle) return;
  // Repeating the current phase returns early and so keeps phaseSinceMs at the time the phase was
  // entered. The at call relies on isCurrent having found the key.
  if (!isCurrent(token) || state().at(token->key).phase == phase) return;
  updateCurrent(token, [&](SessionRefreshStatus& status) {
    status.phase = phase;
    status.phaseSinceMs = nowMs();
  });
}

void SessionRefreshStatusNotifier::fail(const std::optional<SessionRefreshToken>& token,
                                        SessionListTransportFailure failure) {
  // The attempt stays open and the last success is kept; end still has to be called before the
  // project can begin again.
  updateCurrent(token, [&](SessionRefreshStatus& status) { status.lastFailure = failure; });
}

void SessionRefreshStatusNotifier::succeed(const std::optional<SessionRefreshToken>& token, bool changed,
                                           int newSessions) {
  updateCurrent(token, [&](SessionRefreshStatus& status) {
    status.lastFailure.reset();
    status.lastSuccessAtMs = nowMs();
    // The attempt id and the manual mark are copied because end resets both. Calling succeed after
    // end would change nothing, as the token is no longer current by then.
    status.lastSuccessAttemptId = status.attemptId;
    status.lastSuccessChanged = changed;
    status.lastSuccessManual = status.manual;
    status.lastSuccessNewSessions = newSessions;
  });
}

void SessionRefreshStatusNotifier::end(const std::optional<SessionRefreshToken>& token) {
  updateCurrent(token, [&](SessionRefreshStatus& status) {
    status.attemptId.reset();
    status.manual = false;
    status.phase = SessionRefreshPhase::idle;
    status.phaseSinceMs.reset();
    status.startedAtMs.reset();
  });
}

void SessionRefreshStatusNotifier::clear(const std::vector<ProjectKey>& keys) {
  if (disposed()) return;
  auto next = state();
  for (const auto& key : keys) {
    // A waiting manual mark goes too, or the next attempt would count as asked for by the user.
    pendingManual_.erase(key);
    next.erase(key);
  }
  setState(std::move(next));
}

void SessionRefreshStatusNotifier::clearAll() {
  if (disposed()) return;
  pendingManual_.clear();
  setState(SessionRefreshStatuses{});
}

void SessionRefreshStatusNotifier::markManual(const ProjectKey& key) {
  if (disposed()) return;
  const auto found = state().find(key);
  // With no attempt in flight the mark waits for begin, and repeated requests collapse into one
  // entry of the set.
  if (found == state().end() || !found->second.attemptId) {
    pendingManual_.insert(key);
    return;
  }
  if (found->second.manual) return;
  auto next = state();
  next[key].manual = true;
  setState(std::move(next));
}

bool SessionRefreshStatusNotifier::isCurrent(const std::optional<SessionRefreshToken>& token) const {
  if (!token || disposed()) return false;
  const auto found = state().find(token->key);
  // After end the stored attemptId is empty, which never equals a token's number.
  return found != state().end() && found->second.attemptId == token->attemptId;
}

SessionListTransportFailure classifySessionListTransportError(const std::exception_ptr& error) {
  // The first match wins, so a time-out that also suggests a dead link is reported as timeout. The
  // choice matters to sessionListStatus, which treats hostNotConnected and closedTransport as a
  // down host but not timeout.
  if (errorAs<HostNotConnectedError>(error)) return SessionListTransportFailure::hostNotConnected;
  if (errorAs<TimeoutError>(error)) return SessionListTransportFailure::timeout;
  if (errorSuggestsDeadLink(error)) return SessionListTransportFailure::closedTransport;
  return SessionListTransportFailure::other;
}

const NotifierProvider<SessionRefreshStatusNotifier> sessionRefreshStatusProvider("sessionRefreshStatus");

}  // namespace vessa
