/*
 * Checks the arithmetic and decisions behind a horizontal strip that holds a rail, a list and a
 * detail page. A window width gives the layout, a change of navigation gives the page to rest on,
 * and the scroll functions turn that page into a clamped, eased offset. A swipe is judged from the
 * same offsets, where 0 is the list and the maximum extent is the detail. The functions take their
 * state as arguments, so the cases are plain tables.
 */
#include "state/frame/strip_follow.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "state/navigation/nav_context.h"

namespace vessa {
namespace {

using std::chrono::milliseconds;

TEST(StripLayout, rail_and_list_fill_the_first_window_width_and_the_detail_the_second) {
  struct Case {
    double width, list, detail;
  };
  // The list gets what the rail's 90 leaves, 390 - 90 = 300, and stops at 0 for a window narrower
  // than the rail. A negative or NaN width counts as 0, so no such value reaches the offsets.
  for (auto c : {Case{390, 300, 390}, Case{749, 659, 749}, Case{90, 0, 90}, Case{60, 0, 60}, Case{-5, 0, 0},
                 Case{std::nan(""), 0, 0}}) {
    const auto layout = stripLayoutFor(c.width);
    EXPECT_EQ(layout.rail, 90) << c.width;
    EXPECT_EQ(layout.list, c.list) << c.width;
    EXPECT_EQ(layout.detail, c.detail) << c.width;
    EXPECT_EQ(layout.detailOffset(), c.detail) << c.width;
    EXPECT_EQ(layout.offsetOf(StripRest::list), 0) << c.width;
  }
}

TEST(StripLayout, a_fresh_placement_shows_the_detail_for_a_session_or_while_signed_out) {
  struct Case {
    bool session, signedOut;
    StripRest rest;
  };
  // Either condition is enough for the detail; the list needs both to be false.
  for (auto c : {Case{false, false, StripRest::list}, Case{true, false, StripRest::detail},
                 Case{false, true, StripRest::detail}, Case{true, true, StripRest::detail}}) {
    EXPECT_EQ(stripRestAfterReposition(c.session, c.signedOut), c.rest) << c.session << c.signedOut;
  }
}

TEST(StripFollow, the_navigation_context_reduces_to_what_moves_the_strip) {
  NavContext context;
  context.activeProjectId = "p1";
  context.activeNavItemKind = "profile";
  context.selectedSessionKind = "agent";
  context.selectedSessionId = "s1";
  context.sessionListFilter = "pinned";
  EXPECT_EQ(stripNavigationOf(context),
            (StripNavigation{.selectedSessionId = "s1", .selectedSessionKind = "agent", .profileOpen = true,
                             .projectId = "p1"}));
  // Changes just the filter and the rail, so an equal result shows that neither can set off a move
  // of the strip.
  NavContext filtered = context;
  filtered.sessionListFilter = "all";
  filtered.railExpanded = false;
  EXPECT_EQ(stripNavigationOf(filtered), stripNavigationOf(context)) << "filters and the rail do not move it";
}

// Builds a navigation value for the table below. The kind follows the session, so a value without
// a session has no kind either.
StripNavigation at(std::optional<std::string> project, std::optional<std::string> session = {},
                   bool profile = false) {
  return {.selectedSessionId = session,
          .selectedSessionKind = session ? std::optional<std::string>("agent") : std::nullopt,
          .profileOpen = profile,
          .projectId = project};
}

TEST(StripFollow, each_change_of_navigation_puts_the_strip_on_its_page) {
  using Nav = std::optional<StripNavigation>;
  using Id = std::optional<std::string>;
  constexpr auto list = StripRest::list;
  constexpr auto detail = StripRest::detail;
  // pending is the project whose navigation is still awaited, and pendingLoaded tells whether that
  // has arrived. follow holds the page to move to, nullopt for no move, and the project still
  // awaited afterwards.
  struct Case {
    const char* name;
    Nav previous;
    StripNavigation next;
    Id pending;
    bool pendingLoaded;
    StripFollow follow;
  };
  // While p2 is pending, its arrival shows the list even though it brings session s9, and the wait
  // ends once pendingLoaded is true. If p3 arrives instead, the wait is dropped and its session s3
  // shows the detail. An open profile moves the strip to the list when it opens, not when it was
  // open from the start, and leaves the pending project alone.
  const Case cases[] = {
      {"unchanged", at("p1", "s1"), at("p1", "s1"), "p1", false, {std::nullopt, "p1"}},
      {"a session opened", at("p1"), at("p1", "s1"), {}, false, {detail, {}}},
      {"the first value with a session", {}, at("p1", "s1"), {}, false, {detail, {}}},
      {"the session closed", at("p1", "s1"), at("p1"), {}, false, {list, {}}},
      {"the profile opened", at("p1", "s1"), at("p1", "s1", true), {}, false, {list, {}}},
      {"the profile open from the start", {}, at("p1", {}, true), {}, false, {std::nullopt, {}}},
      {"a change inside the profile", at("p1", {}, true), at("p2", {}, true), {}, false, {std::nullopt, {}}},
      {"the profile open keeps the pending project", at("p1"), at("p1", {}, true), "p2", false,
       {list, "p2"}},
      {"the chosen project arrives before its navigation", at("p1", "s1"), at("p2", "s9"), "p2", false,
       {list, "p2"}},
      {"the chosen project's navigation has loaded", at("p2"), at("p2", "s9"), "p2", true, {list, {}}},
      {"another project arrives instead", at("p1"), at("p3", "s3"), "p2", true, {detail, {}}},
      {"another project without a session", at("p1", "s1"), at("p3"), "p2", false, {list, {}}},
      {"the profile closes back to a session", at("p1", "s1", true), at("p1", "s1"), {}, false, {detail, {}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(followNavigation(c.previous, c.next, c.pending, c.pendingLoaded), c.follow) << c.name;
  }
}

TEST(StripScroll, a_move_is_clamped_to_the_strip_and_skipped_under_a_pixel) {
  struct Case {
    double target, maxExtent, position;
    std::optional<double> destination;
  };
  // The target is clamped before the distance is measured: 500 becomes 390, which is 0.8 away from
  // 389.2 and so gives no move. A distance of exactly 1, from 389 to 390, still moves.
  for (auto c : {Case{390, 390, 0, 390}, Case{0, 390, 390, 0}, Case{500, 390, 0, 390}, Case{-20, 390, 100, 0},
                 Case{390, 390, 389.5, std::nullopt}, Case{390, 390, 389, 390}, Case{0, 390, 0.9, std::nullopt},
                 Case{500, 390, 389.2, std::nullopt}, Case{390, 0, 0, std::nullopt}}) {
    EXPECT_EQ(stripScrollDestination(c.target, c.maxExtent, c.position), c.destination)
        << c.target << " " << c.maxExtent << " " << c.position;
  }
}

TEST(StripScroll, an_animated_move_eases_in_and_out_over_280_ms) {
  EXPECT_EQ(stripScrollOffsetAt(0, 400, milliseconds(0)), 0);
  EXPECT_NEAR(stripScrollOffsetAt(0, 400, milliseconds(140)), 200, 0.5) << "symmetric curve: half way at half time";
  // Linear motion would be at 40 after 28 ms and at 360 after 252 ms, a tenth of the time from
  // either end.
  EXPECT_LT(stripScrollOffsetAt(0, 400, milliseconds(28)), 40) << "starts slower than linear";
  EXPECT_GT(stripScrollOffsetAt(0, 400, milliseconds(252)), 360) << "ends slower than linear";
  EXPECT_EQ(stripScrollOffsetAt(0, 400, milliseconds(280)), 400);
  EXPECT_EQ(stripScrollOffsetAt(400, 0, milliseconds(1000)), 0) << "stays at the end";
}

TEST(StripScroll, the_detail_shows_within_12_pixels) {
  struct Case {
    double offset;
    bool detail;
  };
  // The limit is inclusive, 390 - 12 = 378, and an offset past the end still counts as the detail.
  for (auto c : {Case{390, true}, Case{378, true}, Case{377.9, false}, Case{0, false}, Case{400, true}}) {
    EXPECT_EQ(stripShowsDetail(c.offset, 390), c.detail) << c.offset;
  }
}

TEST(StripSwipe, a_swipe_from_the_detail_that_settles_on_the_list_is_learned) {
  struct Case {
    const char* name;
    double maxExtent, start, offset;
    std::optional<double> velocity;
    bool learned;
  };
  // The start must lie within 12 of the detail, so 378 counts and 377 does not, even with a fling
  // to the list. After that the velocity decides, positive towards the list. With zero or no
  // velocity the nearer page wins: half of 390 is 195, so 190 settles on the list and 300 on the
  // detail. With an extent of 0 there are no two pages to swipe between.
  const Case cases[] = {
      {"fling towards the list", 390, 390, 350, 300, true},
      {"slow but past half", 390, 390, 190, 0, true},
      {"slow, short of half", 390, 390, 300, std::nullopt, false},
      {"fling back to the detail", 390, 390, 100, -300, false},
      {"began within 12 of the detail", 390, 378, 100, 0, true},
      {"began on the list", 390, 377, 0, 500, false},
      {"nothing to scroll", 0, 0, 0, 500, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stripSwipeLearned(c.maxExtent, c.start, c.offset, c.velocity), c.learned) << c.name;
  }
}

}  // namespace
}  // namespace vessa
