#include "state/browser/browser_dock.h"

#include <algorithm>
#include <utility>

#include "core/text/text_trim.h"
#include "state/settings/device_preferences.h"

namespace vessa {

void BrowserDockNotifier::showHome(std::string hostId, std::function<void()> closed) {
  homeClosed_ = std::move(closed);
  setState(BrowserDockState{BrowserDockPhase::home, std::move(hostId), std::nullopt});
}

void BrowserDockNotifier::openPage(std::string url, std::string hostId) {
  setState(BrowserDockState{BrowserDockPhase::open, std::move(hostId), std::move(url)});
}

void BrowserDockNotifier::close() {
  const bool home = state().phase == BrowserDockPhase::home;
  setState(BrowserDockState{});
  if (!home) return;
  auto closed = std::exchange(homeClosed_, nullptr);
  if (closed) closed();
}

std::optional<std::string> parseWebAddressLeniently(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = std::string(trimWhiteSpace(*text));
  if (trimmed.empty()) return std::nullopt;
  const bool plain = std::none_of(trimmed.begin(), trimmed.end(),
                                  [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
  if (!plain) return std::nullopt;
  return trimmed;
}

void showWebBrowser(ProviderContainer& container, std::string hostId, std::function<void()> closed,
                    std::optional<std::string> landingUrl) {
  auto dock = container.read(browserDockProvider.notifier());
  auto url = parseWebAddressLeniently(landingUrl);
  if (!url) {
    dock->showHome(std::move(hostId), std::move(closed));
    return;
  }
  dock->openPage(std::move(*url), std::move(hostId));
  if (closed) closed();
}

std::shared_ptr<const std::optional<std::string>> buildEffectiveWebLanding(Ref ref) {
  return std::make_shared<const std::optional<std::string>>(
      ref.watch(devicePreferencesProvider.select([](const auto& prefs) { return prefs->lastWebUrl; })));
}

const NotifierProvider<BrowserDockNotifier> browserDockProvider("browserDock");
const Provider<const std::optional<std::string>> effectiveWebLandingProvider("effectiveWebLanding",
                                                                                     buildEffectiveWebLanding);

}  // namespace vessa
