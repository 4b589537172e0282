/*
 * Tests the card that stands for one tool call in a chat: a header row that opens a body above it,
 * with a preview, a peer chip or an agent row where the call has one. place() puts a card in a
 * small window, inside a link scope when file titles should open. Taps and clicks then go in, and
 * the test reads the card's parts back, null meaning that a part isn't there. Callbacks record
 * into opened_ or a local list, which shows which handler ran and that no other did. Changes may
 * take effect later, so settle() or an idle run usually precedes the checks.
 */
#include "ui/tool_cards/tool_card.h"

#include <atk/atk.h>
#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <vector>

#include "state/kit/pulse/pulse_tick.h"
#include "state/tool_cards/tool_card_painter.h"
#include "ui/chat_bubbles/widget_taps.h"
#include "ui/kit/pulse/pulse_scope.h"
#include "ui/chat_links/file_path_link_scope.h"
#include "ui/tool_cards/subagent_headers.h"

namespace vessa {
namespace {

using ui::ToolCardInputs;
// Shared by the card and by the tests that lay out the header again; with another theme the
// computed title box could miss the painted one.
const AppTheme look = AppTheme::light(0xFF4682B4);

// edit runs last, so it can replace the success status set here, as the question test does. The
// fixed id b1 is what the subagent callback reports.
std::shared_ptr<const ToolCallBlock> call(ToolKind kind, std::string title,
                                          const std::function<void(ToolCallBlock&)>& edit = {}) {
  auto block = std::make_shared<ToolCallBlock>("b1", std::nullopt, "tool", kind, std::move(title));
  block->status = ToolStatus::success;
  if (edit) edit(*block);
  return block;
}

struct OpenedPath {
  std::string path;
  std::optional<int> line;
  std::optional<std::string> diff;
};

class ToolCardTest : public test::TapStageTest {
 protected:
  void TearDown() override {
    // stage_ is a base member, and base members are destroyed after container_. Dropping it here
    // makes sure that the card goes before the container it was built over.
    stage_.reset();
    TapStageTest::TearDown();
  }

  ui::ToolCard& place(ToolCardInputs inputs, bool withScope = false) {
    card_ = Gtk::make_managed<ui::ToolCard>(container_, std::move(inputs), [] { return look; });
    stage_->window.set_default_size(360, 200);
    // The scope wraps the column and so becomes an ancestor of the card; its openPath is what
    // makes a file title tappable.
    if (withScope) {
      FilePathLinkCallbacks callbacks;
      callbacks.openPath = [this](const std::string& path, std::optional<int> line,
                                  const FilePathOpenOptions& options) {
        opened_.push_back({path, line, options.diff});
      };
      stage_->window.add(*Gtk::make_managed<ui::FilePathLinkScope>(stage_->column, callbacks));
    } else {
      stage_->window.add(stage_->column);
    }
    stage_->column.pack_start(*card_, Gtk::PACK_SHRINK);
    stage_->window.show_all();
    EXPECT_TRUE(pumpUntil([&] { return card_->get_allocated_height() > 1; }));
    return *card_;
  }

  // A primary click at (x, y) of `target`, which has a window of its own.
  void clickAt(Gtk::Widget& target, double x, double y) {
    // Coordinates count from the target's own window, so no allocation offset is added.
    sendPointer(target.get_window()->gobj(), GDK_BUTTON_PRESS, x, y);
    sendPointer(target.get_window()->gobj(), GDK_BUTTON_RELEASE, x, y);
    runUntilIdle();
  }
  // The header's painted line: the one child of its overlay with a window.
  Gtk::Widget& headerLine(ui::ToolCard& card) {
    // The walk depends on the nesting of row, overlay and line: with one more widget around the
    // line, this would return that wrapper.
    auto* overlay = dynamic_cast<Gtk::Bin*>(card.headerRow())->get_child();
    return *dynamic_cast<Gtk::Bin*>(overlay)->get_child();
  }
  // Works on card_, so place() must have run. The height check already holds for a card that was
  // laid out before; the idle run is what lets a change take effect.
  void settle() {
    ASSERT_TRUE(pumpUntil([&] { return card_->get_allocated_height() > 1; }));
    runUntilIdle();
  }

