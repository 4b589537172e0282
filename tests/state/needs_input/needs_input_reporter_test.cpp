/*
 * Runs the reporter that announces waiting sessions to a relay against a real backend process, and
 * inspects the requests it sent. A test gives a session list for one project; the reporter turns
 * it into POST requests, which pass through a recording client to the backend and are kept with
 * the status it answered. The reporter's time is the fixture's virtual clock while the backend
 * runs in real time, so the helpers wait for started exchanges to finish before anything is
 * counted. Setup ends just after a reporter tick, which is what the expected intervals rely on.
 */
#include "state/needs_input/needs_input_reporter.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_route.h"
#include "core/text/json.h"
#include "database/app_database.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/backend_client/relay_http_client_provider.h"
#include "state/projects/projects_provider.h"
#include "state/session_list/prompt_notifications.h"
#include "state/starred_sessions/starred_sessions.h"
#include "support/backend_process.h"
#include "support/log_capture.h"

#include "../connection/connection_fixture.h"
#include "../session_list/given_session_lists.h"
#include "test_paths.h"

namespace vessa {
namespace {

// Every request the reporter sends reaches the backend; this keeps a copy.
class RecordingRelayClient final : public HttpClient {
 public:
  struct Sent {
    HttpRequest request;
    int status = 0;
  };
  // The inner client gets a copy because the request is still needed for the record. An entry is
  // added once the answer is in, so an exchange that throws leaves none.
  Task<HttpResponse> send(HttpRequest request) override {
    auto response = co_await inner_->send(request);
    sent.push_back({std::move(request), response.status});
    co_return response;
  }
  void close() override { inner_->close(); }

  std::vector<Sent> sent;

 private:
  std::shared_ptr<HttpClient> inner_ = createSupabaseInnerClient();
};

using test::givenListsProvider;
using test::givenSessionLists;

// Builds a list in which every given session asks the same question. No ids gives a list that is
// known to be empty, which the reporter takes as the question having been settled.
AgentSessionsResult waitingAt(const std::vector<std::string>& sessionIds, const std::string& question) {
  AgentSessionsResult result;
  std::vector<AgentSessionRef> sessions;
  AgentPromptMap prompts;
  for (const auto& id : sessionIds) {
    AgentSessionRef ref;
    ref.id = id;
    ref.filePath = "/home/u/.claude/projects/p/" + id + ".jsonl";
    sessions.push_back(ref);
    prompts[id] = AgentPromptMenu{.question = question, .options = {{.index = 0, .label = "Yes"}}};
  }
  result.sessions = std::make_shared<const std::vector<AgentSessionRef>>(std::move(sessions));
  result.prompts = std::make_shared<const AgentPromptMap>(std::move(prompts));
  // Sets this list apart from one that could not be looked at; a test clears the flag to get an
  // empty list that must not resolve anything.
  result.presenceKnown = true;
  return result;
}

class NeedsInputReporterTest : public test::ConnectionFixture {
 protected:
  static void SetUpTestSuite() {
    // HTTP reads the proxy settings through dconf over the fixture's own
    // session bus; when that bus goes at the end of a test, GIO ends the
    // process. The settings are not what this test is about.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    backend_ = new test::BackendProcess(VESSA_BACKEND_BINARY);
  }
  // The static process serves all tests of a suite. NeedsInputRetryTest inherits both functions,
  // so its suite starts and ends a process of its own through the same pointer.
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
  }

