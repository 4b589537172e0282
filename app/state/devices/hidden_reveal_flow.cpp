/*
 * Turns presses in the sheet into requests to HiddenRevealAuth and their outcomes into a new
 * state, a notice or the end of the flow. State changes go through set() and the end through
 * close(), and both do nothing once over_ is true. Each coroutine holds a shared_ptr to the flow
 * while it waits and checks over_ afterwards, so the flow must be owned by a shared_ptr. The state
 * starts busy, which blocks most presses until open() has run its probe.
 */
#include "state/devices/hidden_reveal_flow.h"

#include <cctype>
#include <utility>

#include "core/text/ascii_text.h"
#include "domain/kit/relative_time.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {

namespace {

// Shared by sending and checking a code. Both callers deal with approved first, and outcomes
// without a text of their own fall through to the general error.
std::string codeNotice(HiddenRevealOutcome outcome, const AppLocalizations& texts) {
  if (outcome == HiddenRevealOutcome::rejected) return std::string(texts.hiddenRevealCodeWrong());
  if (outcome == HiddenRevealOutcome::rateLimited) return std::string(texts.hiddenRevealRateLimited());
  return std::string(texts.hiddenRevealError());
}

}  // namespace

HiddenRevealFlow::HiddenRevealFlow(std::shared_ptr<HiddenRevealAuth> auth, std::shared_ptr<const AppLocalizations> texts,
                                   std::function<void()> changed, std::function<void(bool)> closed)
    : auth_(std::move(auth)), texts_(std::move(texts)), changed_(std::move(changed)), closed_(std::move(closed)) {}

// Callers copy state_, edit the copy and hand it over whole. After an await the copy must be taken
// anew, or digits typed meanwhile would be overwritten. The state is replaced before changed_
// runs, so the callback already reads the new one.
void HiddenRevealFlow::set(HiddenRevealFlowState next) {
  if (over_) return;
  state_ = std::move(next);
  if (changed_) changed_();
}

// over_ is set before closed_ runs, so a callback that leads back to dismissed() cannot report the
// end twice.
void HiddenRevealFlow::close(bool approved) {
  if (over_) return;
  over_ = true;
  if (closed_) closed_(approved);
}

void HiddenRevealFlow::open() { spawn(probe(), "hidden reveal probe"); }

Task<void> HiddenRevealFlow::probe() {
  const auto self = shared_from_this();
  const bool available = co_await auth_->localAuthAvailable();
  if (over_) co_return;
  HiddenRevealFlowState next = state_;
  next.probing = false;
  next.thisDeviceOffered = available;
  // When verification is available, busy stays set, because the check starts right below and no
  // press may slip in between.
  if (!available) {
    next.busy = false;
    next.notice = std::string(texts_->hiddenRevealNoLocalAuth());
  }
  set(std::move(next));
  // Passes false since busy is still true from the initial state.
  if (available) co_await verifyThisDevice(false);
}

void HiddenRevealFlow::useThisDevice() {
  if (state_.busy || !state_.thisDeviceOffered) return;
  spawn(verifyThisDevice(true), "hidden reveal on this device");
}

Task<void> HiddenRevealFlow::verifyThisDevice(bool setBusy) {
  const auto self = shared_from_this();
  if (setBusy) {
    HiddenRevealFlowState next = state_;
    next.busy = true;
    set(std::move(next));
  }
  const HiddenRevealOutcome outcome = co_await auth_->verifyOnThisDevice();
  if (over_) co_return;
  if (outcome == HiddenRevealOutcome::approved) {
    close(true);
    co_return;
  }
  HiddenRevealFlowState next = state_;
  next.busy = false;
  const bool unavailable = outcome == HiddenRevealOutcome::unavailable;
  // Only unavailable withdraws the offer, after which useThisDevice() ignores presses. Other
  // failures keep it for another try.
  if (unavailable) next.thisDeviceOffered = false;
  next.notice = std::string(unavailable ? texts_->hiddenRevealNoLocalAuth() : texts_->hiddenRevealTryAnother());
  set(std::move(next));
}

void HiddenRevealFlow::chooseOtherDevice() {
  if (state_.busy) return;
  HiddenRevealFlowState next = state_;
  next.step = HiddenRevealStep::devices;
  next.notice.reset();
  set(std::move(next));
}

void HiddenRevealFlow::ask(const HiddenRevealPeer& peer) {
  if (state_.busy) return;
  spawn(askDevice(peer), "hidden reveal ask");
}

