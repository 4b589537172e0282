#pragma once

// Closes the application's tmux sessions that were left with only a shell in
// them, on every connected host: hourly on its own, or when the user asks.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/providers/providers.h"

namespace vessa {

struct SessionReapStatus {
  bool running = false;
  // When the last run that some host answered completely ended.
  std::optional<Instant> lastReapAt;
  std::optional<int> lastReapedCount;

  SessionReapStatus copyWith(bool nextRunning) const {
    SessionReapStatus next = *this;
    next.running = nextRunning;
    return next;
  }
  bool operator==(const SessionReapStatus&) const = default;
};

inline constexpr Duration kAutomaticReapIdle = hours(48);
inline constexpr Duration kAutomaticReapSpacing = hours(1);

// Main loop only. A host's failure only keeps it from counting.
class SessionReaper : public Notifier<SessionReapStatus>, public std::enable_shared_from_this<SessionReaper> {
 public:
  SessionReapStatus build() override { return {}; }

  // The tick's entry: a run when the device allows it and the last
  // successful automatic one is an hour old.
  Future<void> maybeReap();
  // True when at least one host answered completely. While a run is in
  // flight every caller gets that run, whatever idle time it was given.
  Future<bool> reapNow(Duration idle);
  // What a run with no idle time would close now; nothing is closed.
  Future<std::vector<std::string>> preview();

 private:
  static Task<void> maybeReapOver(std::shared_ptr<SessionReaper> self);
  static Task<bool> runOver(std::shared_ptr<SessionReaper> self, Duration idle, std::uint64_t run);
  static Task<std::vector<std::string>> previewOver(std::shared_ptr<SessionReaper> self);
  bool alive() const { return ref().mounted(); }

  std::optional<Future<bool>> inFlight_;
  std::uint64_t inFlightRun_ = 0;
  std::uint64_t runs_ = 0;
  std::optional<Instant> lastAutomaticReapAt_;
};

extern const NotifierProvider<SessionReaper> sessionReaperProvider;

}  // namespace vessa