  // Also creates client_, which SetUp signs in with right after the base SetUp, so this has to
  // have run by then. The Supabase client gets an inner client of its own, which keeps the sign-in
  // requests out of relay_->sent; only what goes through relayHttpClientProvider is recorded.
  std::vector<ProviderOverride> extraOverrides() override {
    auto routes = std::make_shared<SupabaseRouteState>(backend_->url(), backend_->proxyUrl());
    client_ = std::make_shared<SupabaseClient>(SupabaseClientConfig{backend_->url(), backend_->publishableKey()},
                                               std::make_shared<SupabaseFallbackClient>(routes, createSupabaseInnerClient()),
                                               // The virtual clock runs hours ahead while the test
                                               // waits; the backend's token stays good in real time.
                                               SupabaseAuthStorageOptions{.autoRefreshToken = false});
    return {backendClientProvider.overrideWithValue(SupabaseRuntime::startedWith(client_)),
            relayBaseUrlProvider.overrideWithValue(std::make_shared<const std::string>(backend_->url())),
            relayHttpClientProvider.overrideWithValue(relay_),
            promptSessionListsProvider.overrideWithValue(
                std::make_shared<const SessionListSource>(SessionListSource{&givenSessionLists}))};
  }
  void SetUp() override {
    ConnectionFixture::SetUp();
    // Signed in first: the host list is empty while signed out. Tokens
    // expire by the backend's clock, which is the real one.
    matchRealWallClock();
    // Each test gets its own account, named after the test. Parameterized names contain a slash,
    // so "five_minutes/signed_out" becomes "five_minutes-signed_out" in the address.
    std::string email = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "@example.com";
    std::ranges::replace(email, '/', '-');
    run(client_->signInWithOtp(email, true));
    userId_ = run(client_->verifyOtp(email, backend_->lastCode(email))).userId;
    users_.add(AuthUser{userId_});
    projects_ = container_->listen(projectsProvider, [](const auto&, const auto&) {});
    // The returned row is kept because its id is the projectId expected in the reports. Host
    // "local" and path "/src/web" have to match the key under which give() files its lists.
    here_ = run(database()->upsertProject({"", "web", "local", "/src/web"}, userId_, false));
    // The write reaches the provider by way of a database watch, so wait until the project is
    // listed before the reporter starts.
    ASSERT_TRUE(runUntil([&] {
      const auto* listed = container_->read(projectsProvider).valueOrNull();
      return listed && std::ranges::any_of(*listed, [&](const auto& p) { return p.id == here_.id; });
    }));
    // The reporter asks for this computer's connection itself.
    watching_ = container_->listen(needsInputReporterProvider, [](const auto&, const auto&) {});
    // Taken right after the reporter began to listen, so its ticks fall at whole intervals from
    // here.
    const MonoTime started = now();
    ASSERT_TRUE(runUntil([&] { return manager()->peek("local") != nullptr; }));
    // On to the reporter's next 10-second tick, whose rebuild finds the
    // connection and watches the project's list; a list given now is
    // reported on a tick, so every later wait is measured whole.
    const Duration sinceTick = (now() - started) % NeedsInputReporter::kRebuildInterval;
    advance(NeedsInputReporter::kRebuildInterval - sinceTick);
    settle();
  }
  void TearDown() override {
    // Closed before the base teardown, while the container they listen to is still there.
    watching_.close();
    projects_.close();
    ConnectionFixture::TearDown();
  }

  // Replaces the project's whole list and settles, so any report due on the change has been sent
  // and answered when this returns. That is why the tests can count requests directly after it.
  void give(AgentSessionsResult list) {
    auto lists = container_->read(givenListsProvider.notifier());
    auto next = lists->state();
    next.insert_or_assign(ProjectKey{"local", "/src/web"}, std::move(list));
    lists->setState(std::move(next));
    settle();
  }
  // Runs what is due, including the exchanges with the backend it starts.
  void settle() {
    runUntilIdle();
    // An idle loop is not enough, because an exchange with the backend is work outside the loop
    // and its answer brings new work in.
    ASSERT_TRUE(runUntil([&] { return loop().externalWork() == 0; }));
  }
  // Moves on in steps of a second, so every 10-second tick and every
  // exchange it starts run at their own time.
  void pass(Duration total) {
    for (Duration done{0}; done < total; done += seconds(1)) {
      advance(seconds(1));
      settle();
    }
  }
  // Makes the backend answer notifications with the given status. It sends through a client of its
  // own, so the request does not show up among the recorded ones.
  void forceStatus(const Json& status) {
    HttpRequest request{.method = "POST", .url = backend_->url() + "/_test/notify-status"};
    request.body = toJsonText(Json{{"status", status}});
    ASSERT_EQ(run(createSupabaseInnerClient()->send(std::move(request))).status, 200);
  }
  // In the order of relay_->sent, so an index means the same request in both. Each recorded
  // request must have a body.
  std::vector<Json> bodies() const {
    std::vector<Json> sent;
    for (const auto& s : relay_->sent) sent.push_back(parseJson(*s.request.body));
    return sent;
  }
  std::string installation() { return await(container_->read(installationIdProvider.future())); }

