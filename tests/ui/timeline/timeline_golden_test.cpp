#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "state/settings/device_preferences.h"
#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "support/zone_guard.h"
#include "test_paths.h"
#include "ui/kit/virtual_list.h"
#include "ui/timeline/timeline_window_fixture.h"

namespace vessa {
namespace {

constexpr const char* kPath = "/t/golden.jsonl";

Instant at(const char* iso) { return *Instant::parseIso8601(iso); }

// Three turns of one afternoon: a question answered in markdown, a fix
// whose test run is a tool call, and a closing question.
ChatSessionData transcript() {
  auto run = std::make_shared<ToolCallBlock>("t2", at("2026-12-20T14:06:10Z"), "Bash", ToolKind::shell,
                                             "pytest tests/test_login.py");
  run->command = "pytest tests/test_login.py";
  run->output = "12 passed in 0.84s";
  run->exitCode = 0;
  run->status = ToolStatus::success;
  return test::chatOf(
      "s1",
      {
          std::make_shared<UserTextBlock>("u1", at("2026-12-20T14:05:00Z"), "Why does the login test fail on CI?"),
          std::make_shared<AssistantTextBlock>("a1", at("2026-12-20T14:05:20Z"),
                                               "The **session cookie** expires before the check runs:\n\n"
                                               "- `max_age` is read as minutes\n"
                                               "- the CI clock runs ahead\n\n"
                                               "Set it in seconds instead."),
          std::make_shared<UserTextBlock>("u2", at("2026-12-20T14:06:00Z"), "Fix it and run the tests."),
          run,
          std::make_shared<AssistantTextBlock>("a2", at("2026-12-20T14:06:30Z"),
                                               "Fixed in `auth/session.py`; all **12** login tests pass."),
          std::make_shared<UserTextBlock>("u3", at("2026-12-20T14:07:00Z"), "Anything else to watch?"),
          std::make_shared<AssistantTextBlock>("a3", at("2026-12-20T14:07:05Z"),
                                               "Only staging: its config still sets `max_age = 30`. Change it "
                                               "there before the next deploy, or staging sign-ins end after "
                                               "half a minute."),
      });
}

struct ViewCase {
  const char* name;
  bool bubbleView;
  // The newest turn's item key (its first row's in the detailed view).
  const char* newestKey;
  const char* golden;
};

void PrintTo(const ViewCase& view, std::ostream* out) { *out << view.name << " view"; }

// The timeline at a fixed size with pinned fonts, in UTC, so the picture
// follows only the views.
class TimelineGoldenTest : public test::TimelineWindowTest, public ::testing::WithParamInterface<ViewCase> {
 protected:
  void SetUp() override {
    TimelineWindowTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(test::pinTestFonts());
  }

  // Paints frames until the built rows and their sizes stay the same for
  // three frames, so no row is still at its estimated extent.
  void settle(ui::Timeline& timeline) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window_->gobj()));
    auto probe = [&] {
      std::vector<double> sizes{timeline.list()->scrollMetrics().maxExtent, timeline.list()->scrollOffset()};
      for (int i = 0; i < timeline.list()->itemCount(); ++i) {
        if (auto* row = timeline.list()->builtRow(i)) sizes.push_back(row->get_allocated_height());
      }
      return sizes;
    };
    for (int quiet = 0; quiet < 3;) {
      const auto before = probe();
      const gint64 frame = gdk_frame_clock_get_frame_counter(clock);
      window_->queue_draw();
      ASSERT_TRUE(pumpUntil([&] { return gdk_frame_clock_get_frame_counter(clock) > frame; }));
      quiet = probe() == before ? quiet + 1 : 0;
    }
  }
};

TEST_P(TimelineGoldenTest, a_short_transcript_paints_as_its_golden) {
  test::ZoneGuard zone("UTC");
  window_->set_default_size(480, 720);
  auto& timeline = showTimeline(test::tabShowing("tab-1", test::agentSessionAt(AgentKind::claude, "s1", kPath)));
  if (GetParam().bubbleView) chooseBubbleView();
  deliver(kPath, transcript());
  ASSERT_TRUE(pumpUntil([&] { return timeline.list() && timeline.list()->builtRow(0); }));
  auto shows = [&](const std::string& key) {
    for (int i = 0; i < timeline.list()->itemCount(); ++i) {
      if (auto* row = timeline.list()->builtRow(i); row && test::accessibleIdOf(*row) == key) return true;
    }
    return false;
  };
  ASSERT_TRUE(pumpUntil([&] { return shows(GetParam().newestKey); })) << "the view of the preference";
  settle(timeline);
  // A list measures a row only as it builds it or its own size changes, and
  // a reply preview takes its height a frame after it is built: each list
  // is told its rows changed, so that the rows meet.
  for (auto* list : findAllWidgets<ui::VirtualList>(timeline)) list->setItemCount(list->itemCount());
  settle(timeline);
  // Entrances, theme fades and the previews' snap to a line run on the
  // virtual clock: past their end.
  advance(seconds(2));
  settle(timeline);
  EXPECT_TRUE(test::matchesGolden(std::string(VESSA_TESTS_DIR + "/ui/timeline/goldens/") + GetParam().golden,
                                  timeline.get_allocated_width(), timeline.get_allocated_height(),
                                  [&](cairo_t* cr) { gtk_widget_draw(GTK_WIDGET(timeline.gobj()), cr); }, 8));
}

INSTANTIATE_TEST_SUITE_P(Views, TimelineGoldenTest,
                         ::testing::Values(ViewCase{"detailed", false, "u3", "timeline_detailed.png"},
                                           ViewCase{"bubble", true, "seg-u3", "timeline_bubble.png"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vessa
