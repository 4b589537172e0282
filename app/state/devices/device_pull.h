#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/text/json.h"
#include "core/providers/providers.h"
#include "core/async/task.h"
#include "domain/sync/downlink_round.h"

namespace vessa {

// The devices stage of the account sync. Each round it makes sure this
// device reported itself, fetches the account's device list as a delta
// against the records it holds, follows this device's own revocation or
// retirement, opens and reseals the device envelopes, stores the list and
// lets the account's active devices log in here. Holds the records of one
// account at a time. Main loop only.
class DevicePull : public std::enable_shared_from_this<DevicePull> {
 public:
  static constexpr Duration kInitialReportLimit = seconds(30);
  static constexpr Duration kStepLimit = seconds(15);
  static constexpr Duration kEnvelopeLimit = seconds(20);

  explicit DevicePull(Ref ref);
  DevicePull(const DevicePull&) = delete;
  DevicePull& operator=(const DevicePull&) = delete;

  // The pull step of the snapshot pull: `since` is the lower time bound of
  // the stored cursor. True when the list was complete and stored.
  Task<bool> pull(DownlinkRound round, std::optional<std::string> since);
  // Another account signed in: nothing held is theirs.
  void forgetAccount();

  // The installation ids of the last complete list, once there was one.
  std::optional<std::set<std::string>> knownDevices() const;

 private:
  Ref ref_;
  std::map<std::string, Json> heldRecords_;
  std::optional<std::string> cacheOwner_;
  std::set<std::string> knownDevices_;
  bool known_ = false;
  std::set<std::string> previouslyRevoked_;
};

}  // namespace vessa
