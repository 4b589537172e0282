/*
 * Checks where a tapped web link goes. webLinkRouteOf sorts a link by its scheme and host, and
 * routeWebLink passes accepted ones to the presenter installed in a shared slot. The slot has to
 * be filled before routing, and a window removes only its own presenter from it.
 */
#include "state/chat_links/web_link_router.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/providers/provider_container.h"

namespace vessa {
namespace {

TEST(WebLinkRoute, host_local_http_goes_to_the_browser_other_http_outside_and_other_schemes_nowhere) {
  const std::pair<const char*, WebLinkRoute> cases[] = {
      {"http://localhost:3000/", WebLinkRoute::browser},
      {"https://127.0.0.1:8443/x?y=1", WebLinkRoute::browser},
      {"http://127.9.9.9/", WebLinkRoute::browser},
      {"http://[::1]:5173/", WebLinkRoute::browser},
      {"http://0.0.0.0:8000/", WebLinkRoute::browser},
      {"HTTP://LOCALHOST:3000/", WebLinkRoute::browser},
      {"https://example.org/docs?a=1", WebLinkRoute::external},
      {"http://169.254.169.254/latest", WebLinkRoute::external},
      {"http://192.168.1.4:3000/", WebLinkRoute::external},
      {"mailto:someone@example.org", WebLinkRoute::refused},
      {"file:///etc/passwd", WebLinkRoute::refused},
      {"javascript:alert(1)", WebLinkRoute::refused},
      {"not a link", WebLinkRoute::refused},
  };
  for (const auto& [uri, route] : cases) {
    SCOPED_TRACE(uri);
    EXPECT_EQ(webLinkRouteOf(uri), route);
  }
}

struct Shown {
  std::string uri;
  std::optional<std::string> hostId;
  bool remember = false;
  bool operator==(const Shown&) const = default;
};

TEST(RouteWebLink, hands_http_links_with_their_host_to_the_window_and_drops_other_schemes) {
  ProviderContainer container;
  std::vector<Shown> shown;
  auto presenter = std::make_shared<WebLinkPresenter>();
  // The lambda holds the list by reference, so the list is declared before the presenter and the
  // calls that use it.
  presenter->showLink = [&](std::string uri, std::optional<std::string> hostId, bool remember) {
    shown.push_back({std::move(uri), std::move(hostId), remember});
  };
  auto slot = container.read(webLinkPresenterProvider);
  slot->install(presenter);

  routeWebLink(container, "http://localhost:3000/", "box-1");
  routeWebLink(container, "https://example.org/", std::nullopt, true);
  routeWebLink(container, "file:///etc/passwd", "box-1");
  // Three links go in and two come out: the file link never reaches the presenter. The host id and
  // the remember flag arrive unchanged.
  EXPECT_EQ(shown, (std::vector<Shown>{{"http://localhost:3000/", "box-1", false}, {"https://example.org/", {}, true}}));

  // Another window's presenter stays; this one's goes, and a host-local link
  // then opens nothing.
  slot->uninstall(nullptr);
  // Uninstalling compares pointers, so a null or foreign one leaves the installed presenter in
  // place. A window that closes late thus cannot remove its successor's.
  EXPECT_NE(slot->presenter(), nullptr);
  slot->uninstall(presenter.get());
  routeWebLink(container, "http://localhost:3000/", "box-1");
  EXPECT_EQ(shown.size(), 2u);
}

}  // namespace
}  // namespace vessa
