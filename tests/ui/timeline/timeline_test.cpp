/*
 * Drives a timeline widget in a mapped window and checks what a reader would see of it. Chat data
 * or errors go in through the stream controller of the chat's path, and the tests then pump the
 * loop until the widget tree, the providers, the list of opened paths or the image server show the
 * effect. Rows are built on later frames, so expected changes are waited for by condition, while
 * checks that nothing changes first let some time pass. Widget pointers found on the way are
 * borrowed from the live tree.
 */
#include "ui/timeline/timeline.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/agent_control/agent_tui.h"
#include "state/agent_control/send_outbox.h"
#include "state/discovery/live_session_activity.h"
#include "state/session_search/chat_search_maps.h"
#include "state/markdown_images/markdown_image_box.h"
#include "support/image_server_stand_in.h"
#include "ui/composer/composer_edge_blur.h"
#include "ui/kit/pulse/pulse_spinner.h"
#include "ui/kit/virtual_list.h"
#include "ui/markdown_body/markdown_body_view.h"
#include "ui/timeline/timeline_banners.h"
#include "ui/chat_bubbles/user_bubble.h"
#include "ui/timeline/timeline_window_fixture.h"

namespace vessa {
namespace {

constexpr const char* kPath = "/t/s.jsonl";

AgentSessionRef sessionAt(const std::string& path) { return test::agentSessionAt(AgentKind::codex, "s1", path); }

// `count` turns of one prompt and one reply each, prompt ids "p<i>".
ChatSessionData turns(int count, const std::string& replyText = "Done.") {
  // Blocks go in oldest first, two per turn, without times. For example, turns(2) gives p0, r0,
  // p1, r1 with the texts "Question 0", "Done. 0", "Question 1" and "Done. 1", so the newest
  // prompt is "p" plus count - 1.
  ChatBlocks blocks;
  for (int i = 0; i < count; ++i) {
    const auto n = std::to_string(i);
    blocks.push_back(std::make_shared<UserTextBlock>("p" + n, std::nullopt, "Question " + n));
    blocks.push_back(std::make_shared<AssistantTextBlock>("r" + n, std::nullopt, replyText + " " + n));
  }
  return test::chatOf("s1", std::move(blocks));
}

// A timeline of one Codex session in a window; its chat data comes from the
// test through the real combined chat.
class TimelineViewTest : public test::TimelineWindowTest {
 protected:
  void SetUp() override {
    TimelineWindowTest::SetUp();
    // A skip in the base set-up returns only from that function, so it has to be checked here
    // before the window is used.
    if (IsSkipped()) return;
    tab_ = test::tabShowing("tab-1", sessionAt(kPath));
    ui::TimelineCallbacks callbacks;
    // Each delivery is appended, so back() is the newest data the view has passed on.
    callbacks.onData = [this](const std::shared_ptr<const ChatSessionData>& data) { reported_.push_back(data); };
    view_ = &showTimeline(tab_, std::move(callbacks));
    ASSERT_TRUE(window_->get_mapped());
    // The tests add chat data as their first step, so set-up ends only once the timeline is
    // listening to the controller.
    ASSERT_TRUE(pumpUntil([&] { return chat().hasListener(); }));
  }

  StreamController<ChatSessionData>& chat() { return chatAt(kPath); }

  // Depth-first search for the first mapped widget of type W, or null if there is none, which the
  // tests use to check absence too. An unmapped match is passed over, but its children are still
  // walked. The check at the top of the walk ends the search once something is found, so a later
  // match cannot replace the first.
  template <class W>
  W* find() {
    W* found = nullptr;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
      if (found) return;
      if (auto* hit = dynamic_cast<W*>(&widget); hit && widget.get_mapped()) {
        found = hit;
        return;
      }
      if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
        for (auto* child : container->get_children()) walk(*child);
      }
    };
    walk(*view_);
    return found;
  }

