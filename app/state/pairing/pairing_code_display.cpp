/*
 * Issues pairing codes for one showing and turns the held state and the current time into what the
 * view draws. issue() marks the state busy, awaits the service and stores a code or a failure;
 * set() passes real changes on through the callback. The view function is pure, so it can be
 * called at each redraw.
 */
#include "state/pairing/pairing_code_display.h"

#include <exception>
#include <utility>

#include "core/base/log.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {

namespace {

// How the code travels: read off this screen.
constexpr char kCarrier[] = "screen";

}  // namespace

// Fractions of a second are cut off: 59.9 s reads "0:59", and 600 s reads "10:00".
std::string pairingCodeRemainingText(Duration remaining) {
  const auto total = std::chrono::duration_cast<seconds>(remaining).count();
  const auto secondsLeft = total % 60;
  return std::to_string(total / 60) + (secondsLeft < 10 ? ":0" : ":") + std::to_string(secondsLeft);
}

PairingCodeDisplayView pairingCodeDisplayView(const PairingCodeDisplayState& state, Instant now,
                                              const AppLocalizations& texts) {
  PairingCodeDisplayView view;
  view.caption = std::string(texts.commonComputerOpenVessaLink());
  // The order decides what wins: progress only without a code, then the error, then the code. A
  // retry resets `failed`, so a code held from before shows again while the new one is fetched.
  if (state.busy && !state.code) {
    view.progress = true;
    return view;
  }
  if (state.failed) {
    view.error = std::string(texts.commonCouldnTCreatePairing());
    return view;
  }
  if (!state.code) return view;
  view.code = state.code->code;
  const Duration remaining = state.code->expiresAt - now;
  // At exactly zero it still reads "0:00".
  view.expired = remaining < Duration::zero();
  view.expiry = view.expired ? std::string(texts.commonCodeExpired())
                             : texts.commonExpires(pairingCodeRemainingText(remaining));
  return view;
}

PairingCodeDisplay::PairingCodeDisplay(std::shared_ptr<PairingService> pairing, std::function<void()> changed)
    : pairing_(std::move(pairing)), changed_(std::move(changed)) {}

void PairingCodeDisplay::set(PairingCodeDisplayState next) {
  // After dismissal nothing changes and the callback stays silent; an equal state is not reported
  // either.
  if (over_ || next == state_) return;
  state_ = std::move(next);
  if (changed_) changed_();
}

Task<void> PairingCodeDisplay::issue() {
  // Keeps the object alive while the service is awaited, even if the view drops its last
  // reference.
  const auto self = shared_from_this();
  PairingCodeDisplayState starting = state_;
  starting.busy = true;
  starting.failed = false;
  set(std::move(starting));
  std::optional<PairingCode> code;
  std::exception_ptr failure;
  try {
    code = co_await pairing_->issue(kCarrier);
  } catch (...) {
    failure = std::current_exception();
  }
  if (over_) co_return;
  // Read afresh after the wait, not taken from `starting`. On failure the earlier code stays in
  // the state, behind the error.
  PairingCodeDisplayState done = state_;
  done.busy = false;
  if (failure) {
    logFailure("pairing", "no code to show", failure);
    done.failed = true;
  } else {
    done.code = std::move(code);
  }
  set(std::move(done));
}

}  // namespace vessa
