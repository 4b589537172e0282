#include "state/virtual_display/display_state_overlay_model.h"

#include <array>
#include <string_view>
#include <utility>

#include "core/text/text_trim.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

constexpr std::array<std::pair<std::string_view, DisplayErrorHeadline>, 7> headlinesByCode{{
    {"permission", DisplayErrorHeadline::screenRecordingSetupWaiting},
    {"busy", DisplayErrorHeadline::anotherDeviceUsingScreen},
    {"window_gone", DisplayErrorHeadline::appHasNoWindow},
    {"no_frames", DisplayErrorHeadline::hostSentNoVideo},
    {"window_off_screen", DisplayErrorHeadline::windowOffScreenMove},
    {"bad_proto", DisplayErrorHeadline::hostAppVersionsDon},
    {"forward_failed", DisplayErrorHeadline::couldnTReachScreen},
}};

// Their headline already says all the user can act on; the host's message
// would only repeat it in its own words.
constexpr std::array<std::string_view, 6> codesWithoutDetail{
    "permission", "busy", "window_gone", "no_frames", "window_off_screen", "bad_proto",
};

DisplayUnlockButton unlockButton(const DisplayStateOverlayFacts& facts) {
  if (!facts.unlockOffered) return DisplayUnlockButton::none;
  return facts.unlocking ? DisplayUnlockButton::unlocking : DisplayUnlockButton::unlock;
}

}  // namespace

DisplayStateOverlayView displayStateOverlayView(const DisplayStateOverlayFacts& facts) {
  if (facts.deferredStart) return {DisplayOverlayKind::startPrompt, DisplayOverlaySurface::opaque};
  switch (facts.phase) {
    case VdPhase::streaming:
      return {};
    case VdPhase::error:
      return {DisplayOverlayKind::error, DisplayOverlaySurface::nearlyOpaque};
    case VdPhase::connecting:
      break;
  }
  // The last picture stays visible, dimmed, while the session reconnects.
  const DisplayOverlaySurface surface =
      facts.firstFrameDecoded ? DisplayOverlaySurface::half : DisplayOverlaySurface::opaque;
  switch (facts.connection) {
    case ConnPhase::connected:
      if (facts.wakeOffered) {
        return {DisplayOverlayKind::wakePrompt, surface, DisplayUnlockButton::none, !facts.wakeInFlight};
      }
      return {DisplayOverlayKind::spinner, surface};
    case ConnPhase::connecting:
      return {DisplayOverlayKind::spinner, surface};
    default:
      return {DisplayOverlayKind::disconnected, surface, unlockButton(facts)};
  }
}

DisplayErrorHeadline displayErrorHeadline(const std::string& code) {
  for (const auto& [known, headline] : headlinesByCode) {
    if (known == code) return headline;
  }
  return DisplayErrorHeadline::screenSharingFailedTry;
}

std::string displayErrorHeadlineText(const AppLocalizations& texts, DisplayErrorHeadline headline) {
  switch (headline) {
    case DisplayErrorHeadline::screenRecordingSetupWaiting:
      return std::string(texts.displayScreenRecordingSetupWaiting());
    case DisplayErrorHeadline::anotherDeviceUsingScreen:
      return std::string(texts.displayAnotherDeviceUsingScreen());
    case DisplayErrorHeadline::appHasNoWindow:
      return std::string(texts.displayAppHasNoWindow());
    case DisplayErrorHeadline::hostSentNoVideo:
      return std::string(texts.displayHostSentNoVideo());
    case DisplayErrorHeadline::windowOffScreenMove:
      return std::string(texts.displayWindowOffScreenMove());
    case DisplayErrorHeadline::hostAppVersionsDon:
      return std::string(texts.displayHostAppVersionsDon());
    case DisplayErrorHeadline::couldnTReachScreen:
      return std::string(texts.displayCouldnTReachScreen());
    case DisplayErrorHeadline::screenSharingFailedTry:
      break;
  }
  return std::string(texts.displayScreenSharingFailedTry());
}

DisplayErrorBodyView displayErrorBodyView(const std::optional<VdError>& error, const AppLocalizations& texts) {
  DisplayErrorBodyView view;
  view.code = error && !error->code.empty() ? error->code : "internal";
  view.headline = displayErrorHeadline(view.code);
  view.headlineText = displayErrorHeadlineText(texts, view.headline);
  const std::string_view detail = error ? trimWhiteSpace(error->msg) : std::string_view();
  bool quiet = false;
  for (const std::string_view code : codesWithoutDetail) quiet = quiet || code == view.code;
  if (!quiet && !detail.empty() && detail != view.headlineText) view.detail = vdSessionMessageIn(texts, detail);
  return view;
}

}  // namespace vessa
