/*
 * Runs the editor's write lease against a scripted HTTP server on the loopback address.
 * makeLease() connects a lease to that server and counts its change and beat callbacks; advance()
 * moves the test clock, while settle() and untilHeld() run the loop until the real requests reach
 * a known state. A test then compares the lease's flags, the counters and the exact requests
 * received. The server looks at its reply and hold settings when a request arrives, so a test sets
 * them before causing that request.
 */
#include "state/markdown_editor/editor_write_lease.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "support/loop_test.h"
#include "support/loopback_soup_server.h"

namespace vessa {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string kDoc = "md3-0a1b2c";

struct Reply {
  int status = 200;
  std::string body;
};

struct Received {
  std::string method;
  std::string path;
  // As sent, still percent-encoded.
  std::string query;
  std::string body;
};

// The sync service's control route as each test scripts it, on 127.0.0.1:
// every request is noted and answered with the current reply, or held while
// holding is on until the test answers it.
class SyncServiceStandIn {
 public:
  SyncServiceStandIn() {
    const auto listening = test::listenOnLoopback(&SyncServiceStandIn::onRequest, this, "sync service stand-in");
    soup_ = listening.soup;
    port_ = listening.port;
  }
  ~SyncServiceStandIn() {
    // Drops the references onRequest() took; a test may end with requests still unanswered.
    for (SoupServerMessage* message : held_) g_object_unref(message);
    test::closeLoopbackServer(soup_);
  }
  // The server calls back with the address of this object, and a copy would release the held
  // messages a second time.
  SyncServiceStandIn(const SyncServiceStandIn&) = delete;
  SyncServiceStandIn& operator=(const SyncServiceStandIn&) = delete;

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string baseUrl() const { return "ws://" + host() + "/doc"; }
  void replyWith(Reply reply) { reply_ = std::move(reply); }
  // Applies to requests that arrive later; those already held still wait for answerHeld().
  void hold(bool holding) { holding_ = holding; }
  std::size_t heldCount() const { return held_.size(); }
  // Answers the oldest request held.
  void answerHeld(const Reply& reply) {
    // A failed ASSERT leaves only this function, and the calling test runs on.
    ASSERT_FALSE(held_.empty());
    SoupServerMessage* message = held_.front();
    held_.pop_front();
    // The response has to be complete before the unpause, which lets libsoup send it. The
    // reference from onRequest() is given up last.
    respond(message, reply);
    soup_server_message_unpause(message);
    g_object_unref(message);
  }
  const std::vector<Received>& received() const { return received_; }

 private:
  static void respond(SoupServerMessage* message, const Reply& reply) {
    soup_server_message_set_status(message, static_cast<guint>(reply.status), nullptr);
    // libsoup takes its own copy of the body, since the reply may be a temporary that is gone
    // before the bytes are written.
    soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, reply.body.data(),
                                     reply.body.size());
  }

  static void onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<SyncServiceStandIn*>(data);
    const char* query = g_uri_get_query(soup_server_message_get_uri(message));
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    // Noted before the hold decision, so received() counts held requests too. The body data can be
    // null when the body is empty, and a std::string must not be built from null.
    self->received_.push_back({.method = soup_server_message_get_method(message),
                               .path = path,
                               .query = query != nullptr ? query : "",
                               .body = std::string(body->data != nullptr ? body->data : "",
                                                   static_cast<std::size_t>(body->length))});
    if (self->holding_) {
      soup_server_message_pause(message);
      // The extra reference keeps the paused message alive until answerHeld() or the destructor
      // releases it.
      self->held_.push_back(static_cast<SoupServerMessage*>(g_object_ref(message)));
      return;
    }
    respond(message, self->reply_);
  }

  SoupServer* soup_ = nullptr;
  int port_ = 0;
  // A test that scripts no reply gets a lease that becomes the writer with its first beat.
  Reply reply_{200, R"({"writer":true})"};
  bool holding_ = false;
  std::deque<SoupServerMessage*> held_;
  std::vector<Received> received_;
};

