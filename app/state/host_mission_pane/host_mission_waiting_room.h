#pragma once

// The mission's waiting room: a reminder, or what keeps the user from
// installing now. GTK-free; the view draws `waitingRoomView`.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "domain/host_install_target/host_install_target.h"
#include "state/install_handoff/install_handoff.h"

namespace vessa {

class AppLocalizations;
class ProviderContainer;

struct WaitingRoomState {
  std::optional<InstallBlocker> chosen;
  std::string note;
  bool submitted = false;
  bool busy = false;
  bool operator==(const WaitingRoomState&) const = default;
};

struct WaitingRoomRow {
  InstallBlocker blocker = InstallBlocker::other;
  std::string label;
  bool chosen = false;
  bool enabled = true;
  bool operator==(const WaitingRoomRow&) const = default;
};

struct WaitingRoomView {
  // The two reminder buttons and "No thanks".
  bool buttonsEnabled = true;
  // Empty once a blocker was sent.
  std::vector<WaitingRoomRow> rows;
  bool noteShown = false;
  bool sendShown = true;
  bool sendEnabled = false;
  std::optional<std::string> thanks;
  std::optional<std::string> windowsLinuxLine;
  bool operator==(const WaitingRoomView&) const = default;
};

WaitingRoomView waitingRoomView(const WaitingRoomState& state, HostInstallTarget target,
                                const AppLocalizations& texts);
// The note sent with the blocker: only for `other`, trimmed, none when empty.
std::optional<std::string> waitingRoomNote(const WaitingRoomState& state);

// Main loop only; what finishes after the model went changes nothing.
class WaitingRoom {
 public:
  // `changed` after every change of the state.
  WaitingRoom(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
              std::function<void()> changed);

  const WaitingRoomState& state() const { return state_; }
  WaitingRoomView view() const;

  void choose(InstallBlocker blocker);
  void setNote(std::string note);
  void send();
  void remind(InstallReminder reminder);
  // Back to the overview.
  void noThanks();

 private:
  static Task<void> sendBlocker(WeakRef<WaitingRoom> weak, InstallBlocker blocker, std::optional<std::string> note);
  static Task<void> scheduleReminder(WeakRef<WaitingRoom> weak, InstallReminder reminder);
  void set(WaitingRoomState next);

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::function<void()> changed_;
  HostInstallTarget target_;
  WaitingRoomState state_;
  WeakRefFactory<WaitingRoom> weak_{this};
};

}  // namespace vessa
