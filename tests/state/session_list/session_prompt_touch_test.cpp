/*
 * Checks what follows a prompt sent to a session: the host's catalog is asked to touch that one
 * entry, and the open project is refreshed when no entry comes back. The first fixture puts
 * lambdas in place of the catalog request and the refresh, so each case picks the answer and reads
 * the effect from the recorded requests, the refresh count and the database. The second runs the
 * same path against a real catalog server behind sshd and replaces the project refresh with a
 * counter. In both, a row found under kSession proves that the answer was merged.
 */
#include "state/session_list/session_prompt_touch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/base/errors.h"
#include "core/text/json.h"
#include "database/app_database.h"
#include "../../services/session_catalog/host_catalog_sshd_test.h"
#include "state/app_core/core_providers.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/session_index_entries.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

constexpr char kHost[] = "host-1";
constexpr char kProject[] = "/srv/app";
const AgentSessionKey kSession{.agent = AgentKind::codex, .hostId = kHost, .sessionId = "0a0a0a0a-touched"};

// Agent, id and project path repeat kSession and kProject, because cached() looks the merged row
// up by that key. lastPromptAt and mtimeMs are one instant, in seconds and in milliseconds.
SessionCatalogEntry touchedEntry() {
  SessionCatalogEntry entry;
  entry.projectPath = kProject;
  entry.ref.agent = AgentKind::codex;
  entry.ref.id = kSession.sessionId;
  entry.ref.filePath = "/home/u/.codex/sessions/2026/01/01/rollout-touched.jsonl";
  entry.ref.lastPromptAt = Instant::fromSecondsSinceEpoch(1'797'465'600, true);
  entry.ref.activityState = SessionActivityState::working;
  entry.mtimeMs = 1'797'465'600'000;
  entry.revision = 7;
  return entry;
}

class SessionPromptTouchTest : public test::LoopTest {
 protected:
  // One database per case, closed when the test ends.
  std::shared_ptr<AppDatabase> freshDatabase() {
    // The number of databases so far names the folder, 0 for the first and 1 for the next, so a
    // row merged by one case can't be found by a later one.
    const auto folder = directory_ / std::to_string(databases_.size());
    std::filesystem::create_directories(folder);
    databases_.push_back(std::make_shared<AppDatabase>(folder / AppDatabase::fileName));
    await(databases_.back()->ready());
    return databases_.back();
  }
  void TearDown() override {
    for (const auto& database : databases_) run(database->close());
  }
  bool cached(AppDatabase& database) { return run(database.watchHostCatalogSession(kSession).first()).has_value(); }

  test::TempDir directory_;
  std::vector<std::shared_ptr<AppDatabase>> databases_;
};

TEST_F(SessionPromptTouchTest, touches_the_catalog_entry_or_else_refreshes_the_open_project) {
  enum class Answer { entry, nothing, failure };
  struct Case {
    const char* name;
    std::optional<std::string> projectPath;
    Answer answer;
    // touched: a catalog request was sent. merged: the row is in the database afterwards.
    // refreshed: the fallback ran, which in these cases is the opposite of merged.
    bool touched, merged, refreshed;
  };
  // The second case would be given an entry if it asked, so its touched = false shows that no
  // request is made without a project path.
  const std::vector<Case> cases = {
      {"the catalog answers the entry", kProject, Answer::entry, true, true, false},
      {"no project path", std::nullopt, Answer::entry, false, false, true},
      {"the catalog has no such session", kProject, Answer::nothing, true, false, true},
      {"the touch fails", kProject, Answer::failure, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto database = freshDatabase();
    std::vector<CatalogTouchRequest> requests;
    int refreshes = 0;
    // Both lambdas refer to locals of this iteration. That holds because run() below ends the
    // touch before they go out of scope.
    const SessionPromptTouch touch(
        database,
        [&](CatalogTouchRequest request) -> Task<std::optional<SessionCatalogEntry>> {
          requests.push_back(request);
          if (c.answer == Answer::failure) throw TimeoutError("catalog request timed out");
          if (c.answer == Answer::nothing) co_return std::nullopt;
          co_return touchedEntry();
        },
        [&]() -> Task<void> {
          ++refreshes;
          co_return;
        });
    run(touch.call(kHost, c.projectPath, kSession));
    EXPECT_EQ(!requests.empty(), c.touched);
    if (!requests.empty()) {
      EXPECT_EQ(requests.front(), (CatalogTouchRequest{.projectPath = kProject,
                                                       .agent = AgentKind::codex,
                                                       .sessionId = kSession.sessionId}));
    }
    EXPECT_EQ(cached(*database), c.merged);
    EXPECT_EQ(refreshes, c.refreshed ? 1 : 0);
  }
}

TEST_F(SessionPromptTouchTest, never_fails_even_when_the_refresh_does) {
  test::LogCapture log;
  // This refresh lambda has no co_return, so it is a plain function that throws during the call
  // itself, unlike the time-out above, which comes out of a Task. Neither may reach the caller of
  // touch.
  const SessionPromptTouch touch(
      freshDatabase(), [](CatalogTouchRequest) -> Task<std::optional<SessionCatalogEntry>> { co_return std::nullopt; },
      []() -> Task<void> { throw StateError("Host not connected"); });
  run(touch.call(kHost, kProject, kSession));
  EXPECT_EQ(log.linesContaining("sessionPromptTouch: refresh failed").size(), 1u);
}

// The whole way, through the catalog server a host runs behind sshd.
class DeliveredPromptTouchTest : public test::HostCatalogSshdTest {
 protected:
  // Hands out its own Ref, since touchDeliveredSessionPrompt wants one and a test has none outside
  // a provider.
  inline static const Provider<const Ref> refProvider{"ref", [](Ref ref) { return std::make_shared<const Ref>(ref); }};

  void SetUp() override {
    test::HostCatalogSshdTest::SetUp();
    // A skip in the base SetUp returns from that function alone, so it is checked before the store
    // and server are used.
    if (IsSkipped()) return;
    // The host's catalog knows this one session. The id touched second in the test is not put in,
    // which is what leads to the refresh.
    store_->upsertProjectEntries(kProject, {test::indexEntryAt(AgentKind::codex, kSession.sessionId, 1'700'000'000'000)});
    awaitReal(server_->start());
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(dir_), test::databaseInsideOverride(dir_),
        selectedProjectRefreshProvider.overrideWithValue(std::make_shared<const SelectedProjectRefresh>([this] {
          // The counter is a parameter because parameters are kept in the coroutine frame, while a
          // capture would belong to the temporary lambda object, gone once the call returns.
          return [](int& refreshes) -> Task<void> {
            ++refreshes;
            co_return;
          }(refreshes_);
        }))});
  }
  void TearDown() override {
    // After a skip there is no container. Otherwise the database is closed first, as it is reached
    // through the container.
    if (container_) run(container_->read(databaseProvider)->close());
    container_.reset();
    test::HostCatalogSshdTest::TearDown();
  }

  void touch(AgentSessionKey key) {
    awaitReal(touchDeliveredSessionPrompt(*container_->read(refProvider), handle_, kHost, key, std::string(kProject)));
  }

  std::optional<ProviderContainer> container_;
  int refreshes_ = 0;
};

TEST_F(DeliveredPromptTouchTest, a_delivered_prompt_reaches_the_local_catalog_copy_at_once) {
  touch(kSession);
  const auto row = run(container_->read(databaseProvider)->watchHostCatalogSession(kSession).first());
  ASSERT_TRUE(row.has_value()) << "merged from the host's answer";
  EXPECT_EQ(row->projectPath, kProject);
  EXPECT_TRUE(AgentSessionRef::fromJson(parseJson(row->refJson)).lastPromptAt.has_value()) << "with the prompt time";
  EXPECT_EQ(refreshes_, 0);

  touch({.agent = AgentKind::codex, .hostId = kHost, .sessionId = "0b0b0b0b-unknown"});
  EXPECT_EQ(refreshes_, 1) << "a session the host's catalog does not hold: the open project is refreshed";
}

}  // namespace
}  // namespace vessa