// The value of `name` in a query as sent; none when absent.
std::optional<std::string> queryValue(const std::string& query, const std::string& name) {
  std::size_t at = 0;
  while (at <= query.size()) {
    // Without a further '&' the end is clamped to the query's size, which moves `at` past it and
    // ends the loop. In "a=1&b=2" a search for "b" skips "a=1", goes on at 4 and returns "2".
    // Matching the name together with "=" keeps a longer name with the same beginning from
    // matching.
    const std::size_t end = std::min(query.find('&', at), query.size());
    const std::string pair = query.substr(at, end - at);
    if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
    at = end + 1;
  }
  return std::nullopt;
}

// Digits come out lowest first and are put in front: 71 gives 'z' (35), then '1', so "1z". The
// loop body runs at least once, so zero gives "0".
std::string base36(std::uint64_t value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
    value /= 36;
  } while (value > 0);
  return digits;
}

class EditorWriteLeaseTest : public test::LoopTest {
 protected:
  std::unique_ptr<ServiceEditorWriteLease> makeLease(const std::string& token = "tok",
                                                     std::optional<std::string> baseUrl = std::nullopt,
                                                     const std::string& docId = kDoc) {
    // Passing http_ makes the fixture the owner of the client, which matters when a lease is
    // disposed.
    auto lease = std::make_unique<ServiceEditorWriteLease>(docId, token, baseUrl.value_or(service_.baseUrl()), http_);
    // The counters belong to the fixture and add up over all leases of a test, so tests with
    // several cases reset them or compare differences.
    lease->setOnChange([this] { ++changes_; });
    lease->setOnBeat([this] { ++beats_; });
    return lease;
  }
  // Until every request sent so far has come back and been read.
  void settle() { ASSERT_TRUE(runUntil([&] { return loop().externalWork() == 0; })); }
  void untilHeld(std::size_t count) {
    ASSERT_TRUE(runUntil([&] { return service_.heldCount() == count; }));
  }
  // Moves time on beat by beat, each beat's request answered before the next.
  void passBeats(int count) {
    for (int i = 0; i < count; ++i) {
      // Going several intervals in one step would let later beats share the request still in
      // flight, and the request counts would come out short.
      advance(ServiceEditorWriteLease::kBeatInterval);
      settle();
    }
  }

  // Declared before the client, so it is destroyed after it.
  SyncServiceStandIn service_;
  std::shared_ptr<HttpClient> http_ = createSupabaseInnerClient();
  int changes_ = 0;
  int beats_ = 0;
};

