/*
 * Checks the rules behind a user's chat bubble without drawing anything. One group feeds a text
 * block to userBubbleContent and compares the display text, the attachment lists and the totals
 * that come back. A second group checks plain choices: the pending label, the footer row and the
 * accent colour of a peer's message. The last group drives UserBubbleState the way a view would,
 * with inputs first, then drags, clip reports and toggles. There the order of calls matters, since
 * a result depends on what was reported or dragged before.
 */
#include "state/chat_bubbles/user_bubble_model.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "l10n/l10n_context.h"
#include "theme/app_theme.h"

namespace vessa {
namespace {

// Leaves commandName unset, so the block counts as an ordinary prompt until a test sets one. The
// text doubles as the command's arguments in the command tests.
UserTextBlock prompt(std::string text, std::vector<std::string> imagePaths = {}, std::int64_t imageCount = 0) {
  UserTextBlock block("p1", std::nullopt, std::move(text));
  block.imagePaths = std::move(imagePaths);
  block.imageCount = imageCount;
  return block;
}

// The count is the larger of the block's own imageCount and the number of distinct listed images.
// Four paths with an imageCount of 1 give 4, one path with 5 gives 5, and three paths with one
// repeat give 2. Plain paths go to the host list and data or https URIs to the inline list, each
// list keeping the order in which its entries came.
TEST(UserBubbleContentTest, images_split_into_host_and_inline_and_count_at_least_what_is_listed) {
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::int64_t imageCount;
    std::vector<std::string> host;
    std::vector<std::string> inlined;
    std::int64_t count;
  };
  const Case cases[] = {
      {"count without paths", {}, 3, {}, {}, 3},
      {"count below the paths",
       {"/h/a.png", "data:image/png;base64,AA==", "https://x.test/b.png", "/h/c.jpg"},
       1,
       {"/h/a.png", "/h/c.jpg"},
       {"data:image/png;base64,AA==", "https://x.test/b.png"},
       4},
      {"repeats kept once, first place", {"/h/a.png", "/h/b.png", "/h/a.png"}, 0, {"/h/a.png", "/h/b.png"}, {}, 2},
      {"count above the paths", {"/h/a.png"}, 5, {"/h/a.png"}, {}, 5},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto content = userBubbleContent(prompt("look", row.paths, row.imageCount), "box");
    EXPECT_FALSE(content.command);
    EXPECT_EQ(content.attachments.hostImages, row.host);
    EXPECT_EQ(content.attachments.inlineImages, row.inlined);
    EXPECT_EQ(content.attachments.imageCount, row.count);
    EXPECT_EQ(content.attachmentTotal, row.count);
    EXPECT_EQ(content.attachments.hostId, "box");
    EXPECT_EQ(content.displayText, "look");
  }
}

// Images listed on the block come first, then those found in the text, and a path named in both
// places counts once. In the first case img-2 is in the list and the text and img-3 is twice in
// the text, so the total is 3. Taking paths out must not leave gaps: "see X and Y" becomes "see
// and", with one space inside and none at the end. The image extension is matched without regard
// to case, so file-2.PNG is an image while file-1.md stays a file.
TEST(UserBubbleContentTest, pasted_paths_and_data_uris_in_the_text_become_attachments_and_leave_the_text) {
  const std::string pasted = "/home/u/proj/.vessalink/pasted/";
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    std::string text;
    std::vector<std::string> host;
    std::vector<std::string> inlined;
    std::vector<std::string> files;
    std::int64_t total;
    std::string display;
  };
  const Case cases[] = {
      {"pasted images after the block's own, each once",
       {"/h/a.png", pasted + "img-2.png"},
       "look " + pasted + "img-2.png " + pasted + "img-3.png\n" + pasted + "img-3.png",
       {"/h/a.png", pasted + "img-2.png", pasted + "img-3.png"},
       {},
       {},
       3,
       "look"},
      {"data URIs after the block's inline images",
       {"data:image/png;base64,AA=="},
       "see data:image/png;base64,AA== and data:image/gif;base64,R0lG",
       {},
       {"data:image/png;base64,AA==", "data:image/gif;base64,R0lG"},
       {},
       2,
       "see and"},
      {"pasted files as chips, an image-named file as an image",
       {},
       "read " + pasted + "file-1.md and " + pasted + "file-2.PNG",
       {pasted + "file-2.PNG"},
       {},
       {pasted + "file-1.md"},
       2,
       "read and"},
      {"only pasted paths: attachments and no body",
       {},
       pasted + "img-1.png\n" + pasted + "file-3.pdf\n",
       {pasted + "img-1.png"},
       {},
       {pasted + "file-3.pdf"},
       2,
       ""},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    auto content = userBubbleContent(prompt(row.text, row.paths), "box");
    EXPECT_EQ(content.attachments.hostImages, row.host);
    EXPECT_EQ(content.attachments.inlineImages, row.inlined);
    EXPECT_EQ(content.attachments.files, row.files);
    EXPECT_EQ(content.attachmentTotal, row.total);
    EXPECT_EQ(content.displayText, row.display);
  }
}

