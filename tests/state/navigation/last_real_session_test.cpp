/*
 * Checks that lastRealSessionProvider remembers, for each project, the last session that was truly
 * selected, passing over drafts and empty selections. A selection goes from the writer into the
 * database, from there to navFinalProvider and then to the remembered map, so select waits for the
 * navigation before a test looks at the map.
 */
#include "state/navigation/last_real_session.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "state/navigation/active_navigation_writer.h"
#include "state/navigation/nav_context.h"
#include "../projects/projects_fixture.h"

namespace vessa {
namespace {

// The navigation the real writer stores in a real database, signed out.
class LastRealSessionTest : public test::ProjectsTest<> {
 protected:
  void SetUp() override {
    test::ProjectsTest<>::SetUp();
    for (const char* id : {"p1", "p2"}) {
      run(database().upsertProject({id, id, "local", std::string("/w/") + id, std::nullopt, std::nullopt}, "local",
                                   false));
    }
    // Watched before any navigation is written, so it follows the writes from the start.
    watched(navFinalProvider);
  }
  ActiveNavigationWriter& writer() { return *container_->read(activeNavigationWriterProvider); }
  // Waits until the navigation shows the write, so the notifier has seen it.
  void select(const std::string& projectId, std::optional<std::string> kind, std::optional<std::string> id) {
    run(writer().record(projectId, kind, id));
    ASSERT_TRUE(runUntil([&] {
      const auto context = container_->read(navFinalProvider);
      return context->activeProjectId == projectId && context->selectedSessionKind == kind &&
             context->selectedSessionId == id;
    }));
  }
  LastRealSessions remembered() { return *container_->read(lastRealSessionProvider); }
};

// The provider is first watched after the selection, so this entry has to come from the navigation
// as it stands, not from a change seen.
TEST_F(LastRealSessionTest, starts_from_the_session_the_navigation_already_selects) {
  select("p1", "agent", "s1");
  watched(lastRealSessionProvider);
  EXPECT_EQ(remembered(), (LastRealSessions{{"p1", {"s1", "agent"}}}));
}

TEST_F(LastRealSessionTest, drafts_and_empty_selections_keep_each_projects_last_session) {
  watched(lastRealSessionProvider);
  EXPECT_TRUE(remembered().empty());

  select("p1", "agent", "s1");
  // The draft gets an id of its own, so the navigation selects something new for p1, yet p1 has to
  // keep s1.
  const std::string draft = run(writer().recordNewSessionDraft("p1"));
  ASSERT_TRUE(runUntil([&] { return container_->read(navFinalProvider)->selectedSessionId == draft; }));
  select("p2", "tmux", "vc-build");
  run(writer().clearProjectSession("p2"));
  ASSERT_TRUE(runUntil([&] { return !container_->read(navFinalProvider)->selectedSessionId; }));
  EXPECT_EQ(remembered(), (LastRealSessions{{"p1", {"s1", "agent"}}, {"p2", {"vc-build", "tmux"}}}));

  select("p1", "tmux", "vc-shell");
  EXPECT_EQ(remembered().at("p1"), (LastRealSession{"vc-shell", "tmux"})) << "the newer one replaces it";
}

TEST_F(LastRealSessionTest, forget_drops_only_the_exact_session) {
  watched(lastRealSessionProvider);
  select("p1", "agent", "s1");
  auto notifier = container_->read(lastRealSessionProvider.notifier());
  struct Case {
    const char* sessionId;
    const char* kind;
    const char* projectId;
    bool dropped;
  };
  // The first three cases each differ from the stored entry in one part: kind, session, then
  // project. The full match comes last because it removes the entry the others need.
  const Case cases[] = {
      {"s1", "tmux", "p1", false},
      {"s2", "agent", "p1", false},
      {"s1", "agent", "p2", false},
      {"s1", "agent", "p1", true},
  };
  for (const Case& c : cases) {
    notifier->forget(c.sessionId, c.kind, c.projectId);
    EXPECT_EQ(remembered().contains("p1"), !c.dropped) << c.sessionId << " " << c.kind << " " << c.projectId;
  }
}

}  // namespace
}  // namespace vessa
