#pragma once

// The steps of proving it is the user before hidden sessions show: this
// device, another device, or a mailed code. GTK-free; the sheet draws it and
// forwards the user's presses. Main loop only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "core/async/task.h"
#include "state/devices/hidden_reveal_auth.h"

namespace vessa {

class AppLocalizations;

enum class HiddenRevealStep { chooser, devices, waiting, code };

struct HiddenRevealFlowState {
  std::string code;
  HiddenRevealStep step = HiddenRevealStep::chooser;
  bool thisDeviceOffered = false;
  bool probing = true;
  bool busy = true;
  std::optional<std::string> notice;
  std::optional<std::string> askedDeviceName;
  bool codeSent = false;
  bool operator==(const HiddenRevealFlowState&) const = default;
};

class HiddenRevealFlow : public std::enable_shared_from_this<HiddenRevealFlow> {
 public:
  // `changed` after every change of the state; `closed` once, with true only
  // after a way approved.
  HiddenRevealFlow(std::shared_ptr<HiddenRevealAuth> auth, std::shared_ptr<const AppLocalizations> texts,
                   std::function<void()> changed, std::function<void(bool)> closed);

  const HiddenRevealFlowState& state() const { return state_; }

  // Probes this device and, when it can verify, verifies at once.
  void open();
  void useThisDevice();
  void chooseOtherDevice();
  void ask(const HiddenRevealPeer& peer);
  void cancelWaiting();
  void sendCode();
  // Keeps the digits of what was typed or pasted, at most six.
  void updateCode(const std::string& typed);
  void checkCode();
  // The sheet went away: a request still waiting is cancelled, and late
  // results change nothing.
  void dismissed();

 private:
  Task<void> probe();
  Task<void> verifyThisDevice(bool setBusy);
  Task<void> askDevice(HiddenRevealPeer peer);
  Task<void> sendCodeNow();
  Task<void> checkCodeNow(std::string digits);
  void set(HiddenRevealFlowState next);
  void close(bool approved);

  std::shared_ptr<HiddenRevealAuth> auth_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::function<void()> changed_;
  std::function<void(bool)> closed_;
  HiddenRevealFlowState state_;
  bool over_ = false;
};

// One row of the devices step.
struct HiddenRevealPeerRow {
  std::string installationId;
  std::string name;
  // "phone", "computer", "web" or "devices".
  std::string icon;
  std::string subtitle;
  bool online = false;
  bool operator==(const HiddenRevealPeerRow&) const = default;
};

HiddenRevealPeerRow hiddenRevealPeerRow(const HiddenRevealPeer& peer, Instant now, const AppLocalizations& texts);

}  // namespace vessa