// The block carries a path and an imageCount of 2 on purpose, to show that a command name turns
// attachments off altogether. Blank arguments leave the bare name, with no trailing space.
TEST(UserBubbleContentTest, a_command_shows_its_name_and_trimmed_arguments_and_no_attachments) {
  struct Case {
    std::string arguments;
    std::string shown;
  };
  for (const auto& row : {Case{"", "/compact"}, Case{"  \n ", "/compact"}, Case{"  keep the tests \n", "/compact keep the tests"}}) {
    SCOPED_TRACE(row.arguments);
    auto block = prompt(row.arguments, {"/h/a.png"}, 2);
    block.commandName = "/compact";
    auto content = userBubbleContent(block, "box");
    EXPECT_TRUE(content.command);
    EXPECT_EQ(content.displayText, row.shown);
    EXPECT_EQ(content.attachmentTotal, 0);
    EXPECT_TRUE(content.attachments.hostImages.empty());
  }
}

// Both conditions are needed: the last row has real output but no command name, and the panel
// stays hidden. Spaces, tabs and line breaks alone count as no output.
TEST(UserBubbleContentTest, the_output_panel_shows_only_for_a_command_with_output_that_is_not_blank) {
  struct Case {
    std::optional<std::string> command;
    std::optional<std::string> output;
    bool shown;
  };
  for (const auto& row : {Case{"/cost", std::nullopt, false}, Case{"/cost", "", false}, Case{"/cost", " \n\t", false},
                          Case{"/cost", "Total: $1", true}, Case{std::nullopt, "Total: $1", false}}) {
    SCOPED_TRACE(row.output.value_or("<none>"));
    auto block = prompt("");
    block.commandName = row.command;
    block.commandOutput = row.output;
    EXPECT_EQ(commandOutputPanelShown(block), row.shown);
  }
}

// A label given by the caller wins over the delivering flag, as the last line shows with the flag
// set to true.
TEST(UserBubbleFaceTest, a_pending_prompt_reads_queuing_or_delivering_unless_labelled) {
  auto texts = L10nContext().l10n();
  EXPECT_EQ(userBubblePendingLabel(std::nullopt, false, *texts), "Queuing");
  EXPECT_EQ(userBubblePendingLabel(std::nullopt, true, *texts), "Delivering");
  EXPECT_EQ(userBubblePendingLabel(std::string("Sending"), true, *texts), "Sending");
}

// Pending is looked at first and hides the meta row even when the other two flags are set. Without
// it, either the bubble view or a creation time is enough for the meta row.
TEST(UserBubbleFaceTest, the_footer_is_the_pending_row_the_meta_row_or_nothing) {
  struct Case {
    bool pending, bubbleView, createdAt;
    UserBubbleFooter footer;
  };
  const Case cases[] = {
      {true, true, true, UserBubbleFooter::pending},  {true, false, false, UserBubbleFooter::pending},
      {false, true, false, UserBubbleFooter::meta},   {false, false, true, UserBubbleFooter::meta},
      {false, false, false, UserBubbleFooter::none},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << row.pending << row.bubbleView << row.createdAt);
    EXPECT_EQ(userBubbleFooter(row.pending, row.bubbleView, row.createdAt), row.footer);
  }
}

// An unknown sender gets the same tertiary colour as claude, so a message without a senderAgent
// still has an accent.
TEST(UserBubbleFaceTest, the_peer_accent_follows_the_sending_agents_brand) {
  const auto scheme = AppTheme::light(0xFF4682B4).colorScheme;
  struct Case {
    std::optional<AgentKind> agent;
    Argb colour;
  };
  for (const auto& row : {Case{std::nullopt, scheme.tertiary}, Case{AgentKind::claude, scheme.tertiary},
                          Case{AgentKind::codex, scheme.secondary}, Case{AgentKind::grok, scheme.primary},
                          Case{AgentKind::pi, scheme.primary}}) {
    // The trace prints -1 for a row without an agent, which cannot be confused with the value 0.
    SCOPED_TRACE(row.agent ? static_cast<int>(*row.agent) : -1);
    PeerMessageOrigin origin;
    origin.from = "other";
    origin.senderAgent = row.agent;
    EXPECT_EQ(peerBubbleAccent(scheme, origin), row.colour);
  }
}

// The fields are set by position: whether this is the bubble view, the stored height, the upper
// limit, and whether a new height can be committed. Reordering the struct would silently change
// what the tests feed in.
UserBubbleState::Inputs bubbleInputs(double height = 240, double limit = 4000, bool commit = true) {
  return {true, height, limit, commit};
}