TEST_F(EditorWriteLeaseTest, without_an_endpoint_the_lease_grants_writing_from_construction_and_sends_nothing) {
  struct Case {
    const char* name;
    std::string docId;
    std::string baseUrl;
  };
  const std::vector<Case> cases = {
      {"an empty document id", "", service_.baseUrl()},
      {"another scheme", kDoc, "ftp://" + service_.host() + "/doc"},
      {"no host", kDoc, "ws:///doc"},
      {"not a URL", kDoc, service_.host() + "/doc"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    auto lease = makeLease("tok", each.baseUrl, each.docId);
    EXPECT_FALSE(lease->endpoint().has_value());
    EXPECT_TRUE(lease->isWriter());
    lease->start("sha-a", "load-1", true);
    lease->invalidate();
    lease->advance("sha-b");
    run(lease->release());
    // Room for four beats at the 5 s interval, none of which may be sent.
    advance(seconds(20));
    settle();
    EXPECT_TRUE(lease->isWriter());
    lease->dispose();
  }
  EXPECT_TRUE(service_.received().empty());
  EXPECT_EQ(changes_, 0);
  EXPECT_EQ(beats_, 0);
}

TEST_F(EditorWriteLeaseTest, an_answer_counts_only_as_a_json_object_with_true_values_and_a_failure_grants_writing) {
  struct Case {
    const char* name;
    Reply reply;
    bool writer;
    bool rebase;
    bool heldByOther;
    std::optional<std::string> committed;
    int changes;
    int beats;
  };
  // A beat counts only for a 200 with a JSON object; the last three rows are failures, which grant
  // writing but count no beat. A change is counted when the writer or rebase flag moves away from
  // its initial false. The reader held by another therefore shows 0 changes, although
  // heldByOther() and committed() have new values. An empty or non-text committed reads as none.
  const std::vector<Case> cases = {
      {"a writer", {200, R"({"writer":true,"epoch":4})"}, true, false, false, std::nullopt, 1, 1},
      {"a reader held by another", {200, R"({"writer":false,"held":true,"committed":"sha-b"})"}, false, false,
       true, "sha-b", 0, 1},
      {"a writer is never held by another", {200, R"({"writer":true,"held":true})"}, true, false, false,
       std::nullopt, 1, 1},
      {"a reader asked to rebase", {200, R"({"writer":false,"needsRebase":true,"committed":"sha-b"})"}, false, true,
       false, "sha-b", 1, 1},
      {"look-alikes of true", {200, R"({"writer":"true","needsRebase":1,"held":"yes","committed":""})"}, false,
       false, false, std::nullopt, 0, 1},
      {"a committed that is no text", {200, R"({"writer":false,"committed":7})"}, false, false, false,
       std::nullopt, 0, 1},
      {"200 with an array", {200, "[]"}, true, false, false, std::nullopt, 1, 0},
      {"200 with no JSON", {200, "ok"}, true, false, false, std::nullopt, 1, 0},
      {"another status", {503, R"({"writer":false})"}, true, false, false, std::nullopt, 1, 0},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    changes_ = 0;
    beats_ = 0;
    service_.replyWith(each.reply);
    auto lease = makeLease();
    // Unlike a lease without an endpoint, this one has to ask before it may write.
    EXPECT_FALSE(lease->isWriter()) << "not before the first beat";
    lease->start("sha-a", std::nullopt, false);
    settle();
    EXPECT_EQ(lease->isWriter(), each.writer);
    EXPECT_EQ(lease->rebaseRequested(), each.rebase);
    EXPECT_EQ(lease->heldByOther(), each.heldByOther);
    EXPECT_EQ(lease->committed(), each.committed);
    EXPECT_EQ(changes_, each.changes);
    EXPECT_EQ(beats_, each.beats);
    lease->dispose();
  }
}

TEST_F(EditorWriteLeaseTest, a_beat_unanswered_for_6_s_is_a_failure) {
  service_.hold(true);
  auto lease = makeLease();
  lease->start("sha-a", std::nullopt, false);
  untilHeld(1);
  // The 6 s run from the first request. The beat that falls due at 5 s joins it without extending
  // the limit, so one more millisecond ends the wait.
  advance(milliseconds(5999));
  EXPECT_FALSE(lease->isWriter());
  EXPECT_EQ(service_.received().size(), 1U) << "the beat due at 5 s shares the one in flight";
  advance(milliseconds(1));
  settle();
  EXPECT_TRUE(lease->isWriter()) << "never answered: nobody else writes through the service";
  EXPECT_EQ(changes_, 1);
  EXPECT_EQ(beats_, 0);
}

TEST_F(EditorWriteLeaseTest, the_beats_send_their_query_parameters_exactly) {
  struct Case {
    const char* name;
    std::string token;
    std::optional<std::string> container;
    std::optional<std::string> seedClient;
    bool seeded;
    std::string afterClient;
  };
  // Queries are compared as whole strings, so the order of the parameters counts too. In the token
  // a space has to become %20, and "/" and "+" are escaped as well.
  const std::vector<Case> cases = {
      {"everything", "tok en/+", "sha-a", "load-1", true,
       "&lease=1&seeded=1&seedClient=load-1&token=tok%20en%2F%2B&container=sha-a"},
      {"a seed client counts only while seeded", "", std::nullopt, "load-1", false, "&lease=1"},
      {"seeded without a seed client", "t", "sha-a", std::nullopt, true, "&lease=1&seeded=1&token=t&container=sha-a"},
  };
  // A lease id is 'c', a random part and the wall time in microseconds in base 36. No time is
  // moved in this test, so one suffix, computed up front, fits all the leases, and only the random
  // part can tell them apart.
  const std::string idSuffix = base36(static_cast<std::uint64_t>(clock().wallMicrosSinceEpoch()));
  std::vector<std::string> ids;
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const std::size_t before = service_.received().size();
    auto lease = makeLease(each.token);
    lease->start(each.container, each.seedClient, each.seeded);
    settle();
    ASSERT_EQ(service_.received().size(), before + 1);
    const Received& sent = service_.received().back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, "/seed/" + kDoc);
    EXPECT_EQ(sent.body, "");
    EXPECT_EQ(sent.query, "client=" + lease->leaseClientId() + each.afterClient);
    const std::string& id = lease->leaseClientId();
    EXPECT_EQ(id.front(), 'c');
    // The extra length proves that something stands between the 'c' and the time.
    EXPECT_TRUE(id.size() > idSuffix.size() + 1 && id.ends_with(idSuffix)) << id;
    ids.push_back(id);
    lease->dispose();
  }
  EXPECT_NE(ids[0], ids[1]) << "the random part tells leases apart";
}

