/*
 * Puts real user bubbles in a GTK window and checks their geometry, state, pointer handling and
 * accessible data. The usual path is to build a text block, pass it to show(), which packs the
 * bubble into the shared column and waits for an allocation, and then read the bubble back through
 * its accessors. Where a long prompt is clipped, settle() has to run before heights are read,
 * because the clip window measures itself first. Loops over cases take each bubble out again so
 * that the next one starts in an empty column, while the golden test piles its bubbles up on
 * purpose.
 */
#include "ui/chat_bubbles/user_bubble.h"

#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "domain/chat/claude/claude_transcript_parser.h"
#include "domain/chat/codex/codex_rollout_parser.h"
#include "l10n/gen/app_localizations.h"
#include "state/kit/overlays/snack_bars.h"
#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "support/transcript_fixtures.h"
#include "support/zone_guard.h"
#include "test_paths.h"
#include "ui/chat_bubbles/attachment_tiles.h"
#include "ui/chat_bubbles/bubble_attachments.h"
#include "ui/chat_bubbles/bubble_resize_edges.h"
#include "ui/chat_bubbles/chat_bars.h"
#include "ui/chat_bubbles/head_clip_settle.h"
#include "ui/chat_bubbles/head_clip_window.h"
#include "ui/chat_bubbles/peer_chips.h"
#include "ui/gtk_test.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/markdown_code/code_text_view.h"