  ProviderContainer container_{std::vector<ProviderOverride>{}};
  ui::ToolCard* card_ = nullptr;
  std::vector<OpenedPath> opened_;
};

TEST_F(ToolCardTest, a_tap_on_the_header_opens_the_body_above_it_and_a_second_tap_closes_it) {
  auto& card = place({.block = call(ToolKind::shell, "ls", [](auto& b) { b.output = "a\nb"; })});
  ASSERT_NE(card.headerRow(), nullptr);
  // The body doesn't exist while the card is closed: opening builds it and closing drops it.
  EXPECT_EQ(card.body(), nullptr);
  tap(*card.headerRow());
  settle();
  EXPECT_TRUE(card.expanded());
  ASSERT_NE(card.body(), nullptr);
  // The body stands above the header row, which stays the card's bottom edge.
  const auto rows = dynamic_cast<Gtk::Container*>(card.body()->get_parent())->get_children();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], card.body());
  EXPECT_EQ(rows[1], card.headerRow());
  tap(*card.headerRow());
  settle();
  EXPECT_FALSE(card.expanded());
  EXPECT_EQ(card.body(), nullptr);
}

TEST_F(ToolCardTest, a_pending_question_holds_the_body_open_against_the_header) {
  auto& card = place({.block = call(ToolKind::question, "Which one?", [](auto& b) {
                        b.status = ToolStatus::running;
                        QuestionItem item;
                        item.question = "Which one?";
                        b.questions = std::vector{item};
                      })});
  ASSERT_NE(card.body(), nullptr);
  EXPECT_EQ(card.headerFace().title, "Question");
  tap(*card.headerRow());
  settle();
  EXPECT_NE(card.body(), nullptr);
  // expanded() stays false although the body is there: the running question keeps it open, not a
  // toggle by the user.
  EXPECT_FALSE(card.expanded());
}

TEST_F(ToolCardTest, a_title_tap_opens_the_edited_file_at_the_diffs_first_new_line_and_toggles_nothing) {
  auto& card = place({.block = call(ToolKind::fileEdit, "src/main.cpp",
                                    [](auto& b) {
                                      b.filePath = "/srv/app/src/main.cpp";
                                      b.diffUnified = "--- a\n+++ b\n@@ -10,2 +12,3 @@\n-old\n+new";
                                    })},
                     true);
  ASSERT_TRUE(card.titleTappable());
  auto& line = headerLine(card);
  // Lays the header out again from the card's face and the line's real width to learn where the
  // title was painted. The click lands 4 px inside its left edge, at half its height.
  const auto title = layoutToolCardHeader(card.headerFace(), line.get_allocated_width(), look).title;
  clickAt(line, title.x + 4, title.y + title.height / 2);
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].path, "/srv/app/src/main.cpp");
  EXPECT_EQ(opened_[0].line, 12);
  EXPECT_EQ(opened_[0].diff, "--- a\n+++ b\n@@ -10,2 +12,3 @@\n-old\n+new");
  EXPECT_FALSE(card.expanded());
  // Beside the title the same row toggles.
  clickAt(line, line.get_allocated_width() - 4, title.y + title.height / 2);
  EXPECT_TRUE(card.expanded());
  EXPECT_EQ(opened_.size(), 1u);
}

TEST_F(ToolCardTest, without_a_link_scope_a_file_title_is_primary_but_not_tappable) {
  auto& card = place({.block = call(ToolKind::fileRead, "notes.md",
                                    [](auto& b) {
                                      b.filePath = "/srv/notes.md";
                                      b.output = "text";
                                    })});
  // The link styling doesn't depend on a scope, whereas a tappable title needs one to open the
  // file.
  EXPECT_TRUE(card.headerFace().titleLinkStyled);
  EXPECT_FALSE(card.titleTappable());
  auto& line = headerLine(card);
  const auto title = layoutToolCardHeader(card.headerFace(), line.get_allocated_width(), look).title;
  clickAt(line, title.x + 4, title.y + title.height / 2);
  // Nothing opens the file, so the tap is the header's.
  EXPECT_TRUE(card.expanded());
}

TEST_F(ToolCardTest, the_header_reads_as_a_button_named_by_the_title_with_its_expanded_state) {
  auto& card = place({.block = call(ToolKind::shell, "make test", [](auto& b) { b.output = "ok"; })});
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(card.headerRow()->gobj()));
  EXPECT_EQ(atk_object_get_role(accessible), ATK_ROLE_PUSH_BUTTON);
  EXPECT_STREQ(atk_object_get_name(accessible), "make test");
  auto expanded = [&] {
    // The state set describes one moment and carries a reference owned by the caller, so it is
    // fetched at each call and released after use.
    AtkStateSet* states = atk_object_ref_state_set(accessible);
    const bool is = atk_state_set_contains_state(states, ATK_STATE_EXPANDED);
    g_object_unref(states);
    return is;
  };
  EXPECT_FALSE(expanded());
  card.tapHeader();
  settle();
  EXPECT_TRUE(expanded());
}