  // The accessible ids of the built rows, bottom-up.
  std::vector<std::string> builtIds() {
    // Empty while there is no list yet. Items without a built row are left out, so a position in
    // the result need not be the item's index in the list.
    std::vector<std::string> ids;
    auto* list = view_->list();
    if (!list) return ids;
    for (int i = 0; i < list->itemCount(); ++i) {
      if (auto* row = list->builtRow(i)) ids.push_back(test::accessibleIdOf(*row));
    }
    return ids;
  }

  // Item 0 is the bottom-most one. The null check comes first because the list does not exist
  // before the chat has data; once this holds, a test may use view_->list().
  bool listShown() { return view_->list() && view_->list()->builtRow(0); }

  // Leaves the bottom as a reader's drag does.
  void readBack(double pixels) {
    // The offset is counted from the bottom, where it is 0, so positive pixels move towards older
    // turns: readBack(400) is expected to bring it above 300.
    view_->list()->setFollowing(false);
    view_->list()->scrollBy(pixels);
  }

  // The painted web image of each reply on screen, with where it is.
  struct ShownImage {
    // Both pointers are borrowed from the body and its layout, while the bounds are a copy. An
    // entry is meant for use soon after it is found, since a new layout may place other boxes.
    ui::MarkdownBodyView* view = nullptr;
    MarkdownWebImageBox* box = nullptr;
    KitRect bounds;
  };
  // Web images are boxes inside a body's layout, not widgets, so the widget walk finds the bodies
  // and then goes through the boxes of each layout unit. A body without a layout yet adds nothing,
  // which is why callers pump until the expected number is there.
  std::vector<ShownImage> shownImages() {
    std::vector<ShownImage> found;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
      if (auto* body = dynamic_cast<ui::MarkdownBodyView*>(&widget); body && body->bodyLayout()) {
        for (std::size_t u = 0; u < body->bodyLayout()->unitCount(); ++u) {
          for (const auto& placed : body->bodyLayout()->boxesOf(u)) {
            if (auto* web = dynamic_cast<MarkdownWebImageBox*>(placed.box)) found.push_back({body, web, placed.bounds});
          }
        }
      }
      if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
        for (auto* child : container->get_children()) walk(*child);
      }
    };
    walk(*view_);
    return found;
  }

  // A press and release inside the image's card, in the body's window.
  void click(const ShownImage& image) {
    // The bounds are taken as coordinates in the body's own window, and the point lies 10 pixels
    // in from the card's top left corner. The release carries the button mask because GDK reports
    // the state from just before the event, when the button was still down. The time grows with
    // each event: the first click uses 1001 and 1002.
    GdkWindow* window = image.view->get_window()->gobj();
    const double x = image.bounds.x + 10;
    const double y = image.bounds.y + 10;
    sendPointerWithState(window, display_->display(), GDK_BUTTON_PRESS, x, y, 1, 0, ++time_);
    sendPointerWithState(window, display_->display(), GDK_BUTTON_RELEASE, x, y, 1, GDK_BUTTON1_MASK, ++time_);
  }

  test::ImageServerStandIn server_;
  guint32 time_ = 1000;
  std::vector<std::shared_ptr<const ChatSessionData>> reported_;
  std::shared_ptr<const OpenTab> tab_;
  // Not owned: it points at the view that showTimeline returned, so it must not be used after
  // dropView().
  ui::Timeline* view_ = nullptr;
};

TEST_F(TimelineViewTest, a_session_opens_at_its_newest_turn_with_item_keys_as_accessible_ids) {
  // Looked for before any data is added, since the spinner belongs to the first load.
  EXPECT_NE(find<ui::PulseSpinner>(), nullptr) << "a spinner while the chat loads for the first time";
  chat().add(turns(3));
  // Older turns of fewer than five blocks are one item; the newest is split
  // into rows, its first row keyed by the turn key.
  ASSERT_TRUE(pumpUntil([&] { return view_->list() && view_->list()->builtRow(0); }));
  auto* list = view_->list();
  const auto ids = builtIds();
  ASSERT_FALSE(ids.empty());
  EXPECT_NE(std::find(ids.begin(), ids.end(), "p2"), ids.end()) << "the newest turn's first row";
  EXPECT_NE(std::find(ids.begin(), ids.end(), "p1"), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), "p0"), ids.end());
  EXPECT_TRUE(list->isDisplayed(0)) << "the bottom-most item is in view";
  EXPECT_NEAR(list->scrollOffset(), 0, 1) << "at the bottom";
  ASSERT_TRUE(pumpUntil([&] { return !reported_.empty(); })) << "the data reaches the screen after the frame";
  EXPECT_EQ(reported_.back()->sessionId, "s1");
}

