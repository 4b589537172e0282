/*
 * Plays both ends of a project writeback inside one process: the service sends a request through a
 * local handle, and the inbox on the same temporary home checks it, changes the database and
 * answers. Whole exchanges go through send(), which keeps running the inbox while the sender
 * waits. answerTo() skips the sender and drops a prepared file into the inbox to see the raw
 * answer. Both ends share the home and database of the base fixture, and user_ decides who counts
 * as signed in.
 */
#include "services/projects/project_writeback_inbox.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/async/timer.h"
#include "core/text/uuid.h"
#include "database/row_queries.h"
#include "domain/projects/project_writeback_request.h"
#include "projects_database_fixture.h"
#include "services/local_host/local_pty_connector.h"
#include "services/projects/project_writeback_service.h"
#include "services/ssh/ssh_handle.h"
#include "support/local_agent_home.h"
#include "support/log_capture.h"
#include "support/real_time_run.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

constexpr char kUser[] = "user-1";
constexpr char kSecretName[] = "Quarterly Secret Plans";

// This computer's inbox on the test's home, reached by the sender through
// the local handle as another device reaches it through SSH.
class ProjectWritebackInboxTest : public test::ProjectsDatabaseTest {
 protected:
  void SetUp() override {
    // The base class creates database_, which the inbox takes here, so it has to run first.
    test::ProjectsDatabaseTest::SetUp();
    inbox_ = std::make_shared<ProjectWritebackInbox>(database_, inboxDirectory(),
                                                     [this]() -> Task<std::optional<std::string>> { return signedIn(); });
  }

  // Reads user_ at each call, so a test can change the signed-in account between two sends without
  // a new inbox.
  Task<std::optional<std::string>> signedIn() { co_return user_; }
  fs::path inboxDirectory() const { return vessalink() / "project-inbox"; }

  // Sends as another device would, while the inbox answers each second.
  std::exception_ptr send(const ProjectConfig& project, std::int64_t version,
                          std::optional<Instant> deletedAt = std::nullopt, std::string profile = kUser) {
    // The sender waits for an answer, so the inbox must run meanwhile; this starts a run every 200
    // ms for as long as the send is awaited.
    auto processing = Timer::periodic(milliseconds(200), [this] { spawn(inbox_->process(), "inbox"); });
    auto sent = ProjectWritebackService::send(local_, created_, deletedAt, std::move(profile), project, updated(version),
                                              version)
                    .start();
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return sent.isCompleted(); }, seconds(40)));
    // Null means that the send succeeded; otherwise the exception is handed back so that a test
    // can check its type and message.
    return sent.error();
  }
  // Ties time to version, so a higher version is also later: version 3 is three seconds after
  // created_.
  Instant updated(std::int64_t version) const { return created_ + std::chrono::seconds(version); }

  // A request file put in place by hand, answered by one run of the inbox.
  std::optional<std::string> answerTo(const std::function<void(const fs::path&)>& place) {
    // The directory has to exist before a file can be placed in it, and the run of the inbox comes
    // only after that.
    run(inbox_->prepare());
    const std::string id = uuidV4();
    place(inboxDirectory() / (id + ".json"));
    run(inbox_->process());
    // symlink_status looks at the entry itself; a plain exists would follow a link and judge its
    // target instead.
    EXPECT_FALSE(fs::exists(fs::symlink_status(inboxDirectory() / (id + ".json")))) << "the request is gone";
    // The answer carries the id of the request with another extension. Without an answer this
    // gives nullopt, which matches no expected text.
    return fileText(inboxDirectory() / (id + ".ack"));
  }
  static std::string requestText(const std::string& profile, const std::string& id, const std::string& path) {
    ProjectWritebackRequest request{.profileId = profile, .id = id, .name = kSecretName, .path = path, .version = 2};
    return toJsonText(projectWritebackRequestJson(request));
  }

  // Members are built in the order of declaration, so the agent home is in place on home_ before
  // the local handle is opened.
  test::LocalAgentHome environment_{home_};
  std::shared_ptr<SshHandle> local_ = openLocalHandle();
  std::optional<std::string> user_ = std::string(kUser);
  Instant created_ = Instant::fromSecondsSinceEpoch(1767225600, true);
  std::shared_ptr<ProjectWritebackInbox> inbox_;
};

TEST_F(ProjectWritebackInboxTest, another_device_adds_renames_and_deletes_a_project_of_this_computer) {
  const ProjectConfig added{.id = "p-1", .name = "App", .hostId = "installation-1", .path = "/w/app", .pinRank = 3.0};
  ASSERT_EQ(send(added, 1), nullptr);
  auto stored = row("p-1");
  // The sender's config has the host id installation-1, but on the computer that owns the folder
  // the row must say local.
  EXPECT_EQ(stored.machineId, "local");
  EXPECT_EQ(stored.name, "App");
  EXPECT_EQ(stored.path, "/w/app");
  EXPECT_EQ(stored.pinRank, 3.0);
  EXPECT_EQ(stored.userId, kUser);
  EXPECT_TRUE(stored.localPendingSync) << "the account hears of it through this computer's upload";
  EXPECT_EQ(modeOf(inboxDirectory()), 0700u);
  EXPECT_EQ(modeOf(vessalink()), 0700u);

  ProjectConfig renamed = added;
  renamed.name = "App 2";
  // Without a rank the rename also has to clear the stored 3.0, rather than leave it as a field
  // that was not mentioned.
  renamed.pinRank.reset();
  ASSERT_EQ(send(renamed, 2), nullptr);
  stored = row("p-1");
  EXPECT_EQ(stored.name, "App 2");
  EXPECT_EQ(stored.pinRank, std::nullopt) << "a null rank unpins";

  // A deletion is the same send with a deletion time and the next version. The row stays readable
  // afterwards and only carries deletedAt.
  ASSERT_EQ(send(renamed, 3, updated(3)), nullptr);
  EXPECT_TRUE(row("p-1").deletedAt.has_value());
  EXPECT_TRUE(fs::is_empty(inboxDirectory())) << "request and answer are both gone";
}

