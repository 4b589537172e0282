#pragma once

// Tells the relay, for each session of a connected project that waits at a
// menu, that it is "pending" (again every 5 minutes while it waits) and then
// "resolved". Deliveries that fail are retried with a growing wait; only the
// newest report of a session is retried. Main loop only.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>

#include "core/base/instant.h"
#include "core/providers/providers.h"
#include "core/async/timer.h"
#include "domain/needs_input/needs_input_report.h"

namespace vessa {

// 18 random bytes, base64url without padding: 24 characters.
std::string opaqueMenuSignature();

class NeedsInputReporter : public Notifier<std::monostate>, public std::enable_shared_from_this<NeedsInputReporter> {
 public:
  static constexpr Duration kRebuildInterval = seconds(10);
  static constexpr Duration kRedeliveryInterval = seconds(300);
  static constexpr Duration kRequestLimit = seconds(10);

  std::monostate build() override;

 private:
  void rebuildNow();
  void send(const std::string& tag, NeedsInputReport report);
  void startAttempt(const std::string& tag, NeedsInputReport report, std::int64_t generation, int attempts);
  Task<void> attempt(std::string tag, NeedsInputReport report, std::int64_t generation, int attempts);
  Task<void> deliver(const NeedsInputReport& report);

  std::map<std::string, NeedsInputReport> reported_;
  std::map<std::string, std::string> projectByTag_;
  std::map<std::string, Instant> sentAt_;
  std::map<std::string, NeedsInputReport> pending_;
  std::map<std::string, Instant> nextAttemptAt_;
  std::map<std::string, int> attempts_;
  std::map<std::string, std::int64_t> generation_;
  std::map<std::string, std::int64_t> inFlight_;
  std::set<std::string> knownProjectIds_;
  bool timerStarted_ = false;
  Timer timer_;
};

extern const NotifierProvider<NeedsInputReporter> needsInputReporterProvider;

}  // namespace vessa