namespace vessa {
namespace {

// The blank line after each line makes it a Markdown paragraph of its own, so 40 lines give 40
// paragraphs, far more than the 240 px of a collapsed prompt can hold.
std::string longPrompt(int lines = 40) {
  std::string text;
  for (int i = 1; i <= lines; ++i) text += "Line " + std::to_string(i) + " of the prompt\n\n";
  return text;
}

// The result is not const, so a test can set further fields, such as the pending flag or a command
// name, before it hands the block to show(). Without `at` the prompt has no time. The id is the
// same for all blocks made here.
std::shared_ptr<UserTextBlock> block(std::string text, std::optional<Instant> at = std::nullopt) {
  return std::make_shared<UserTextBlock>("p1", at, std::move(text));
}

// Assigning this to a block's peerOrigin is what turns an own prompt into a peer prompt in these
// tests.
PeerMessageOrigin peerOrigin() {
  PeerMessageOrigin origin;
  origin.from = "sess-2";
  origin.name = "reviewer";
  origin.senderAgent = AgentKind::codex;
  return origin;
}

// Holds one window per test, with the overlay as its child and the column inside the overlay.
// Bubbles go into the column, and dialogs they open become routes of the overlay.
class UserBubbleTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // A skip or a failed assertion in the base SetUp only returns from that function. Without this
    // check the lines below would go on to make widgets in a test that is already skipped.
    if (IsSkipped()) return;
    // The fonts are pinned before the first widget exists, since line heights, wrapping and the
    // golden image all depend on them.
    ASSERT_TRUE(test::pinTestFonts());
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_.read(snackBarSlotProvider), theme_, "OK");
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(560, 700);
    // Made once GTK is up, which GtkTest::SetUp sees to.
    column_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
    overlay_->add(*column_);
    window_->add(*overlay_);
  }
  void TearDown() override {
    // TearDown also runs after a skipped or failed SetUp, when overlay_ is still null. Open routes
    // are closed first, while the window that shows them still exists.
    if (overlay_) overlay_->closeAll();
    window_.reset();
    overlay_.reset();
  }

  // The column owns the returned bubble, so the pointer is good until the bubble is removed and
  // deleted or the window is torn down. A widget without an allocation reports a width of 1, which
  // is why the wait asks for more than 1. It uses EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  ui::UserBubble* show(ui::UserBubbleInputs inputs) {
    auto* bubble = Gtk::make_managed<ui::UserBubble>(container_, std::move(inputs), theme_);
    column_->pack_start(*bubble, Gtk::PACK_SHRINK);
    window_->show_all();
    EXPECT_TRUE(pumpUntil([&] { return bubble->frame().get_allocated_width() > 1; }));
    return bubble;
  }
  // Until the clip window measured and the bubble answered its report.
  void settle(ui::UserBubble& bubble) {
    // A bubble without body text has no clip window and needs no settling. An ASSERT in this
    // helper returns only from the helper, so the calling test runs on after a failure.
    if (auto* clip = bubble.clipWindow()) {
      ASSERT_TRUE(test::settleHeadClip(*clip, [this](std::function<bool()> done) { return pumpUntil(done); }));
    }
  }
  // `x` and `y` count from the widget's own corner. A widget without a window adds its allocation:
  // one placed at x = 100 and clicked at 22 gets the event at 122 in its parent's window.
  static void click(Gtk::Widget& widget, double x = 4, double y = 4) {
    GdkWindow* window = widget.get_window()->gobj();
    int left = 0, top = 0;
    // Event-box-less widgets share their parent's window.
    if (!widget.get_has_window()) {
      left = widget.get_allocation().get_x();
      top = widget.get_allocation().get_y();
    }
    sendPointer(window, GDK_BUTTON_PRESS, left + x, top + y);
    sendPointer(window, GDK_BUTTON_RELEASE, left + x, top + y);
  }
  // The input window an event box without a visible window lays over its
  // children, which the window system delivers pointer events to.
  static GdkWindow* inputWindowOf(Gtk::EventBox& box) {
    // The peeked list belongs to GDK and must not be freed. Sibling widgets may have windows under
    // the same parent, so the match goes by the widget registered as each window's user data. Null
    // means the box has no such window.
    for (GList* at = gdk_window_peek_children(box.get_window()->gobj()); at; at = at->next) {
      gpointer owner = nullptr;
      gdk_window_get_user_data(GDK_WINDOW(at->data), &owner);
      if (owner == box.gobj()) return GDK_WINDOW(at->data);
    }
    return nullptr;
  }
  // Press, one motion and release, all in the zone's own coordinates. A positive `dy` pulls
  // downward; with -1000 the pointer ends at y = -994, far outside the strip, and the zone is
  // still sent the events.
  static void drag(ui::BubbleResizeZone& zone, double dy) {
    GdkWindow* window = zone.get_window()->gobj();
    sendPointer(window, GDK_BUTTON_PRESS, 6, 6);
    sendPointer(window, GDK_MOTION_NOTIFY, 6, 6 + dy);
    sendPointer(window, GDK_BUTTON_RELEASE, 6, 6 + dy);
  }
  // Returns a new reference that the caller must unref. The set tells the states at the time of
  // the call, so it has to be fetched again after the widget changes.
  static AtkStateSet* states(Gtk::Widget& widget) {
    return atk_object_ref_state_set(gtk_widget_get_accessible(GTK_WIDGET(widget.gobj())));
  }

  std::function<AppTheme()> theme_ = [] { return AppTheme::light(0xFF4682B4); };
  // Declared before the overlay and the window, so it is destroyed after them and outlasts the
  // bubbles, which are constructed with it.
  ProviderContainer container_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::unique_ptr<Gtk::Window> window_;
  // A managed widget that belongs to the overlay, so this pointer is never deleted here.
  Gtk::Box* column_ = nullptr;
};

