#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "core/text/json.h"

namespace vessa {

// The retry words a report may carry; any other is written as "backoff".
bool isTelemetryRetrySource(const std::string& word);

// The attempts made to each machine folded into retry series, so a machine
// retried again and again yields one report per series step rather than
// one per identical failure. Wraps the hosts object stored between
// reports: keyed by host installation id, each a series object (id, index,
// pending_count, pending, closing, signature, sent_at).
class ConnectionTelemetrySeries {
 public:
  explicit ConnectionTelemetrySeries(Json hosts = Json::object(), std::function<std::string()> newId = nullptr);

  // What identifies an attempt's result apart from times, counts and
  // addresses: outcome, distinct event signatures, key facts and the
  // host's health facts.
  static std::string signature(const Json& report);

  // Takes one finished report into its host's series; answers the reports
  // to store now: none while an identical failure is folded, else the
  // attempt's, after a closing report of the previous series when one is
  // waiting.
  std::vector<Json> complete(const Json& report, std::int64_t delayMs, bool longRun, bool newSeries,
                             const std::optional<std::string>& retrySource, Instant now);
  // These reports were stored at `storedAt`.
  void acknowledge(const std::vector<Json>& stored, Instant storedAt);
  // Forgets the series of hosts `keep` says no.
  void retainHosts(const std::function<bool(const std::string& hostInstallationId)>& keep);

  const Json& hosts() const { return hosts_; }

 private:
  Json hosts_;
  std::function<std::string()> newId_;
};

}  // namespace vessa