TEST_F(EditorWriteLeaseTest, seeding_and_an_advance_are_sent_until_a_writer_answer_takes_them) {
  // A reader answer does not take the seeding or the advance, so the next request repeats both.
  service_.replyWith({200, R"({"writer":false})"});
  auto lease = makeLease("tok");
  lease->start("sha-a", "load-1", true);
  settle();
  lease->advance("sha-b");
  settle();
  service_.replyWith({200, R"({"writer":true})"});
  lease->advance("sha-b");
  settle();
  // The writer answer just read has taken seeding and advance, so this beat carries only the token
  // and container.
  passBeats(1);
  run(lease->release());

  const std::string client = "client=" + lease->leaseClientId() + "&lease=1";
  const std::vector<std::string> expected = {
      client + "&seeded=1&seedClient=load-1&token=tok&container=sha-a",
      client + "&seeded=1&seedClient=load-1&token=tok&container=sha-a&advance=sha-b",
      // The same digest again still asks.
      client + "&seeded=1&seedClient=load-1&token=tok&container=sha-a&advance=sha-b",
      client + "&token=tok&container=sha-a",
      client + "&token=tok&release=1",
  };
  std::vector<std::string> queries;
  for (const auto& each : service_.received()) queries.push_back(each.query);
  EXPECT_EQ(queries, expected);
  // Releasing does not turn the flag back.
  EXPECT_TRUE(lease->isWriter());
}