TEST_F(UserBubbleTest, dragging_the_bottom_edge_commits_the_new_height_within_its_range) {
  struct Case {
    const char* name;
    double dy;
    double committed;
  };
  // Both drags start from the collapsed height of 240. Down by 50 gives 290, while 240 - 1000 =
  // -760 is raised to the floor of 96.
  for (const auto& row : {Case{"down by 50 from 240", 50, 290}, Case{"far below the floor", -1000, 96}}) {
    SCOPED_TRACE(row.name);
    std::vector<double> committed;
    ui::UserBubbleInputs inputs{.block = block(longPrompt()), .bubbleView = true};
    // Collects each commit, so that the comparison below also fails when one drag commits twice or
    // not at all.
    inputs.onHeightCommitted = [&](double height) { committed.push_back(height); };
    auto* bubble = show(std::move(inputs));
    settle(*bubble);
    ASSERT_TRUE(bubble->state().clippedNow());
    ASSERT_TRUE(bubble->resizeEdges().enabled());
    // Index 1 is the zone at the bottom edge.
    drag(*bubble->resizeEdges().zones()[1], row.dy);
    EXPECT_EQ(committed, std::vector<double>{row.committed});
    EXPECT_EQ(bubble->state().effectiveHeight(), row.committed);
    settle(*bubble);
    EXPECT_LE(bubble->clipWindow()->get_allocated_height(), row.committed);
    // The window may end a little above the committed height, because it is cut back to a row
    // edge. For 290 the accepted heights are 251 to 290.
    EXPECT_GT(bubble->clipWindow()->get_allocated_height(), row.committed - 40);
    // gtkmm leaves a managed widget alive when it is removed from its container, and its owner is
    // then the caller. Hence the delete; without the removal the next case's bubble would stand
    // below this one.
    column_->remove(*bubble);
    delete bubble;
  }
}

TEST_F(UserBubbleTest, a_tap_on_a_resize_grip_of_a_collapsed_prompt_expands_it) {
  ui::UserBubbleInputs inputs{.block = block(longPrompt()), .bubbleView = true};
  // The callback does nothing, but it has to be there: the edges are enabled only when a height
  // can be reported.
  inputs.onHeightCommitted = [](double) {};
  auto* bubble = show(std::move(inputs));
  settle(*bubble);
  ASSERT_TRUE(bubble->resizeEdges().enabled());
  ASSERT_FALSE(bubble->state().expanded());
  auto& bottom = *bubble->resizeEdges().zones()[1];
  // The events go straight to the strip's GDK window, so the strip has to be on screen first.
  ASSERT_TRUE(pumpUntil([&] { return bottom.get_mapped(); }));
  // The strip's top 4 px lie over the content, the rest over the frame's
  // 8 px padding.
  const double middle = bottom.get_allocated_width() / 2.0;
  // y = 2 falls in the 4 px over the content. Press and release share one point, so the gesture is
  // a tap and not a drag.
  sendPointer(bottom.get_window()->gobj(), GDK_BUTTON_PRESS, middle, 2);
  sendPointer(bottom.get_window()->gobj(), GDK_BUTTON_RELEASE, middle, 2);
  EXPECT_TRUE(bubble->state().expanded()) << "the tap reached the expand toggle below the grip";
}

TEST_F(UserBubbleTest, a_pending_prompt_is_dimmed_with_its_label_and_no_time) {
  struct Case {
    bool peer;
    std::optional<std::string> label;
    std::string shown;
  };
  // The prompt has a time, so a missing meta row below comes from the pending state and not from a
  // missing time.
  const auto at = *Instant::parseIso8601("2026-12-20T09:05:00Z");
  // With no label given, the text depends on the sender: "Queuing" for an own prompt, "Delivering"
  // for a peer's. A given label replaces either.
  for (const auto& row : {Case{false, std::nullopt, "Queuing"}, Case{true, std::nullopt, "Delivering"},
                          Case{false, std::string("Sending"), "Sending"}}) {
    SCOPED_TRACE(row.shown);
    auto pending = block("Run the tests", at);
    pending->pending = true;
    if (row.peer) pending->peerOrigin = peerOrigin();
    auto* bubble = show({.block = pending, .pendingLabel = row.label, .bubbleView = true});
    ASSERT_NE(bubble->pendingLabel(), nullptr);
    EXPECT_EQ(bubble->pendingLabel()->get_text(), row.shown);
    EXPECT_TRUE(bubble->pendingLabel()->get_mapped());
    // 0.68 x 255 = 173.4 is kept as 173, which reads back as about 0.678 and lies within the
    // tolerance.
    EXPECT_NEAR(bubble->bubbleOpacity(), 0.68, 0.005) << "GTK keeps opacity in 8 bits";
    EXPECT_EQ(bubble->metaRow(), nullptr) << "no time while pending";
    column_->remove(*bubble);
    delete bubble;
  }
}

