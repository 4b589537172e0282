/*
 * Exercises four small pieces of provider state: the restore order of sessions per project, the
 * model hints by session, the snapshot revision per project and the pending quote focus. Tests
 * change state through a provider's notifier and read the result back through the container, and
 * some also count how often listeners are told. The fixture is built anew for each test, so every
 * one starts from empty state.
 */
#include "state/agent_sessions/session_hints.h"

#include <gtest/gtest.h>

#include "core/providers/provider_container.h"

namespace vessa {
namespace {

const ProjectKey kProject{.hostId = "host-1", .path = "/srv/app"};

// The range ends before first + count: idsFrom(10, 20) gives s10 to s29.
std::vector<std::string> idsFrom(int first, int count) {
  std::vector<std::string> ids;
  for (int i = first; i < first + count; ++i) ids.push_back("s" + std::to_string(i));
  return ids;
}

class SessionHintsTest : public testing::Test {
 protected:
  // Listening does not count as a change by itself, so changes_ stays at its old value until the
  // state is next published. The subscription is stored to last as long as the fixture.
  template <class P>
  void countChangesOf(const P& provider) {
    subscriptions_.push_back(container_.listen(provider, [this](const auto&, const auto&) { ++changes_; }));
  }
  // A project without an entry gives an empty list, the same as one with an empty entry.
  std::vector<std::string> restoreList() {
    const auto state = container_.read(sessionRestorePriorityProvider);
    const auto found = state->find(kProject);
    return found == state->end() ? std::vector<std::string>{} : found->second;
  }

  ProviderContainer container_;
  // Declared after container_ and so destroyed before it, which ends the subscriptions while the
  // container still exists.
  std::vector<ProviderSubscription> subscriptions_;
  int changes_ = 0;
};

TEST_F(SessionHintsTest, record_moves_a_session_to_the_front_of_at_most_twenty) {
  auto priority = container_.read(sessionRestorePriorityProvider.notifier());
  countChangesOf(sessionRestorePriorityProvider);
  priority->record(kProject, "  ");
  EXPECT_EQ(changes_, 0) << "a blank id is ignored";
  for (const auto& id : idsFrom(1, 3)) priority->record(kProject, id);
  EXPECT_EQ(restoreList(), (std::vector<std::string>{"s3", "s2", "s1"}));
  const int before = changes_;
  // The id is trimmed before it is compared, so this is s3 again, already in front.
  priority->record(kProject, " s3 ");
  EXPECT_EQ(changes_, before) << "the leader recorded again publishes nothing";
  priority->record(kProject, "s1");
  EXPECT_EQ(restoreList(), (std::vector<std::string>{"s1", "s3", "s2"})) << "moved, never twice";

  // Twenty new ids go in front of s1, s3 and s2. That makes 23 distinct ids, and the three old
  // ones fall off the end.
  for (const auto& id : idsFrom(10, 20)) priority->record(kProject, id);
  const auto list = restoreList();
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list.front(), "s29");
  EXPECT_EQ(list.back(), "s10") << "the 21st distinct id drops the oldest";
}

TEST_F(SessionHintsTest, append_adds_new_ids_at_the_end_of_at_most_fifty) {
  auto priority = container_.read(sessionRestorePriorityProvider.notifier());
  priority->record(kProject, "lead");
  // Of the four, only a and b are new: the blanks around b are trimmed, lead is already listed,
  // and the second a repeats the first.
  priority->append(kProject, {"a", " b ", "lead", "a"});
  EXPECT_EQ(restoreList(), (std::vector<std::string>{"lead", "a", "b"})) << "listed ids keep their place";

  countChangesOf(sessionRestorePriorityProvider);
  priority->append(kProject, {"a", " ", "b"});
  EXPECT_EQ(changes_, 0) << "nothing new publishes nothing";

  // Three ids are listed, so there is room for 47 of the 60: s0 to s46 land at positions 3 to 49
  // and the rest are dropped.
  priority->append(kProject, idsFrom(0, 60));
  auto list = restoreList();
  ASSERT_EQ(list.size(), 50u);
  EXPECT_EQ(list[3], "s0");
  EXPECT_EQ(list.back(), "s46");
  // The state pointer is kept to show that appending to a full list leaves the same object in
  // place, without an equal copy being published.
  const auto state = container_.read(sessionRestorePriorityProvider);
  priority->append(kProject, {"late"});
  EXPECT_EQ(container_.read(sessionRestorePriorityProvider), state) << "a full list stays the same first fifty";
  // The path is the same but the host differs, so the key finds nothing.
  EXPECT_TRUE(container_.read(sessionRestorePriorityProvider)->find({"host-2", "/srv/app"}) ==
              container_.read(sessionRestorePriorityProvider)->end());
}

TEST_F(SessionHintsTest, launch_hints_are_recorded_and_removed_by_session) {
  auto hints = container_.read(launchModelHintsProvider.notifier());
  EXPECT_EQ(hints->record("a", "opus"), (LaunchModelHints{{"a", "opus"}}));
  hints->record("b", "gpt-5");
  const auto before = container_.read(launchModelHintsProvider);
  hints->removeAll({"missing"});
  // Compares contents and not pointers, so what matters is that an unknown id removes no hint.
  EXPECT_EQ(*container_.read(launchModelHintsProvider), *before);
  hints->removeAll({"a", "missing"});
  EXPECT_EQ(*container_.read(launchModelHintsProvider), (LaunchModelHints{{"b", "gpt-5"}}));
}

TEST_F(SessionHintsTest, the_first_bump_of_a_project_gives_revision_one) {
  auto revision = container_.read(sessionSnapshotRevisionProvider.notifier());
  // No entry exists before this, and a missing one counts as 0.
  revision->bump(kProject);
  EXPECT_EQ(container_.read(sessionSnapshotRevisionProvider)->at(kProject), 1);
  revision->bump(kProject);
  // The same path on another host starts its own count and leaves the first project at 2.
  revision->bump({"host-2", "/srv/app"});
  EXPECT_EQ(container_.read(sessionSnapshotRevisionProvider)->at(kProject), 2);
  EXPECT_EQ(container_.read(sessionSnapshotRevisionProvider)->at({"host-2", "/srv/app"}), 1);
}

TEST_F(SessionHintsTest, a_quote_focus_is_taken_once_and_only_by_its_draft) {
  auto focus = container_.read(newSessionQuoteFocusProvider.notifier());
  EXPECT_FALSE(focus->consume("draft-1")) << "nothing pending";
  focus->setState(std::optional<std::string>("draft-1"));
  // Asking with the wrong draft must not clear the request, or the right pane would find nothing
  // when its turn comes.
  EXPECT_FALSE(focus->consume("draft-2"));
  EXPECT_EQ(*container_.read(newSessionQuoteFocusProvider), "draft-1") << "another draft keeps the request";
  // A match clears the request in the same call, which is why the next consume with the same draft
  // returns false.
  EXPECT_TRUE(focus->consume("draft-1"));
  EXPECT_FALSE(focus->consume("draft-1")) << "a second pane with the same draft does nothing";
  EXPECT_EQ(*container_.read(newSessionQuoteFocusProvider), std::nullopt);
}

}  // namespace
}  // namespace vessa
