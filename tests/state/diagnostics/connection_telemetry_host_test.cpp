/*
 * Tests how a host forwards telemetry for another device: the device signs an envelope, the bridge
 * command drops it as a file into the host's inbox, and the inbox checks it, calls the backend
 * under the host's own session and answers. HostInboxTest drives the inbox directly, by handle()
 * or by process() on files, against a real backend process. TelemetryForwardInstallerTest runs the
 * install command on prepared homes, and HostInboxBridgeTest joins the parts through the provider.
 * Device lists must be synced into the host's database before a request is handled, since
 * envelopes are checked against them.
 */
#include "state/diagnostics/connection_telemetry_host.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/backend_client/supabase_runtime.h"
#include "core/io/shell_quote.h"
#include "core/text/base64.h"
#include "core/text/json.h"
#include "database/app_database.h"
#include "domain/devices/device_envelope_crypto.h"
#include "domain/devices/device_key_proof.h"
#include "domain/devices/device_keys.h"
#include "domain/diagnostics/connection_telemetry_envelope.h"
#include "services/diagnostics/connection_telemetry_host_io.h"
#include "services/local_host/local_pty_connector.h"
#include "services/ssh/ssh_handle.h"
#include "state/app_core/core_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "support/backend_process.h"
#include "support/backend_store_rows.h"
#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "support/signed_in_client.h"
#include "support/temp_dir.h"
#include "test_paths.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDevice = "installation-laptop";
constexpr const char* kRetired = "installation-retired";
constexpr const char* kForeign = "installation-foreign";

// A file that is missing or cannot be opened gives an empty string.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& text) {
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the next step reads it.
  std::ofstream(path, std::ios::binary) << text;
}

