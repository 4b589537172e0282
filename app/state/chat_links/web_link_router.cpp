/*
 * Sorts a link by scheme and host, then hands it to the window's presenter, or to the system
 * browser when an external link has no presenter.
 */
#include "state/chat_links/web_link_router.h"

#include <utility>

#include "core/base/log.h"
#include "core/providers/provider_container.h"
#include "domain/browser/host_local_address.h"
#include "domain/browser/web_uri.h"
#include "services/browser/web_link.h"

namespace vessa {

WebLinkRoute webLinkRouteOf(const std::string& uri) {
  const auto parsed = parseWebUri(uri);
  // An address that cannot be parsed is refused like a foreign scheme, before the host is looked
  // at.
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return WebLinkRoute::refused;
  return isHostLocalUrl(uri) ? WebLinkRoute::browser : WebLinkRoute::external;
}

void routeWebLink(ProviderContainer& container, const std::string& uri, std::optional<std::string> hostId,
                  bool remember) {
  switch (webLinkRouteOf(uri)) {
    case WebLinkRoute::refused: logLine("web link: only http and https links open"); return;
    case WebLinkRoute::external: {
      // The slot may be empty, or its presenter may lack showLink, so both are tested before the
      // call.
      const auto& presenter = container.read(webLinkPresenterProvider)->presenter();
      // The window's own opener warns when the desktop cannot open it.
      if (presenter && presenter->showLink) {
        presenter->showLink(uri, std::move(hostId), remember);
      } else {
        launchWebAddress(uri);
      }
      return;
    }
    case WebLinkRoute::browser: break;
  }
  const auto& presenter = container.read(webLinkPresenterProvider)->presenter();
  // Unlike an external link, this one has no fallback: outside the host, a loopback address would
  // mean the user's own machine.
  if (!presenter || !presenter->showLink) {
    logFields("web link", {{"skipped", "a host-local address with no window to show it"}});
    return;
  }
  presenter->showLink(uri, std::move(hostId), remember);
}

const Provider<WebLinkPresenterSlot> webLinkPresenterProvider(
    "webLinkPresenter", [](Ref) { return std::make_shared<WebLinkPresenterSlot>(); });

}  // namespace vessa
