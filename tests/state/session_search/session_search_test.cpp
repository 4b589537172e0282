/*
 * Covers session search from its small shared stores up to a real request over SSH. The query,
 * focus, navigation and jump notifiers publish maps or flags and stay silent when nothing changes.
 * The two chat maps also count holds per session, so entries go with the last release, and they
 * tolerate calls after their container is gone. The request tests write transcripts into a fake
 * home served by sshd, register neighbouring projects in the database, then run the search
 * provider in real time and compare the paths and offsets it returns.
 */
#include "state/session_search/session_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "database/app_database.h"
#include "domain/discovery_claude/claude_session_discovery.h"
#include "state/session_search/chat_search_maps.h"
#include "support/host_script_harness.h"
#include "support/real_time_run.h"
#include "support/temp_dir.h"
#include "../agent_cli/sshd_hosts_fixture.h"

namespace vessa {
namespace {

// Counts what a provider publishes after the listen.
template <class P>
struct Published {
  // The listener captures this, so the object must stay where it was built for as long as the
  // subscription lives.
  Published(ProviderContainer& container, const P& provider)
      : subscription(container.listen(provider, [this](const auto&, const auto&) { ++count; })) {}
  ProviderSubscription subscription;
  int count = 0;
};

TEST(SessionSearchQuery, stores_the_trimmed_text_and_drops_a_blank_one) {
  ProviderContainer container;
  const auto queries = container.read(sessionSearchQueryProvider.notifier());
  Published changes(container, sessionSearchQueryProvider);
  const ProjectKey app{"box", "/w/app"};
  const ProjectKey api{"box", "/w/api"};

  queries->set(app, "  parser  ");
  queries->set(api, "x");
  EXPECT_EQ(*container.read(sessionSearchQueryProvider),
            (std::map<ProjectKey, std::string>{{app, "parser"}, {api, "x"}}));
  // Comparison happens after trimming. The two first sets published once each, and these two trim
  // to the stored \"parser\", so the count stays at 2.
  queries->set(app, "parser ");
  queries->set(app, "parser");
  EXPECT_EQ(changes.count, 2) << "the same text again publishes nothing";
  // Nothing is left after trimming, so app's entry is erased rather than stored empty. That is the
  // third publication, and the blank set after it finds no entry to erase.
  queries->set(app, " \t ");
  EXPECT_EQ(*container.read(sessionSearchQueryProvider), (std::map<ProjectKey, std::string>{{api, "x"}}));
  queries->set(app, "");
  EXPECT_EQ(changes.count, 3) << "blank where nothing was set is no change";
}

TEST(SessionSearchFocus, publishes_only_a_change) {
  ProviderContainer container;
  const auto focus = container.read(sessionSearchFocusProvider.notifier());
  Published changes(container, sessionSearchFocusProvider);
  // The flag starts out false, so this first call is already a repeat. Of the three calls just the
  // first true publishes.
  focus->set(false);
  focus->set(true);
  focus->set(true);
  EXPECT_TRUE(*container.read(sessionSearchFocusProvider));
  EXPECT_EQ(changes.count, 1);
}

TEST(ChatSearchMaps, keep_one_entry_per_session_and_move_only_a_known_cursor) {
  ProviderContainer container;
  // The keys share host and session id and differ in the agent alone, which must be enough to keep
  // their entries apart.
  const AgentSessionKey first{AgentKind::claude, "box", std::nullopt, "s-1"};
  const AgentSessionKey second{AgentKind::codex, "box", std::nullopt, "s-1"};
  const auto navs = container.read(chatSearchNavProvider.notifier());
  Published changes(container, chatSearchNavProvider);
  // The first publish counts 1, its repeat nothing, and moving the cursor from 0 to 2 counts 2.
  // The cursor for second has no entry to move and must not create one.
  navs->publish(first, {"parser", 0, 4});
  navs->publish(first, {"parser", 0, 4});
  navs->setCursor(first, 2);
  navs->setCursor(second, 3);
  EXPECT_EQ(*container.read(chatSearchNavProvider), (std::map<AgentSessionKey, ChatSearchNav>{{first, {"parser", 2, 4}}}));
  EXPECT_EQ(changes.count, 2);
  navs->clear(second);
  navs->clear(first);
  EXPECT_TRUE(container.read(chatSearchNavProvider)->empty());

  const auto jumps = container.read(sessionSearchJumpProvider.notifier());
  jumps->set(first, {.lineOffset = 10, .offset = 14, .query = "parser", .size = 90, .snippet = "a parser"});
  jumps->set(second, {.offset = 1, .query = "x"});
  jumps->clear(first);
  EXPECT_EQ(*container.read(sessionSearchJumpProvider),
            (std::map<AgentSessionKey, SessionSearchJump>{{second, {.offset = 1, .query = "x"}}}));
}

TEST(ChatSearchMaps, the_last_chat_of_a_session_to_go_clears_its_entries) {
  ProviderContainer container;
  const AgentSessionKey shown{AgentKind::claude, "box", std::nullopt, "s-1"};
  const AgentSessionKey other{AgentKind::claude, "box", std::nullopt, "s-2"};
  const auto navs = container.read(chatSearchNavProvider.notifier());
  const auto jumps = container.read(sessionSearchJumpProvider.notifier());
  // shown appears twice, as two open chats on one session would. It ends up with two holds but a
  // single entry in each map, so the totals start at two and two.
  for (const auto& key : {shown, shown, other}) {
    navs->hold(key);
    jumps->hold(key);
    navs->publish(key, {"parser", 0, 1});
    jumps->set(key, {.query = "parser"});
  }
  using Counts = std::pair<std::size_t, std::size_t>;  // navigation entries, jumps
  const auto entries = [&] {
    return Counts(container.read(chatSearchNavProvider)->size(), container.read(sessionSearchJumpProvider)->size());
  };
  // Each map counts its own holds, so both are released for each chat that goes.
  navs->release(shown);
  jumps->release(shown);
  EXPECT_EQ(entries(), Counts(2, 2)) << "one chat of the session is still open";
  navs->release(shown);
  jumps->release(shown);
  EXPECT_EQ(entries(), Counts(1, 1));
  EXPECT_TRUE(container.read(sessionSearchJumpProvider)->contains(other));
  // Released without a hold: nothing holds the entry, so it goes.
  jumps->set(shown, {.query = "x"});
  jumps->release(shown);
  EXPECT_FALSE(container.read(sessionSearchJumpProvider)->contains(shown));
}

TEST(ChatSearchMaps, do_nothing_once_disposed) {
  // Declared outside the block, so these pointers keep the notifiers alive after the container
  // they came from is destroyed.
  std::shared_ptr<ChatSearchNavNotifier> navs;
  std::shared_ptr<SessionSearchJumpNotifier> jumps;
  const AgentSessionKey key{AgentKind::claude, "box", std::nullopt, "s-1"};
  {
    ProviderContainer container;
    navs = container.read(chatSearchNavProvider.notifier());
    jumps = container.read(sessionSearchJumpProvider.notifier());
  }
  // A view torn down after its container still clears its session.
  EXPECT_NO_THROW(navs->clear(key));
  EXPECT_NO_THROW(navs->publish(key, {"parser", 0, 1}));
  EXPECT_NO_THROW(navs->setCursor(key, 1));
  EXPECT_NO_THROW(jumps->clear(key));
  EXPECT_NO_THROW(jumps->set(key, {.query = "x"}));
}

// A project on a host served by sshd whose home holds real transcripts.
class SessionSearchRequestTest : public test::SshdHostsFixture {
 protected:
  static constexpr const char* kProject = "/w/app";

