#include "state/chat/chat_data_route.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_route.h"
#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "data/preferences/preference_store.h"
#include "database/app_database.h"
#include "services/host_data/host_data_experiment.h"
#include "state/app_core/app_visibility.h"
#include "state/app_core/core_providers.h"
#include "state/auth/auth_providers.h"
#include "state/chat/chat_session_stream.h"
#include "support/backend_process.h"
#include "support/failures.h"
#include "support/loop_test.h"
#include "support/probe_api_stand_in.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"
#include "test_paths.h"

namespace vessa {
namespace {

// The route as this installation sees it when the local backend's devices
// row for it says what an operator set.
class ChatDataRouteTest : public test::LoopTest {
 protected:
  // The order matters: the database supplies the installation id, sign-in gives the client its
  // account, and report_device then registers this installation under that account. The row that
  // operatorSets patches is found by the same installation id.
  void SetUp() override {
    database_ = std::make_shared<AppDatabase>(dir_ / AppDatabase::fileName);
    await(database_->ready());
    installationId_ = await(database_->installationId());
    auto routes = std::make_shared<SupabaseRouteState>(backend_.url(), backend_.proxyUrl());
    client_ = std::make_unique<SupabaseClient>(
        SupabaseClientConfig{backend_.url(), backend_.publishableKey()},
        std::make_shared<SupabaseFallbackClient>(routes, createSupabaseInnerClient()), SupabaseAuthStorageOptions{});
    run(client_->signInWithOtp(kEmail, true));
    // The one-time code is read back from the backend process, so no mail has to be delivered. The
    // user id it yields is the account that most tests name as the experiment account.
    userId_ = run(client_->verifyOtp(kEmail, backend_.lastCode(kEmail))).userId;
    run(client_->rpc("report_device", Json{{"device_installation_id", installationId_},
                                           {"device_name", "Desk"},
                                           {"device_platform", "linux"}}));
  }
  void TearDown() override {
    // The subscription goes before the container it listens to, and the database closes last
    // because the container's providers read from it.
    watch_ = ProviderSubscription();
    container_.reset();
    // TearDown also runs when SetUp stopped early, in which case there may be no database yet.
    if (database_) run(database_->close());
  }

  // A container of this installation signed in as `userId`, with
  // `experimentAccount` configured and this build numbered `build`.
  void startApp(const std::string& userId, const std::string& experimentAccount, std::int64_t build = 264) {
    // Both roots lie in the fixture's temporary directory, which stays the same from one call to
    // the next. Together with the shared database this makes a second startApp behave like a
    // relaunch of the same installation with its stored state.
    PathRoots roots;
    roots.applicationSupport = dir_ / "support";
    roots.home = dir_.path();
    // Captured by value in the override below, since the provider may build its stream after this
    // function has returned.
    std::optional<AuthUser> user = AuthUser{userId};
    watch_ = ProviderSubscription();
    container_.reset();
    container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        pathProviderProvider.overrideWithValue(std::make_shared<const PathProvider>(PathProvider::withRoots(roots))),
        databaseProvider.overrideWithValue(database_),
        authUserProvider.overrideWith([user](Ref) { return Stream<std::optional<AuthUser>>::fromValues({user}); }),
        experimentAccountIdProvider.overrideWithValue(std::make_shared<const std::string>(experimentAccount)),
        deviceDataRouteBuildProvider.overrideWithValue(std::make_shared<const std::int64_t>(build)),
        appVisibleProvider.overrideWithValue(visible_)});
    // Keeps the route watched for as long as the container lives, so a later change of the row or
    // the switch reaches a provider in use.
    watch_ = container_->listen(deviceDataRouteProvider, [](const auto&, const auto&) {});
  }

  // What an operator sets on the backend, brought into the devices table as
  // a device list sync brings it.
  void operatorSets(const std::string& route, std::int64_t minimumBuild, bool revoked = false) {
    HttpRequest request;
    request.method = "PATCH";
    request.url = backend_.url() + "/_test/device_data_route";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = toJsonText(Json{{"installation_id", installationId_},
                                   {"data_route", route},
                                   {"data_route_min_build", minimumBuild},
                                   {"revoked", revoked}});
    // An ASSERT in a helper returns from the helper alone. A refused PATCH therefore fails the
    // test but does not stop the calling test body.
    ASSERT_EQ(run(createSupabaseInnerClient()->send(std::move(request))).status, 204);
    std::vector<Json> records;
    std::set<std::string> keep;
    // The listing goes through the signed-in client, so the rows come back as the account sees
    // them. `keep` collects the ids of these same records, so reconciling names every listed
    // device as one to keep.
    for (const auto& record : run(client_->rpc("list_account_devices", Json::object()))) {
      records.push_back(record);
      keep.insert(record["installation_id"].get<std::string>());
    }
    run(database_->reconcileDevices(keep, records, false));
  }