// The clamp is applied after every delta, not once at the end. From 240, a move of -200 stops at
// 96 and the following +100 gives 196; clamping only the sum would give 140. When the limit is
// under the floor, 40 against 96, the floor wins, a case std::clamp does not allow because its low
// bound may not exceed the high one.
TEST(UserBubbleStateTest, a_drag_moves_the_height_within_96_and_the_limit) {
  struct Case {
    const char* name;
    double height, limit;
    std::vector<double> deltas;
    double expected;
  };
  const Case cases[] = {
      {"bottom edge down by 50", 240, 4000, {20, 30}, 290},
      {"far below the floor", 240, 4000, {-1000}, 96},
      {"past the limit", 240, 300, {50, 50}, 300},
      {"a limit under the floor", 240, 40, {10}, 96},
      {"down then back up", 240, 4000, {-200, 100}, 196},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    UserBubbleState state(bubbleInputs(row.height, row.limit));
    for (double delta : row.deltas) state.dragBy(delta);
    EXPECT_EQ(state.effectiveHeight(), row.expected);
    EXPECT_EQ(state.endDrag(), row.expected);
  }
}

// Dragging 240 by 50 gives 290, which outlives an update still carrying the old 240. A stored
// 289.5 is close enough to count as caught up, so the dragged value is dropped and the stored one
// shows. An exact comparison would keep the drag alive after a rounded save.
TEST(UserBubbleStateTest, a_dragged_height_stays_until_the_stored_height_catches_up) {
  UserBubbleState state(bubbleInputs());
  state.dragBy(50);
  state.setInputs(bubbleInputs(240));
  EXPECT_EQ(state.effectiveHeight(), 290) << "the old stored height does not undo the drag";
  state.setInputs(bubbleInputs(289.5));
  EXPECT_FALSE(state.draggedHeight());
  EXPECT_EQ(state.effectiveHeight(), 289.5);
  EXPECT_FALSE(UserBubbleState(bubbleInputs()).endDrag()) << "no drag, nothing to commit";
}

// Walks one state through collapsed, expanded and collapsed again, so the steps depend on each
// other. The open window is 2.5 times the stored height, 240 x 2.5 = 600.
TEST(UserBubbleStateTest, a_long_prompt_clips_collapsed_and_opens_to_two_and_a_half_times_its_height) {
  UserBubbleState state(bubbleInputs());
  EXPECT_TRUE(state.collapsed());
  EXPECT_EQ(state.windowMaxHeight(), 240);
  EXPECT_FALSE(state.expandToggle()) << "a prompt that does not clip offers nothing";
  EXPECT_FALSE(state.resizeEnabled());
  EXPECT_TRUE(state.metaOnLastLineAllowed());
  EXPECT_FALSE(state.bodyTakesPointer()) << "a collapsed prompt is never selected";

  // The return value tells whether the report changed anything, which is why the identical second
  // call gives false.
  EXPECT_TRUE(state.reportClip(true, true));
  EXPECT_FALSE(state.reportClip(true, true)) << "the same report changes nothing";
  EXPECT_TRUE(state.expandToggle());
  EXPECT_TRUE(state.resizeEnabled());
  EXPECT_FALSE(state.metaOnLastLineAllowed()) << "the time goes below a clipped prompt";
  EXPECT_FALSE(state.showMorePill());

  state.toggleExpanded();
  EXPECT_EQ(state.windowMaxHeight(), 600);
  EXPECT_TRUE(state.bodyTakesPointer());
  EXPECT_TRUE(state.expandToggle()) << "the toggle stays to close it again";
  EXPECT_FALSE(state.resizeEnabled()) << "edges only while collapsed";
  EXPECT_FALSE(state.clippedNow());
  // The second flag is what brings up the pill, and only while the prompt is open. It is not
  // reported again before the last toggle, yet the pill goes once the prompt is collapsed.
  state.reportClip(false, true);
  EXPECT_TRUE(state.showMorePill()) << "still taller than 2.5 x H";

  state.toggleExpanded();
  EXPECT_EQ(state.windowMaxHeight(), 240);
  EXPECT_FALSE(state.showMorePill());
}

// Without a way to commit the height, a clipped prompt can still be opened but not resized.
// Outside the bubble view the window starts at 600 with no toggle, so the pill is the one control
// left for a taller prompt.
TEST(UserBubbleStateTest, edges_need_a_height_callback_and_the_detailed_view_never_collapses) {
  UserBubbleState uncommitted(bubbleInputs(240, 4000, false));
  uncommitted.reportClip(true, true);
  EXPECT_TRUE(uncommitted.expandToggle());
  EXPECT_FALSE(uncommitted.resizeEnabled());

  UserBubbleState detailed({false, 240, 4000, true});
  EXPECT_FALSE(detailed.collapsed());
  EXPECT_EQ(detailed.windowMaxHeight(), 600);
  detailed.reportClip(false, true);
  EXPECT_TRUE(detailed.showMorePill());
  EXPECT_FALSE(detailed.expandToggle());
  EXPECT_FALSE(detailed.resizeEnabled());
}

}  // namespace
}  // namespace vessa
