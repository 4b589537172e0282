/*
 * Checks how search highlighting reaches rendered chat text, first with single replies under
 * hand-made scopes, then in a whole timeline. Both parts read the result through highlightedTexts,
 * which walks the widget tree and collects the text runs drawn in the highlight colour. Painting
 * happens later than the change that causes it, so the tests pump the loop until the expected
 * marks appear. The timeline part feeds chat data through a stream, sets a search jump in the
 * provider container and waits for the view to scroll and mark the hit.
 */
#include "ui/markdown/search_highlight_scope_box.h"

#include <atk/atk.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/stream.h"
#include "state/agent_control/agent_tui.h"
#include "state/chat/chat_session_stream.h"
#include "state/markdown/search_highlight.h"
#include "state/session_search/chat_search_maps.h"
#include "state/terminal/open_tabs.h"
#include "ui/gtk_test.h"
#include "ui/kit/virtual_list.h"
#include "ui/markdown/chat_markdown.h"
#include "ui/markdown/chat_markdown_body.h"
#include "ui/markdown_body/markdown_body_view.h"
#include "ui/timeline/timeline.h"
#include "ui/timeline/timeline_window_fixture.h"

namespace vessa {
namespace {

AppTheme lightTheme() { return AppTheme::light(0xFF4682B4); }

// The texts drawn with the search highlight in every painted body under
// `root`, top to bottom.
std::vector<std::string> highlightedTexts(Gtk::Widget& root) {
  // Runs are recognised by background colour alone, so the bodies looked at have to be drawn with
  // the same theme as this one.
  const auto marking = searchHighlightStyle(lightTheme().colorScheme).backgroundColor;
  std::vector<std::string> found;
  // A std::function because the lambda calls itself and needs a named type to capture.
  std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
    // A body that has no layout yet contributes nothing, which is why callers wait instead of
    // reading once.
    if (auto* body = dynamic_cast<ui::MarkdownBodyView*>(&widget); body && body->bodyLayout()) {
      for (std::size_t u = 0; u < body->bodyLayout()->unitCount(); ++u) {
        const auto& text = body->bodyLayout()->unitText(u);
        for (const auto& run : text.runs) {
          // `end` is an offset and substr takes a length: a run from 0 to 5 in "Alpha then beta."
          // gives "Alpha".
          if (run.style.backgroundColor == marking) found.push_back(text.text.substr(run.start, run.end - run.start));
        }
      }
    }
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
      for (auto* child : container->get_children()) walk(*child);
    }
  };
  walk(root);
  return found;
}

// The widget is managed, so the container it is packed into owns it and removing it there can
// destroy it.
ui::ChatMarkdown* reply(const std::string& text) {
  ChatMarkdownInputs inputs;
  inputs.text = text;
  return Gtk::make_managed<ui::ChatMarkdown>(std::move(inputs), lightTheme);
}

class SearchHighlightScopeBoxTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(400, 300);
    column_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    window_->add(*column_);
    window_->show_all();
  }
  void TearDown() override {
    // Takes the widget tree down while the base fixture is still up and the scopes its boxes refer
    // to still exist.
    window_.reset();
    GtkTest::TearDown();
  }
  // Waits for the painted bodies to settle on `wanted`.
  bool highlights(Gtk::Widget& view, const std::vector<std::string>& wanted) {
    // Compares the whole list, order included, so an extra mark fails as well as a missing one. An
    // empty `wanted` holds as soon as nothing is marked.
    return pumpUntil([&] { return highlightedTexts(view) == wanted; });
  }

  // Declared before the window, so the scopes outlive the boxes that refer to them.
  SearchHighlightScope outer_;
  SearchHighlightScope inner_;
  Gtk::Box* column_ = nullptr;
  std::unique_ptr<Gtk::Window> window_;
};