TEST_F(TimelineViewTest, the_newest_item_is_the_presence_row_and_a_send_works_until_the_transcript_moves) {
  // All times are offsets from the fixture's clock, so that advance() moves the present relative
  // to the blocks and sends.
  const Instant start = loop().clock().now();
  const auto at = [&](int seconds) {
    return Instant::fromMicrosecondsSinceEpoch(start.microsecondsSinceEpoch() + seconds * 1'000'000LL);
  };
  // A single turn whose reply comes at the given second and its prompt one second earlier:
  // timed(5) has p5 at 4 s and r5 at 5 s. The ids follow the seconds, so each call makes a
  // different turn.
  auto timed = [&](int seconds) {
    const auto n = std::to_string(seconds);
    return test::chatOf("s1", {std::make_shared<UserTextBlock>("p" + n, at(seconds - 1), "Question"),
                               std::make_shared<AssistantTextBlock>("r" + n, at(seconds), "Answer")});
  };
  chat().add(timed(-10));
  ASSERT_TRUE(pumpUntil([&] { return listShown(); }));
  ASSERT_FALSE(builtIds().empty());
  EXPECT_EQ(builtIds().front(), "agent-presence-row");

  const auto key = agentSessionKeyOf("box", sessionAt(kPath));
  // Gives nothing until the session has an entry. The first wait below checks for that, and the
  // later ones dereference the result directly.
  const auto published = [&]() -> std::optional<SessionActivity> {
    const auto activities = container_->read(liveSessionActivityProvider);
    const auto found = activities->find(key);
    return found == activities->end() ? std::nullopt : std::optional(found->second);
  };
  ASSERT_TRUE(pumpUntil([&] { return published() && published()->state == SessionActivityState::completed; }));

  // The send at 0 s is later than the newest reply at -10 s, so the transcript does not answer it
  // yet.
  container_->read(agentSendPulseProvider.notifier())->markSent(key, at(0));
  ASSERT_TRUE(pumpUntil([&] { return published()->state == SessionActivityState::working; }))
      << "the agent works from the send";
  EXPECT_EQ(published()->at, at(0));

  // The clock moves before the data comes, so the reply at 5 s is not in the future when it
  // arrives.
  advance(seconds(5));
  chat().add(timed(5));
  ASSERT_TRUE(pumpUntil([&] { return published()->state == SessionActivityState::completed; }))
      << "the transcript moved";
  EXPECT_EQ(published()->at, at(5));

  // A send the transcript never shows stops counting as work after 90 s.
  container_->read(agentSendPulseProvider.notifier())->markSent(key, at(5));
  ASSERT_TRUE(pumpUntil([&] { return published()->state == SessionActivityState::working; }));
  // The send was marked at 5 s, which is also the present and the time of the newest reply. After
  // 89 s it is still within the limit; the 2 s added below make it 91 s and end it.
  advance(seconds(89));
  // Lets pending work run, so that a state that ended too early would show here.
  runUntilIdle();
  EXPECT_EQ(published()->state, SessionActivityState::working);
  advance(seconds(2));
  ASSERT_TRUE(pumpUntil([&] { return published()->state == SessionActivityState::completed; }));
}

TEST_F(TimelineViewTest, the_lower_edge_blurs_only_while_there_is_more_content_than_room) {
  // One turn leaves room to spare in the window, while the 40 turns added later do not fit.
  chat().add(turns(1));
  ASSERT_TRUE(pumpUntil([&] { return view_->list() && view_->list()->builtRow(0); }));
  // The condition is never true, so this just runs the loop for the given time. An absence checked
  // at once would prove nothing, because the frame that could add the widget might not have run
  // yet.
  pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(find<ui::ComposerEdgeBlur>(), nullptr);
  chat().add(turns(40));
  ASSERT_TRUE(pumpUntil([&] { return find<ui::ComposerEdgeBlur>() != nullptr; }));
  const auto* edge = find<ui::ComposerEdgeBlur>();
  EXPECT_EQ(edge->get_allocated_height(), 8);
  EXPECT_EQ(edge->get_allocated_width(), view_->get_allocated_width());
}

