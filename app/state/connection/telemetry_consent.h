#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/base/instant.h"
#include "core/providers/providers.h"
#include "core/text/json.h"
#include "database/tables/connection_telemetry_choices.h"
#include "database/tables/connection_telemetry_reports.h"
#include "state/connection/connection_nudges.h"

namespace vessa {

class AppDatabase;
class SupabaseRuntime;
class ConnectionTelemetryEgressCache;
class ConnectionTelemetryUploader;
struct TelemetryUploadRoute;

inline constexpr std::int64_t kTelemetryConsentDays = 90;

// The retry facts an attempt ran with, as its connection bound them.
struct TelemetryRetryFacts {
  std::optional<std::string> source;
  std::int64_t delayMs = 0;
  bool newSeries = false;
  bool longRun = false;
};

// What the consent asks of the rest of the application; each is read at
// every use, so a provider that went answers no.
struct TelemetryConsentOperations {
  // The provider lives and the signed-in user is the consent's user.
  std::function<bool()> signedIn;
  // The provider lives and the user is a beta tester.
  std::function<bool()> betaTester;
  // Told when the host profile changed (the device reporter republishes).
  std::function<void()> hostProfileChanged;
  // This device's addresses, IPv6 included; runs on a worker.
  std::function<Task<std::vector<std::string>>()> lanAddresses;
  // Some account machine that can host has an open connection from here.
  std::function<bool()> connectedTelemetryHost;
  // The installation ids of the account's machines.
  std::function<std::set<std::string>()> knownHosts;
  // A route through a host, or none for the direct route.
  std::function<Task<std::optional<TelemetryUploadRoute>>()> selectUploadRoute;
  // The access token of the signed-in user, for the egress lookup.
  std::function<std::optional<std::string>()> accessToken;
  // The platform's time-zone word of now and its locale tag.
  std::function<std::string()> timezoneWord;
  std::function<std::string()> localeTag;
};

// The consent of one signed-in user on this installation, over the local
// choice row: see ConnectionTelemetryConsent. Main loop only.
class StoredTelemetryConsent final : public ConnectionTelemetryConsent,
                                     public std::enable_shared_from_this<StoredTelemetryConsent> {
 public:
  // `backendOrigin` and `publishableKey` address the egress lookup.
  static std::shared_ptr<StoredTelemetryConsent> create(std::shared_ptr<AppDatabase> database,
                                                        std::shared_ptr<SupabaseRuntime> backend,
                                                        std::string backendOrigin, std::string publishableKey,
                                                        std::string userId, std::string installationId,
                                                        TelemetryConsentOperations operations);
  ~StoredTelemetryConsent() override;

  void networkChanged() override;
  Task<std::optional<ConnectionTelemetryEgress>> refreshNetworkProfile() override;
  bool allowed() const override;
  bool mayObserve() const override;
  Json hostProfile() const override;
  void observePresenceAddresses(const std::vector<std::string>& addresses) override;
  Task<void> recordChoice(std::string choice) override;
  Task<void> stopReports() override;
  std::string promptKey() const override;
  Task<bool> claimPrompt() override;
  Stream<std::optional<ConnectionTelemetryChoice>> watchChoice() override;
  std::shared_ptr<ConnectionTelemetryCollector> startAttempt(TelemetryAttemptStart start) override;
  void dispose() override;

  // Folds a finished report into its machine's retry series and queues it,
  // while the choice `choiceStamp` names is still the acknowledged "allow".
  Task<bool> enqueue(Json report, Instant choiceStamp, TelemetryRetryFacts retry);
  // The uploader may send this stored report now.
  Task<bool> mayUpload(ConnectionTelemetryReport row);
  // The client network fields of an attempt begun at `generation`.
  Json clientFields(std::int64_t generation) const;

  const std::string& userId() const { return userId_; }
  const std::string& installationId() const { return installationId_; }
  std::optional<ConnectionTelemetryChoice> currentChoice() const { return choice_; }
  ConnectionTelemetryUploader& uploader() { return *uploader_; }
  ConnectionTelemetryEgressCache& egressCache() { return *egress_; }

 private:
  StoredTelemetryConsent(std::shared_ptr<AppDatabase> database, std::string userId, std::string installationId,
                         TelemetryConsentOperations operations);
  void start(std::shared_ptr<SupabaseRuntime> backend, std::string backendOrigin, std::string publishableKey);
  bool blocked() const;
  void observeChoice(std::optional<ConnectionTelemetryChoice> choice);
  void discardCollectors();
  void notifyHostProfileChanged();
  void forgetProfileRefresh();
  Task<std::optional<ConnectionTelemetryEgress>> runProfileRefresh();
  Task<Json> keyFields(std::optional<std::string> privateKeyPem);
  Task<void> finishAttempt(Json report, Instant stamp, std::int64_t generation, Json hostFields,
                           std::optional<TelemetryRetryFacts> retry,
                           Future<std::optional<ConnectionTelemetryEgress>> refresh, Future<Json> keys);

  struct ProfileState;
  std::shared_ptr<AppDatabase> database_;
  std::string userId_;
  std::string installationId_;
  TelemetryConsentOperations operations_;
  std::unique_ptr<ConnectionTelemetryUploader> uploader_;
  std::unique_ptr<ConnectionTelemetryEgressCache> egress_;
  std::optional<ConnectionTelemetryChoice> choice_;
  // The last value the choice stream gave.
  std::optional<std::optional<ConnectionTelemetryChoice>> observed_;
  StreamSubscription choiceSubscription_;
  bool disposed_ = false;
  bool recording_ = false;
  bool stoppedByBackend_ = false;
  std::set<std::shared_ptr<ConnectionTelemetryCollector>> collectors_;
  std::shared_ptr<ProfileState> profile_;
  std::shared_ptr<bool> subscription_;
};

// Fills keyring diagnostics' view of the consent from the real one.
ProviderOverride keyringTelemetryConsentOverride();

// The choice row of the current consent, or a single none without one.
extern const StreamProvider<std::optional<ConnectionTelemetryChoice>> connectionTelemetryChoiceProvider;
// The consent sheet is due: a beta tester without a choice for this build
// whose prompt key is not claimed yet.
extern const Provider<const bool> connectionTelemetryShouldPromptProvider;

}  // namespace vessa