TEST_F(SearchHighlightScopeBoxTest, a_reply_marks_the_query_of_the_nearest_scope_above_it) {
  outer_.setQuery("alpha");
  inner_.setQuery("beta");
  struct Case {
    const char* name;
    // Places the reply in the window, under the scopes it wants.
    std::function<Gtk::Widget*(Gtk::Widget& reply)> place;
    std::vector<std::string> marked;
  };
  const std::vector<Case> cases = {
      {"outside any scope", [](Gtk::Widget& view) { return &view; }, {}},
      {"under one scope",
       [this](Gtk::Widget& view) { return Gtk::make_managed<ui::SearchHighlightScopeBox>(view, outer_); },
       {"Alpha"}},
      {"under a scope inside another",
       [this](Gtk::Widget& view) {
         // The box on inner_ sits directly around the reply and the one on outer_ around that box,
         // so "beta" is marked and "Alpha" is not.
         auto* near = Gtk::make_managed<ui::SearchHighlightScopeBox>(view, inner_);
         return Gtk::make_managed<ui::SearchHighlightScopeBox>(*near, outer_);
       },
       {"beta"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* view = reply("Alpha then beta.");
    auto* placed = c.place(*view);
    column_->pack_start(*placed, Gtk::PACK_SHRINK);
    placed->show_all();
    EXPECT_TRUE(highlights(*view, c.marked)) << ::testing::PrintToString(highlightedTexts(*view));
    // Empties the column for the next case. The column held the only lasting reference, so
    // `placed` and `view` must not be used after this.
    column_->remove(*placed);
  }
}

TEST_F(SearchHighlightScopeBoxTest, a_reply_moved_to_another_scope_follows_that_one) {
  outer_.setQuery("alpha");
  inner_.setQuery("beta");
  auto* first = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto* second = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column_->pack_start(*Gtk::make_managed<ui::SearchHighlightScopeBox>(*first, outer_), Gtk::PACK_SHRINK);
  column_->pack_start(*Gtk::make_managed<ui::SearchHighlightScopeBox>(*second, inner_), Gtk::PACK_SHRINK);
  column_->show_all();
  auto* view = reply("Alpha then beta.");
  // Kept alive across the move, as a list keeps a row it sets aside.
  view->reference();
  first->pack_start(*view, Gtk::PACK_SHRINK);
  view->show_all();
  ASSERT_TRUE(highlights(*view, {"Alpha"}));
  first->remove(*view);
  second->pack_start(*view, Gtk::PACK_SHRINK);
  EXPECT_TRUE(highlights(*view, {"beta"}));
  // "then" occurs in the reply, so a link left over to the old scope would show up as a different
  // mark.
  outer_.setQuery("then");
  // The condition is never true, so this runs the loop for the full 100 ms. Showing that nothing
  // changes takes time, not an event to wait for.
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(highlightedTexts(*view), std::vector<std::string>{"beta"}) << "the scope it left no longer reaches it";
  // Balances the reference taken above; the second box still holds the reply.
  view->unreference();
}

TEST_F(SearchHighlightScopeBoxTest, the_bodies_are_built_again_only_when_the_query_text_changes) {
  auto* view = reply("One needle in the text.");
  column_->pack_start(*Gtk::make_managed<ui::SearchHighlightScopeBox>(*view, outer_), Gtk::PACK_SHRINK);
  column_->show_all();
  ASSERT_TRUE(highlights(*view, {}));
  // Bodies are told apart by a name given to them: a new one may take a
  // freed one's address.
  const auto markBodies = [&](const char* name) {
    // The bodies are fetched anew at each use, because a rebuild can free those of an earlier
    // call.
    for (auto* body : view->bodies()) body->set_name(name);
  };
  const auto bodiesNamed = [&](const char* name) {
    const auto bodies = view->bodies();
    // all_of is true for an empty range, so a reply without bodies has to be ruled out separately.
    return !bodies.empty() && std::all_of(bodies.begin(), bodies.end(), [&](auto* body) { return body->get_name() == name; });
  };
  markBodies("plain");
  outer_.setQuery("needle");
  ASSERT_TRUE(highlights(*view, {"needle"}));
  EXPECT_FALSE(bodiesNamed("plain")) << "a new query builds the bodies again";
  markBodies("marked");
  // Setting an equal text must leave the bodies alone; a rebuild would lose the name "marked".
  outer_.setQuery("needle");
  pumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_TRUE(bodiesNamed("marked")) << "the same query again keeps the bodies";
  outer_.setQuery(std::nullopt);
  EXPECT_TRUE(highlights(*view, {}));
}

// Serves both as the session's file path and as the key of the stream the test feeds, so the two
// must stay equal.
constexpr const char* kPath = "/t/s.jsonl";

AgentSessionRef codexSession() {
  AgentSessionRef session;
  session.agent = AgentKind::codex;
  session.id = "s1";
  session.filePath = kPath;
  return session;
}

// `count` turns of a prompt and a reply each; the reply of turn `hit` names
// the lighthouse.
ChatSessionData turnsWithHitAt(int count, int hit) {
  // For i = 3 the blocks are "p3" with "Question 3" and "r3" with the reply. The tests look rows
  // up by these ids. A `hit` outside 0 to count - 1 leaves all replies calm.
  ChatBlocks blocks;
  for (int i = 0; i < count; ++i) {
    const auto n = std::to_string(i);
    blocks.push_back(std::make_shared<UserTextBlock>("p" + n, std::nullopt, "Question " + n));
    const std::string text = i == hit ? "Turn " + n + " passes the Lighthouse on the left." : "Turn " + n + " is calm.";
    blocks.push_back(std::make_shared<AssistantTextBlock>("r" + n, std::nullopt, text));
  }
  ChatSessionData data;
  data.sessionId = "s1";
  data.blocks = makeChatBlockList(std::move(blocks));
  return data;
}

// A timeline of one session in a window, its chat data handed in by the
// test through the real combined chat.
class TimelineSearchHighlightTest : public test::TimelineWindowTest {
 protected:
  void SetUp() override {
    TimelineWindowTest::SetUp();
    if (IsSkipped()) return;
    view_ = &showTimeline(test::tabShowing("tab-1", codexSession()));
    // Data is added only once the timeline listens to the stream.
    ASSERT_TRUE(pumpUntil([&] { return chat().hasListener(); }));
  }
  StreamController<ChatSessionData>& chat() { return chatAt(kPath); }
  void searchFor(const std::string& query, const std::string& snippet) {
    // The length is in bytes, 10 for "lighthouse".
    container_->read(sessionSearchJumpProvider.notifier())
        ->set(key_, SessionSearchJump{0, 0, query, static_cast<std::int64_t>(query.size()), snippet});
  }
  bool displayed(const std::string& key) {
    auto* list = view_->list();
    if (!list) return false;
    for (int i = 0; i < list->itemCount(); ++i) {
      auto* row = list->builtRow(i);
      // A list can keep rows built outside the visible part, so being built is not enough.
      if (!row || !list->isDisplayed(i)) continue;
      const char* id = atk_object_get_accessible_id(gtk_widget_get_accessible(row->gobj()));
      // Compares whole ids, so the row "p39" does not pass for "p3".
      if (id && key == id) return true;
    }
    return false;
  }

  // The jump is set and cleared under this one key, so clearing ends exactly the search that was
  // started.
  AgentSessionKey key_ = agentSessionKeyOf("box", codexSession());
  ui::Timeline* view_ = nullptr;
};

TEST_F(TimelineSearchHighlightTest, a_search_hit_far_up_is_scrolled_into_view_and_marked_until_the_search_ends) {
  chat().add(turnsWithHitAt(40, 3));
  // The timeline opens at its newest turn, number 39, which leaves turn 3 far above the visible
  // part.
  ASSERT_TRUE(pumpUntil([&] { return displayed("p39"); }));
  EXPECT_TRUE(highlightedTexts(*view_).empty()) << "nothing is marked without a search";

  searchFor("lighthouse", "passes the Lighthouse on the left");
  // Waits for the prompt of the hit's turn; the mark itself is in the reply "r3" and is awaited
  // separately below.
  ASSERT_TRUE(pumpUntil([&] { return displayed("p3"); })) << "the hit's turn is brought into view";
  EXPECT_TRUE(pumpUntil([&] { return highlightedTexts(*view_) == std::vector<std::string>{"Lighthouse"}; }))
      << ::testing::PrintToString(highlightedTexts(*view_));

  container_->read(sessionSearchJumpProvider.notifier())->clear(key_);
  EXPECT_TRUE(pumpUntil([&] { return highlightedTexts(*view_).empty(); })) << "closing the search unmarks the hit";
}

}  // namespace
}  // namespace vessa