TEST_F(TimelineViewTest, rows_of_the_newest_turn_stay_built_while_the_rest_of_the_turn_comes_in) {
  auto data = turns(2);
  chat().add(data);
  // Looks the row up by id on each call, because new rows at the bottom shift the indices. The
  // list may still be null on the first calls.
  auto rowWithId = [&](const std::string& id) -> Gtk::Widget* {
    auto* list = view_->list();
    for (int i = 0; list && i < list->itemCount(); ++i) {
      if (auto* row = list->builtRow(i); row && test::accessibleIdOf(*row) == id) return row;
    }
    return nullptr;
  };
  // The prompt's row has the turn key alone as its id; a reply's row adds its own part, as in "p1
  // :: final:r1".
  ASSERT_TRUE(pumpUntil([&] { return rowWithId("p1") && rowWithId("p1 :: final:r1"); }));
  // Kept for comparing addresses only; it is not dereferenced after the update.
  Gtk::Widget* prompt = rowWithId("p1");

  // The agent goes on: a tool call and a second reply join the newest turn.
  ChatBlocks more(data.blocks->begin(), data.blocks->end());
  // The copied list shares the old block objects, so the turn grows from p1, r1 to p1, r1, t1, r1b
  // under the same turn key.
  more.push_back(std::make_shared<ToolCallBlock>("t1", std::nullopt, "Bash", ToolKind::shell, "ls"));
  more.push_back(std::make_shared<AssistantTextBlock>("r1b", std::nullopt, "Also done."));
  chat().add(test::chatOf("s1", std::move(more)));
  ASSERT_TRUE(pumpUntil([&] { return rowWithId("p1 :: final:r1b") != nullptr; })) << ::testing::PrintToString(builtIds());
  EXPECT_EQ(rowWithId("p1"), prompt) << "the prompt's row is the one built before";
}

TEST_F(TimelineViewTest, the_bubble_of_the_newest_prompt_stays_while_its_reply_comes_in) {
  // Chosen before any data arrives, so the first rows are already built as bubbles.
  chooseBubbleView();
  auto data = turns(2);
  chat().add(data);
  // Collects every bubble in tree order, mapped or not, unlike find(). Comparing two results
  // therefore checks both which bubbles exist and their order.
  auto bubbles = [&] {
    std::vector<ui::UserBubble*> found;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
      if (auto* bubble = dynamic_cast<ui::UserBubble*>(&widget)) found.push_back(bubble);
      if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
        for (auto* child : container->get_children()) walk(*child);
      }
    };
    walk(*view_);
    return found;
  };
  ASSERT_TRUE(pumpUntil([&] { return bubbles().size() == 2; }));
  const auto before = bubbles();

  ChatBlocks more(data.blocks->begin(), data.blocks->end());
  more.push_back(std::make_shared<ToolCallBlock>("t1", std::nullopt, "Bash", ToolKind::shell, "ls"));
  more.push_back(std::make_shared<AssistantTextBlock>("r1b", std::nullopt, "Also done."));
  chat().add(test::chatOf("s1", std::move(more)));
  // Six blocks are the four of turns(2) plus the two added. This shows that the update has
  // arrived; the short pump after it gives the rows time to change if they were going to.
  ASSERT_TRUE(pumpUntil([&] { return !reported_.empty() && reported_.back()->blocks->size() == 6; }));
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(bubbles(), before) << "both prompts keep their bubbles";
}

