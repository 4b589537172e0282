/*
 * Drives the model behind a project's search field under a clock the tests move by hand. Edits
 * reach the shared query map 200 ms after the last key, while clear writes at once and drops the
 * waiting edit. Focus is mirrored into a shared provider, and focus, text and the bar's side
 * together decide whether the field shows open, floating or not at all.
 */
#include "state/session_search/session_search_field_model.h"

#include <gtest/gtest.h>

#include <vector>

#include "state/session_search/session_search.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

const ProjectKey app{"box", "/w/app"};
const ProjectKey api{"box", "/w/api"};

class SessionSearchFieldModelTest : public test::LoopTest {
 protected:
  // Logs app's query on each publication of the map, with a missing entry logged as an empty
  // string so that a clear is visible too.
  SessionSearchFieldModelTest()
      : queried_(container_.listen(sessionSearchQueryProvider,
                                   [this](const auto&, const auto& next) {
                                     auto found = next->find(app);
                                     queries_.push_back(found == next->end() ? "" : found->second);
                                   })) {}
  // Reads the query stored for app, whichever project the model is showing at the time.
  std::string focusedQuery() {
    auto all = container_.read(sessionSearchQueryProvider);
    auto found = all->find(app);
    return found == all->end() ? "" : found->second;
  }

  ProviderContainer container_;
  std::vector<std::string> queries_;
  // Declared last, so it is destroyed first and the listener cannot run once queries_ is gone.
  ProviderSubscription queried_;
};

TEST_F(SessionSearchFieldModelTest, three_quick_keys_set_one_query_200_ms_after_the_last_and_clear_is_at_once) {
  SessionSearchFieldModel field(container_, app);
  field.expand();
  field.setFocused(true);
  // Keys fall at 0, 150 and 300 ms and the loop ends at 450, which is 150 after the last one. The
  // next 49 ms reach 199, and one more reaches the 200 that publishes.
  for (const char* typed : {"f", "fi", "fix"}) {
    field.edit(typed);
    advance(milliseconds(150));
  }
  EXPECT_TRUE(queries_.empty()) << "each key restarts the wait";
  advance(milliseconds(49));
  EXPECT_TRUE(queries_.empty());
  advance(milliseconds(1));
  EXPECT_EQ(queries_, std::vector<std::string>{"fix"});

  field.edit("fixe");
  field.clear();
  EXPECT_EQ(queries_, (std::vector<std::string>{"fix", ""})) << "cleared without waiting";
  advance(seconds(1));
  EXPECT_EQ(queries_.size(), 2u) << "the pending key was dropped with the clear";
  EXPECT_EQ(field.text(), "");
}

TEST_F(SessionSearchFieldModelTest, shows_the_field_while_in_use_and_collapses_once_empty_and_left) {
  SessionSearchFieldModel field(container_, app);
  EXPECT_FALSE(field.showsOpenField());
  field.expand();
  field.setFocused(true);
  EXPECT_TRUE(field.showsOpenField());
  EXPECT_TRUE(*container_.read(sessionSearchFocusProvider));
  field.edit("fix");
  field.setFocused(false);
  EXPECT_TRUE(field.showsOpenField()) << "a field with text stays open";
  EXPECT_FALSE(field.idle());
  EXPECT_FALSE(*container_.read(sessionSearchFocusProvider));
  field.setFocused(true);
  // Emptying a focused field does not collapse it by itself. The checks come after the focus
  // leaves, when both conditions hold.
  field.edit("");
  field.setFocused(false);
  EXPECT_FALSE(field.showsOpenField());
  EXPECT_FALSE(field.expanded());
}

TEST_F(SessionSearchFieldModelTest, another_project_shows_its_query_unless_the_user_is_typing) {
  container_.read(sessionSearchQueryProvider.notifier())->set(api, "deploy");
  SessionSearchFieldModel field(container_, app);
  field.setProject(api);
  EXPECT_EQ(field.text(), "deploy");
  field.setFocused(true);
  field.edit("dep");
  field.setProject(app);
  EXPECT_EQ(field.text(), "dep") << "the typed text stays while focused";
  advance(seconds(1));
  // By now the 200 ms are long over, so an edit still waiting from before the switch would have
  // been written under one of the projects.
  EXPECT_EQ(focusedQuery(), "") << "the switch dropped the pending key";
  field.edit("depl");
  advance(milliseconds(200));
  EXPECT_EQ(focusedQuery(), "depl") << "the next change goes to the new project";
}

TEST_F(SessionSearchFieldModelTest, a_side_bar_floats_the_field_while_it_is_in_use) {
  SessionSearchFieldModel field(container_, app);
  field.setFocused(true);
  field.edit("fix");
  field.setSide(OpBarSide::right);
  EXPECT_TRUE(field.floatingShown());
  EXPECT_FALSE(field.showsOpenField()) << "the button stays on the rail";
  field.setSide(OpBarSide::bottom);
  EXPECT_FALSE(field.floatingShown());
  EXPECT_TRUE(field.showsOpenField());
}

TEST_F(SessionSearchFieldModelTest, going_away_with_the_focus_gives_it_up_and_keeps_the_query) {
  {
    // The block ends with the field still focused, so its destruction has to reset the shared
    // focus flag.
    SessionSearchFieldModel field(container_, app);
    field.setFocused(true);
    field.edit("fix");
    // Lets the waiting edit be stored first. What is tested is that a stored query outlives the
    // field.
    advance(milliseconds(200));
  }
  EXPECT_FALSE(*container_.read(sessionSearchFocusProvider));
  EXPECT_EQ(focusedQuery(), "fix");
}

}  // namespace
}  // namespace vessa
