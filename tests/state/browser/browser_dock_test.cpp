#include "state/browser/browser_dock.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "core/providers/provider_container.h"

namespace vessa {
namespace {

TEST(WebAddress, is_read_leniently_and_refused_only_when_it_cannot_be_one) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {" http://127.0.0.1:8080/x ", "http://127.0.0.1:8080/x"},
      {"example.org", "example.org"},
      {"two words", std::nullopt},
      {"tab\there", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text.value_or("(none)"));
    EXPECT_EQ(parseWebAddressLeniently(text), expected);
  }
}

// The home page's closed callback runs when the home page goes, never for
// a page, and once.
TEST(ShowWebBrowser, opens_the_home_page_without_an_address_and_a_page_with_one) {
  ProviderContainer container;
  auto dock = container.read(browserDockProvider.notifier());
  int closed = 0;
  showWebBrowser(container, "box", [&] { ++closed; }, "  not an address  ");
  EXPECT_EQ(dock->state().phase, BrowserDockPhase::home);
  EXPECT_EQ(dock->state().hostId, "box");
  EXPECT_EQ(closed, 0);
  dock->close();
  dock->close();
  EXPECT_EQ(dock->state().phase, BrowserDockPhase::closed);
  EXPECT_EQ(closed, 1);

  showWebBrowser(container, "", [&] { ++closed; }, " http://127.0.0.1:3000/ ");
  EXPECT_EQ(dock->state(), (BrowserDockState{BrowserDockPhase::open, "", "http://127.0.0.1:3000/"}));
  EXPECT_EQ(closed, 2) << "a page reports at once";
  dock->close();
  EXPECT_EQ(closed, 2);
}

}  // namespace
}  // namespace vessa
