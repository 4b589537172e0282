#pragma once

// The test offerer as one more device of the host's account at the local
// backend: it signs in as the host's user, reports itself with a device key
// of its own (whose key line the host's listener then authorises), and
// joins the account's route presence channel, where it hears and sends the
// WebRTC signals and reads the host's QUIC endpoint epoch. Main loop only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/task.h"
#include "domain/devices/account_device_record.h"
#include "domain/devices/device_keys.h"
#include "domain/routes/webrtc_p3_signal.h"

namespace vessa {
class RealtimeChannel;
class SupabaseClient;
class WebRtcP3SignalBus;
}  // namespace vessa

namespace vessa::test {

// A mailed code is six digits; any other text signs in as a password.
bool isMailedCode(const std::string& text);

class OffererAccount {
 public:
  // The device key lives in `stateDirectory` as `device_key` and
  // `device_key.pub`, the files `ssh -i` reads; it is made there once.
  OffererAccount(std::string backendUrl, std::string publishableKey, std::string installationId,
                 std::string stateDirectory);
  ~OffererAccount();
  OffererAccount(const OffererAccount&) = delete;
  OffererAccount& operator=(const OffererAccount&) = delete;

  const std::string& installationId() const { return installationId_; }
  const DeviceKeyPair& deviceKey() const { return deviceKey_; }
  // None before the sign-in.
  const std::optional<std::string>& userId() const { return userId_; }
  // The signal bus of the presence channel, whose sender broadcasts with
  // the backend's acknowledgement, so a refused signal fails its send.
  const std::shared_ptr<WebRtcP3SignalBus>& bus() const { return bus_; }

  Task<void> askCode(std::string email);
  // Signs in, reports this installation as a device with its key line and
  // joins the route presence channel. The user id.
  Task<std::string> signIn(std::string email, std::string codeOrPassword);
  // The account's devices as the backend lists them now.
  Task<std::vector<AccountDeviceRecord>> devices();
  // The key line the account lists for the installation; none when it
  // lists none.
  Task<std::optional<std::string>> keyLineOf(std::string installationId);
  // The endpoint epoch of the installation's newest QUIC descriptor in the
  // channel's presence state that is fresh and signed under `keyLine`.
  std::optional<std::string> endpointEpochOf(const std::string& installationId, const std::string& keyLine) const;
  // Completes at the channel's next presence sync.
  Future<void> nextPresenceSync();
  // Tracks this installation's presence with a QUIC descriptor of that
  // epoch signed by its device key, as a host does, so another offerer's
  // wait for a host can be checked without one.
  Task<void> announceEndpoint(std::string endpointEpoch);
  // Every signal heard since the sign-in, oldest first, taken out as read.
  std::optional<WebRtcP3Signal> takeHeardSignal();
  // Completes when a signal is heard.
  Future<void> nextHeardSignal();

 private:
  struct Channel;

  std::string installationId_;
  DeviceKeyPair deviceKey_;
  std::unique_ptr<SupabaseClient> client_;
  std::shared_ptr<WebRtcP3SignalBus> bus_;
  std::shared_ptr<Channel> channel_;
  std::optional<std::string> userId_;
};

}  // namespace vessa::test
