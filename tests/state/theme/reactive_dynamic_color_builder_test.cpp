/*
 * Runs the builder against a settings portal service on a private session bus and checks which
 * accents lead to a report. makeBuilder() joins the two ends: the builder asks portal_ for the
 * accent and hands the resulting schemes to reports_. The service counts the reads and reports_
 * the changes, so a test can show that a read took place and still reported nothing.
 */
#include "state/theme/reactive_dynamic_color_builder.h"

#include <gtest/gtest.h>

#include "services/theme/desktop_appearance_portal.h"
#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "support/settings_portal_service.h"

namespace vessa {
namespace {

// Keeps only the primary colour of each scheme, which is enough here to tell one accent from
// another.
struct Report {
  Argb light;
  Argb dark;
  bool operator==(const Report&) const = default;
};

class ReactiveDynamicColorBuilderTest : public test::LoopTest {
 protected:
  // A new builder reads the accent once by itself, without refresh(). Both callbacks use the
  // fixture's members, so the builder has to go before the fixture does, as a local of the test
  // body.
  std::unique_ptr<ReactiveDynamicColorBuilder> makeBuilder() {
    return std::make_unique<ReactiveDynamicColorBuilder>(
        [this] { return portal_.readAccentColor(); },
        [this](const ColorScheme& light, const ColorScheme& dark) { reports_.push_back({light.primary, dark.primary}); });
  }

  // The bus is constructed before the service and the portal and destroyed after them, thanks to
  // this order of members.
  test::PrivateSessionBus bus_;
  test::SettingsPortalService service_;
  DesktopAppearancePortal portal_;
  std::vector<Report> reports_;
};

TEST_F(ReactiveDynamicColorBuilderTest, reports_the_accent_schemes_once_per_new_accent) {
  // The parts run from 0 to 1 and are scaled to 255 and rounded: 45.9 becomes 0x2E, 124.95 becomes
  // 0x7D and 51 is 0x33, hence the 0xFF2E7D33 below.
  service_.setAccent("(0.18, 0.49, 0.2)");
  auto builder = makeBuilder();
  ASSERT_TRUE(runUntil([&] { return reports_.size() == 1; }));
  ASSERT_TRUE(builder->light() && builder->dark());
  const Report first{builder->light()->primary, builder->dark()->primary};
  EXPECT_EQ(reports_[0], first);
  EXPECT_EQ(first.light, standardSchemeFromAccent(0xFF2E7D33, Brightness::light).primary);
  EXPECT_EQ(first.dark, standardSchemeFromAccent(0xFF2E7D33, Brightness::dark).primary);

  builder->refresh();
  builder->refresh();
  // One read on creation and one for each refresh() make three. The loop is then drained, because
  // a read counted by the service does not yet mean that the builder has handled the reply.
  ASSERT_TRUE(runUntil([&] { return service_.reads() == 3; }));
  runUntilIdle();
  EXPECT_EQ(reports_.size(), 1u) << "the same accent twice is no change";

  service_.setAccent("(0.76, 0.09, 0.36)");
  builder->refresh();
  ASSERT_TRUE(runUntil([&] { return reports_.size() == 2; }));
  EXPECT_NE(reports_[1], first);
}

TEST_F(ReactiveDynamicColorBuilderTest, without_an_accent_the_schemes_stay_empty_or_as_they_were) {
  service_.setAccent(std::nullopt);
  auto builder = makeBuilder();
  ASSERT_TRUE(runUntil([&] { return service_.reads() == 1; }));
  runUntilIdle();
  EXPECT_FALSE(builder->light());
  EXPECT_TRUE(reports_.empty());

  service_.setAccent("(0.2, 0.4, 0.6)");
  builder->refresh();
  ASSERT_TRUE(runUntil([&] { return reports_.size() == 1; }));
  // A value of the wrong type counts as no accent: the schemes from the accent before stay and no
  // report is made.
  service_.setAccent("'not a colour'");
  builder->refresh();
  ASSERT_TRUE(runUntil([&] { return service_.reads() == 3; }));
  runUntilIdle();
  EXPECT_EQ(reports_.size(), 1u);
  EXPECT_EQ(builder->light()->primary, reports_[0].light);
}

TEST_F(ReactiveDynamicColorBuilderTest, a_system_theme_call_refreshes_200_ms_later_and_others_are_ignored) {
  service_.setAccent("(0.2, 0.4, 0.6)");
  auto builder = makeBuilder();
  ASSERT_TRUE(runUntil([&] { return service_.reads() == 1; }));
  auto start = now();
  builder->handleSystemThemeCall("somethingElse");
  builder->handleSystemThemeCall("systemThemeChanged");
  // The second call falls into the first one's wait but neither restarts nor replaces it. Each
  // gets its own read, the first due 200 ms after the start and the second at 50 + 200 = 250 ms.
  // Only lower bounds are checked, so a slow machine does not fail the test.
  ASSERT_TRUE(runUntil([&] { return now() - start >= milliseconds(50); }));
  builder->handleSystemThemeCall("systemThemeChanged");
  ASSERT_TRUE(runUntil([&] { return service_.reads() == 2; }));
  EXPECT_GE(now() - start, milliseconds(200));
  ASSERT_TRUE(runUntil([&] { return service_.reads() == 3; }));
  EXPECT_GE(now() - start, milliseconds(250));
  runUntilIdle();
  EXPECT_EQ(reports_.size(), 1u);
}

TEST_F(ReactiveDynamicColorBuilderTest, an_answer_after_removal_is_dropped) {
  service_.setAccent("(0.2, 0.4, 0.6)");
  auto builder = makeBuilder();
  // Destroyed before the test has run the loop again. The read still reaches the service, so the
  // reply comes back to a builder that no longer exists and must not reach reports_.
  builder.reset();
  ASSERT_TRUE(runUntil([&] { return service_.reads() == 1; }));
  runUntilIdle();
  EXPECT_TRUE(reports_.empty());
}

}  // namespace
}  // namespace vessa