// An answer counts only for the generation its request was sent at. A new digest or an invalidate
// starts a newer one, while repeating the same advance does not.
TEST_F(EditorWriteLeaseTest, a_beat_in_flight_is_shared_at_its_generation_and_followed_up_after_a_newer_one) {
  enum class Then { sameAdvance, otherAdvance, invalidate };
  struct Case {
    const char* name;
    Then then;
    // The follow-up's advance; none when the beat in flight is shared.
    std::optional<std::string> followUpAdvance;
  };
  // After an invalidate the follow-up still carries sha-b, because no counted writer answer has
  // taken that advance yet.
  const std::vector<Case> cases = {
      {"the same advance again", Then::sameAdvance, std::nullopt},
      {"another advance", Then::otherAdvance, "sha-c"},
      {"an invalidate", Then::invalidate, "sha-b"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    changes_ = 0;
    beats_ = 0;
    const std::size_t before = service_.received().size();
    // The opening beat has to be answered, so that each case begins as a writer with one change
    // and one beat counted.
    service_.hold(false);
    auto lease = makeLease();
    lease->start("sha-a", std::nullopt, false);
    settle();
    ASSERT_TRUE(lease->isWriter());

    service_.hold(true);
    lease->advance("sha-b");
    untilHeld(1);
    switch (each.then) {
      case Then::sameAdvance:
        lease->advance("sha-b");
        break;
      case Then::otherAdvance:
        lease->advance("sha-c");
        break;
      case Then::invalidate:
        lease->invalidate();
        break;
    }
    service_.answerHeld({200, R"({"writer":true})"});
    if (!each.followUpAdvance) {
      ASSERT_TRUE(runUntil([&] { return beats_ >= 2; }));
      EXPECT_TRUE(lease->isWriter());
      // Two requests in all: the opening beat and the shared one.
      EXPECT_EQ(service_.received().size(), before + 2);
    } else {
      untilHeld(1);
      EXPECT_FALSE(lease->isWriter()) << "the answer predates the newer generation";
      // The outdated answer is dropped without counting as a beat.
      EXPECT_EQ(beats_, 1);
      ASSERT_EQ(service_.received().size(), before + 3);
      EXPECT_EQ(queryValue(service_.received().back().query, "advance"), each.followUpAdvance);
      service_.answerHeld({200, R"({"writer":true})"});
      ASSERT_TRUE(runUntil([&] { return beats_ >= 2; }));
      EXPECT_TRUE(lease->isWriter());
    }
    // Losing the writer flag while the follow-up is pending is not reported as a change of its
    // own.
    EXPECT_EQ(changes_, 1) << "writer from the first answer on";
    lease->dispose();
    // Lets the requests of this case finish, so they cannot disturb the counts of the next.
    settle();
  }
}

TEST_F(EditorWriteLeaseTest, a_reader_takes_over_after_30_s_of_failures_only_without_a_rebase_or_other_content) {
  struct Case {
    const char* name;
    std::string answer;
    bool writerAt25s;
    bool writerAt30s;
  };
  // The lease starts from sha-a. A service that last named sha-a or nothing as committed allows
  // the takeover; sha-b or a request to rebase rules it out for good in this table.
  const std::vector<Case> cases = {
      {"nothing committed", R"({"writer":false,"held":true})", false, true},
      {"committed what it started from", R"({"writer":false,"committed":"sha-a"})", false, true},
      {"committed other content", R"({"writer":false,"committed":"sha-b"})", false, false},
      {"asked to rebase", R"({"writer":false,"needsRebase":true})", false, false},
      {"a writer keeps writing", R"({"writer":true})", true, true},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    service_.replyWith({200, each.answer});
    auto lease = makeLease();
    lease->start("sha-a", std::nullopt, false);
    settle();
    // The counter runs on across the cases, so each one measures from here.
    const int changesAfterAnswer = changes_;
    service_.replyWith({503, ""});
    const std::size_t before = service_.received().size();
    // Five failed beats reach 25 s after the last answer, and the sixth completes the 30 s.
    passBeats(5);
    EXPECT_EQ(lease->isWriter(), each.writerAt25s);
    passBeats(1);
    EXPECT_EQ(service_.received().size(), before + 6);
    EXPECT_EQ(lease->isWriter(), each.writerAt30s);
    // The takeover reports exactly one change; a state that stays the same reports none.
    EXPECT_EQ(changes_ - changesAfterAnswer, each.writerAt30s != each.writerAt25s ? 1 : 0);
    lease->dispose();
    settle();
  }
}

TEST_F(EditorWriteLeaseTest, held_by_another_lasts_15_s_after_the_last_answer) {
  service_.replyWith({200, R"({"writer":false,"held":true})"});
  auto lease = makeLease();
  lease->start("sha-a", std::nullopt, false);
  settle();
  service_.replyWith({503, ""});
  // Two failed beats bring the time to 10 s without renewing the answer from 0 s. At 14 s the hold
  // still shows, and at 15 s it ends.
  passBeats(2);
  advance(seconds(4));
  EXPECT_TRUE(lease->heldByOther());
  advance(seconds(1));
  EXPECT_FALSE(lease->heldByOther()) << "the flag is still set, the answer is no longer fresh";
  settle();
}

TEST_F(EditorWriteLeaseTest, a_failure_after_an_invalidate_drops_the_stale_mark_and_a_writer_keeps_writing) {
  auto lease = makeLease();
  lease->start("sha-a", std::nullopt, false);
  settle();
  ASSERT_EQ(changes_, 1);
  service_.replyWith({503, ""});
  // Writing stops at once, before the new request has an outcome. The failure then restores the
  // writer state the lease had, and the dip and the recovery together add one change.
  lease->invalidate();
  EXPECT_FALSE(lease->isWriter());
  settle();
  EXPECT_TRUE(lease->isWriter());
  EXPECT_EQ(changes_, 2);
}

TEST_F(EditorWriteLeaseTest, release_tells_the_service_only_once_it_has_answered_and_stops_the_beats) {
  enum class Before { beatInFlight, onlyFailures, anAnswer };
  struct Case {
    const char* name;
    Before before;
    bool sent;
  };
  const std::vector<Case> cases = {
      {"before any answer", Before::beatInFlight, false},
      {"after failures only", Before::onlyFailures, false},
      {"after an answer", Before::anAnswer, true},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // The reply and the hold setting together produce the three histories: a beat still open, a
    // beat that failed with 500, and a beat that was answered.
    service_.hold(each.before == Before::beatInFlight);
    service_.replyWith(each.before == Before::onlyFailures ? Reply{500, ""} : Reply{200, R"({"writer":false})"});
    const std::size_t before = service_.received().size();
    auto lease = makeLease("tok");
    lease->start("sha-a", std::nullopt, false);
    if (each.before == Before::beatInFlight) {
      untilHeld(1);
    } else {
      settle();
    }
    // A release request would be answered, not held.
    service_.hold(false);
    run(lease->release());
    // One request is the opening beat; the second, if there is one, is the release.
    ASSERT_EQ(service_.received().size(), before + (each.sent ? 2 : 1));
    if (each.sent) {
      EXPECT_EQ(service_.received().back().query, "client=" + lease->leaseClientId() + "&lease=1&token=tok&release=1");
    }
    // The opening beat is still held. Its late answer lets settle() finish and must not start the
    // beats again.
    if (each.before == Before::beatInFlight) service_.answerHeld({200, R"({"writer":false})"});
    settle();
    advance(seconds(20));
    EXPECT_EQ(service_.received().size(), before + (each.sent ? 2 : 1)) << "no beats after a release";
    lease->dispose();
    settle();
  }
}

TEST_F(EditorWriteLeaseTest, a_release_without_an_answer_ends_after_3_s_without_an_error) {
  auto lease = makeLease();
  lease->start("sha-a", std::nullopt, false);
  // The first answer has to be read before the release, or the release would send nothing and
  // there would be nothing to time out.
  settle();
  service_.hold(true);
  // Started without waiting for it, so that the test can move the clock while the request hangs.
  const Future<void> released = lease->release().start();
  untilHeld(1);
  advance(milliseconds(2999));
  EXPECT_FALSE(released.isCompleted());
  advance(milliseconds(1));
  ASSERT_TRUE(runUntil([&] { return released.isCompleted(); }));
  // The timeout completes the future normally, so a caller can wait for a release without handling
  // that failure.
  EXPECT_FALSE(released.hasError());
}

TEST_F(EditorWriteLeaseTest, dispose_ignores_the_answer_in_flight_and_closes_only_a_client_the_lease_made) {
  service_.replyWith({200, R"({"writer":false})"});
  auto given = makeLease();
  given->start("sha-a", std::nullopt, false);
  settle();
  ASSERT_EQ(beats_, 1);
  service_.hold(true);
  advance(ServiceEditorWriteLease::kBeatInterval);
  untilHeld(1);
  // Built without a client, so this lease makes its own. It has no callbacks either, so the
  // counters speak for the other lease alone.
  auto own = std::make_unique<ServiceEditorWriteLease>(kDoc, "tok", service_.baseUrl());
  own->start("sha-a", std::nullopt, false);
  untilHeld(2);

  given->dispose();
  own->dispose();
  // The oldest held request is the given lease's second beat. Its writer answer comes after
  // dispose() and must move neither a counter nor the flag.
  service_.answerHeld({200, R"({"writer":true})"});
  // The lease's own client dropped its request; nothing answers that one.
  settle();
  EXPECT_EQ(beats_, 1);
  EXPECT_EQ(changes_, 0);
  EXPECT_FALSE(given->isWriter());
  advance(seconds(20));
  // Two beats of the given lease and one of the other; the 20 s after dispose() add none.
  EXPECT_EQ(service_.received().size(), 3U);

  // The request below has to be answered at once, not held.
  service_.hold(false);
  HttpRequest request;
  request.url = "http://" + service_.host() + "/still-open";
  const HttpResponse response = run(http_->send(std::move(request)));
  EXPECT_EQ(response.status, 200) << "a given client stays its owner's";
}

}  // namespace
}  // namespace vessa