TEST_F(ProjectWritebackInboxTest, a_refused_request_fails_the_send_and_changes_nothing) {
  // Capturing starts before the first send, so the check at the end covers the log lines of all
  // five cases.
  test::LogCapture logs;
  struct Case {
    const char* name;
    ProjectConfig project;
    std::string profile;
    std::optional<std::string> signedInUser;
    std::string answer;
  };
  // Valid in itself, so the first two cases can only fail on the account; each later copy spoils a
  // single field.
  const ProjectConfig good{.id = "p-2", .name = kSecretName, .hostId = "h", .path = "/w/secret"};
  ProjectConfig relative = good;
  relative.path = "w/secret";
  ProjectConfig climbing = good;
  climbing.path = "/w/../etc";
  ProjectConfig slashed = good;
  slashed.id = "../p";
  const Case cases[] = {
      {"another account", good, "user-2", kUser, "VCP_REJECTED account_mismatch"},
      {"signed out", good, kUser, std::nullopt, "VCP_REJECTED account_mismatch"},
      {"a relative path", relative, kUser, kUser, "VCP_REJECTED invalid_path"},
      {"a path that climbs", climbing, kUser, kUser, "VCP_REJECTED invalid_path"},
      {"an id with a slash", slashed, kUser, kUser, "VCP_REJECTED invalid_id"},
  };
  for (const auto& c : cases) {
    // Set before the send, because the inbox asks for the account while it handles the request.
    user_ = c.signedInUser;
    const auto error = send(c.project, 1, std::nullopt, c.profile);
    const auto* refused = errorAs<ProjectWritebackException>(error);
    ASSERT_NE(refused, nullptr) << c.name;
    EXPECT_EQ(refused->message(), c.answer) << c.name;
    // Four of the five cases share the id p-2, so a row that slipped in would show up here in its
    // own case.
    EXPECT_FALSE(run(database_->projectRowUnscoped(c.project.id)).has_value()) << c.name;
  }
  EXPECT_TRUE(logs.linesContaining(kSecretName).empty()) << "project names never reach the log";
}

TEST_F(ProjectWritebackInboxTest, only_plain_files_of_at_most_64_kib_are_read) {
  const fs::path outside = directory_ / "outside.json";
  // The target holds a request that would be accepted, so the refusal below is about the link and
  // not about the content.
  std::ofstream(outside) << requestText(kUser, "p-3", "/w/p3");
  EXPECT_EQ(answerTo([&](const fs::path& request) { fs::create_symlink(outside, request); }),
            "VCP_REJECTED not_regular\n");
  EXPECT_TRUE(fs::exists(outside)) << "the link went, not its target";
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so an
  // inbox that opened it that way would hang.
  EXPECT_EQ(answerTo([](const fs::path& request) { ::mkfifo(request.c_str(), 0600); }), "VCP_REJECTED not_regular\n")
      << "a FIFO does not hold the inbox up";
  std::string padded = requestText(kUser, "p-3", "/w/p3");
  // The spaces go in before the last character, so the JSON stays well formed. They alone fill the
  // limit, and the request around them takes the file over it.
  padded.insert(padded.size() - 1, std::string(kMaxProjectWritebackRequestBytes, ' '));
  EXPECT_EQ(answerTo([&](const fs::path& request) { std::ofstream(request) << padded; }), "VCP_REJECTED too_large\n");
  // Checked before the last case, which stores p-3 from the same request text.
  EXPECT_FALSE(run(database_->projectRowUnscoped("p-3")).has_value());
  EXPECT_EQ(answerTo([](const fs::path& request) { std::ofstream(request) << requestText(kUser, "p-3", "/w/p3"); }),
            "VCP_OK\n")
      << "the same request as a plain file applies";
}

TEST_F(ProjectWritebackInboxTest, the_inbox_is_made_private_and_a_linked_inbox_is_refused) {
  fs::create_directories(inboxDirectory());
  // Starts from a directory that others may read, to show that prepare() tightens an existing one
  // as well.
  fs::permissions(inboxDirectory(), fs::perms(0755));
  run(inbox_->prepare());
  EXPECT_EQ(modeOf(inboxDirectory()), 0700u);

  // This remove only takes an empty directory, which the inbox still is at this point.
  fs::remove(inboxDirectory());
  fs::create_directories(directory_ / "shared");
  fs::create_symlink(directory_ / "shared", inboxDirectory());
  EXPECT_NE(failureOf(inbox_->prepare()), nullptr);
}

TEST_F(ProjectWritebackInboxTest, a_sender_that_cannot_write_the_request_says_so) {
  fs::create_directories(vessalink());
  // A plain file takes the directory's name, so no request can be created below it.
  std::ofstream(inboxDirectory()) << "a file where the inbox belongs";
  const auto error = send({.id = "p-4", .name = "N", .hostId = "h", .path = "/w/n"}, 1);
  const auto* refused = errorAs<ProjectWritebackException>(error);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->message(), "VCP_WRITE_ERROR");
}

}  // namespace
}  // namespace vessa