TEST_F(TimelineViewTest, a_long_transcript_builds_only_the_rows_near_the_viewport) {
  chat().add(turns(2000));
  // Each of the 1999 older turns is one item and the newest is split into several, so the count is
  // given as a lower bound and not as an exact number.
  ASSERT_TRUE(pumpUntil([&] { return view_->list() && view_->list()->itemCount() >= 2000 && view_->list()->builtRow(0); }));
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  // The bound is loose on purpose of layout differences: it has to be far below 2000, not match a
  // certain window height.
  EXPECT_LT(view_->list()->builtRowCount(), 60) << "rows are built for the viewport and its cache extent only";
}

// The list shows a row, not every part of it: each view shows its own parts
// and what it keeps hidden stays so.
TEST_F(TimelineViewTest, a_row_shows_the_parts_its_views_show_and_no_part_they_hid) {
  // Only the first turn's reply is narration; the second turn has a plain reply, so a mark on its
  // row would be wrong.
  auto narration = std::make_shared<AssistantTextBlock>("r0", std::nullopt, "Read the config first.");
  narration->isNarration = true;
  chat().add(test::chatOf("s1", {std::make_shared<UserTextBlock>("p0", std::nullopt, "Why does it fail?"), narration,
                                 std::make_shared<UserTextBlock>("p1", std::nullopt, "And now?"),
                                 std::make_shared<AssistantTextBlock>("r1", std::nullopt, "It passes.")}));
  ASSERT_TRUE(pumpUntil([&] { return listShown() && view_->list()->isDisplayed(0); }));
  std::vector<std::string> summarized;
  std::vector<std::string> unshown;
  std::function<void(Gtk::Widget&, const std::string&)> walk = [&](Gtk::Widget& widget, const std::string& row) {
    // The walk carries the id of the row it started from, so a part found deep inside is reported
    // under its row. get_visible() is the widget's own flag and does not depend on scrolling, and
    // below a hidden widget the walk stops, since its children cannot show either.
    auto* label = dynamic_cast<Gtk::Label*>(&widget);
    if (!widget.get_visible()) {
      // Marked so, a part waits for its view to show it; unmarked, it was
      // left out.
      if (!widget.get_no_show_all()) unshown.push_back(row + ": " + G_OBJECT_TYPE_NAME(widget.gobj()));
      return;
    }
    if (label && label->get_text() == "(summarized)") summarized.push_back(row);
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
      for (auto* child : container->get_children()) walk(*child, row);
    }
  };
  for (int i = 0; i < view_->list()->itemCount(); ++i) {
    if (auto* row = view_->list()->builtRow(i)) walk(*row, test::accessibleIdOf(*row));
  }
  // Compared with an empty list, not just tested for emptiness, so that a failure prints each
  // entry as row id and widget type.
  EXPECT_EQ(unshown, std::vector<std::string>{});
  // The older turn is one item keyed by its prompt, so the mark on reply r0 is reported as "p0".
  EXPECT_EQ(summarized, std::vector<std::string>{"p0"}) << "only the narration is marked summarized";
}

TEST_F(TimelineViewTest, a_chat_without_turns_says_no_messages_yet) {
  // Only the session id is set. This is a chat that loaded and has nothing in it, which must look
  // different from one that failed: a hint, but no retry button.
  ChatSessionData empty;
  empty.sessionId = "s1";
  chat().add(std::move(empty));
  ASSERT_TRUE(pumpUntil([&] { return find<ui::CenteredHint>() != nullptr; }));
  EXPECT_EQ(find<ui::CenteredHint>()->text().get_text(), "No messages yet. Type one below.");
  EXPECT_EQ(find<ui::CenteredHint>()->retry(), nullptr);
}

