#pragma once

// The web browser's presentation: the home page on a host, or a page in the
// dock. The browser's views come with it; until then this is what the
// frame shows and closes.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/provider_container.h"
#include "core/providers/providers.h"

namespace vessa {

enum class BrowserDockPhase { closed, home, open, parked };

struct BrowserDockState {
  BrowserDockPhase phase = BrowserDockPhase::closed;
  // The host the browser reaches pages through; empty for none.
  std::string hostId;
  std::optional<std::string> url;
  bool operator==(const BrowserDockState&) const = default;
};

class BrowserDockNotifier : public Notifier<BrowserDockState> {
 public:
  BrowserDockState build() override { return {}; }
  // The home page runs `closed` when it is dismissed.
  void showHome(std::string hostId, std::function<void()> closed);
  void openPage(std::string url, std::string hostId);
  // Dismisses the home page or closes the page.
  void close();

 private:
  std::function<void()> homeClosed_;
};

extern const NotifierProvider<BrowserDockNotifier> browserDockProvider;

// Text that may be an address: trimmed, not empty, without spaces or
// control characters. None otherwise.
std::optional<std::string> parseWebAddressLeniently(const std::optional<std::string>& text);

// Without an address the home page opens and `closed` runs when it is
// dismissed; with one the page opens in the dock and `closed` runs at once.
void showWebBrowser(ProviderContainer& container, std::string hostId, std::function<void()> closed,
                    std::optional<std::string> landingUrl);

// The address the web browser opens with: this device's last one (the
// account's synced browser navigation is not kept yet).
std::shared_ptr<const std::optional<std::string>> buildEffectiveWebLanding(Ref ref);
extern const Provider<const std::optional<std::string>> effectiveWebLandingProvider;

}  // namespace vessa
