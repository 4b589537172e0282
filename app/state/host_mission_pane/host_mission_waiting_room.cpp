#include "state/host_mission_pane/host_mission_waiting_room.h"

#include <exception>
#include <utility>

#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "core/text/text_trim.h"
#include "l10n/gen/app_localizations.h"
#include "state/host_mission_pane/host_mission_mode.h"
#include "state/kit/overlays/snack_bars.h"

namespace vessa {

namespace {

constexpr InstallBlocker kBlockers[] = {InstallBlocker::noMacNearby, InstallBlocker::noMac,
                                        InstallBlocker::needWindowsLinux, InstallBlocker::dontUnderstand,
                                        InstallBlocker::other};

std::string blockerLabel(InstallBlocker blocker, bool mac, const AppLocalizations& texts) {
  switch (blocker) {
    case InstallBlocker::noMacNearby:
      return std::string(mac ? texts.commonMyMacIsnT() : texts.commonMyComputerIsnT());
    case InstallBlocker::noMac:
      return std::string(mac ? texts.commonIDonTHave2() : texts.commonIDonTHaveComputer());
    case InstallBlocker::needWindowsLinux:
      return std::string(texts.commonINeedWindowsLinux());
    case InstallBlocker::dontUnderstand:
      return std::string(texts.commonIDonTGet());
    case InstallBlocker::other:
      return std::string(texts.commonSomethingElse());
  }
  return {};
}

}  // namespace

WaitingRoomView waitingRoomView(const WaitingRoomState& state, HostInstallTarget target,
                                const AppLocalizations& texts) {
  WaitingRoomView view;
  view.buttonsEnabled = !state.busy;
  if (state.submitted) {
    view.sendShown = false;
    view.thanks = std::string(texts.commonThanksHelps());
    if (state.chosen == InstallBlocker::needWindowsLinux) view.windowsLinuxLine = std::string(texts.commonWeLlEmailWhen());
    return view;
  }
  const bool mac = target == HostInstallTarget::mac;
  for (const auto blocker : kBlockers) {
    view.rows.push_back({blocker, blockerLabel(blocker, mac, texts), state.chosen == blocker, !state.busy});
  }
  view.noteShown = state.chosen == InstallBlocker::other;
  view.sendEnabled = state.chosen.has_value() && !state.busy;
  return view;
}

std::optional<std::string> waitingRoomNote(const WaitingRoomState& state) {
  if (state.chosen != InstallBlocker::other) return std::nullopt;
  const auto trimmed = trimWhiteSpace(state.note);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

WaitingRoom::WaitingRoom(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                         std::function<void()> changed)
    : container_(container),
      texts_(std::move(texts)),
      changed_(std::move(changed)),
      target_(*container.read(hostInstallTargetProvider)) {}

WaitingRoomView WaitingRoom::view() const { return waitingRoomView(state_, target_, *texts_); }

void WaitingRoom::set(WaitingRoomState next) {
  if (next == state_) return;
  state_ = std::move(next);
  if (changed_) changed_();
}

void WaitingRoom::choose(InstallBlocker blocker) {
  if (state_.busy || state_.submitted) return;
  auto next = state_;
  next.chosen = blocker;
  set(std::move(next));
}

void WaitingRoom::setNote(std::string note) {
  auto next = state_;
  next.note = std::move(note);
  set(std::move(next));
}

void WaitingRoom::send() {
  if (!state_.chosen || state_.busy || state_.submitted) return;
  auto next = state_;
  next.busy = true;
  const auto blocker = *state_.chosen;
  auto note = waitingRoomNote(state_);
  set(std::move(next));
  spawn(sendBlocker(weak_.weakRef(), blocker, std::move(note)), "host mission blocker");
}

Task<void> WaitingRoom::sendBlocker(WeakRef<WaitingRoom> weak, InstallBlocker blocker,
                                    std::optional<std::string> note) {
  const auto handoff = weak->container_.read(installHandoffProvider);
  try {
    co_await handoff->reportBlocker(blocker, std::move(note));
  } catch (...) {
    // The thanks are shown all the same: the answer helps us, not the user.
    logFailure("host mission", "blocker not reported", std::current_exception());
  }
  if (!weak) co_return;
  auto next = weak->state_;
  next.submitted = true;
  next.busy = false;
  weak->set(std::move(next));
}

void WaitingRoom::remind(InstallReminder reminder) {
  if (state_.busy) return;
  auto next = state_;
  next.busy = true;
  set(std::move(next));
  spawn(scheduleReminder(weak_.weakRef(), reminder), "host mission reminder");
}

Task<void> WaitingRoom::scheduleReminder(WeakRef<WaitingRoom> weak, InstallReminder reminder) {
  const auto handoff = weak->container_.read(installHandoffProvider);
  auto result = InstallHandoffResult::failed;
  try {
    result = co_await handoff->scheduleReminder(reminder);
  } catch (...) {
    logFailure("host mission", "reminder not scheduled", std::current_exception());
  }
  if (!weak) co_return;
  auto& bars = *weak->container_.read(snackBarSlotProvider);
  if (result == InstallHandoffResult::sent) {
    AppSnackBars::showSuccess(bars, std::string(weak->texts_->commonWeLlRemind()));
  } else {
    AppSnackBars::showError(bars, std::string(weak->texts_->commonCouldnTSetReminder()));
  }
  auto next = weak->state_;
  next.busy = false;
  weak->set(std::move(next));
}

void WaitingRoom::noThanks() {
  if (state_.busy) return;
  container_.read(hostMissionModeProvider.notifier())->select(HostMissionMode::overview);
}

}  // namespace vessa
