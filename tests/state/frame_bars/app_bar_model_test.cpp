/*
 * Checks the app bar's title, font weight and compact form, and the timer that shortens the title
 * after a tab opens. breadcrumbParts reduces the inputs to names, and appBarModel joins them with
 * the connection's tag into the title. AppBarCollapse supplies the collapsed flag: it is told the
 * open tab through sync and reports back through a callback when its wait is over.
 */
#include "state/frame_bars/app_bar_model.h"

#include <gtest/gtest.h>

#include <cmath>

#include "l10n/gen/app_localizations.h"
#include "support/loop_test.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

TEST(AppBarModel, the_breadcrumb_names_the_product_the_project_with_its_tag_and_the_session) {
  struct Case {
    const char* name;
    BreadcrumbInputs breadcrumb;
    bool collapsed;
    std::optional<ConnPhase> phase;
    std::optional<ConnectionChannel> channel;
    std::string title;
  };
  using enum ConnPhase;
  using enum ConnectionChannel;
  // One project without a tab and the same one with a tab, so cases built on them differ in
  // connection and collapse alone.
  const BreadcrumbInputs demo{.projectName = "demo"};
  const BreadcrumbInputs demoTab{.projectName = "demo", .tabOpen = true, .tabDisplayName = "fix-login"};
  // The channel thisMac gives Host whatever the phase; otherwise reconnecting and gaveUp give
  // Disconnected, connecting gives Connecting, and connected over tailscale gives the VPN tag.
  // Collapsing a title with an open tab drops the product name and the tag, except for
  // Disconnected, which has to stay visible. Without a project there is nothing to shorten to, so
  // the product name stays.
  const Case cases[] = {
      {"no project, account surface down", {}, false, std::nullopt, std::nullopt, "Vessa Link"},
      {"no project, collapsed keeps the product name", {}, true, std::nullopt, std::nullopt, "Vessa Link"},
      {"signed out on devices shows the account section",
       {.accountSurface = true, .signedOut = true, .profileSection = "devices"}, false, std::nullopt, std::nullopt,
       "Vessa Link > Profile > Account"},
      {"signed out on about keeps about", {.accountSurface = true, .signedOut = true, .profileSection = "about"},
       false, std::nullopt, std::nullopt, "Vessa Link > Profile > About"},
      {"signed in on devices", {.accountSurface = true, .profileSection = "devices"}, false, std::nullopt,
       std::nullopt, "Vessa Link > Profile > Devices"},
      {"the account surface hides the project", {.accountSurface = true, .projectName = "demo"}, false,
       std::nullopt, std::nullopt, "Vessa Link > Profile > Devices"},
      {"local project without a connection", demo, false, std::nullopt, thisMac, "Vessa Link > demo [Host]"},
      {"other host without a connection has no tag", demo, false, std::nullopt, std::nullopt, "Vessa Link > demo"},
      {"other host reconnecting", demo, false, reconnecting, lan, "Vessa Link > demo [Disconnected]"},
      {"reconnecting stays when collapsed", demoTab, true, reconnecting, lan, "> demo [Disconnected] > fix-login"},
      {"gave up", demo, false, gaveUp, std::nullopt, "Vessa Link > demo [Disconnected]"},
      {"connecting", demo, false, connecting, tailscale, "Vessa Link > demo [Connecting]"},
      {"connected over the VPN", demo, false, connected, tailscale, "Vessa Link > demo [via VPN]"},
      {"a live link drops its tag when collapsed", demoTab, true, connected, tailscale, "> demo > fix-login"},
      {"this computer is Host whatever the phase", demo, false, reconnecting, thisMac, "Vessa Link > demo [Host]"},
      {"this computer drops its tag when collapsed", demoTab, true, reconnecting, thisMac, "> demo > fix-login"},
      {"connected before the route is known", demo, false, connected, std::nullopt, "Vessa Link > demo"},
      {"a tab without a display name shows its title",
       {.projectName = "demo", .tabOpen = true, .tabTitle = "build"}, false, std::nullopt, std::nullopt,
       "Vessa Link > demo > build"},
      {"full form with a tab", demoTab, false, std::nullopt, std::nullopt, "Vessa Link > demo > fix-login"},
  };
  for (const auto& c : cases) {
    // The parts and the model get the same tabOpen value, as the title and the weight both depend
    // on it.
    const auto parts = breadcrumbParts(*test::english, c.breadcrumb);
    const auto model = appBarModel(*test::english, {.parts = parts,
                                              .collapsed = c.collapsed,
                                              .tabOpen = c.breadcrumb.tabOpen,
                                              .phase = c.phase,
                                              .channel = c.channel});
    EXPECT_EQ(model.title, c.title) << c.name;
    // The weight is set to 400 just while a tab is open; nullopt leaves it unset.
    EXPECT_EQ(model.fontWeight, c.breadcrumb.tabOpen ? std::optional(400) : std::nullopt) << c.name;
  }
}

TEST(AppBarModel, a_window_under_500_high_shows_only_the_strip) {
  // The limit itself is not compact. NaN is not below 500 either, so an unknown height gives the
  // normal bar.
  const std::pair<double, bool> heights[] = {{499, true}, {500, false}, {900, false}, {std::nan(""), false}};
  for (auto [height, compact] : heights) {
    EXPECT_EQ(appBarModel(*test::english, {.windowHeight = height}).compact, compact) << height;
  }
}

class AppBarCollapseTest : public test::LoopTest {};

TEST_F(AppBarCollapseTest, a_new_tab_collapses_3_s_later_another_restarts_the_wait_and_none_is_full_at_once) {
  int collapses = 0;
  AppBarCollapse collapse([&] { ++collapses; });
  // sync returns whether the title is collapsed at that moment, so a tab that has just been opened
  // gives false.
  EXPECT_FALSE(collapse.sync(std::nullopt));
  advance(seconds(10));
  EXPECT_EQ(collapses, 0) << "no tab, no timer";

  EXPECT_FALSE(collapse.sync("tab-1"));
  advance(milliseconds(2999));
  // Naming the same tab again must not restart the wait, or the single millisecond below would not
  // complete the 3 s.
  EXPECT_FALSE(collapse.sync("tab-1"));
  advance(milliseconds(1));
  EXPECT_EQ(collapses, 1);
  EXPECT_TRUE(collapse.sync("tab-1"));
  const BreadcrumbParts parts{"demo", "fix-login"};
  EXPECT_EQ(appBarModel(*test::english, {.parts = parts, .collapsed = true, .tabOpen = true}).title,
      "> demo > fix-login");

  EXPECT_FALSE(collapse.sync("tab-2")) << "another tab shows the full form again";
  advance(milliseconds(2000));
  // The tab-2 wait has 1 s left at this point. If it went on running, it would collapse the title
  // during the next 2999 ms.
  EXPECT_FALSE(collapse.sync("tab-1")) << "and switching back restarts the 3 s";
  advance(milliseconds(2999));
  EXPECT_FALSE(collapse.collapsed());
  advance(milliseconds(1));
  EXPECT_TRUE(collapse.collapsed());
  // Two and not three: the wait begun for tab-2 was given up without a callback.
  EXPECT_EQ(collapses, 2);

  EXPECT_FALSE(collapse.sync(std::nullopt)) << "closing every tab is full at once";
  // Well past 3 s, to show that no wait is left running after the tabs are closed.
  advance(seconds(10));
  EXPECT_FALSE(collapse.collapsed());
  EXPECT_EQ(collapses, 2);
}

}  // namespace
}  // namespace vessa