TEST_F(UserBubbleTest, a_short_prompt_never_clips_and_keeps_its_time_on_its_last_line) {
  // The height callback is set although nothing should be resizable. It shows that the callback
  // alone does not enable the edges: the text must be clipped as well.
  auto* bubble = show({.block = block("Fix the build", *Instant::parseIso8601("2026-12-20T09:05:00Z")),
                       .bubbleView = true,
                       .onHeightCommitted = [](double) {}});
  settle(*bubble);
  EXPECT_FALSE(bubble->state().clippedNow());
  EXPECT_FALSE(bubble->expandToggle().active());
  EXPECT_FALSE(bubble->resizeEdges().enabled());
  ASSERT_NE(bubble->metaRow(), nullptr);
  ASSERT_NE(bubble->metaRow()->timeMeta(), nullptr);
  EXPECT_TRUE(bubble->metaRow()->timeMeta()->get_mapped());
  int metaX = 0, metaY = 0;
  // Translated into the frame's coordinates, so metaY is the distance from the frame's top. A time
  // pushed onto a second line would lie lower than 30 px.
  ASSERT_TRUE(bubble->metaRow()->translate_coordinates(bubble->frame(), 0, 0, metaX, metaY));
  EXPECT_LT(metaY, 30) << "beside the one line, not below it";
  EXPECT_LE(bubble->frame().get_allocated_width(), 480);
  EXPECT_LT(bubble->frame().get_allocated_width(), 300) << "as wide as its content";
  int frameX = 0, frameY = 0;
  ASSERT_TRUE(bubble->frame().translate_coordinates(*bubble, 0, 0, frameX, frameY));
  // The frame's right edge meets the bubble's right edge: in a bubble 500 px wide, a frame of 120
  // px would have to start at 380.
  EXPECT_EQ(frameX + bubble->frame().get_allocated_width(), bubble->get_allocated_width()) << "on the right";
}

TEST_F(UserBubbleTest, a_collapsed_prompt_cut_inside_a_code_block_ends_above_the_cut_row) {
  std::string text = "The failing loop:\n\n```\n";
  // Forty rows of code after one short paragraph make sure that the collapsed height ends inside
  // the code block, which the check on `top` confirms.
  for (int i = 1; i <= 40; ++i) text += "let value" + std::to_string(i) + " = compute(" + std::to_string(i) + ");\n";
  text += "```\n";
  auto* bubble = show({.block = block(text), .bubbleView = true});
  settle(*bubble);
  auto* clip = bubble->clipWindow();
  ASSERT_NE(clip, nullptr);
  ASSERT_TRUE(clip->state().clipped);
  auto* code = findWidget<ui::CodeTextView>(*clip);
  ASSERT_NE(code, nullptr);
  int left = 0, top = 0;
  ASSERT_TRUE(code->translate_coordinates(*clip, 0, 0, left, top));
  const double row = code->codeLayout().lineHeight();
  const int height = clip->get_allocated_height();
  ASSERT_GT(height, top) << "the cut falls in the code block";
  // A trim above zero shows that the window was really shortened, and did not meet a row edge by
  // chance.
  EXPECT_GT(clip->state().trim, 0.5);
  // How far the window's end reaches into a row. Both ends of the range pass, because the window's
  // height is whole pixels and a row's may not be. With rows of 17.6 px, eleven take 193.6: a
  // height of 194 leaves 0.4, and 193 leaves 17.0, which is 0.6 short of the next row.
  const double into = std::fmod(height - top, row);
  EXPECT_TRUE(into < 1 || row - into < 1) << "the window ends between two rows, " << into << " px into one";
}