// Takes the peer by value, because the coroutine outlives the reference given to ask().
Task<void> HiddenRevealFlow::askDevice(HiddenRevealPeer peer) {
  const auto self = shared_from_this();
  HiddenRevealFlowState next = state_;
  next.step = HiddenRevealStep::waiting;
  next.askedDeviceName = peer.name;
  next.notice.reset();
  next.busy = true;
  set(std::move(next));
  const HiddenRevealOutcome outcome = co_await auth_->requestFrom(std::move(peer));
  if (over_) co_return;
  if (outcome == HiddenRevealOutcome::approved) {
    close(true);
    co_return;
  }
  HiddenRevealFlowState after = state_;
  after.step = HiddenRevealStep::devices;
  after.busy = false;
  switch (outcome) {
    case HiddenRevealOutcome::declined:
      after.notice = std::string(texts_->hiddenRevealDeclined());
      break;
    case HiddenRevealOutcome::timedOut:
      after.notice = std::string(texts_->hiddenRevealTimedOut());
      break;
    case HiddenRevealOutcome::unavailable:
      after.notice = std::string(texts_->hiddenRevealDeviceUnreachable());
      break;
    // Covers rejected, rateLimited and failed; approved has already returned above.
    default:
      after.notice = std::string(texts_->hiddenRevealError());
      break;
  }
  set(std::move(after));
}

void HiddenRevealFlow::cancelWaiting() {
  // Tests the step and not busy, since busy is true for the whole wait.
  if (state_.step != HiddenRevealStep::waiting) return;
  HiddenRevealFlowState next = state_;
  next.step = HiddenRevealStep::devices;
  next.busy = false;
  next.notice.reset();
  set(std::move(next));
  // The ended request reports timedOut to the ask, which sets its notice.
  auth_->cancelRequest();
}

void HiddenRevealFlow::sendCode() {
  if (state_.busy) return;
  spawn(sendCodeNow(), "hidden reveal code");
}

Task<void> HiddenRevealFlow::sendCodeNow() {
  const auto self = shared_from_this();
  HiddenRevealFlowState next = state_;
  next.step = HiddenRevealStep::code;
  next.notice.reset();
  next.busy = true;
  set(std::move(next));
  const HiddenRevealOutcome outcome = co_await auth_->sendEmailCode();
  if (over_) co_return;
  HiddenRevealFlowState after = state_;
  after.busy = false;
  // Here approved means the code was sent, not that the user is proven, so the flow stays open.
  // Any other outcome leaves the code step for the chooser.
  if (outcome == HiddenRevealOutcome::approved) {
    after.codeSent = true;
    after.notice.reset();
  } else {
    after.step = HiddenRevealStep::chooser;
    after.notice = codeNotice(outcome, *texts_);
  }
  set(std::move(after));
}

// Typing "12 34-5678" gives "123456": the space and dash are skipped, and 7 and 8 exceed the
// limit. Edits are accepted while busy too, as a running check has its own copy of the digits.
void HiddenRevealFlow::updateCode(const std::string& typed) {
  std::string digits;
  for (const char c : typed) {
    if (c >= '0' && c <= '9' && digits.size() < 6) digits.push_back(c);
  }
  HiddenRevealFlowState next = state_;
  next.code = std::move(digits);
  set(std::move(next));
}

void HiddenRevealFlow::checkCode() {
  if (state_.busy || state_.code.size() != 6) return;
  spawn(checkCodeNow(state_.code), "hidden reveal code check");
}

Task<void> HiddenRevealFlow::checkCodeNow(std::string digits) {
  const auto self = shared_from_this();
  HiddenRevealFlowState next = state_;
  next.busy = true;
  next.notice.reset();
  set(std::move(next));
  const HiddenRevealOutcome outcome = co_await auth_->verifyEmailCode(std::move(digits));
  if (over_) co_return;
  if (outcome == HiddenRevealOutcome::approved) {
    close(true);
    co_return;
  }
  // The step and the typed code stay as they are, so the user can correct the digits.
  HiddenRevealFlowState after = state_;
  after.busy = false;
  after.notice = codeNotice(outcome, *texts_);
  set(std::move(after));
}

void HiddenRevealFlow::dismissed() {
  // Read before closing. close() comes before the cancellation so that the timedOut it causes
  // finds over_ set and adds no notice.
  const bool waiting = state_.step == HiddenRevealStep::waiting;
  close(false);
  if (waiting) auth_->cancelRequest();
}

HiddenRevealPeerRow hiddenRevealPeerRow(const HiddenRevealPeer& peer, Instant now, const AppLocalizations& texts) {
  HiddenRevealPeerRow row;
  row.installationId = peer.installationId;
  row.name = peer.name;
  std::string platform = peer.platform;
  // Makes the match ignore case: "macOS" becomes "macos" and gets the computer icon. The cast to
  // unsigned char is needed because tolower is undefined for negative values.
  for (char& c : platform) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (platform == "ios" || platform == "android") {
    row.icon = "phone";
  } else if (platform == "macos" || platform == "linux" || platform == "windows") {
    row.icon = "computer";
  } else if (platform == "web") {
    row.icon = "web";
  } else {
    row.icon = "devices";
  }
  row.online = peer.online;
  row.subtitle = peer.online ? std::string(texts.hiddenRevealDeviceOpen())
                             : std::string(texts.hiddenLastSeen(relativeTime(peer.lastSeenAt, now)));
  return row;
}

}  // namespace vessa