TEST_F(ToolCardTest, only_the_closed_last_card_shows_its_preview_and_it_leaves_when_opened) {
  auto& card = place({.block = call(ToolKind::shell, "build",
                                    [](auto& b) {
                                      b.command = "make";
                                      b.output = "cc a.c\ncc b.c\ncc c.c";
                                    }),
                      .isLastVisible = true});
  ASSERT_NE(card.preview(), nullptr);
  // The command and the first two lines of output make three lines in all, so cc c.c is left out.
  EXPECT_EQ(card.flags().previewText, "$ make\ncc a.c\ncc b.c");
  card.tapHeader();
  settle();
  EXPECT_EQ(card.preview(), nullptr);
  // New inputs for the same row keep it open; one row higher it has no preview.
  card.setInputs({.block = call(ToolKind::shell, "build", [](auto& b) { b.output = "x"; }), .isLastVisible = false});
  settle();
  EXPECT_TRUE(card.expanded());
  card.tapHeader();
  settle();
  // Closed again, so the null now comes from isLastVisible being false; at the first such check it
  // came from the card being open.
  EXPECT_EQ(card.preview(), nullptr);
}

TEST_F(ToolCardTest, calls_that_started_agent_work_are_one_row_that_opens_it) {
  std::vector<std::string> opened;
  AgentSessionRef task;
  task.id = "task-1";
  // This call has three things it could open: a subagent through agentId, a spawned task and a
  // child thread. Each has its own handler, so the single entry, task task-1, shows that the task
  // takes precedence.
  ToolCardInputs inputs{.block = call(ToolKind::subagent, "Explore", [](auto& b) { b.agentId = "ag"; })};
  inputs.links.onOpenSubagent = [&](const ToolCallBlock& b) { opened.push_back("subagent " + b.id); };
  inputs.links.taskLookup = [task](const ToolCallBlock&) { return std::optional(task); };
  inputs.links.childLookup = [](const ToolCallBlock&) { return std::optional(SpawnedWork{.threadId = "th-1"}); };
  inputs.links.onOpenSpawnedTask = [&](const ToolCallBlock&, const AgentSessionRef& s) { opened.push_back("task " + s.id); };
  inputs.links.onOpenCodexThread = [&](const std::string& id) { opened.push_back("thread " + id); };
  // inputs is copied here, not moved, because its onOpenSubagent is used again below.
  auto& card = place(inputs);
  EXPECT_EQ(card.form(), ToolCardForm::spawnedTaskHeader);
  ASSERT_NE(card.agentHeader(), nullptr);
  EXPECT_EQ(card.headerRow(), nullptr);
  tap(*card.agentHeader());
  runUntilIdle();
  EXPECT_EQ(opened, std::vector<std::string>{"task task-1"});

  // A shell call with output that spawned a session: its row, no preview.
  AgentSessionRef spawned;
  spawned.id = "s-1";
  spawned.title = "Review";
  spawned.activityState = SessionActivityState::working;
  // Having output and being last would give a plain shell call a preview; the agent row takes its
  // place.
  ToolCardInputs shell{.block = call(ToolKind::shell, "claude -p review", [](auto& b) { b.output = "started"; }),
                       .isLastVisible = true};
  shell.links.onOpenSubagent = inputs.links.onOpenSubagent;
  shell.links.spawnLookup = [spawned](const ToolCallBlock&) { return std::optional(spawned); };
  card.setInputs(shell);
  settle();
  EXPECT_EQ(card.form(), ToolCardForm::spawnedSessionHeader);
  EXPECT_EQ(card.preview(), nullptr);
  ASSERT_NE(card.agentHeader(), nullptr);
  EXPECT_EQ(card.agentHeader()->face().title, "Review");
  EXPECT_NE(card.agentHeader()->breathing(), nullptr);
  EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(card.agentHeader()->gobj()))), "Review");
  card.agentHeader()->tap();
  // The row opens through the subagent handler with the call's own block, so the entry bears b1
  // and not the session's s-1.
  EXPECT_EQ(opened.back(), "subagent b1");
}

TEST_F(ToolCardTest, a_peer_target_puts_its_chip_under_the_header) {
  PeerSendTarget target;
  target.tmuxName = "vc-abc";
  target.session.id = "peer-1";
  ToolCardInputs inputs{.block = call(ToolKind::shell, "tmux send-keys -t vc-abc hi")};
  inputs.links.peerSendLookup = [target](const std::shared_ptr<const ToolCallBlock>&) { return std::optional(target); };
  auto& card = place(inputs);
  ASSERT_NE(card.peerChip(), nullptr);
  int chipY = 0, headerY = 0, ignored = 0;
  // Both origins are put in the card's coordinates so that they can be compared; y grows
  // downwards, so the larger one is lower.
  card.peerChip()->translate_coordinates(card, 0, 0, ignored, chipY);
  card.headerRow()->translate_coordinates(card, 0, 0, ignored, headerY);
  EXPECT_GT(chipY, headerY);
}

}  // namespace
}  // namespace vessa