  // Waits for the policy of the row to arrive, then reads the allowance.
  bool allowedOnceSettled(const std::string& route, std::int64_t minimumBuild) {
    // Waiting for the exact policy matters for the cases that expect false: before the row is read
    // the route might be off merely because nothing has loaded. After a second operatorSets it
    // also tells the new row from the previous one.
    runUntil([&] {
      const auto policy = container_->read(deviceDataRoutePolicyProvider);
      return policy.hasValue() && !policy.isLoading() &&
             policy.requireValue() == DeviceDataRoutePolicy{.minimumBuild = minimumBuild, .route = route};
    });
    return *container_->read(chatPostgresAllowedProvider);
  }

  static constexpr char kEmail[] = "route@example.com";
  test::TempDir dir_;
  test::BackendProcess backend_{VESSA_BACKEND_BINARY};
  std::shared_ptr<AppDatabase> database_;
  std::string installationId_;
  std::unique_ptr<SupabaseClient> client_;
  std::string userId_;
  // Lives outside the container so that a test can send the app to the background and back while
  // the providers run.
  std::shared_ptr<ValueNotifier<bool>> visible_ = std::make_shared<ValueNotifier<bool>>(true);
  std::unique_ptr<ProviderContainer> container_;
  ProviderSubscription watch_;
};

TEST_F(ChatDataRouteTest, the_route_is_allowed_only_for_the_experiment_account_on_a_new_enough_build) {
  struct Case {
    const char* name;
    std::string route;
    std::int64_t minimumBuild;
    bool revoked;
    std::int64_t build;
    bool experimentAccount;
    bool allowed;
  };
  // Each row changes what decides the outcome: the route asked for, the minimum build, revocation
  // or the account. The minimum is inclusive, so build 261 passes a minimum of 261, while 264
  // fails a minimum of 265 and 261 fails one of 264.
  const Case cases[] = {
      {"asked for, this build", "postgres", 264, false, 264, true, true},
      {"asked for, a newer build required", "postgres", 265, false, 264, true, false},
      {"asked for, the first build that knows the route", "postgres", 261, false, 261, true, true},
      {"asked for from a build this one is not", "postgres", 264, false, 261, true, false},
      {"a revoked device", "postgres", 261, true, 264, true, false},
      {"another account", "postgres", 261, false, 264, false, false},
      {"not asked for", "legacy", 261, false, 264, true, false},
  };
  for (const auto& c : cases) {
    // The row is in the database before the container starts, so every case begins with a new
    // container that has seen nothing of the previous case.
    operatorSets(c.route, c.minimumBuild, c.revoked);
    startApp(userId_, c.experimentAccount ? userId_ : "00000000-0000-0000-0000-000000000000", c.build);
    // A revoked device reads as legacy whatever route its row asks for, while the minimum build
    // still comes through. Waiting for postgres here would never match.
    const std::string effective = c.revoked ? "legacy" : c.route;
    EXPECT_EQ(allowedOnceSettled(effective, c.minimumBuild), c.allowed) << c.name;
  }
}

TEST_F(ChatDataRouteTest, the_switch_applies_per_user_and_only_while_allowed) {
  operatorSets("postgres", 264);
  startApp(userId_, userId_);
  ASSERT_TRUE(allowedOnceSettled("postgres", 264));
  auto preference = container_->read(deviceDataRoutePreferenceProvider.notifier());
  // The stored preference is loaded first, so the legacy result below means that nothing was
  // switched on and not that loading was still under way.
  await(container_->read(deviceDataRoutePreferenceProvider.future()));
  EXPECT_EQ(*container_->read(deviceDataRouteProvider), DeviceDataRoute::legacy) << "off until switched on";

  run(preference->setRoute(DeviceDataRoute::postgres));
  EXPECT_EQ(*container_->read(deviceDataRouteProvider), DeviceDataRoute::postgres);
  EXPECT_TRUE(*container_->read(chatPostgresEnabledProvider));

  // The same device signed in as someone else: nothing of the first user's applies.
  startApp("11111111-1111-1111-1111-111111111111", "11111111-1111-1111-1111-111111111111");
  // The experiment account given above is this second user as well, so a mismatch between the two
  // is not what keeps the route off.
  EXPECT_FALSE(*container_->read(chatPostgresEnabledProvider));
  auto other = container_->read(deviceDataRoutePreferenceProvider.notifier());
  // Switching on is refused with an error instead of being stored for later, so a user without
  // permission cannot leave a switch behind that takes effect once permission arrives.
  auto refused = failureOf(other->setRoute(DeviceDataRoute::postgres));
  const auto* error = errorAs<StateError>(refused);
  // errorAs yields null for an error of another type, so this has to stop the test before the
  // message is read.
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->message(), "PostgreSQL data route experiment is unavailable");

  // The operator takes the route away: the stored switch no longer counts.
  startApp(userId_, userId_);
  // Called after startApp, so the change arrives at a container that is already running with the
  // first user's switch stored.
  operatorSets("legacy", 264);
  EXPECT_TRUE(runUntil([&] { return *container_->read(deviceDataRouteProvider) == DeviceDataRoute::legacy; }));
}

