#pragma once

// One account scenario played on both backends at once: the local backend
// program over HTTP, and the hosted deployment's database through its
// gateway's test functions. Answers are compared once what only differs by
// side is taken out: ids each side made up, and the times its clock wrote.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "backend/support/account_database.h"
#include "backend/support/backend_server.h"
#include "backend/support/realtime_socket.h"

namespace vessa::backend_test {

// A user signed in on both sides; `label` stands for its ids in compared
// answers.
struct TwinUser {
  std::string label;
  std::string email;
  std::string localToken;
  std::string localUserId;
  std::string localSessionId;
  DatabaseUser hosted;
};

// An answer of each side, normalised: {ok, body}. A failure's body is its
// {code, message, details}.
struct TwinReply {
  Json local;
  Json hosted;
};

// Per function, the time each side took, summed over a run.
struct SideTimes {
  std::chrono::nanoseconds local{0};
  std::chrono::nanoseconds hosted{0};
  int calls = 0;
};

class SideBySide {
 public:
  SideBySide();

  // A new user on both sides; the label names it in answers ("A", "B").
  TwinUser signUp(const std::string& label, const std::string& email);
  // A second session of the user on both sides, as a second device's
  // sign-in; the label names its session.
  TwinUser signInAgain(const TwinUser& user, const std::string& sessionLabel);
  // The same reauthentication code on both sides: mailed by the local
  // backend, given to the hosted stand-in.
  std::string mailReauthenticationCode(const TwinUser& user);

  TwinReply rpc(const TwinUser& as, const std::string& name, const Json& params);
  TwinReply read(const TwinUser& as, const std::string& table);
  TwinReply upsert(const TwinUser& as, const std::string& table, const Json& rows);
  // Match is {column: value}, sent as ?column=eq.value; a value "<user A>"
  // stands for each side's id of that user.
  TwinReply patch(const TwinUser& as, const std::string& table, const Json& match, const Json& values);

  // Calls and fails the test when the two answers differ; the local answer.
  Json same(const TwinReply& reply);
  Json rpcSame(const TwinUser& as, const std::string& name, const Json& params);
  Json readSame(const TwinUser& as, const std::string& table);

  // From now on, the user's change notices on both sides: the local
  // backend's on a realtime socket joined to the user's channel, the hosted
  // database's as its triggers send them.
  void listen(const TwinUser& user);
  // Fails the test unless both sides sent the user the same notices since
  // the last call (repeats in a row counted once: a device pulls once
  // whatever their number); the local ones.
  Json noticesSame(const TwinUser& user);

  // Ids and times as the comparison writes them.
  Json normalised(const Json& value) const;

  const std::map<std::string, SideTimes>& times() const { return times_; }

  BackendServer local;
  AccountDatabase hosted;

 private:
  TwinReply timed(const std::string& what, const std::function<Json()>& onLocal,
                  const std::function<Json()>& onHosted);

  std::map<std::string, std::unique_ptr<RealtimeSocket>> sockets_;
  // What the hosted side sent, {topic, event, payload} each.
  std::vector<Json> hostedNotices_;
  // A user's label to its local and hosted ids.
  std::map<std::string, std::pair<std::string, std::string>> sideIds_;
  // Ids of either side to their labels.
  std::map<std::string, std::string> labels_;
  // Times written at or after this are the servers' own.
  std::string startedAt_;
  std::map<std::string, SideTimes> times_;
};

// Two users, A and B, signed in once on both sides; skipped where
// PostgreSQL 15 is not installed.
class TwoUsersSideBySide : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!AccountDatabase::available()) GTEST_SKIP() << "PostgreSQL 15 is not installed";
    sides = std::make_unique<SideBySide>();
    a = sides->signUp("A", "alice@example.com");
    b = sides->signUp("B", "bob@example.com");
  }

  std::unique_ptr<SideBySide> sides;
  TwinUser a;
  TwinUser b;
};

}  // namespace vessa::backend_test
