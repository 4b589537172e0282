#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "backend/support/backend_server.h"

namespace vessa::backend_test {
namespace {

// Many writers, so that requests queue up and share commits; no more than
// the server's accept queue holds (eleven), since a connection dropped from a
// full queue retries only a second later, stalling the test.
constexpr int kWriters = 10;
// Each kill lands at another point of the server's commit cycle; one alone
// misses a short window between an answer and its commit more often than not.
constexpr int kKills = 10;
// Writes answered before each kill, so that it lands among busy writers.
constexpr int kAnsweredBeforeKill = 40;

// A project row as one writer thread wrote it.
struct Written {
  std::string id;
  int rank = 0;
};

// Every project of the user, by id, paged by id.
std::map<std::string, Json> projectsById(const BackendServer& server, const std::string& token) {
  std::map<std::string, Json> rows;
  std::string after;
  while (true) {
    std::string path = "/rest/v1/projects?select=id,pin_rank&order=id&limit=1000";
    if (!after.empty()) path += "&id=gt." + after;
    const HttpReply reply = server.call("GET", path, std::nullopt, token);
    EXPECT_EQ(reply.status, 200) << reply.body;
    const Json page = reply.json();
    if (!page.is_array() || page.empty()) return rows;
    for (const Json& row : page) rows[row["id"].get<std::string>()] = row;
    after = page.back()["id"].get<std::string>();
  }
}

struct Progress {
  std::atomic<int> writersStarted = 0;
  std::atomic<int> answered = 0;
  std::atomic<bool> killed = false;
};

// Writes until the server stops answering, recording what it acknowledged
// and any failure other than the kill. Once every writer has started, the
// first to be answered after kAnsweredBeforeKill answers kills the server at
// once: right after an answer went out, where an answer sent ahead of its
// commit would be lost.
void writeUntilKilled(BackendServer& server, const std::string& token, const std::string& prefix, Progress& progress,
                      std::vector<Written>& acknowledged, std::string& unexpected) {
  ++progress.writersStarted;
  for (int rank = 0;; ++rank) {
    const std::string id = prefix + "-" + std::to_string(rank);
    const HttpReply reply = server.call("POST", "/rest/v1/projects", Json{{"id", id}, {"pin_rank", rank}}, token);
    if (reply.status != 201) {
      if (reply.status != 0 || !progress.killed) unexpected = id + ": " + std::to_string(reply.status) + " " + reply.body;
      return;
    }
    acknowledged.push_back({id, rank});
    if (++progress.answered >= kAnsweredBeforeKill && progress.writersStarted == kWriters &&
        !progress.killed.exchange(true)) {
      server.kill();
    }
  }
}

TEST(BackendDurability, every_write_answered_before_a_kill_is_there_after_the_restart) {
  BackendServer server;
  const std::string token = accessTokenOf(server.signIn("durable@example.com"));
  ASSERT_FALSE(token.empty());

  std::vector<Written> acknowledged;
  for (int round = 0; round < kKills; ++round) {
    Progress progress;
    std::vector<std::vector<Written>> perWriter(kWriters);
    std::vector<std::string> unexpected(kWriters);
    std::vector<std::thread> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
      writers.emplace_back([&, writer] {
        writeUntilKilled(server, token, "k" + std::to_string(round) + "-w" + std::to_string(writer), progress,
                         perWriter[writer], unexpected[writer]);
      });
    }
    for (auto& thread : writers) thread.join();
    for (const std::string& failure : unexpected) EXPECT_TRUE(failure.empty()) << failure;
    ASSERT_TRUE(progress.killed) << "the writers stopped before the kill";
    for (const auto& written : perWriter) acknowledged.insert(acknowledged.end(), written.begin(), written.end());
    server.restart();
  }

  const std::map<std::string, Json> stored = projectsById(server, token);
  int lost = 0;
  for (const Written& written : acknowledged) {
    const auto found = stored.find(written.id);
    if (found == stored.end()) {
      if (++lost <= 5) ADD_FAILURE() << written.id << " was acknowledged but is gone";
      continue;
    }
    EXPECT_EQ(found->second["pin_rank"], written.rank) << written.id;
  }
  EXPECT_EQ(lost, 0) << "of " << acknowledged.size() << " acknowledged writes";
}

}  // namespace
}  // namespace vessa::backend_test