// The second route of the experiment account switched on, reading from a
// host's probe API that binds one chat.
class PostgresChatRouteTest : public ChatDataRouteTest {
 protected:
  static constexpr char kToken[] = "probe-token-route";
  static constexpr char kTranscript[] = "/home/me/.claude/projects/p/chat-a.jsonl";

  void SetUp() override {
    ChatDataRouteTest::SetUp();
    probe_ = std::make_unique<test::ProbeApiStandIn>(kToken, userId_);
    operatorSets("postgres", 264);
    startApp(userId_, userId_);
    const auto config = container_->read(pathProviderProvider)->applicationSupportDirectory() /
                        kHostDataExperimentConfigFile;
    std::filesystem::create_directories(config.parent_path());
    std::ofstream(config) << toJsonText(Json{{"account_id", userId_},
                                             {"source_bindings", Json::array({Json{{"host_id", "host-1"},
                                                                                   {"agent", "claude"},
                                                                                   {"file_path", kTranscript},
                                                                                   {"source_id", "source-a"}}})},
                                             {"token", kToken},
                                             {"base_url", probe_->baseUrl()}});
    std::filesystem::permissions(config, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The route is allowed from here on but not switched on. Tests that need it call switchOn
    // themselves, and the others see the experiment refuse to open.
    ASSERT_TRUE(allowedOnceSettled("postgres", 264));
    experimentWatch_ = container_->listen(hostDataExperimentProvider, [](const auto&, const auto&) {});
  }
  void TearDown() override {
    // The chat's callbacks write to members of this fixture and its stream reads from the
    // container, so it is cancelled before either goes away.
    chat_.cancel();
    experimentWatch_ = ProviderSubscription();
    ChatDataRouteTest::TearDown();
  }

  void switchTo(DeviceDataRoute route) {
    // The stored preference has to be loaded before it is changed; otherwise the change could race
    // with the first read.
    await(container_->read(deviceDataRoutePreferenceProvider.future()));
    run(container_->read(deviceDataRoutePreferenceProvider.notifier())->setRoute(route));
  }
  void switchOn() { switchTo(DeviceDataRoute::postgres); }
  // A chat render snapshot titled `title` at the next journal batch.
  void hostRenders(const std::string& title) {
    const Json payload = {{"schema_version", 1},
                          {"projection_kind", "app_chat_render"},
                          {"visibility", "owner_private"},
                          {"session",
                           {{"agent", "claude"},
                            {"sessionId", "chat-a"},
                            {"title", title},
                            {"truncatedHead", false},
                            {"hasMore", false},
                            {"worktimeIntervals", Json::array()},
                            {"runningBackgroundCount", 0},
                            {"runningSubagentCount", 0}}},
                          {"blocks", Json::array({Json{{"block_key", "k1"},
                                                       {"variant",
                                                        {{"type", "user"},
                                                         {"id", "u1"},
                                                         {"text", "hello"},
                                                         {"imageCount", 0},
                                                         {"commandOutputIsError", false},
                                                         {"commandCompleted", false}}}}})}};
    // Every call reuses the snapshot id snap-source-a, so a later render is a new state of the
    // same snapshot and not a second chat.
    probe_->appendBatch(Json::array({probe_->renderRow("snap-source-a", "source-a", payload)}));
  }
  // What the chat of `filePath` has shown and how it ended.
  void follow(const std::string& filePath) {
    // Assigning chat_ replaces the subscription of an earlier call, but titles_, error_ and ended_
    // keep their values. A test that follows twice clears error_ itself, or its wait would end at
    // once on the old error.
    chat_ = postgresChatSessionStream(*container_->read(refProvider),
                                      {.agent = AgentKind::claude, .filePath = filePath, .hostId = "host-1"})
                .listen([this](const ChatSessionData& data) { titles_.push_back(data.title.value_or("")); },
                        [this](std::exception_ptr error) { error_ = error; }, [this] { ended_ = true; });
  }
  bool waitFor(const std::function<bool()>& done) { return test::runUntilReal(loop(), done, std::chrono::seconds(10)); }

  // Hands out the container's own Ref, which postgresChatSessionStream takes and which is
  // otherwise available only inside a provider.
  inline static const Provider<const Ref> refProvider{"ref", [](Ref ref) { return std::make_shared<const Ref>(ref); }};
  std::unique_ptr<test::ProbeApiStandIn> probe_;
  ProviderSubscription experimentWatch_;
  StreamSubscription chat_;
  std::vector<std::string> titles_;
  std::exception_ptr error_;
  bool ended_ = false;
};

TEST_F(PostgresChatRouteTest, the_experiment_opens_only_once_the_route_is_switched_on) {
  const auto off = failureOf(container_->read(hostDataExperimentProvider.future()));
  EXPECT_EQ(test::messageOf(off), "PostgreSQL data route is not enabled");
  EXPECT_EQ(probe_->requests().size(), 0u) << "nothing reached the host";

  switchOn();
  // The same provider failed a moment ago. Reading it again gives a working experiment, so
  // switching the route must make it build anew instead of keeping the error.
  auto experiment = await(container_->read(hostDataExperimentProvider.future()));
  ASSERT_NE(experiment, nullptr);
  EXPECT_EQ(experiment->sourceBindings().size(), 1u);

  // Back in the foreground the experiment syncs again.
  const int syncs = probe_->requestsTo("/account/sync");
  // The notifier starts at true, so it has to pass through false for the return to the foreground
  // to be a change.
  visible_->setValue(false);
  visible_->setValue(true);
  EXPECT_TRUE(waitFor([&] { return probe_->requestsTo("/account/sync") > syncs; }));
}

TEST_F(PostgresChatRouteTest, a_bound_chat_shows_every_snapshot_the_host_renders) {
  switchOn();
  hostRenders("first");
  follow(kTranscript);
  // Also ends on an error, so a failed open is reported with its message at once and not as a
  // timeout.
  ASSERT_TRUE(waitFor([&] { return !titles_.empty() || error_; }));
  ASSERT_EQ(error_, nullptr) << test::messageOf(error_);
  EXPECT_EQ(titles_.back(), "first");

  hostRenders("second");
  // Asks for a sync explicitly, so the second snapshot does not depend on when the experiment
  // would next sync by itself.
  run(await(container_->read(hostDataExperimentProvider.future()))->requestSync());
  EXPECT_TRUE(waitFor([&] { return titles_.back() == "second"; }));
  EXPECT_FALSE(ended_);
}

TEST_F(PostgresChatRouteTest, every_failure_of_the_second_route_ends_the_chat_with_its_error) {
  // Followed without switchOn, so the stream has to report the refusal itself; falling back to
  // another source would show up as a title.
  follow(kTranscript);
  ASSERT_TRUE(waitFor([&] { return error_ != nullptr; }));
  EXPECT_NE(errorAs<PostgresChatError>(error_), nullptr);
  EXPECT_EQ(test::messageOf(error_), "PostgreSQL data route is not enabled") << "never the host's transcripts instead";

  // A file where the experiment keeps its data fails the open with a
  // filesystem error, not one of ours; it ends the chat all the same.
  const auto blocked = container_->read(pathProviderProvider)->applicationSupportDirectory() /
                       kHostDataExperimentDirectory;
  // The file has to be there before the switch, because switching on is what lets the experiment
  // open and use this path as a directory.
  std::ofstream(blocked) << "not a directory";
  switchOn();
  error_ = nullptr;
  follow(kTranscript);
  ASSERT_TRUE(waitFor([&] { return error_ != nullptr; }));
  EXPECT_NE(errorAs<PostgresChatError>(error_), nullptr) << test::messageOf(error_);
  // No delay means no retry: even on the first attempt the chat stays ended with this error.
  EXPECT_EQ(chatSessionRetry(1, error_), std::nullopt) << "the chat is not started again";
  EXPECT_NE(test::messageOf(error_).find(blocked.string()), std::string::npos) << test::messageOf(error_);

  std::filesystem::remove(blocked);
  // Turning the route off and on again makes the experiment open afresh now that the path is free,
  // so the next failure comes from the missing binding and not from the earlier open.
  switchTo(DeviceDataRoute::legacy);
  switchOn();
  error_ = nullptr;
  follow("/home/me/.claude/projects/p/unbound.jsonl");
  ASSERT_TRUE(waitFor([&] { return error_ != nullptr; }));
  EXPECT_NE(errorAs<PostgresChatError>(error_), nullptr);
  EXPECT_EQ(test::messageOf(error_), "No unique exact source binding for this session");
  // titles_ is not cleared between the three follows, so this covers them all: none showed
  // anything before it failed.
  EXPECT_TRUE(titles_.empty());
}

}  // namespace
}  // namespace vessa