TEST_F(UserBubbleTest, a_long_prompt_opens_and_closes_on_a_tap_as_an_expandable_button) {
  // No height callback is given here, so the prompt can be expanded but not resized.
  auto* bubble = show({.block = block(longPrompt(60)), .bubbleView = true});
  settle(*bubble);
  auto& toggle = bubble->expandToggle();
  ASSERT_TRUE(toggle.active());
  EXPECT_FALSE(bubble->resizeEdges().enabled()) << "no height callback, no edges";
  // The accessible object stays the same while the toggle changes, so its name can be read again
  // after the tap.
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(toggle.gobj()));
  EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_PUSH_BUTTON);
  EXPECT_STREQ(atk_object_get_name(accessible), "Expand this message");
  AtkStateSet* collapsed = states(toggle);
  EXPECT_TRUE(atk_state_set_contains_state(collapsed, ATK_STATE_EXPANDABLE));
  EXPECT_FALSE(atk_state_set_contains_state(collapsed, ATK_STATE_EXPANDED));
  g_object_unref(collapsed);
  EXPECT_LE(bubble->clipWindow()->get_allocated_height(), 240);

  // A tap on the text opens it: the collapsed body takes no pointer itself.
  ASSERT_NE(bubble->bodyShield(), nullptr);
  // The shield has no visible window of its own, so its get_window() would give the parent's. The
  // tap has to go to the input window that lies over the text.
  GdkWindow* shield = inputWindowOf(*bubble->bodyShield());
  ASSERT_NE(shield, nullptr);
  sendPointer(shield, GDK_BUTTON_PRESS, 20, 20);
  sendPointer(shield, GDK_BUTTON_RELEASE, 20, 20);
  EXPECT_TRUE(bubble->state().expanded());
  settle(*bubble);
  // The bound is 60 px below 2.5 x 240 = 600, which leaves room for a last row that is trimmed
  // away.
  EXPECT_GT(bubble->clipWindow()->get_allocated_height(), 540);
  EXPECT_STREQ(atk_object_get_name(accessible), "Collapse this message");
  AtkStateSet* open = states(toggle);
  EXPECT_TRUE(atk_state_set_contains_state(open, ATK_STATE_EXPANDED));
  g_object_unref(open);
  // Sixty paragraphs are taller than 2.5 x 240.
  ASSERT_NE(bubble->showMorePill(), nullptr);
  EXPECT_TRUE(bubble->showMorePill()->get_mapped());

  // The pill opens the whole prompt as a route of the overlay. The route is closed again before
  // the bubble is collapsed.
  bubble->showMorePill()->clicked();
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 1; }));
  auto* title = findWidget<Gtk::Label>(*overlay_->topPanel(), [](Gtk::Label& label) { return label.get_text() == "Prompt"; });
  EXPECT_NE(title, nullptr);
  overlay_->closeAll();

  bubble->toggleExpanded();
  settle(*bubble);
  EXPECT_LE(bubble->clipWindow()->get_allocated_height(), 240);
  // After collapsing, the pill still exists but is hidden, so the test asks for its visibility and
  // not for a null pointer.
  EXPECT_FALSE(bubble->showMorePill()->get_visible());
}

TEST_F(UserBubbleTest, a_failed_prompt_carries_a_badge_on_its_inner_side_that_runs_the_failure_action) {
  // The two layouts mirror each other: an own prompt sits on the right with the badge to its left,
  // a peer prompt on the left with the badge to its right.
  for (bool peer : {false, true}) {
    SCOPED_TRACE(peer ? "peer" : "own");
    int failures = 0;
    auto failed = block("Deploy");
    if (peer) failed->peerOrigin = peerOrigin();
    // The callback refers to `failures`, which lives for one pass of the loop. The bubble is
    // deleted at the end of the same pass.
    auto* bubble = show({.block = failed, .onFailure = [&] { ++failures; }, .failureReason = std::string("Not sent")});
    auto* badge = bubble->failureBadge();
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->get_tooltip_text(), "Not sent");
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(badge->gobj()))), "Not sent");
    int badgeX = 0, frameX = 0, ignored = 0;
    // Both positions are translated into the bubble's coordinates, since allocations of widgets at
    // different depths cannot be compared directly.
    ASSERT_TRUE(badge->translate_coordinates(*bubble, 0, 0, badgeX, ignored));
    ASSERT_TRUE(bubble->frame().translate_coordinates(*bubble, 0, 0, frameX, ignored));
    EXPECT_EQ(badgeX < frameX, !peer) << "left of an own prompt, right of a peer prompt";
    EXPECT_EQ(badge->get_allocated_width(), 44);
    // The middle of the 44 px badge.
    click(*badge, 22, 22);
    EXPECT_EQ(failures, 1);
    column_->remove(*bubble);
    delete bubble;
  }
  auto* unexplained = show({.block = block("Deploy"), .onFailure = [] {}});
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(unexplained->failureBadge()->gobj()))),
               atk_role_get_localized_name(ATK_ROLE_ALERT))
      << "without a reason, the toolkit's name for an alert";
}