  static test::BackendProcess* backend_;
  std::shared_ptr<SupabaseClient> client_;
  std::shared_ptr<RecordingRelayClient> relay_ = std::make_shared<RecordingRelayClient>();
  std::string userId_;
  ProjectConfig here_;
  ProviderSubscription projects_;
  ProviderSubscription watching_;
};

test::BackendProcess* NeedsInputReporterTest::backend_ = nullptr;

TEST_F(NeedsInputReporterTest, a_waiting_session_is_reported_by_installation_and_again_every_five_minutes) {
  give(waitingAt({"s1"}, "Allow edit?"));
  ASSERT_EQ(relay_->sent.size(), 1u);
  const auto& first = relay_->sent.front();
  EXPECT_EQ(first.status, 204);
  EXPECT_EQ(first.request.url, backend_->url() + "/notify");
  const std::string body = *first.request.body;
  const std::string menuSig = parseJson(body)["menuSig"].get<std::string>();
  EXPECT_EQ(menuSig.size(), 24u);
  // These are the characters of the URL-safe base64 alphabet, without padding.
  EXPECT_EQ(menuSig.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  // Compared as text, so the order of the fields counts and an extra field would fail. The later
  // reports are compared as parsed JSON.
  EXPECT_EQ(body, R"({"machineId":")" + installation() + R"(","sessionId":"s1","event":"pending","projectId":")" +
                      here_.id + R"(","menuSig":")" + menuSig + R"("})");

  // The first report went out on a tick, so 290 seconds stay short of the 300-second repeat and 20
  // more pass it once.
  pass(seconds(290));
  EXPECT_EQ(relay_->sent.size(), 1u) << "still waiting, but not yet five minutes";
  pass(seconds(20));
  ASSERT_EQ(relay_->sent.size(), 2u);
  EXPECT_EQ(bodies()[1], parseJson(body)) << "redelivered with the same signature";

  // A known empty list resolves the prompt without waiting for a repeat, and under the signature
  // it was reported with, so the two can be matched.
  give(waitingAt({}, "Allow edit?"));
  ASSERT_EQ(relay_->sent.size(), 3u);
  EXPECT_EQ(bodies()[2]["event"], "resolved");
  EXPECT_EQ(bodies()[2]["menuSig"], menuSig);

  // Question and options equal the first ones, so the signature cannot come from the menu's
  // content alone.
  give(waitingAt({"s1"}, "Allow edit?"));
  ASSERT_EQ(relay_->sent.size(), 4u);
  EXPECT_NE(bodies()[3]["menuSig"], menuSig) << "the same menu asked again is a new prompt";
}

// The name becomes the last part of the test's name; failure is the log text that marks one failed
// attempt in that case.
struct RetryCase {
  std::string name;
  bool signedIn;
  std::string failure;
};

class NeedsInputRetryTest : public NeedsInputReporterTest, public ::testing::WithParamInterface<RetryCase> {
 protected:
  void TearDown() override {
    // The forced status lives in the backend process, which outlasts this test, so it is lifted
    // before the next one. It goes first because sending needs the fixture still running.
    forceStatus(nullptr);
    NeedsInputReporterTest::TearDown();
  }
};