// lstat looks at a link itself and not at its target. If the path is missing, info stays zeroed
// and the mode is 0. The mask drops the file type and keeps the permission bits.
mode_t modeOf(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// A report that passes the host's checks; tests spoil one member of it at a time. retry_index
// counts from 0, so 2 is the third try and may stand for 3 attempts.
Json report(const std::string& attemptId) {
  return Json{{"attempt_id", attemptId},
              {"attempt_series_id", "7a0c3e52-1d4b-4f6a-9b8c-2d3e4f5a6b7c"},
              {"retry_index", 2},
              {"represented_attempts", 3},
              {"installation_id", kDevice},
              {"app_build", 264},
              {"platform", "linux"},
              {"trigger", "manual"},
              {"outcome", "failed"},
              {"events", Json::array({Json{{"at_ms", 0}, {"stage", "start"}, {"result", "snapshot"}},
                                      Json{{"at_ms", 40},
                                           {"stage", "probe"},
                                           {"result", "failed"},
                                           {"route_class", "p0"},
                                           {"transport", "ssh"},
                                           {"duration_ms", 40},
                                           {"error_kind", "timeout"}}})},
              {"occurred_at", "2026-12-17T09:05:00.000Z"},
              {"schema_version", 1}};
}

Json allowChoice(const std::string& installation = kDevice) {
  return Json{{"p_installation_id", installation}, {"p_app_build", 264}, {"p_platform", "linux"},
              {"p_choice", "allow"}, {"p_occurred_at", "2026-12-17T09:00:00.000Z"}, {"p_schema_version", 1}};
}

Json reportsParams(std::vector<Json> list) { return Json{{"p_reports", Json(std::move(list))}}; }

// A greeting needs no signature, unlike the calls to be forwarded.
Json hello() { return Json{{"version", 1}, {"op", "hello"}}; }

// The three sessions of one account on the local backend: this host, the
// laptop that forwards through it and a device that was revoked since; plus
// a device of another account. The host's database holds the account's
// device list as the device sync stores it.
class HostInboxTest : public test::LoopTest {
 public:  // the case tables build their requests through the fixture
  // One backend process serves a whole suite. HostInboxBridgeTest inherits this function, so its
  // suite starts a process of its own.
  static void SetUpTestSuite() { backend_ = new test::BackendProcess(VESSA_BACKEND_BINARY); }
  static void TearDownTestSuite() {
    delete backend_;
    backend_ = nullptr;
  }

  void SetUp() override {
    matchRealWallClock();
    // Resolved up front, because the installer refuses a home whose path runs through a link.
    home_ = fs::canonical(directory_.path());
    database_ = std::make_shared<AppDatabase>(home_ / "app.sqlite3");
    await(database_->ready());
    // The host is known by this id in the backend's device list, and envelopes must name it as
    // target_host.
    hostId_ = await(database_->installationId());

    // Each test gets an account of its own in the shared backend. Only the first 40 characters of
    // the test name count, so the names have to differ within them.
    const std::string email = std::string(testName()).substr(0, 40) + "@inbox.example.com";
    host_ = test::backendClientOf(driver_, *backend_, email);
    userId_ = host_->currentSession()->userId;
    // Both the platform and the permission to host matter: the inbox answers host_unavailable when
    // either is wrong.
    run(host_->rpc("report_device", Json{{"device_installation_id", hostId_}, {"device_name", "studio"},
                                         {"device_platform", "linux"}, {"device_can_host", true}}));
    auto laptop = test::backendClientOf(driver_, *backend_, email);
    // The public half of device_ is registered here; envelope() signs with the private half unless
    // told otherwise.
    run(laptop->rpc("report_device", Json{{"device_installation_id", kDevice}, {"device_name", "laptop"},
                                          {"device_platform", "linux"}, {"device_public_key", device_.publicKey}}));
    auto retired = test::backendClientOf(driver_, *backend_, email);
    run(retired->rpc("report_device", Json{{"device_installation_id", kRetired}, {"device_name", "old"},
                                           {"device_public_key", retiredKey_.publicKey}}));
    // Revoked after its key was reported, so its signatures are genuine and its standing alone is
    // wrong.
    run(retired->rpc("revoke_current_device", Json{{"target_installation_id", kRetired}}));
    auto stranger = test::backendClientOf(driver_, *backend_, "other-" + email);
    run(stranger->rpc("report_device", Json{{"device_installation_id", kForeign}, {"device_name", "theirs"},
                                            {"device_public_key", foreignKey_.publicKey}}));
    // The lists of both accounts are passed to the one database, so that refusing the stranger's
    // device tests the account and not just a failed lookup.
    syncDevices(*host_);
    syncDevices(*stranger);
  }
  // The inbox goes first, then the loop runs until outside work is done, and then the database is
  // closed, as a call still under way may use it. inbox_ is null in tests that never called
  // inbox().
  void TearDown() override {
    if (inbox_) inbox_->dispose();
    runUntil([&] { return loop().externalWork() == 0; });
    run(database_->close());
  }

  static const char* testName() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  // Needed again after a device record changes on the backend: the inbox goes by the list stored
  // in the host's database, not by a call.
  void syncDevices(BackendClient& client) {
    const Json listed = run(client.rpc("list_account_devices", Json::object()));
    run(database_->reconcileDevices({}, std::vector<Json>(listed.begin(), listed.end()), false));
  }

  // The inbox on a private directory of the home; every backend call goes
  // through the host's session, held while `hold` is set.
  ConnectionTelemetryHostInbox& inbox() {
    // Made on first use and then kept, so the requests of one test meet the same in-flight state.
    if (inbox_) return *inbox_;
    fs::create_directories(inboxDirectory());
    // create_directories leaves the mode to the umask; this takes access away from group and
    // others.
    fs::permissions(inboxDirectory(), fs::perms::owner_all);
    ConnectionTelemetryHostInbox::UserId userId = [this]() -> std::optional<std::string> {
      // The real session of host_ stays open throughout; with signedIn false the inbox is merely
      // told that there is no user.
      if (!signedIn) return std::nullopt;
      return host_->currentSession()->userId;
    };
    ConnectionTelemetryHostInbox::Rpc rpc = [this](std::string name, Json params) -> Task<Json> {
      // Noted before the hold, so a call that is still waiting is listed too. An empty list shows
      // that a request was settled on the host.
      calls.push_back(name);
      if (hold) co_await hold->future();
      co_return co_await host_->rpc(std::move(name), std::move(params));
    };
    inbox_ = ConnectionTelemetryHostInbox::create(database_, inboxDirectory(), std::move(userId), std::move(rpc));
    return *inbox_;
  }
  fs::path inboxDirectory() const { return telemetryInboxDirectory(home_); }

  // The envelope as the laptop signs it, after `edit` changed it.
  Json envelope(const std::string& rpc, const Json& params, const std::function<void(Json&)>& edit = {},
                const DeviceKeyPair* key = nullptr, const std::string& source = kDevice) {
    // The payload travels as text and the hash covers exactly that text, so checking it does not
    // depend on how JSON is written out again.
    const std::string payload = toJsonText(Json{{"rpc", rpc}, {"params", params}});
    // The number in request_id starts at 100000000001 and counts up, so the last group keeps its
    // twelve digits and each envelope of a test has an id of its own.
    Json signedEnvelope = {{"version", 1},
                           {"user_id", userId_},
                           {"source_installation", source},
                           {"target_host", hostId_},
                           {"request_id", "0f8e7d6c-5b4a-4392-8170-" + std::to_string(100000000000 + ++requests_)},
                           {"payload_hash", seal_crypto::sha256Hex(payload)},
                           {"payload", payload}};
    // Edited before signing, so the signature fits the changed envelope and a refusal is due to
    // its content.
    if (edit) edit(signedEnvelope);
    const DeviceKeyPair& signer = key != nullptr ? *key : device_;
    // The proof is computed from the envelope as it stands, so the signature has to be the last
    // member added.
    signedEnvelope["signature"] =
        base64Encode(signDeviceKeyMessage(telemetryForwardProof(signedEnvelope), signer.privatePem));
    return signedEnvelope;
  }
  Json choiceEnvelope() { return envelope("record_connection_telemetry_choice", allowChoice()); }
  Json reportsEnvelope(std::vector<Json> list) {
    return envelope("submit_connection_telemetry_reports", reportsParams(std::move(list)));
  }

  // Runs one request to its end. With present false the inbox is told, when it asks, that the
  // requester is no longer waiting for an answer.
  Json handle(const Json& request, bool present = true) {
    ConnectionTelemetryHostInbox::RequestPresent stillPresent = [present]() -> Task<bool> { co_return present; };
    return run(inbox().handle(request, std::move(stillPresent)));
  }

  // The inbox's answer file to a request placed as `name`.
  fs::path ackOf(const std::string& name) const { return inboxDirectory() / (name + ".ack"); }

  static test::BackendProcess* backend_;
  test::TempDir directory_;
  fs::path home_;
  std::shared_ptr<AppDatabase> database_;
  std::shared_ptr<SupabaseClient> host_;
  std::string hostId_;
  std::string userId_;
  DeviceKeyPair device_ = generateEd25519KeyPair();
  DeviceKeyPair retiredKey_ = generateEd25519KeyPair();
  DeviceKeyPair foreignKey_ = generateEd25519KeyPair();
  std::shared_ptr<ConnectionTelemetryHostInbox> inbox_;
  bool signedIn = true;
  std::optional<Completer<void>> hold;
  std::vector<std::string> calls;
  int requests_ = 0;
};

test::BackendProcess* HostInboxTest::backend_ = nullptr;

struct Refusal {
  std::string name;
  std::function<Json(HostInboxTest&)> request;
  std::string status;
  std::string code;
  // False for the case in which the request itself is valid and the requester has gone.
  bool present = true;
};

TEST_F(HostInboxTest, refuses_what_it_must_not_forward_before_anything_reaches_the_backend) {
  using T = HostInboxTest;
  const std::vector<Refusal> cases = {
      {"an envelope for another host",
       [](T& t) {
         // The target is changed before signing, so the signature is right and the target alone is
         // wrong.
         return t.envelope("record_connection_telemetry_choice", allowChoice(),
                           [](Json& e) { e["target_host"] = "installation-other"; });
       },
       "rejected", "invalid_envelope"},
      {"an envelope of the revoked device",
       [](T& t) {
         // Source, params and key all belong to the revoked device and agree with each other,
         // which leaves the revocation as the reason to refuse.
         return t.envelope("record_connection_telemetry_choice", allowChoice(kRetired), {}, &t.retiredKey_, kRetired);
       },
       "rejected", "invalid_envelope"},
      {"an envelope of another account's device",
       [](T& t) {
         // This envelope is consistent too, but its user_id is the host's account while its source
         // belongs to the other one.
         return t.envelope("record_connection_telemetry_choice", allowChoice(kForeign), {}, &t.foreignKey_, kForeign);
       },
       "rejected", "invalid_envelope"},
      {"the laptop's envelope signed by another key",
       [](T& t) { return t.envelope("record_connection_telemetry_choice", allowChoice(), {}, &t.foreignKey_); },
       "rejected", "invalid_envelope"},
      {"a payload changed after signing",
       [](T& t) {
         Json request = t.choiceEnvelope();
         // Here payload_hash and the signature still belong to the old text, in contrast to a
         // change made through edit.
         request["payload"] = toJsonText(Json{{"rpc", "record_connection_telemetry_choice"},
                                              {"params", allowChoice(kForeign)}});
         return request;
       },
       "rejected", "invalid_envelope"},
      {"eleven reports",
       [](T&) {
         std::vector<Json> list;
         for (int i = 0; i < 11; ++i) list.push_back(report("attempt-" + std::to_string(i)));
         // Counted before the signature: even unsigned, the batch is what is wrong.
         return Json{{"version", 1},
                     {"payload", toJsonText(Json{{"rpc", "submit_connection_telemetry_reports"},
                                                 {"params", reportsParams(list)}})}};
       },
       "rejected", "batch_too_large"},
      {"reports beside another parameter",
       [](T& t) {
         Json params = reportsParams({report("attempt-1")});
         // The params of this procedure may hold p_reports and nothing beside it.
         params["p_note"] = "x";
         return t.envelope("submit_connection_telemetry_reports", params);
       },
       "rejected", "invalid_envelope"},
      {"three attempts at the second try",
       [](T& t) {
         Json bad = report("attempt-1");
         // Index 1 is the second try, which cannot stand for the 3 attempts that report() claims.
         bad["retry_index"] = 1;
         return t.reportsEnvelope({bad});
       },
       "rejected", "invalid_envelope"},
      {"an event over an hour",
       [](T& t) {
         Json bad = report("attempt-1");
         // One hour is 3600000 ms; this is one millisecond more.
         bad["events"][1]["duration_ms"] = 3600001;
         return t.reportsEnvelope({bad});
       },
       "rejected", "invalid_envelope"},
      {"another procedure",
       [](T& t) { return t.envelope("report_device", Json{{"device_installation_id", kDevice}}); }, "rejected",
       "invalid_envelope"},
      {"a valid choice whose bridge has gone", [](T& t) { return t.choiceEnvelope(); }, "unavailable",
       "request_cancelled", false},
  };
  for (const auto& c : cases) {
    const Json request = c.request(*this);
    const Json answer = handle(request, c.present);
    // The answer repeats the id of its request. The batch of eleven has none, so null is expected
    // there.
    const Json expected = {{"version", 1},
                           {"request_id", request.contains("request_id") ? request["request_id"] : Json(nullptr)},
                           {"status", c.status},
                           {"code", c.code}};
    EXPECT_EQ(answer, expected) << c.name;
  }
  EXPECT_TRUE(calls.empty()) << "refused requests called the backend: " << calls.size();
  // The backend's own table is asked as well; it would show a stored choice whichever way it got
  // there.
  EXPECT_TRUE(test::backendColumn(*backend_, "SELECT choice FROM telemetry_choices WHERE user_id = '" + userId_ + "'").empty());
}

TEST_F(HostInboxTest, answers_hello_only_while_this_host_may_forward_for_the_signed_in_user) {
  EXPECT_EQ(handle(hello()), (Json{{"version", 1},
                                   {"user_id", userId_},
                                   {"target_host", hostId_},
                                   {"capabilities", Json::array({"telemetry_forward"})}}));

  Json oversized = hello();
  // The padding alone has the length of the limit, so the JSON around it pushes the request over.
  oversized["padding"] = std::string(kTelemetryForwardLimit, 'x');
  // This answer leaves out request_id altogether, whereas a refused envelope without an id is
  // answered with null.
  EXPECT_EQ(handle(oversized), (Json{{"version", 1}, {"status", "rejected"}, {"code", "request_too_large"}}));

  signedIn = false;
  EXPECT_EQ(handle(choiceEnvelope())["code"], "host_unavailable") << "signed out";
  EXPECT_EQ(handle(hello())["code"], "host_unavailable") << "signed out";
  signedIn = true;

  // This host's record stops allowing it to host.
  run(host_->rpc("report_device", Json{{"device_installation_id", hostId_}, {"device_name", "studio"},
                                       {"device_platform", "linux"}, {"device_can_host", false}}));
  syncDevices(*host_);
  EXPECT_EQ(handle(hello())["code"], "host_unavailable") << "a host that may not host";
  // Hosting is allowed again here, so the platform alone makes the difference.
  run(host_->rpc("report_device", Json{{"device_installation_id", hostId_}, {"device_name", "studio"},
                                       {"device_platform", "android"}, {"device_can_host", true}}));
  syncDevices(*host_);
  EXPECT_EQ(handle(hello())["code"], "host_unavailable") << "a platform that does not host";
  // Greetings are answered from local data, and the choice sent while signed out was turned away
  // before its call.
  EXPECT_TRUE(calls.empty());
}

TEST_F(HostInboxTest, forwards_a_signed_choice_and_reports_under_this_hosts_session_marked_as_through_it) {
  // Before any choice allows them, the backend refuses reports.
  Json early = handle(reportsEnvelope({report("attempt-early")}));
  EXPECT_EQ(early["status"], "rejected");
  EXPECT_EQ(early["code"], "consent_required");

  // An accepted choice has to come before the reports below, or they would meet consent_required
  // again.
  const Json choice = choiceEnvelope();
  const Json answer = handle(choice);
  ASSERT_EQ(answer["status"], "ok") << answer.dump();
  EXPECT_EQ(answer["request_id"], choice["request_id"]);
  EXPECT_EQ(answer["ack"]["choice"], "allow");
  // Neither this member nor the forwarder's id is in the params the laptop signed; both are added
  // on the way and record which host passed the choice on.
  EXPECT_EQ(answer["ack"]["upload_via"], "host");
  EXPECT_EQ(answer["ack"]["forwarder_installation_id"], hostId_);
  const auto stored =
      test::backendColumn(*backend_, "SELECT record FROM telemetry_choices WHERE user_id = '" + userId_ + "'");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(parseJson(stored[0])["upload_via"], "host");
  EXPECT_EQ(parseJson(stored[0])["forwarder_installation_id"], hostId_);

  const Json reports = handle(reportsEnvelope({report("attempt-1"), report("attempt-2")}));
  ASSERT_EQ(reports["status"], "ok") << reports.dump();
  EXPECT_EQ(reports["ack"]["attempt_ids"], Json::array({"attempt-1", "attempt-2"}));
  // One row for each attempt, and both must name this host as the forwarder.
  EXPECT_EQ(test::backendColumn(*backend_, "SELECT upload_via || ' ' || forwarder_installation_id FROM telemetry_reports "
                                     "WHERE user_id = '" + userId_ + "' ORDER BY attempt_id"),
            (std::vector<std::string>{"host " + hostId_, "host " + hostId_}));

  // A report the host lets through but the backend refuses keeps the backend's word.
  Json longId = report(std::string(200, 'a'));
  const Json refused = handle(reportsEnvelope({longId}));
  EXPECT_EQ(refused["status"], "rejected");
  EXPECT_EQ(refused["code"], "invalid_report");
  // The same attempt again with other content: the device must not resend it.
  Json changed = report("attempt-1");
  // attempt-1 was stored above with the outcome failed. The same id with another outcome is no
  // repeat but a conflict.
  changed["outcome"] = "winner";
  const Json conflict = handle(reportsEnvelope({changed}));
  EXPECT_EQ(conflict["status"], "rejected");
  EXPECT_EQ(conflict["code"], "attempt_conflict");
}

TEST_F(HostInboxTest, keeps_one_backend_call_in_flight_and_answers_the_others_busy) {
  // Consent comes first and before hold is set: the reports need it, and this call must not wait.
  handle(choiceEnvelope());
  hold.emplace();
  ConnectionTelemetryHostInbox::RequestPresent present = []() -> Task<bool> { co_return true; };
  auto first = inbox().handle(reportsEnvelope({report("attempt-1")}), present).start();
  // start() only begins the work. The next request must not go out until the first call is in
  // flight, or it would not meet a busy host.
  ASSERT_TRUE(runUntil([&] { return inbox().rpcInFlight(); }, seconds(1)));
  const Json second = handle(reportsEnvelope({report("attempt-2")}));
  EXPECT_EQ(second["status"], "unavailable");
  EXPECT_EQ(second["code"], "host_busy");
  EXPECT_EQ(handle(hello())["capabilities"], Json::array({"telemetry_forward"})) << "hello needs no call";

  hold->complete();
  // The call that was waiting goes on from its completed future; with hold cleared, calls made
  // from now on do not wait.
  hold.reset();
  EXPECT_EQ(await(first)["status"], "ok");
  EXPECT_FALSE(inbox().rpcInFlight());

  // A call held past the 8-second wait is answered unavailable, and the
  // host stays busy until the call itself ends.
  hold.emplace();
  auto slow = inbox().handle(reportsEnvelope({report("attempt-3")}), present).start();
  // Nine seconds leave room for the answer at eight, which comes while the backend call is still
  // held.
  const Json late = await(slow, seconds(9));
  EXPECT_EQ(late["status"], "unavailable");
  EXPECT_EQ(late["code"], "rpc_unavailable");
  EXPECT_TRUE(inbox().rpcInFlight());
  EXPECT_EQ(handle(reportsEnvelope({report("attempt-4")}))["code"], "host_busy");
  hold->complete();
  ASSERT_TRUE(runUntil([&] { return !inbox().rpcInFlight(); }, seconds(30)));
  // attempt-3 was stored although its device was told rpc_unavailable, so that answer does not
  // mean the call had no effect. attempt-2 and attempt-4 were refused as busy and never reached
  // the backend.
  EXPECT_EQ(test::backendColumn(*backend_, "SELECT attempt_id FROM telemetry_reports WHERE user_id = '" + userId_ +
                                         "' ORDER BY attempt_id"),
            (std::vector<std::string>{"attempt-1", "attempt-3"}));
}

TEST_F(HostInboxTest, answers_only_regular_requests_named_as_the_bridge_names_them) {
  // Called for its side effect: it creates the directory in which the files are placed.
  inbox();
  // A request name is 32 lower-case hex digits and .json; some cases below miss it by case, by
  // length or by ending.
  const std::string name = "0123456789abcdef0123456789abcdef.json";
  // One repeated digit gives a valid name, different for each case, so all the files can lie in
  // the inbox together.
  const auto named = [](char digit) { return std::string(32, digit) + ".json"; };
  const std::string helloText = toJsonText(hello());
  // A hello of exactly 65536 bytes and one of a byte more.
  const std::string padded = toJsonText(Json{{"version", 1}, {"op", "hello"}, {"pad", ""}});
  // padded measures the JSON with an empty pad. Each x adds one byte, so the limit minus that size
  // fills the text to exactly 65536.
  const std::string fits = toJsonText(
      Json{{"version", 1}, {"op", "hello"}, {"pad", std::string(kTelemetryForwardLimit - padded.size(), 'x')}});
  ASSERT_EQ(fits.size(), kTelemetryForwardLimit);

  struct FileCase {
    std::string name;
    std::string file;
    std::function<void(const fs::path&)> place;
    bool answered;
  };
  // The body is captured by value, because the returned function is called after this one has
  // ended.
  const auto text = [](std::string body) { return [body](const fs::path& path) { writeFile(path, body); }; };
  const std::vector<FileCase> cases = {
      {"a hello", name, text(helloText), true},
      {"a request of exactly 65536 bytes", named('1'), text(fits), true},
      {"a request of 65537 bytes", named('2'), text(fits + " "), false},
      {"upper-case hex", "0123456789ABCDEF0123456789ABCDEF.json", text(helloText), false},
      {"31 digits", std::string(31, 'a') + ".json", text(helloText), false},
      {"a written request not yet renamed", named('3') + ".tmp", text(helloText), false},
      {"not JSON", named('4'), text("{\"version\":1,"), false},
      {"invalid UTF-8", named('5'), text("{\"version\":1,\"op\":\"hello\",\"x\":\"\xff\"}"), false},
      {"a JSON array", named('6'), text("[1]"), false},
      {"a link to a hello",
       named('7'),
       [&](const fs::path& path) {
         // The target is a good hello outside the inbox, so the link is the only reason to pass
         // over it.
         writeFile(home_ / "elsewhere.json", helloText);
         fs::create_symlink(home_ / "elsewhere.json", path);
       },
       false},
      {"a directory", named('8'), [](const fs::path& path) { fs::create_directory(path); }, false},
      {"a request answered before",
       named('9'),
       [&](const fs::path& path) {
         writeFile(path, helloText);
         // The earlier answer differs from what a hello would get, so overwriting it would show.
         writeFile(path.string() + ".ack", "{\"earlier\":true}");
       },
       true},
  };
  for (const auto& c : cases) c.place(inboxDirectory() / c.file);
  // A single pass meets all the files, so one it must skip may not keep it from answering the
  // others.
  run(inbox().process());

  for (const auto& c : cases) {
    EXPECT_EQ(fs::exists(ackOf(c.file)), c.answered) << c.name;
    // No half-written answer may stay behind, whether the request was answered or not.
    EXPECT_FALSE(fs::exists(inboxDirectory() / (c.file + ".ack.tmp"))) << c.name;
  }
  EXPECT_EQ(parseJson(readFile(ackOf(name)))["capabilities"], Json::array({"telemetry_forward"}));
  EXPECT_EQ(parseJson(readFile(ackOf(named('1'))))["target_host"], hostId_);
  EXPECT_EQ(readFile(ackOf(named('9'))), "{\"earlier\":true}") << "an existing answer is left alone";
}

TEST_F(HostInboxTest, writes_no_answer_for_a_request_whose_bridge_left_during_the_call) {
  // Without this consent the report below would be refused by the backend, whatever happens to its
  // file.
  handle(choiceEnvelope());
  const std::string name = std::string(32, 'c') + ".json";
  writeFile(inboxDirectory() / name, toJsonText(reportsEnvelope({report("attempt-1")})));
  hold.emplace();
  auto pass = inbox().process().start();
  ASSERT_TRUE(runUntil([&] { return inbox().rpcInFlight(); }, seconds(1)));
  // The request file shows that the bridge is still waiting. Removing it while the call is held
  // means that nobody will read the answer.
  fs::remove(inboxDirectory() / name);
  hold->complete();
  await(pass);
  EXPECT_FALSE(fs::exists(ackOf(name)));
  EXPECT_FALSE(fs::exists(inboxDirectory() / (name + ".ack.tmp")));
}

// The installer, run by python3 through this computer's shell as the app
// runs it, on homes of the test's own.
class TelemetryForwardInstallerTest : public test::LoopTest {
 protected:
  // The shell handle is closed first; the loop then runs until the outside work has ended.
  void TearDown() override {
    local_->close();
    runUntil([&] { return loop().externalWork() == 0; });
  }
  // The two homes are part of the command line; the text of the bridge goes in on standard input
  // and becomes the content of the installed file.
  RunWithInputResult install(const fs::path& hostHome, const fs::path& nativeHome, const std::string& bridge) {
    return run(local_->runWithInput(telemetryForwardInstallCommand(hostHome.string(), nativeHome.string()), bridge));
  }

  test::TempDir directory_;
  // Built from directory_, which therefore has to be declared before it.
  fs::path root_ = fs::canonical(directory_.path());
  std::shared_ptr<SshHandle> local_ = openLocalHandle();
};

TEST_F(TelemetryForwardInstallerTest, makes_the_homes_private_and_writes_the_bridge_command) {
  const fs::path native = root_ / "native";
  const fs::path hostHome = root_ / "host";
  fs::create_directories(native / ".vessalink");
  // Open to everyone at first, so the 0700 checked below can only come from the installer.
  fs::permissions(native / ".vessalink", fs::perms::all);
  fs::create_directories(hostHome);
  // The host home reaches the native root through a link. This link is accepted because it leads
  // to the root of the native home passed along with it.
  fs::create_directory_symlink(native / ".vessalink", hostHome / ".vessalink");

  const auto result = install(hostHome, native, "#!/usr/bin/env python3\nprint('bridge')\n");
  ASSERT_EQ(result.exitCode, 0) << result.stderrText;
  EXPECT_EQ(modeOf(native / ".vessalink"), 0700u) << "an open root is closed";
  EXPECT_EQ(modeOf(native / ".vessalink/telemetry-inbox-v1"), 0700u);
  EXPECT_EQ(modeOf(native / ".vessalink/telemetry-forward-v1"), 0700u);
  EXPECT_EQ(readFile(native / ".vessalink/telemetry-forward-v1"), "#!/usr/bin/env python3\nprint('bridge')\n");
  EXPECT_TRUE(fs::is_symlink(hostHome / ".vessalink")) << "the host home's link to the native root stays";
  for (const auto& entry : fs::directory_iterator(native / ".vessalink")) {
    // rfind from position 0 tests for a prefix: a result of 0 means that the name starts with it.
    EXPECT_NE(entry.path().filename().string().rfind(".telemetry-forward-", 0), 0u) << "left over: " << entry.path();
  }

  // Both homes are the same directory this time, so no link is involved, and the root and inbox
  // made by the first run are already there.
  const auto again = install(native, native, "second\n");
  ASSERT_EQ(again.exitCode, 0) << again.stderrText;
  EXPECT_EQ(readFile(native / ".vessalink/telemetry-forward-v1"), "second\n") << "every start rewrites the command";
}

TEST_F(TelemetryForwardInstallerTest, refuses_homes_and_folders_it_cannot_trust) {
  struct UnsafeCase {
    std::string name;
    std::function<void(const fs::path& home)> prepare;
    // The home as passed; empty: the prepared one.
    std::function<fs::path(const fs::path& home)> passed;
    std::string failure;
  };
  const auto same = [](const fs::path& home) { return home; };
  const std::vector<UnsafeCase> cases = {
      {"a home reached through a link",
       [](const fs::path& home) {
         fs::create_directories(home.string() + "-real");
         fs::create_directory_symlink(home.string() + "-real", home);
       },
       same, "unsafe home"},
      {"a home written with a trailing slash", [](const fs::path& home) { fs::create_directories(home); },
       [](const fs::path& home) { return fs::path(home.string() + "/"); }, "unsafe home"},
      {"a relative home", [](const fs::path& home) { fs::create_directories(home); },
       [](const fs::path& home) { return home.filename(); }, "unsafe home"},
      {"a root that is a link",
       [](const fs::path& home) {
         // The link leads to an existing directory, so following it would work; it is refused for
         // being a link.
         fs::create_directories(home.string() + "-root");
         fs::create_directories(home);
         fs::create_directory_symlink(home.string() + "-root", home / ".vessalink");
       },
       same, "unsafe root"},
      {"a root that is a file",
       [](const fs::path& home) {
         fs::create_directories(home);
         writeFile(home / ".vessalink", "");
       },
       same, "unsafe root"},
      {"an inbox that is a link",
       [](const fs::path& home) {
         fs::create_directories(home / ".vessalink");
         fs::create_directories(home.string() + "-inbox");
         fs::create_directory_symlink(home.string() + "-inbox", home / ".vessalink/telemetry-inbox-v1");
       },
       same, "unsafe inbox"},
      {"an inbox that is a file",
       [](const fs::path& home) {
         fs::create_directories(home / ".vessalink");
         writeFile(home / ".vessalink/telemetry-inbox-v1", "");
       },
       same, "unsafe inbox"},
  };
  int index = 0;
  for (const auto& c : cases) {
    // Each case has a home of its own, so what one prepares cannot affect the next.
    const fs::path home = root_ / ("home-" + std::to_string(++index));
    c.prepare(home);
    const fs::path passed = c.passed(home);
    // The same path serves as both homes here; two different homes are tried after the loop.
    const auto result = install(passed, passed, "bridge\n");
    EXPECT_NE(result.exitCode, 0) << c.name;
    EXPECT_NE(result.stderrText.find(c.failure), std::string::npos) << c.name << ": " << result.stderrText;
    // exists() follows links, so this also notices a bridge written into the directory a link
    // leads to.
    EXPECT_FALSE(fs::exists(home / ".vessalink/telemetry-forward-v1")) << c.name;
  }

  // The host home's own root may only link to the native home's root.
  const fs::path native = root_ / "native";
  const fs::path hostHome = root_ / "host";
  fs::create_directories(native);
  fs::create_directories(hostHome);
  fs::create_directories(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", hostHome / ".vessalink");
  const auto linked = install(hostHome, native, "bridge\n");
  EXPECT_NE(linked.exitCode, 0);
  EXPECT_NE(linked.stderrText.find("unsafe root"), std::string::npos) << linked.stderrText;
  // The refusal has to come before anything is written through the link.
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
}

// The app as it runs on a host: the provider installs the bridge in HOME
// and answers what the real bridge command drops into the inbox.
class HostInboxBridgeTest : public HostInboxTest {
 protected:
  void SetUp() override {
    HostInboxTest::SetUp();
    // Set before the provider starts, so the bridge is installed in the test's home and not in
    // that of the user running the tests.
    environment_.set("HOME", home_.string());
    // The container works with the database and host session of the base fixture, so the devices
    // and envelopes prepared there are valid here too.
    container_.emplace(std::vector<ProviderOverride>{
        databaseProvider.overrideWithValue(database_),
        backendClientProvider.overrideWithValue(std::shared_ptr<SupabaseRuntime>(SupabaseRuntime::startedWith(host_)))});
    // Listening starts the provider and keeps it alive for the whole test; its values do not
    // matter.
    keep_ = container_->listen(connectionTelemetryHostProvider, [](const auto&, const auto&) {}, true);
  }
  void TearDown() override {
    // The provider and its container go first, since the base fixture closes the database they
    // work on.
    keep_.close();
    container_.reset();
    local_->close();
    HostInboxTest::TearDown();
  }

  fs::path bridge() const { return home_ / ".vessalink" / kTelemetryBridgeFile; }
  RunWithInputResult runBridge(const std::string& body) {
    // The path is quoted for the shell, the request goes in on standard input and the answer comes
    // back on standard output. Thirty seconds leave room for the bridge's own 12-second wait.
    return run(local_->runWithInput(shellQuote(bridge().string()), body), seconds(30));
  }
  // is_empty throws when the directory is missing, so this may be asked only after the installer
  // has made it.
  bool inboxEmpty() const { return fs::is_empty(inboxDirectory()); }

  test::ScopedEnvironment environment_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription keep_;
  std::shared_ptr<SshHandle> local_ = openLocalHandle();
};

TEST_F(HostInboxBridgeTest, a_device_request_through_the_bridge_is_answered_through_the_inbox) {
  // The installer runs outside the loop as a process of its own, so the command file appears some
  // time after SetUp.
  ASSERT_TRUE(runUntil([&] { return fs::exists(bridge()); }, seconds(30))) << "the bridge was never installed";
  EXPECT_EQ(modeOf(bridge()), 0700u);

  const auto greeting = runBridge(toJsonText(hello()));
  // The same members that handle() returns for a hello: the way through the files adds nothing and
  // loses nothing.
  EXPECT_EQ(parseJson(greeting.stdoutText),
            (Json{{"version", 1}, {"user_id", userId_}, {"target_host", hostId_},
                  {"capabilities", Json::array({"telemetry_forward"})}}))
      << greeting.stdoutText << greeting.stderrText;
  EXPECT_TRUE(inboxEmpty()) << "the bridge removes its request and answer";

  // Signed in this process with the laptop's key; the bridge carries the text but has no part in
  // the signature.
  const Json choice = choiceEnvelope();
  const auto forwarded = runBridge(toJsonText(choice));
  const Json answer = parseJson(forwarded.stdoutText);
  EXPECT_EQ(answer["status"], "ok") << forwarded.stdoutText;
  EXPECT_EQ(answer["request_id"], choice["request_id"]);
  EXPECT_EQ(answer["ack"]["forwarder_installation_id"], hostId_);
  EXPECT_EQ(test::backendColumn(*backend_, "SELECT json_extract(record, '$.upload_via') FROM telemetry_choices WHERE user_id = '" +
                                         userId_ + "'"),
            std::vector<std::string>{"host"});
  EXPECT_TRUE(inboxEmpty());
}

TEST_F(HostInboxBridgeTest, the_bridge_gives_its_own_answer_when_none_can_come) {
  ASSERT_TRUE(runUntil([&] { return fs::exists(bridge()); }, seconds(30))) << "the bridge was never installed";
  // The bridge prints this one line for each failure below, so a device cannot tell from it which
  // one occurred.
  const std::string unavailable = "{\"version\":1,\"status\":\"unavailable\",\"code\":\"bridge_unavailable\"}\n";

  EXPECT_EQ(runBridge(std::string(kTelemetryForwardLimit + 1, ' ')).stdoutText, unavailable) << "a body too large";
  EXPECT_EQ(runBridge("{\"version\":").stdoutText, unavailable) << "a body that is not JSON";
  EXPECT_TRUE(inboxEmpty()) << "neither reached the inbox";

  // The inbox skips a request that is not an object; the bridge waits out
  // its 12-second alarm and clears up.
  EXPECT_EQ(runBridge("[1]").stdoutText, unavailable);
  EXPECT_TRUE(inboxEmpty());

  // Reading and entering are enough for the bridge to refuse the inbox, even though the group
  // still may not write.
  fs::permissions(inboxDirectory(), fs::perms::group_read | fs::perms::group_exec, fs::perm_options::add);
  EXPECT_EQ(runBridge(toJsonText(hello())).stdoutText, unavailable) << "an inbox others may read";
  // Replacing sets the mode to exactly 0700 and so removes the two group bits added above.
  fs::permissions(inboxDirectory(), fs::perms::owner_all, fs::perm_options::replace);
  EXPECT_TRUE(inboxEmpty());
}

}  // namespace
}  // namespace vessa
