/*
 * Sends pointer, key, text and size changes to the host as control messages. Moves are thinned
 * through pendingMove_ and moveTimer_, and other pointer events send the waiting move first, so
 * the host sees them in order. heldRelease_ remembers which release a pressed button still owes,
 * and a changed viewport must settle before it causes a new create request.
 */
#include "state/virtual_display/virtual_display_session.h"

#include <cmath>
#include <utility>

#include "services/virtual_display/vd_control_messages.h"

// The user's pointer, keys and text, the viewport and the host's switches.
namespace vessa {

namespace {

// About 120 moves a second at most.
constexpr Duration kMoveInterval = microseconds(8333);
constexpr Duration kViewportSettle = milliseconds(500);

}  // namespace

void VirtualDisplaySession::sendInput(const std::string& kind, double x, double y, std::int64_t n) {
  if (disposed_) return;
  lastX_ = x;
  lastY_ = y;
  // Releases pass in any phase: a button pressed while streaming must come up even if streaming
  // has ended since.
  if (kind == "up" || kind == "rup") {
    heldRelease_.reset();
  } else {
    if (phase.value() != VdPhase::streaming) return;
    if (kind == "move") {
      // The newest position replaces the waiting one. Of three moves within one interval, the
      // first goes out at once, the second is overwritten and the third follows when the timer
      // fires.
      pendingMove_ = VdInput{"move", x, y, 1}.toJson();
      if (!moveTimer_.isActive()) flushMove();
      return;
    }
    if (kind == "down") heldRelease_ = "up";
    if (kind == "rdown") heldRelease_ = "rup";
  }
  moveTimer_.cancel();
  if (auto move = std::exchange(pendingMove_, std::nullopt); move && phase.value() == VdPhase::streaming) {
    sendControl(*move);
  }
  sendControl(VdInput{kind, x, y, n}.toJson());
}

// Rearms only after taking a move, so the timer rests after one idle interval.
void VirtualDisplaySession::flushMove() {
  auto move = std::exchange(pendingMove_, std::nullopt);
  if (!move) return;
  if (phase.value() == VdPhase::streaming) sendControl(*move);
  moveTimer_ = Timer::oneShot(kMoveInterval, [this] { flushMove(); });
}

// Releases at the last known position; the exchange makes a second call send nothing.
void VirtualDisplaySession::releaseHeldButton() {
  moveTimer_.cancel();
  pendingMove_.reset();
  if (auto release = std::exchange(heldRelease_, std::nullopt)) {
    sendControl(VdInput{*release, lastX_, lastY_, 1}.toJson());
  }
}

void VirtualDisplaySession::sendScroll(double x, double y, double dx, double dy, bool finish) {
  if (disposed_ || phase.value() != VdPhase::streaming) return;
  moveTimer_.cancel();
  if (auto move = std::exchange(pendingMove_, std::nullopt)) sendControl(*move);
  sendControl(VdScroll{x, y, dx, dy, finish}.toJson());
}

void VirtualDisplaySession::sendKey(const std::string& k, const std::vector<std::string>& mods) {
  if (disposed_ || phase.value() != VdPhase::streaming) return;
  sendControl(VdKey{k, mods}.toJson());
}

void VirtualDisplaySession::sendText(const std::string& s) {
  if (disposed_ || s.empty() || phase.value() != VdPhase::streaming) return;
  sendControl(VdText{s}.toJson());
}

void VirtualDisplaySession::updateViewport(double width, double height) {
  if (disposed_) return;
  if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) return;
  // Rounding first makes 799.6 and 800.4 the same size, so jitter below a pixel causes no request.
  const std::pair<double, double> size{std::round(width), std::round(height)};
  if (size.first < 2 || size.second < 2 || size.first > 32768 || size.second > 32768) return;
  // A repeat of the waiting size leaves its timer running, while a return to the current size
  // cancels the waiting change.
  if (pendingViewport_ == size) return;
  viewportTimer_.cancel();
  pendingViewport_.reset();
  if (viewport_ == size) return;
  if (!createRemembered_) {
    viewport_ = size;
    return;
  }
  pendingViewport_ = size;
  viewportTimer_ = Timer::oneShot(kViewportSettle, [this] {
    viewport_ = std::exchange(pendingViewport_, std::nullopt);
    sendCreateRequest();
  });
}

bool VirtualDisplaySession::wakeDisplay() {
  // wakeInFlight blocks a second wake until clearWake runs, at the latest when the timer fires.
  if (disposed_ || wakeInFlight.value()) return false;
  if (!sendControl(vdOpMessage("wake"))) return false;
  autoWakeAck_ = false;
  wakeInFlight.setValue(true);
  wakeTimer_ = Timer::oneShot(kWakeLimit, [this] { clearWake(); });
  return true;
}

void VirtualDisplaySession::clearWake() {
  wakeTimer_.cancel();
  if (!disposed_) wakeInFlight.setValue(false);
}

bool VirtualDisplaySession::armAutoWake() {
  autoWakeArmed_ = true;
  return true;
}

// Reading clears the mark, so one acknowledgement is consumed once.
bool VirtualDisplaySession::consumeAutoWakeAck() { return std::exchange(autoWakeAck_, false); }

void VirtualDisplaySession::startNow() {
  if (disposed_ || !deferredStart.value()) return;
  autoWakeArmed_ = true;
  deferredStart.setValue(false);
  wakeUp();
}

Future<bool> VirtualDisplaySession::setCoverScreen(bool enabled) {
  if (disposed_) return Future<bool>::fromValue(false);
  return Future<bool>::fromValue(sendControl(VdSettingRequest{"coverScreen", enabled}.toJson()));
}

Future<bool> VirtualDisplaySession::setQuickAccess(bool enabled) {
  if (disposed_) return Future<bool>::fromValue(false);
  return Future<bool>::fromValue(sendControl(VdSettingRequest{"quickAccess", enabled}.toJson()));
}

}  // namespace vessa