  void SetUp() override {
    SshdHostsFixture::SetUp();
    // A skip raised in the base SetUp returns from that function alone. Without this check the
    // setup would carry on with no server behind it.
    if (IsSkipped()) return;
    addHost("box", test::SshdOptions{.sessionHome = host_.home()});
    // One project nested in the searched one, one beside it whose Claude
    // folder name starts the same.
    for (const char* path : {kProject, "/w/app/nested", "/w/app-two"}) {
      run(database()->upsertProject(ProjectConfig{.name = path, .hostId = "box", .path = path}, "user-1", false));
    }
  }
  // Writes one transcript where a session of the given project would be stored and returns its
  // path, for comparison with the paths in the results.
  std::filesystem::path claude(std::string_view project, const std::string& name, const std::string& content) {
    return host_.writeFile(std::filesystem::path(".claude/projects") / claudeProjectDirName(project) / name, content,
                           1772366400);
  }
  // Runs one search to its end and returns the value or the error, so the caller must check which
  // it got. It throws only when loading never finishes.
  AsyncValue<SessionSearchResults> searched(const std::string& query) {
    const auto provider = sessionSearchRequestResultsProvider({ProjectKey{"box", kProject}, query});
    // Keeps a listener on the request while it is polled and until the result has been read below.
    ProviderSubscription keep = real_->listen(provider, [](const auto&, const auto&) {});
    // The answer comes from a real SSH connection, so the loop has to run in real time instead of
    // on a clock moved by hand.
    if (!test::runUntilRealTime(loop(), clock(), [&] { return !real_->read(provider).isLoading(); })) {
      throw StateError("the search did not end");
    }
    return real_->read(provider);
  }