TEST_P(NeedsInputRetryTest, failed_deliveries_wait_longer_each_time_up_to_five_minutes) {
  if (GetParam().signedIn) {
    forceStatus(503);
  } else {
    // Without a session there is no token to send, so the attempt fails before a status could come
    // back. Both kinds of failure are expected to follow the same delays.
    run(client_->signOut(SignOutScope::local));
  }
  test::LogCapture log;
  auto failures = [&] { return log.linesContaining(GetParam().failure).size(); };
  give(waitingAt({"s1"}, "Proceed?"));
  ASSERT_EQ(failures(), 1u);
  // Doubles from one tick of 10 seconds up to 160; the next step would be 320 and is held at 300
  // from then on.
  const std::vector<int> expectedGaps = {10, 20, 40, 80, 160, 300, 300};
  std::vector<int> gaps;
  // Counts the seconds since the last failure. A failure on the tenth step records 10 and sets the
  // counter to 0, which the loop raises to 1 for the next second. The limit of 400 lies above the
  // longest gap, so a missing attempt ends the loop with a short list.
  for (int since = 1; gaps.size() < expectedGaps.size() && since <= 400; ++since) {
    const auto before = failures();
    pass(seconds(1));
    if (failures() > before) {
      gaps.push_back(since);
      since = 0;
    }
  }
  EXPECT_EQ(gaps, expectedGaps);
  // A failed attempt may be logged, but not with its authorization header, whose value would give
  // away the token.
  EXPECT_TRUE(log.linesContaining("Bearer").empty());
}

INSTANTIATE_TEST_SUITE_P(Failures, NeedsInputRetryTest,
                         ::testing::Values(RetryCase{"relay_answers_503", true, "Notify HTTP 503"},
                                           RetryCase{"signed_out", false, "No access token"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(NeedsInputReporterTest, a_hidden_session_is_never_reported) {
  run(database()->setSessionHidden(
      {.profileId = userId_, .projectId = here_.id, .sessionKind = "agent", .sessionId = "s1", .hostId = "local"},
      true));
  // The reporter must not see the list before the hidden mark has reached the provider, or s1
  // could be reported first.
  ASSERT_TRUE(runUntil([&] {
    const auto* rows = container_->read(starredSessionsProvider).valueOrNull();
    return rows && !rows->empty();
  }));
  // s2 waits in the same list, so its report shows that the reporter is working and that s1 is
  // missing because it is hidden. The 20 seconds give later ticks the chance to send it after all.
  give(waitingAt({"s1", "s2"}, "Proceed?"));
  pass(seconds(20));
  ASSERT_EQ(relay_->sent.size(), 1u);
  EXPECT_EQ(bodies()[0]["sessionId"], "s2");
}

TEST_F(NeedsInputReporterTest, a_report_stands_while_its_project_cannot_be_looked_at_and_resolves_with_the_project) {
  give(waitingAt({"s1"}, "Proceed?"));
  ASSERT_EQ(relay_->sent.size(), 1u);
  const std::string menuSig = bodies()[0]["menuSig"].get<std::string>();

  // Same empty list as a resolved prompt has, but with presence unknown, which must leave the
  // report standing.
  auto unknown = waitingAt({}, "Proceed?");
  unknown.presenceKnown = false;
  give(std::move(unknown));
  pass(seconds(20));
  EXPECT_EQ(relay_->sent.size(), 1u) << "presence unknown: the question may still be open";

  // The question returning sends nothing new: the next request counted is the second one, the
  // resolve. So the prompt kept its identity through the unknown phase.
  give(waitingAt({"s1"}, "Proceed?"));
  run(database()->softDeleteProject(here_.id));
  // The project list hears of the removal from the database's watch, which
  // answers from its worker after the loop has gone idle.
  ASSERT_TRUE(runUntil([&] {
    settle();
    return relay_->sent.size() == 2u;
  }));
  // The whole body is compared, with the signature of the first report, although the project is no
  // longer there to look it up in.
  EXPECT_EQ(bodies()[1], (Json{{"machineId", installation()},
                               {"sessionId", "s1"},
                               {"event", "resolved"},
                               {"projectId", here_.id},
                               {"menuSig", menuSig}}));
}

}  // namespace
}  // namespace vessa
