/*
 * Decides where Browse leads. The landing text is checked first; without a usable address the
 * registered presenter shows its home, otherwise the address goes to the link router with the host
 * it belongs to, if it has one.
 */
#include "state/browser/browser_dock.h"

#include <algorithm>
#include <utility>

#include "core/providers/provider_container.h"
#include "core/text/text_trim.h"
#include "domain/browser/host_local_address.h"
#include "state/browser/web_landing.h"
#include "state/chat_links/web_link_router.h"

namespace vessa {

std::optional<std::string> parseWebAddressLeniently(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto trimmed = std::string(trimWhiteSpace(*text));
  if (trimmed.empty()) return std::nullopt;
  // Inner blanks refuse the text: " a.example " becomes "a.example", but "a b" gives none. Bytes
  // above 0x7f pass.
  const bool plain = std::none_of(trimmed.begin(), trimmed.end(),
                                  [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
  if (!plain) return std::nullopt;
  return trimmed;
}

void showWebBrowser(ProviderContainer& container, std::string hostId, std::function<void()> closed,
                    std::optional<std::string> landingUrl) {
  const auto url = parseWebAddressLeniently(landingUrl);
  if (!url) {
    const auto presenter = container.read(webLinkPresenterProvider)->presenter();
    if (presenter && presenter->showHome) {
      presenter->showHome(std::move(hostId), std::move(closed));
    } else if (closed) {
      // With no home to show nothing will ever close, so the caller is told at once.
      closed();
    }
    return;
  }
  // A loopback landing belongs to the host it was remembered with, and to no
  // other: the project selected now may be on another computer.
  std::string linkHost = std::move(hostId);
  if (isHostLocalUrl(*url)) {
    const auto landing = container.read(effectiveWebLandingContentProvider);
    // If the landing has changed since or names no host, the host ends up empty and the link is
    // routed without one.
    linkHost = landing->url == *url ? landing->hostId.value_or(std::string()) : std::string();
  }
  routeWebLink(container, *url, linkHost.empty() ? std::nullopt : std::optional(linkHost), true);
  if (closed) closed();
}

}  // namespace vessa
