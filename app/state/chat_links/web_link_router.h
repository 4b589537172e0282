#pragma once

// Where a web link goes: an http(s) address on a loopback host is the
// host's own dev server, which only the in-app browser reaches (through
// that host); every other http(s) address opens in the system browser.
// The window installs how it shows the browser; views and models below it
// only name the link and the host they show.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/providers.h"

namespace vessa {

class ProviderContainer;

struct WebLinkPresenter {
  // Opens an http(s) link: a host-local one in the browser shell over the
  // window, any other in the system browser with a warning when it fails.
  std::function<void(std::string uri, std::optional<std::string> hostId, bool remember)> showLink;
  // Opens the web home sheet; `closed` runs when it closes.
  std::function<void(std::string hostId, std::function<void()> closed)> showHome;
};

// The window's presenter while it lives; none before and after.
class WebLinkPresenterSlot {
 public:
  void install(std::shared_ptr<const WebLinkPresenter> presenter) { presenter_ = std::move(presenter); }
  // Only the presenter that is installed is taken out.
  void uninstall(const WebLinkPresenter* presenter) {
    if (presenter_.get() == presenter) presenter_.reset();
  }
  const std::shared_ptr<const WebLinkPresenter>& presenter() const { return presenter_; }

 private:
  std::shared_ptr<const WebLinkPresenter> presenter_;
};

extern const Provider<WebLinkPresenterSlot> webLinkPresenterProvider;

enum class WebLinkRoute { browser, external, refused };

// http and https only: any other scheme (file, javascript, mailto…) is not
// ours to open from a link.
WebLinkRoute webLinkRouteOf(const std::string& uri);

// Opens a link shown for a host (a chat, terminal or file of that host);
// callers without a host pass none. Host-local links without a window to
// show them are logged and dropped.
void routeWebLink(ProviderContainer& container, const std::string& uri, std::optional<std::string> hostId,
                  bool remember = false);

}  // namespace vessa