// The same kind of error is sent twice, and the outcome depends on whether data came before it:
// first a hint with a retry, then no hint and an unchanged list.
TEST_F(TimelineViewTest, an_error_before_data_offers_a_retry_and_an_error_after_data_keeps_the_data) {
  chat().addError(std::make_exception_ptr(PlatformError("io", "gone")));
  ASSERT_TRUE(pumpUntil([&] { return find<ui::CenteredHint>() != nullptr; }));
  auto* hint = find<ui::CenteredHint>();
  EXPECT_EQ(hint->text().get_text(), "Couldn't load this session. Try again.");
  ASSERT_NE(hint->retry(), nullptr);
  // Set-up has already opened the chat, so the retry is seen as growth over this count.
  const auto before = opened_.size();
  hint->retry()->clicked();
  ASSERT_TRUE(pumpUntil([&] { return opened_.size() > before; })) << "retry reads the chat again";

  // The retry reads the chat again, so data is added only once there is a listener for it.
  ASSERT_TRUE(pumpUntil([&] { return chat().hasListener(); }));
  chat().add(turns(2));
  ASSERT_TRUE(pumpUntil([&] { return listShown(); }));
  const int items = view_->list()->itemCount();
  chat().addError(std::make_exception_ptr(PlatformError("io", "gone again")));
  // Time for the error to reach the view, as the checks below expect that nothing changes.
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(find<ui::CenteredHint>(), nullptr);
  ASSERT_TRUE(listShown()) << "the last data stays shown";
  EXPECT_EQ(view_->list()->itemCount(), items);
}

TEST_F(TimelineViewTest, the_same_session_and_path_keep_the_reading_place_and_another_path_resets_it) {
  chat().add(turns(60));
  ASSERT_TRUE(pumpUntil([&] { return view_->list() && view_->list()->builtRow(0); }));
  auto* list = view_->list();
  readBack(400);
  ASSERT_TRUE(pumpUntil([&] { return list->scrollOffset() > 300; }));
  // The offset really reached is kept for the comparison, not the 400 pixels asked for.
  const double offset = list->scrollOffset();

  // The session reference is a new object with equal content, so the view has to recognise the
  // session by value. Keeping the same list object is part of the check.
  view_->setInputs(tab_, sessionAt(kPath), {});
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(view_->list(), list);
  EXPECT_NEAR(list->scrollOffset(), offset, 1) << "same session key and path: scroll kept";

  // Only the path differs; the session id is still "s1".
  view_->setInputs(tab_, sessionAt("/t/other.jsonl"), {});
  ASSERT_TRUE(pumpUntil([&] { return !opened_.empty() && opened_.back() == "/t/other.jsonl"; }));
  // Data for the new path goes through that path's own stream, hence the wait until it has been
  // opened.
  deliver("/t/other.jsonl", turns(2));
  ASSERT_TRUE(pumpUntil([&] { return listShown(); }));
  // The list is asked for again, because the pointer taken above may belong to the former path.
  EXPECT_NEAR(view_->list()->scrollOffset(), 0, 1) << "another path: back at the newest";
}

TEST_F(TimelineViewTest, the_last_chat_of_a_session_to_go_clears_its_search_entries) {
  const auto key = agentSessionKeyOf("box", sessionAt(kPath));
  // Both entries are set before the chat has data, under the key that the two timelines share.
  container_->read(sessionSearchJumpProvider.notifier())->set(key, SessionSearchJump{0, 0, "question", 10, "q"});
  container_->read(chatSearchNavProvider.notifier())->publish(key, ChatSearchNav{"ctx", 0, 1});
  chat().add(turns(1));
  ASSERT_TRUE(pumpUntil([&] { return listShown(); }));
  // The session opened again while its old chat is still going away, as
  // when a search hit opens the session in a new chat screen.
  auto successor = std::make_unique<ui::Timeline>(*container_, tab_, sessionAt(kPath),
                                                  std::map<std::string, WorkViewMode>{}, ui::TimelineCallbacks{},
                                                  test::lightTimelineTheme);
  // The successor has to exist before this call; otherwise the view dropped here would be the last
  // one for the session and the entries would go with it. The successor is not placed in the
  // window, so its existence alone has to keep them.
  dropView();
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(container_->read(sessionSearchJumpProvider)->contains(key)) << "the open successor keeps the hit";
  EXPECT_TRUE(container_->read(chatSearchNavProvider)->contains(key));

  // Now no timeline of the session is left, and both entries must go.
  successor.reset();
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_FALSE(container_->read(sessionSearchJumpProvider)->contains(key));
  EXPECT_FALSE(container_->read(chatSearchNavProvider)->contains(key));
}

