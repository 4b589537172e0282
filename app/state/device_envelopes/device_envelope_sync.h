#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/text/json.h"
#include "core/providers/providers.h"
#include "core/async/task.h"
#include "database/tables/devices.h"
#include "domain/devices/device_envelope.h"
#include "domain/devices/device_semantics.h"

namespace vessa {

// The opened semantics of the account's devices, by installation id.
using DeviceSemanticsStates = std::map<std::string, DeviceSemanticsState>;

// This device's side of the sealed device descriptions: it registers its
// seal key with the account, opens every device's envelope, seals its own
// semantics when they are missing or stale, rewraps the envelopes it can
// open for the current recipients and moves the account to sealed-only
// names. The one holder of the seal context other features seal with.
// Main loop only; a clear makes running work stop at its next step.
class DeviceEnvelopeSync : public Notifier<DeviceSemanticsStates>,
                           public std::enable_shared_from_this<DeviceEnvelopeSync> {
 public:
  using Report = std::function<Task<void>()>;
  // The account's seal mode; a value that is not text counts as "dual".
  using SealModeLoad = std::function<Task<Json>()>;

  static constexpr Duration kSealModeTimeout = seconds(15);

  // Without `loadSealMode` the mode comes from get_device_seal_mode once the
  // backend client is ready; each load may take `sealModeTimeout`.
  explicit DeviceEnvelopeSync(SealModeLoad loadSealMode = {}, Duration sealModeTimeout = kSealModeTimeout);

  DeviceSemanticsStates build() override { return {}; }

  // One pass over the account's device rows as the backend lists them;
  // returns at once while another pass runs.
  Task<void> synchronize(std::string installationId, std::optional<DeviceSemantics> ownSemantics, Report report,
                         std::vector<Json> rows, std::string userId);
  // Opens the envelopes stored locally, so that names show before the pass.
  Task<void> hydrateFromLocal(std::string installationId, std::vector<AccountDeviceRow> rows, std::string userId);
  // One load of the account's seal mode at a time.
  Future<void> refreshSealMode();
  // Whether reports must leave the plain name and login out; waits at most
  // 15 s for the first answer.
  Task<bool> reportSealedOnly();
  void clear();

  std::shared_ptr<const DeviceSealContext> sealContext() const { return sealContext_; }
  const std::optional<std::string>& sealMode() const { return sealMode_; }

 private:
  struct Registration {
    bool fromCache = false;
    X25519KeyPair keyPair;
    std::string recipientId;
  };

  Task<Registration> registerRecipient(bool force, std::string installationId, std::string userId);
  Task<Registration> registerAfterReportRetry(std::string installationId, std::string userId, Report report);
  Task<std::vector<DeviceSealRecipient>> loadManifest();
  Task<void> innerPass(std::uint64_t generation, bool conflictRetry, std::string installationId,
                       std::optional<DeviceSemantics> ownSemantics, Report report, std::vector<Json> rows,
                       std::string userId);
  Task<void> processRows(std::uint64_t generation, const std::string& installationId,
                         const std::optional<DeviceSemantics>& ownSemantics, const std::vector<Json>& rows,
                         std::shared_ptr<const DeviceSealContext> context);
  Task<void> reseal(const std::string& target, std::int64_t revision, const DeviceEnvelope& envelope,
                    const DeviceSealContext& context);
  Task<void> upgradeToSealedOnly(std::vector<Json> rows);
  Task<void> refreshSealModeOnce(std::uint64_t generation);
  void observeSealMode(const Json& mode);
  void storeEntry(const std::string& installationId, std::optional<DeviceSemantics> semantics);
  bool current(std::uint64_t generation) const;

  SealModeLoad loadSealMode_;
  Duration sealModeTimeout_;
  std::optional<std::string> recipientId_;
  std::optional<std::string> registeredUser_;
  bool syncing_ = false;
  bool upgrading_ = false;
  bool registered_ = false;
  std::shared_ptr<const DeviceSealContext> sealContext_;
  std::optional<std::string> sealMode_;
  Completer<bool> sealModeAnswer_;
  std::optional<Future<void>> refreshInFlight_;
  std::uint64_t generation_ = 0;
  std::optional<std::string> registeredKeyId_;
  std::optional<bool> registeredPersistence_;
  bool sealedOnly_ = false;
};

extern const NotifierProvider<DeviceEnvelopeSync> deviceEnvelopeSyncProvider;

// Refresh the seal mode, make sure this device reported itself, then run
// the pass; the three together within `limit`.
Task<void> synchronizeDeviceEnvelopeAfterOwnReport(std::function<Task<void>()> refreshSealMode,
                                                   std::function<Task<void>()> ensureReported,
                                                   std::function<Task<void>()> synchronize,
                                                   Duration limit = seconds(20));

// Whether the account may still be moved to sealed-only names.
bool shouldAttemptDeviceSealUpgrade(const std::string& mode);

}  // namespace vessa
