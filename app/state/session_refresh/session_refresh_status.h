#pragma once

// The refresh status of every project's session list, and how a failed
// refresh is told to the user.

#include <cstdint>
#include <exception>
#include <optional>
#include <set>
#include <vector>

#include "core/providers/providers.h"
#include "domain/session_list/session_refresh_status.h"

namespace vessa {

// At most one attempt per project is current; status calls made with an
// older attempt's token change nothing. Everything is the current profile's:
// a switch of the profile whose projects are read forgets it all. Main loop
// only.
class SessionRefreshStatusNotifier : public Notifier<SessionRefreshStatuses> {
 public:
  SessionRefreshStatuses build() override;

  // None while the project has an attempt in flight, or once disposed.
  std::optional<SessionRefreshToken> begin(const ProjectKey& key, SessionRefreshPhase phase);
  // `idle` is left to `end`.
  void setPhase(const std::optional<SessionRefreshToken>& token, SessionRefreshPhase phase);
  void fail(const std::optional<SessionRefreshToken>& token, SessionListTransportFailure failure);
  void succeed(const std::optional<SessionRefreshToken>& token, bool changed, int newSessions);
  void end(const std::optional<SessionRefreshToken>& token);
  bool isCurrent(const std::optional<SessionRefreshToken>& token) const;
  // Forgets the project's status; an attempt still in flight for it is no
  // longer current, so what it reports later changes nothing.
  void clear(const ProjectKey& key) { clear(std::vector<ProjectKey>{key}); }
  void clear(const std::vector<ProjectKey>& keys);
  void clearAll();
  // The project's next attempt, or the one in progress, was asked for by the user.
  void markManual(const ProjectKey& key);

 private:
  bool disposed() const;
  template <class F>
  void updateCurrent(const std::optional<SessionRefreshToken>& token, F change);

  std::uint64_t lastAttemptId_ = 0;
  std::set<ProjectKey> pendingManual_;
};

extern const NotifierProvider<SessionRefreshStatusNotifier> sessionRefreshStatusProvider;

// HostNotConnectedError, a time-out, a dead link, or anything else.
SessionListTransportFailure classifySessionListTransportError(const std::exception_ptr& error);

}  // namespace vessa