TEST_F(UserBubbleTest, a_command_shows_its_output_panel_only_for_output_and_errors_as_plain_red_text) {
  struct Case {
    const char* name;
    std::optional<std::string> output;
    bool error;
    bool panel;
  };
  // Output that is empty or only white space opens no panel. The error carries tags and the last
  // case carries Markdown, so that each would look different if it went through the wrong kind of
  // view.
  const Case cases[] = {
      {"empty", "", false, false},
      {"blank", "  \n ", false, false},
      {"an error", "<b>no such command</b>", true, true},
      {"markdown", "**Total**: $1", false, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The block's text becomes the argument: "/cost" and "now" are shown as "/cost now".
    auto command = block("now");
    command->commandName = "/cost";
    command->commandOutput = row.output;
    command->commandOutputIsError = row.error;
    auto* bubble = show({.block = command});
    auto* body = dynamic_cast<Gtk::Label*>(bubble->bodyView());
    ASSERT_NE(body, nullptr) << "a command is plain text";
    EXPECT_EQ(body->get_text(), "/cost now");
    auto* panel = bubble->commandOutputPanel();
    // A mismatch is only recorded here, so the checks below test `panel` again before they use it.
    EXPECT_EQ(panel != nullptr, row.panel);
    if (panel && row.error) {
      EXPECT_EQ(panel->get_name(), "command-output-panel");
      auto* text = dynamic_cast<Gtk::Label*>(&panel->outputView());
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(text->get_text(), "<b>no such command</b>") << "host text is never markup";
      EXPECT_FALSE(text->get_use_markup());
    }
    if (panel && !row.error) {
      EXPECT_EQ(dynamic_cast<Gtk::Label*>(&panel->outputView()), nullptr) << "markdown, not a label";
    }
    column_->remove(*bubble);
    delete bubble;
  }
}

TEST_F(UserBubbleTest, the_meta_row_shows_in_the_bubble_view_and_in_the_detailed_view_only_with_a_time) {
  struct Case {
    bool bubbleView;
    bool timed;
    bool meta;
    bool time;
  };
  const auto at = *Instant::parseIso8601("2026-12-20T09:05:00Z");
  // In the bubble view the row is there even without a time, just with no time widget in it. In
  // the detailed view the row exists only when there is a time.
  for (const auto& row : {Case{true, false, true, false}, Case{false, false, false, false}, Case{false, true, true, true}}) {
    SCOPED_TRACE(testing::Message() << row.bubbleView << row.timed);
    auto* bubble = show({.block = block("Hello", row.timed ? std::optional<Instant>(at) : std::nullopt),
                         .bubbleView = row.bubbleView});
    EXPECT_EQ(bubble->metaRow() != nullptr, row.meta);
    if (bubble->metaRow()) {
      EXPECT_EQ(bubble->metaRow()->timeMeta() != nullptr, row.time);
    }
    column_->remove(*bubble);
    delete bubble;
  }
}

TEST_F(UserBubbleTest, a_rebuild_with_the_same_text_keeps_its_markdown_view) {
  auto* bubble = show({.block = block("Same **text**"), .bubbleView = true});
  auto* first = bubble->bodyView();
  ASSERT_NE(first, nullptr);
  // Cleared when the view goes.
  gpointer firstAlive = first->gobj();
  // A weak pointer adds no reference. A real one would keep the old view alive and hide whether
  // the bubble let go of it.
  g_object_add_weak_pointer(G_OBJECT(first->gobj()), &firstAlive);
  // Only the time is new, which changes the frame around the text. The parsed view must be carried
  // over as the same object.
  bubble->setInputs({.block = block("Same **text**", *Instant::parseIso8601("2026-12-20T09:05:00Z")), .bubbleView = true});
  EXPECT_EQ(bubble->bodyView(), first);
  EXPECT_TRUE(pumpUntil([&] { return first->get_mapped(); })) << "placed again in the new frame";
  bubble->setInputs({.block = block("Other text"), .bubbleView = true});
  EXPECT_EQ(firstAlive, nullptr) << "another text parses anew";
  // Reached with a value only when the view outlived the change. The registration then has to go,
  // or GObject would later write to a local variable that no longer exists.
  if (firstAlive) g_object_remove_weak_pointer(G_OBJECT(firstAlive), &firstAlive);
}

TEST_F(UserBubbleTest, attachments_stand_above_the_text_and_a_count_alone_shows_no_body) {
  // Only a number of images and no text: the tiles get the count, and neither a body nor a clip
  // window is made.
  auto counted = block("");
  counted->imageCount = 3;
  auto* bubble = show({.block = counted, .hostId = "box", .bubbleView = true});
  ASSERT_NE(bubble->attachments(), nullptr);
  EXPECT_EQ(bubble->attachments()->inputs().imageCount, 3);
  EXPECT_EQ(bubble->attachments()->inputs().hostId, "box");
  EXPECT_EQ(bubble->bodyView(), nullptr);
  EXPECT_EQ(bubble->clipWindow(), nullptr);

  auto* plain = show({.block = block("No images")});
  EXPECT_EQ(plain->attachments(), nullptr);
}

TEST_F(UserBubbleTest, a_peer_prompt_sits_on_the_left_with_its_origin_and_accent) {
  auto sent = block("Please review");
  sent->peerOrigin = peerOrigin();
  auto* bubble = show({.block = sent, .hostId = "box", .bubbleView = true});
  EXPECT_NE(bubble->originChip(), nullptr);
  ASSERT_NE(bubble->accentBar(), nullptr);
  int frameX = 0, ignored = 0;
  ASSERT_TRUE(bubble->frame().translate_coordinates(*bubble, 0, 0, frameX, ignored));
  // In the bubble's own coordinates, 0 is its left edge.
  EXPECT_EQ(frameX, 0);
  // The 16 are 8 px of padding above and 8 below: a frame 60 px high has a bar of 44.
  EXPECT_EQ(bubble->accentBar()->get_allocated_height() + 16, bubble->frame().get_allocated_height())
      << "down the whole edge inside the padding";
}

TEST_F(UserBubbleTest, the_origin_chip_speaks_the_chats_language) {
  auto sent = block("Please review");
  sent->peerOrigin = peerOrigin();
  const auto german = lookupAppLocalizations(AppLocale{"de"});
  // Built by hand because show() passes no language context. The test reads only which
  // localization the chip holds, so it does not wait for an allocation.
  auto* bubble = Gtk::make_managed<ui::UserBubble>(container_, ui::UserBubbleInputs{.block = sent, .hostId = "box"},
                                                   theme_, L10nContext(german));
  column_->pack_start(*bubble, Gtk::PACK_SHRINK);
  window_->show_all();
  ASSERT_NE(bubble->originChip(), nullptr);
  EXPECT_EQ(bubble->originChip()->l10n().inScope(), german);
}

// Recorded prompts with pasted screenshots, through the real parsers: each
// screenshot is an inline tile that shows the picture.
TEST_F(UserBubbleTest, recorded_prompts_with_images_show_one_decoded_tile_per_image) {
  const std::filesystem::path fixtures(VESSA_TRANSCRIPT_FIXTURES_DIR);
  // `prompts` is the number of prompts with images in the recording. Without that check a parser
  // that found no images would skip the whole loop body and pass.
  struct Case {
    const char* name;
    std::function<ChatSessionData(const std::string&)> parse;
    std::filesystem::path file;
    std::size_t prompts;
  };
  const Case cases[] = {
      {"claude", [](const std::string& text) { return parseClaudeTranscript(text, false); },
       fixtures / "claude-code" / "moredip__session-share__images-in-user-messages.jsonl", 2},
      {"codex", [](const std::string& text) { return parseCodexRollout(text, false); },
       fixtures / "codex" / "jnarowski__agentcmd__rollout-2025-09-24T20-12-23-01997ea4-a70d-7da3-8c20-c736db82a7c5.jsonl",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto data = c.parse(transcript_fixtures::readFile(c.file));
    std::size_t prompts = 0;
    for (const auto& shown : *data.blocks) {
      const auto* prompt = shown->as<UserTextBlock>();
      if (prompt == nullptr || prompt->imageCount == 0) continue;
      ++prompts;
      SCOPED_TRACE(prompt->id);
      // The cast shares ownership of the parsed block. Its type is already known from the
      // as<UserTextBlock>() check above.
      auto* bubble = show({.block = std::static_pointer_cast<const UserTextBlock>(shown), .bubbleView = true});
      ASSERT_NE(bubble->attachments(), nullptr);
      const auto& tiles = bubble->attachments()->tiles();
      EXPECT_EQ(tiles.size(), static_cast<std::size_t>(prompt->imageCount));
      for (auto* tile : tiles) {
        EXPECT_EQ(tile->get_name(), "chat-inline-image-thumbnail");
        auto* square = dynamic_cast<ui::AttachmentSquare*>(tile);
        ASSERT_NE(square, nullptr);
        // The picture may arrive after the tile is on screen, so the main loop is pumped until it
        // does.
        EXPECT_TRUE(pumpUntil([&] { return square->face().hasImage(); })) << "the screenshot is decoded";
      }
      column_->remove(*bubble);
      delete bubble;
    }
    EXPECT_EQ(prompts, c.prompts);
  }
}

TEST_F(UserBubbleTest, bubbles_paint_as_their_golden) {
  // The times are drawn into the picture, so the zone is fixed for the picture not to depend on
  // the machine's setting.
  test::ZoneGuard zone("UTC");
  const auto at = *Instant::parseIso8601("2026-12-20T14:07:00Z");
  auto pending = block("Queued behind the running turn", at);
  pending->pending = true;
  auto peer = block("Can you check the failing test?", at);
  peer->peerOrigin = peerOrigin();
  // These stay in the column together, and their order here is their order in the picture.
  show({.block = block("Please fix the login form", at), .bubbleView = true});
  show({.block = peer, .bubbleView = true});
  show({.block = pending, .bubbleView = true});
  show({.block = block("Deploy to staging", at), .onFailure = [] {}, .failureReason = std::string("Not sent")});
  std::string wrapped;
  for (int i = 0; i < 12; ++i) wrapped += "The quick brown fox jumps over the lazy dog. ";
  // One wrapped paragraph, so the fade falls on text.
  auto* clipped = show({.block = block(wrapped, at), .bubbleView = true, .bubbleHeight = 120});
  settle(*clipped);
  int ignored = 0, bottom = 0;
  // The lower edge of the last bubble in the column's coordinates. The picture ends there and
  // leaves out any space the column has below it.
  ASSERT_TRUE(clipped->translate_coordinates(*column_, 0, clipped->get_allocated_height(), ignored, bottom));
  const int width = column_->get_allocated_width(), height = bottom;
  EXPECT_TRUE(test::matchesGolden(VESSA_TESTS_DIR + "/ui/chat_bubbles/goldens/user_bubbles.png", width, height,
                                  [&](cairo_t* cr) { gtk_widget_draw(GTK_WIDGET(column_->gobj()), cr); }));
}

}  // namespace
}  // namespace vessa
