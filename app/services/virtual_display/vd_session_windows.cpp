// The host's display list, and an application capture following its
// window's size and returning it when it leaves the screen.

#include <cmath>
#include <utility>

#include "core/base/errors.h"
#include "platform/method_channel_task.h"
#include "services/virtual_display/vd_host_messages.h"
#include "services/virtual_display/vd_session_internal.h"

namespace vessa {

namespace {

constexpr Duration kWindowResizeInterval = seconds(3);
constexpr Duration kRecoveryInterval = seconds(5);
constexpr int kMaxRecoveries = 3;
constexpr double kDefaultWindowTolerance = 4;

}  // namespace

// --- displays and window following ----------------------------------------------------------

Task<std::optional<engine::ValueMap>> VdSession::Impl::sendDisplays() {
  auto keep = self.lock();
  engine::Value answer;
  try {
    answer = co_await invokeMethod(control, "listDisplays");
  } catch (const PlatformError& error) {
    sendError(vdErrorCodeName(VdErrorCode::internal), vdPluginText(error));
    co_return std::nullopt;
  } catch (const NotImplementedError&) {
    send(VdDisplaysReply::unsupportedJson());
    co_return std::nullopt;
  } catch (...) {
    sendError(vdErrorCodeName(VdErrorCode::internal), errorMessage(std::current_exception()));
    co_return std::nullopt;
  }
  const auto* found = answer.getIf<engine::ValueMap>();
  engine::ValueMap list = found != nullptr ? *found : engine::ValueMap();
  hostEncodesHevc = vdIsTrue(list["hevc"]);
  VdDisplaysReply reply;
  reply.displays = vdListOr(list["displays"]);
  reply.applications = vdListOr(list["applications"]);
  reply.headless = vdFlagOr(list["headless"], true);
  reply.primaryOnly = vdFlagOr(list["primaryOnly"], false);
  reply.locked = vdFlagOr(list["locked"], false);
  VdHostCapabilities capabilities;
  capabilities.videoDatagram = takesDatagramVideo && datagramLink && datagramLink->isDirect();
  capabilities.hevc = hostEncodesHevc;
  capabilities.wake = vdIsTrue(list["canWake"]);
  capabilities.audio = vdIsTrue(list["canCaptureAudio"]);
  reply.capabilities = vdHostCapabilityWords(capabilities);
  send(reply.toJson());
  co_return list;
}

const engine::ValueMap* VdSession::Impl::findWindow(const engine::ValueMap& list, std::int64_t windowId) {
  const auto* applications = list["applications"].getIf<engine::ValueList>();
  if (applications == nullptr) return nullptr;
  for (const auto& application : *applications) {
    const auto* app = application.getIf<engine::ValueMap>();
    if (app == nullptr) continue;
    const auto* windows = (*app)["windows"].getIf<engine::ValueList>();
    if (windows == nullptr) continue;
    for (const auto& entry : *windows) {
      const auto* window = entry.getIf<engine::ValueMap>();
      if (window != nullptr && vdIntegerPartOf((*window)["id"]) == windowId) return window;
    }
  }
  return nullptr;
}

Task<void> VdSession::Impl::followWindowGeometry(const std::optional<engine::ValueMap>& list) {
  if (!list || !captureRunning || captureMode != "app" || !appRecreateArgs || !lastReady) co_return;
  const std::int64_t windowId = vdInt(*appRecreateArgs, "windowId", 0);
  if (windowId <= 0) co_return;
  const engine::ValueMap* window = findWindow(*list, windowId);
  if (window == nullptr) co_return;
  if (const auto* onScreen = (*window)["onScreen"].getIf<bool>(); onScreen != nullptr && !*onScreen) {
    co_await recoverOffScreenWindow(*appRecreateArgs);
    co_return;
  }
  resetOffScreenRecoveryIfSettled();
  const double windowW = vdNumberOf((*window)["w"], 0);
  const double windowH = vdNumberOf((*window)["h"], 0);
  const double readyW = vdDouble(*lastReady, "w", 0);
  const double readyH = vdDouble(*lastReady, "h", 0);
  if (windowW <= 0 || windowH <= 0 || readyW <= 0 || readyH <= 0) co_return;
  const double tolerance = vdNumberOf((*list)["windowResizeTolerance"], kDefaultWindowTolerance);
  if (std::abs(windowW - readyW) <= tolerance && std::abs(windowH - readyH) <= tolerance) co_return;
  const MonoTime now = clock.monotonicNow();
  if (lastSizeRecreate && now - *lastSizeRecreate < kWindowResizeInterval) co_return;
  lastSizeRecreate = now;
  lastCreateArgs.reset();
  Json arguments = *appRecreateArgs;
  co_await createCapture(std::move(arguments), false);
}

Task<void> VdSession::Impl::recoverOffScreenWindow(Json arguments) {
  if (recoveryGivenUp) co_return;
  if (recoveryCount < kMaxRecoveries) {
    const MonoTime now = clock.monotonicNow();
    if (lastRecovery && now - *lastRecovery < kRecoveryInterval) co_return;
    ++recoveryCount;
    lastRecovery = now;
    lastSizeRecreate = now;
    lastCreateArgs.reset();
    co_await createCapture(std::move(arguments), false);
    co_return;
  }
  recoveryGivenUp = true;
  sendError(vdErrorCodeName(VdErrorCode::windowOffScreen), vd_error_text::kWindowOffScreen);
}

void VdSession::Impl::resetOffScreenRecoveryIfSettled() {
  if (lastRecovery && clock.monotonicNow() - *lastRecovery >= 2 * kRecoveryInterval) resetOffScreenRecovery();
}

void VdSession::Impl::resetOffScreenRecovery() {
  lastRecovery.reset();
  recoveryCount = 0;
  recoveryGivenUp = false;
}

}  // namespace vessa