  // host_ is built from this directory's path, so root_ must come first. It is also destroyed
  // after host_.
  test::TempDir root_;
  test::FakeAgentHost host_{root_.path()};
};

TEST_F(SessionSearchRequestTest, finds_a_hostile_query_literally_over_ssh_and_runs_none_of_it) {
  // The quote would close a single-quoted shell word, the middle is a command and the # would
  // comment out the rest. If the text were run by a shell, the file pwned would appear in the
  // home.
  const std::string query = "'; touch $HOME/pwned #";
  const auto hit = claude(kProject, "a.jsonl", "{\"text\":\"run " + query + " now\"}\n");
  // Holds the query's words but not its exact text, so a word-by-word match would wrongly include
  // it.
  claude(kProject, "b.jsonl", "{\"text\":\"touch pwned\"}\n");
  claude("/w/app/nested", "c.jsonl", "{\"text\":\"" + query + "\"}\n");
  claude("/w/app-two", "c.jsonl", "{\"text\":\"" + query + "\"}\n");
  // /w/app/src is not registered as a project, unlike /w/app/nested and /w/app-two, so its session
  // counts towards /w/app.
  const auto inSubFolder = claude("/w/app/src", "f.jsonl", "{\"text\":\"" + query + "\"}\n");

  const AsyncValue<SessionSearchResults> results = searched(query);
  ASSERT_TRUE(results.hasValue()) << (results.hasError() ? describeError(results.error()) : "");
  EXPECT_FALSE(std::filesystem::exists(host_.home() / "pwned"));
  std::vector<std::string> paths;
  for (const auto& [path, found] : results.valueOrNull()->byPath) paths.push_back(path);
  EXPECT_EQ(paths, (std::vector<std::string>{inSubFolder.string(), hit.string()}))
      << "a sub-folder's session is the project's; the other projects' are their own";
  // The offset counts from the start of the line, JSON included: 9 characters up to and including
  // the quote that opens the value, then 4 for \"run \".
  EXPECT_EQ(results.valueOrNull()->byPath.at(hit.string()).offset, 13);

  claude(kProject, "d.jsonl", "{\"text\":\"50%_\\\\ off\"}\n");
  // In an SQL LIKE pattern % stands for any run of characters and _ for a single one, so a search
  // that used them that way could match AB and the backslash here. Taken literally, the query fits
  // d.jsonl alone.
  claude(kProject, "e.jsonl", "{\"text\":\"50AB\\\\ off\"}\n");
  const AsyncValue<SessionSearchResults> odd = searched("%_\\");
  ASSERT_TRUE(odd.hasValue());
  EXPECT_EQ(odd.valueOrNull()->byPath.size(), 1u);
  EXPECT_TRUE(odd.valueOrNull()->byPath.contains((host_.home() / ".claude/projects" / claudeProjectDirName(kProject) /
                                                  "d.jsonl").string()));
}

}  // namespace
}  // namespace vessa