// A hit in history the chat has not loaded: the timeline asks for it once
// per hit; segments that cannot be extended (none here) reload the chat.
TEST_F(TimelineViewTest, a_search_hit_before_the_loaded_window_loads_the_history_once) {
  const auto key = agentSessionKeyOf("box", sessionAt(kPath));
  // Two turns that claim to start at windowStart in a longer history, with hasMore set to say that
  // older content exists.
  auto windowed = [](std::int64_t windowStart) {
    auto data = turns(2);
    data.hasMore = true;
    data.windowStart = windowStart;
    data.generation = 4;
    return data;
  };
  chat().add(windowed(50000));
  ASSERT_TRUE(pumpUntil([&] { return listShown(); }));
  // The baseline includes the opening done in set-up, so the checks below count only reloads
  // caused by a hit.
  const auto opened = opened_.size();

  // 60000 lies after the window's start at 50000.
  container_->read(sessionSearchJumpProvider.notifier())->set(key, SessionSearchJump{60000, 60000, "question", 10, "q"});
  pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(opened_.size(), opened) << "a hit inside the loaded window needs nothing";

  // 120 and 100 both lie before 50000, so the hit is in the part that is not loaded.
  container_->read(sessionSearchJumpProvider.notifier())->set(key, SessionSearchJump{120, 100, "question", 10, "q"});
  ASSERT_TRUE(pumpUntil([&] { return opened_.size() == opened + 1; })) << "the chat reloads for the older hit";
  // The reload brings the same window again, so the hit is still outside it. Without the limit of
  // one request per hit, each delivery would start another reload.
  chat().add(windowed(50000));
  pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(opened_.size(), opened + 1) << "once per hit, however often the data comes";
}

// One reply per turn, each under its own prompt.
ChatSessionData replies(const std::vector<std::string>& texts) {
  ChatBlocks blocks;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto n = std::to_string(i);
    blocks.push_back(std::make_shared<UserTextBlock>("p" + n, std::nullopt, "Show " + n));
    // The text goes in as given, unlike in turns(), which adds a number; an image's markdown must
    // stay as written. Prompts are "p<i>" and replies "a<i>".
    blocks.push_back(std::make_shared<AssistantTextBlock>("a" + n, std::nullopt, texts[i]));
  }
  return test::chatOf("s1", std::move(blocks));
}

TEST_F(TimelineViewTest, a_web_image_waits_for_a_tap_on_its_card_and_is_remembered_for_the_session) {
  const std::string image = "![chart](" + server_.url("/image.png") + ")";
  chat().add(replies({"First look:\n\n" + image}));
  std::vector<ShownImage> images;
  // The assignment inside the condition keeps the result of the last look, so images holds the
  // card that is used below.
  ASSERT_TRUE(pumpUntil([&] { return (images = shownImages()).size() == 1; })) << "the image is a card, not its alt text";
  EXPECT_EQ(images[0].box->shownTexts(), (std::vector<std::string>{"127.0.0.1", "Tap to load image"}));
  // Gives a fetch that starts by itself the time to reach the server before the request list is
  // checked.
  pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_TRUE(server_.requests().empty()) << "nothing is fetched before the tap";

  click(images[0]);
  // This fetch goes through the test's image server, so it gets a longer limit than the waits for
  // frames.
  ASSERT_TRUE(pumpUntil([&] { return images[0].box->state().phase == WebImagePhase::loaded; }, std::chrono::seconds(20)));
  EXPECT_EQ(server_.requestsTo("/image.png"), 1);

  // The second reply shows the same address on a card that was not tapped, so its loaded state can
  // come only from what the session remembers.
  chat().add(replies({"First look:\n\n" + image, "Again:\n\n" + image}));
  ASSERT_TRUE(pumpUntil([&] { return shownImages().size() == 2; }));
  for (const auto& shown : shownImages()) EXPECT_EQ(shown.box->state().phase, WebImagePhase::loaded);
  pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(server_.requestsTo("/image.png"), 1) << "once per address";
}

}  // namespace
}  // namespace vessa
