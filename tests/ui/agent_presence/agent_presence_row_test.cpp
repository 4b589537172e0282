/*
 * Checks the text and the mascot of the agent presence row when its working time reaches a minute
 * and when the agent goes idle, with the loop's clock moved by hand.
 */
#include "ui/agent_presence/agent_presence_row.h"

#include <gtest/gtest.h>

#include "core/async/event_loop.h"
#include "ui/chat_bubbles/vessa_reaction.h"
#include "ui/timeline/timeline_window_fixture.h"

namespace vessa {
namespace {

class AgentPresenceRowViewTest : public test::TimelineWindowTest {
 protected:
  // Sets the start back from the loop clock's present by `elapsed`, so a row can begin at 59 s
  // without any waiting.
  AgentPresence workingFor(Duration elapsed) {
    AgentPresence presence;
    presence.presenceKind = AgentPresenceKind::working;
    const auto now = EventLoop::current().clock().now();
    presence.activeSince = Instant::fromMicrosecondsSinceEpoch(now.microsecondsSinceEpoch() - elapsed.count());
    return presence;
  }
};

TEST_F(AgentPresenceRowViewTest, a_minute_of_work_brings_the_mascot_a_second_after_59_s) {
  auto& row = showInWindow(std::make_unique<ui::AgentPresenceRow>(workingFor(seconds(59)), AgentBrand::claude,
                                                                    test::lightTimelineTheme, L10nContext{}));
  ASSERT_TRUE(pumpUntil([&] { return row.get_allocated_width() > 300; }));
  runUntilIdle();
  EXPECT_EQ(row.face().text, "Claude is thinking (59s)…");
  EXPECT_EQ(row.mascot(), nullptr);
  // The row's first child carries the face's text as its accessible name, so both have to change
  // together.
  EXPECT_EQ(std::string(row.get_children().front()->get_accessible()->get_name()), row.face().text);

  // 59 s and 1 s make 60 s, which is written as "1m 00s" and is the point where the mascot
  // appears.
  advance(seconds(1));
  EXPECT_EQ(row.face().text, "Claude is thinking (1m 00s)…");
  ASSERT_NE(row.mascot(), nullptr);
  EXPECT_EQ(row.mascot()->painter().stage(), 1);
  EXPECT_TRUE(row.face().quip) << "the row is wider than 340";

  AgentPresence idle;
  // A default presence counts as idle. The new inputs take effect at once, with no clock step or
  // pumping in between.
  row.setInputs(idle, AgentBrand::claude);
  EXPECT_EQ(row.face().text, "Claude replied, ready for more");
  EXPECT_EQ(row.mascot(), nullptr);
}

}  // namespace
}  // namespace vessa
