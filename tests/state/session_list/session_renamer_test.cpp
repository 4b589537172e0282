/*
 * Checks that a new name is written to the transcript on the host and then to the title in the
 * local catalog. Each test starts with a recorded Claude transcript in the fake home and a catalog
 * row titled "Old name" that points to it. handleOf(kHost) connects the host, without which a
 * rename is refused. Both ends are then read back: titleLines() counts title records in the file
 * and cachedTitle() asks the database.
 */
#include "state/session_list/session_renamer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/errors.h"
#include "domain/session_catalog/session_reactive_projection.h"
#include "support/file_helpers.h"
#include "support/transcript_fixtures.h"
#include "test_paths.h"
#include "../agent_sessions/agent_sessions_fixture.h"

namespace vessa {
namespace {

const std::string kId = "0a1b2c3d-0000-4000-8000-00000000000a";

// Renames Claude transcripts in the fake agent home behind a private sshd,
// with the session cached in the real database.
class SessionRenamerTest : public test::AgentSessionsFixture {
 protected:
  void SetUp() override {
    AgentSessionsFixture::SetUp();
    if (IsSkipped()) return;
    recorded_ = transcript_fixtures::readFile(std::filesystem::path(VESSA_TRANSCRIPT_FIXTURES_DIR) /
                                              "claude-code/marot__spotter__short.jsonl");
    // With an empty recording the later check that the file still begins with it would pass for
    // any content.
    ASSERT_FALSE(recorded_.empty());
    writeClaude(kId, recorded_, kStart - 100);
    session_ = cached(transcript());
  }

  std::filesystem::path transcript() const {
    return host_.home() / ".claude/projects" / claudeProjectDirName(kProject) / (kId + ".jsonl");
  }
  // The catalog entry of the session, naming `path` as its transcript.
  AgentSessionRef cached(const std::filesystem::path& path) {
    SessionCatalogEntry entry;
    entry.projectPath = kProject;
    entry.ref.agent = AgentKind::claude;
    entry.ref.id = kId;
    entry.ref.filePath = path.string();
    entry.ref.title = "Old name";
    // The moment the file was given in SetUp, there in seconds and here in milliseconds.
    entry.mtimeMs = (kStart - 100) * 1000;
    entry.size = 100;
    awaitReal(database()->applyHostCatalogRefresh({entry}, kHost, {}));
    return entry.ref;
  }
  std::string cachedTitle() {
    const auto row = awaitReal(database()->watchHostCatalogSession({AgentKind::claude, kHost, std::nullopt, kId}).first());
    return row ? decodeAgentSessionRef(row->refJson).title.value_or("") : "<none>";
  }
  Future<void> rename(const std::string& title) {
    // start() sets the rename going without waiting for it, so a test can have two under way.
    return real_->read(sessionRenamerProvider)->rename(kHost, kProject, session_, title).start();
  }
  std::string failureText(Future<void> renaming) {
    // Each outcome becomes a text, those without an app message in brackets, so a failed
    // comparison shows what happened instead.
    if (!untilReal([&] { return renaming.isCompleted(); })) return "(still running)";
    const auto error = renaming.error();
    if (!error) return "(no error)";
    const auto* app = errorAs<AppError>(error);
    return app ? app->message() : "(foreign error)";
  }
  std::size_t titleLines() {
    const std::string text = test::readWholeFile(transcript());
    std::size_t count = 0;
    // The recording itself has no such text, as the refused renames below count 0, so the count is
    // the number of names written.
    for (std::size_t at = text.find("custom-title"); at != std::string::npos; at = text.find("custom-title", at + 1)) {
      ++count;
    }
    return count;
  }

  std::string recorded_;
  AgentSessionRef session_;
};

TEST_F(SessionRenamerTest, a_confirmed_name_reaches_the_transcript_and_then_the_catalog) {
  handleOf(kHost);
  auto renaming = rename("  Sync rework ");
  ASSERT_TRUE(untilReal([&] { return renaming.isCompleted(); }));
  EXPECT_FALSE(renaming.error());
  EXPECT_EQ(cachedTitle(), "Sync rework");
  EXPECT_EQ(titleLines(), 1u);
  // rfind with position 0 matches at the start alone. 0 means the file still begins with the
  // recording and the title was added after it.
  EXPECT_EQ(test::readWholeFile(transcript()).rfind(recorded_, 0), 0u) << "the recorded lines stay as they were";
}

TEST_F(SessionRenamerTest, a_second_rename_while_the_first_runs_is_refused_without_touching_the_host) {
  handleOf(kHost);
  auto first = rename("First");
  auto second = rename("Second");
  // The second is refused while the first is still running, and it ends without disturbing the
  // first.
  EXPECT_EQ(failureText(second), "This session is already being renamed.");
  EXPECT_EQ(failureText(first), "(no error)");
  EXPECT_EQ(titleLines(), 1u);
  EXPECT_EQ(cachedTitle(), "First");
  EXPECT_EQ(failureText(rename("Third")), "(no error)") << "free again once the first ended";
  EXPECT_EQ(cachedTitle(), "Third");
}

TEST_F(SessionRenamerTest, failures_reach_the_caller_and_leave_the_session_free_to_rename) {
  EXPECT_EQ(failureText(rename("Offline")), "Connect to the host before renaming.");
  // peek() looks for a connection without making one, so the check does not cause what it rules
  // out.
  EXPECT_EQ(real_->read(connectionManagerProvider)->peek(kHost), nullptr) << "no connection was opened";

  handleOf(kHost);
  // Connected now, so it is the name that is refused. Neither file nor catalog changes, and the
  // valid name afterwards shows that a refusal doesn't leave the session locked.
  EXPECT_EQ(failureText(rename("a\tb")), "Enter a single-line name of 1–200 characters.");
  EXPECT_EQ(failureText(rename(std::string(201, 'x'))), "Enter a single-line name of 1–200 characters.");
  EXPECT_EQ(titleLines(), 0u);
  EXPECT_EQ(cachedTitle(), "Old name");
  EXPECT_EQ(failureText(rename(std::string(200, 'x'))), "(no error)");
  EXPECT_EQ(cachedTitle(), std::string(200, 'x'));
}

TEST_F(SessionRenamerTest, a_catalog_entry_that_moved_to_another_transcript_keeps_its_title) {
  handleOf(kHost);
  // The row now names another file while session_ still names the original. The rename writes to
  // the file of session_, and the row is left alone because its path no longer matches.
  cached("/srv/elsewhere/" + kId + ".jsonl");
  EXPECT_EQ(failureText(rename("Host only")), "(no error)");
  EXPECT_EQ(titleLines(), 1u) << "the host has the name";
  EXPECT_EQ(cachedTitle(), "Old name");
}

}  // namespace
}  // namespace vessa
