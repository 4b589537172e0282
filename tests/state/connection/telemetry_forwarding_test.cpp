/*
 * Tests the forwarding of telemetry over SSH to a bridge program on the host, against a real sshd
 * and a Python bridge written by the test. The fixture connects through a handle that counts
 * channel opens and closes. A test installs a bridge, calls telemetryExec directly or obtains a
 * route from telemetryHostRoute, and then reads what the bridge logged in its home directory. A
 * route begins with a hello exchange and each send is an exchange of its own, so the hello comes
 * first in that log. The last tests need no host: they sign envelopes and run the check a host
 * applies.
 */
#include "state/connection/telemetry_forwarding.h"

#include <gtest/gtest.h>

#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../../services/files/counting_session_handle.h"
#include "core/text/base64.h"
#include "domain/devices/device_envelope_crypto.h"
#include "domain/devices/device_key_proof.h"
#include "domain/devices/device_keys.h"
#include "domain/diagnostics/connection_telemetry_envelope.h"
#include "services/local_host/local_pty_connector.h"
#include "services/ssh/ssh_session_connector.h"
#include "support/command_output.h"
#include "support/file_helpers.h"
#include "support/log_capture.h"
#include "support/loop_test.h"
#include "support/sshd_fixture.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {
// Named, so that its helpers meet no others of the same name in a unity build.
namespace forwarding_test {

constexpr char kUser[] = "user-1";
constexpr char kDevice[] = "device-1";
// The hello and the envelope must both name this id as their target, and a route reports it as its
// forwarder.
constexpr char kHost[] = "host-1";
constexpr char kChoiceRpc[] = "record_connection_telemetry_choice";
// Goes out only while reports are allowed; the choice above goes out even when they are not.
constexpr char kReportsRpc[] = "submit_connection_telemetry_reports";

// What every stand-in bridge starts with: it reads its whole request, keeps
// it in ~/requests (one per line) and answers through reply().
constexpr char kBridgePrelude[] = R"(#!/usr/bin/env python3
import json, os, select, sys
home = os.environ["HOME"]
body = sys.stdin.buffer.read()
with open(os.path.join(home, "requests"), "ab") as log:
    log.write(body + b"\n")
def reply(text):
    sys.stdout.buffer.write(text if isinstance(text, bytes) else text.encode())
    sys.stdout.flush()
)";

// Answers what each request asks for, so that one stand-in serves a table.
constexpr char kAnsweringBridge[] = R"(
request = json.loads(body)
mode = request.get("mode")
if mode == "sized":
    reply('{"pad":"' + "x" * (request["size"] - 10) + '"}')
elif mode == "text":
    reply(request["text"])
elif mode == "hex":
    reply(bytes.fromhex(request["hex"]))
elif mode == "noisy":
    sys.stderr.write("e" * 300000)
    sys.stderr.flush()
    reply('{"quiet":false}')
else:
    reply(json.dumps({"received": len(body)}))
)";

// Takes the request and never answers; notes on the host when the channel
// under it goes away.
constexpr char kSilentBridge[] = R"(
open(os.path.join(home, "started"), "w").close()
watch = select.poll()
watch.register(1, 0)
watch.poll(60000)
open(os.path.join(home, "closed"), "w").close()
)";

// A hello that qualifies as an offer: version 1, this user, this host, and telemetry_forward among
// the capabilities. The route test replaces one key of it at a time, so that each refusal has a
// single cause.
Json helloReply() {
  return Json{{"version", 1},
              {"user_id", kUser},
              {"target_host", kHost},
              {"capabilities", Json::array({"host_health", "telemetry_forward"})}};
}

// The order of the keys matters, because the signing test compares the payload as text and not
// merely as an equal object.
Json choiceParams() {
  return Json{{"p_installation_id", kDevice}, {"p_app_build", 264},       {"p_platform", "linux"},
              {"p_choice", "allow"},          {"p_occurred_at", "2026-01-01T00:00:00.000Z"},
              {"p_schema_version", 1}};
}

// An object whose JSON text is exactly `bytes` long.
Json requestOfSize(std::size_t bytes) {
  // The empty pad is already in the object when it is measured, so its key and quotes are counted.
  // The bare text is 35 bytes, so a request of 64 gets 29 letters. `bytes` must not be below 35,
  // or the unsigned subtraction wraps.
  Json object{{"version", 1}, {"op", "probe"}, {"pad", ""}};
  const std::size_t bare = toJsonText(object).size();
  object["pad"] = std::string(bytes - bare, 'p');
  return object;
}

// For a failure of another kind the result is a text that equals no code, so a failed comparison
// prints what really happened.
std::string forwardCode(const std::exception_ptr& error) {
  if (const auto* forward = errorAs<TelemetryForwardException>(error)) return forward->code();
  return "not a forwarding failure: " + describeError(error);
}

Task<bool> answerNow(bool value) { co_return value; }
Task<std::string> textNow(std::string text) { co_return text; }

// The still-active check of a route, answering from a script: the given
// answers in order, then true.
struct ActiveAnswers {
  std::deque<bool> answers;
  int asked = 0;
  std::function<Task<bool>()> check() {
    // The lambda holds a bare `this`, so the ActiveAnswers must outlive the routes built from it.
    // `answers` is read at each call, which lets a test load a new script after the hello has
    // taken its answer.
    return [this] {
      ++asked;
      if (answers.empty()) return answerNow(true);
      const bool answer = answers.front();
      answers.pop_front();
      return answerNow(answer);
    };
  }
};

class TelemetryForwardingTest : public test::LoopTest {
 protected:
  void SetUp() override {
    // TearDown runs even after a skip in SetUp, which is why it tests handle_ before closing it.
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    sshd_ = std::make_unique<test::SshdFixture>();
    SshSessionConnector connector(HostKeyFiles{keys_ / "user_known_hosts", keys_ / "known_hosts"});
    auto link = run(connector.connect(sshd_->hostConfig(), sshd_->privateKey()));
    handle_ = std::make_shared<test::CountingSessionHandle>(std::dynamic_pointer_cast<SshSessionHandle>(link));
  }
  void TearDown() override {
    if (handle_) handle_->close();
  }

  // The host is this same machine, so whatever a bridge leaves in its home can be read straight
  // from the file system.
  std::filesystem::path hostFile(const std::string& name) const { return sshd_->home() / name; }

  void installBridge(const std::string& program) {
    const auto dir = sshd_->home() / ".vessalink";
    std::filesystem::create_directories(dir);
    const auto path = dir / "telemetry-forward-v1";
    // Opening truncates the file, so a later call in the same test replaces the program. The
    // prelude must come first: it holds the interpreter line and defines the `body` and `reply`
    // that the programs use.
    std::ofstream(path, std::ios::binary) << kBridgePrelude << program;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }

  // The requests the stand-in received, in order.
  std::vector<std::string> requestsSeen() const {
    std::vector<std::string> lines;
    // One line is one request because compact JSON has no raw line break; a break inside a string
    // is written as an escape.
    std::istringstream text(test::readWholeFile(hostFile("requests")));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  std::optional<TelemetryUploadRoute> hostRoute(ActiveAnswers& active, bool reportsAllowed = true) {
    // Runs the hello to its end; an empty result means that the host is no route. `reportsAllowed`
    // is captured by value and so stays fixed for the life of the route, while `active` remains
    // the caller's object.
    return run(telemetryHostRoute(
        handle_, active.check(), [this] { return textNow(deviceKey_.privatePem); },
        [reportsAllowed] { return reportsAllowed; }, kDevice, kHost, kUser));
  }

  // A stand-in that says hello with `hello` and answers every envelope with
  // the Python expression `answer` (`request` is the envelope it received).
  void installForwardingBridge(const Json& hello, const std::string& answer) {
    // The hello is pasted between Python's triple quotes, so it must not contain three single
    // quotes in a row. `answer` is pasted as code and evaluated only for a request whose op is not
    // hello.
    installBridge("\nrequest = json.loads(body)\nif request.get(\"op\") == \"hello\":\n    reply(json.dumps(json.loads(r'''" +
                  toJsonText(hello) + "''')))\nelse:\n    reply(json.dumps(" + answer + "))\n");
  }

  // Members are destroyed in reverse order, so the handle goes before the server it talks to, and
  // the key files go last.
  test::TempDir keys_;
  std::unique_ptr<test::SshdFixture> sshd_;
  std::shared_ptr<test::CountingSessionHandle> handle_;
  const DeviceKeyPair deviceKey_ = generateEd25519KeyPair();
};

TEST_F(TelemetryForwardingTest, a_request_up_to_the_limit_is_sent_whole_and_a_larger_one_opens_no_channel) {
  installBridge(kAnsweringBridge);
  struct Case {
    std::size_t bytes;
    bool sent;
  };
  for (const Case& c : {Case{64, true}, Case{65536, true}, Case{65537, false}}) {
    SCOPED_TRACE(c.bytes);
    const Json request = requestOfSize(c.bytes);
    const int opensBefore = handle_->duplexOpens;
    const std::size_t seenBefore = requestsSeen().size();
    if (c.sent) {
      // `received` is the number of bytes the bridge read up to the end of its input. For 65536
      // sent it must say 65536, so nothing was cut at the boundary.
      EXPECT_EQ(run(telemetryExec(handle_, request)), (Json{{"received", c.bytes}}));
      ASSERT_EQ(requestsSeen().size(), seenBefore + 1);
      EXPECT_EQ(requestsSeen().back(), toJsonText(request));
      EXPECT_EQ(handle_->duplexOpens, opensBefore + 1);
    } else {
      EXPECT_EQ(forwardCode(failureOf(telemetryExec(handle_, request))), "unavailable");
      EXPECT_EQ(handle_->duplexOpens, opensBefore);
      EXPECT_EQ(requestsSeen().size(), seenBefore);
    }
    // These are totals over the whole test, so a channel leaked by an earlier case shows here as
    // well.
    EXPECT_EQ(handle_->duplexCloses, handle_->duplexOpens);
  }
}

TEST_F(TelemetryForwardingTest, this_computers_own_handle_cannot_forward) {
  // The request is a valid hello, so the kind of handle is the only reason left for the refusal.
  EXPECT_EQ(forwardCode(failureOf(telemetryExec(openLocalHandle(), Json{{"version", 1}, {"op", "hello"}}))),
            "unavailable");
}

TEST_F(TelemetryForwardingTest, a_reply_must_be_one_json_object_of_at_most_the_limit_in_strict_utf8) {
  installBridge(kAnsweringBridge);
  struct Case {
    const char* name;
    Json request;
    // The reply object, or the failure code.
    std::optional<Json> reply;
    std::string code;
  };
  // The bridge puts `size` minus 10 letters into the 10 bytes of {"pad":""}, so 65536 gives a pad
  // of 65526. A reply that is too long has its own code, invalid_ack; one that fits but cannot be
  // read as an object is unavailable. The noisy case writes 300000 bytes to the error stream
  // before it answers: if nobody read that stream, the bridge could block on it and never reply.
  const Case cases[] = {
      {"exactly the limit", {{"mode", "sized"}, {"size", 65536}}, Json{{"pad", std::string(65526, 'x')}}, ""},
      {"one byte over", {{"mode", "sized"}, {"size", 65537}}, std::nullopt, "invalid_ack"},
      {"far over", {{"mode", "sized"}, {"size", 400000}}, std::nullopt, "invalid_ack"},
      {"valid UTF-8", {{"mode", "text"}, {"text", "{\"name\":\"caf\xC3\xA9\"}"}}, Json{{"name", "caf\xC3\xA9"}}, ""},
      {"a byte that is no UTF-8", {{"mode", "hex"}, {"hex", "7b2261223a22ff227d"}}, std::nullopt, "unavailable"},
      {"not JSON", {{"mode", "text"}, {"text", "bridge_unavailable"}}, std::nullopt, "unavailable"},
      {"a JSON array", {{"mode", "text"}, {"text", "[1,2]"}}, std::nullopt, "unavailable"},
      {"nothing at all", {{"mode", "text"}, {"text", ""}}, std::nullopt, "unavailable"},
      {"much noise on the error stream", {{"mode", "noisy"}}, Json{{"quiet", false}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reply) {
      EXPECT_EQ(run(telemetryExec(handle_, c.request)), *c.reply);
    } else {
      EXPECT_EQ(forwardCode(failureOf(telemetryExec(handle_, c.request))), c.code);
    }
    EXPECT_EQ(handle_->duplexCloses, handle_->duplexOpens);
  }
}

TEST_F(TelemetryForwardingTest, a_command_that_never_answers_is_closed_when_the_limit_passes) {
  installBridge(kSilentBridge);
  struct Case {
    const char* name;
    Duration limit;
  };
  for (const Case& c : {Case{"an exchange", kTelemetryExchangeLimit}, Case{"a hello", kTelemetryHelloLimit}}) {
    SCOPED_TRACE(c.name);
    // Both marks remain from the previous case, and the waits below would be satisfied by them at
    // once.
    std::filesystem::remove(hostFile("started"));
    std::filesystem::remove(hostFile("closed"));
    const int closesBefore = handle_->duplexCloses;
    auto exchange = telemetryExec(handle_, Json{{"version", 1}, {"op", "hello"}}, c.limit).start();
    // The process on the host runs in real time while the limit is counted on the test's clock, so
    // the command must have started before that clock is moved.
    ASSERT_TRUE(test::runUntilReal(loop(), [&] { return std::filesystem::exists(hostFile("started")); }));
    // Stopping one millisecond early pins the limit down: the exchange is still pending here and
    // over after the next step.
    advance(c.limit - milliseconds(1));
    EXPECT_FALSE(exchange.isCompleted());
    EXPECT_EQ(handle_->duplexCloses, closesBefore);
    advance(milliseconds(1));
    ASSERT_TRUE(exchange.isCompleted());
    const std::exception_ptr failure = exchange.error();
    EXPECT_NE(errorAs<TimeoutError>(failure), nullptr) << describeError(failure);
    EXPECT_EQ(handle_->duplexCloses, closesBefore + 1);
    // The bridge writes `closed` when the poll on its standard output wakes, so this shows that
    // the end of the channel reached the host, beyond the count on this side. The poll gives up by
    // itself after a minute.
    EXPECT_TRUE(test::runUntilReal(loop(), [&] { return std::filesystem::exists(hostFile("closed")); }))
        << "the command on the host still has its channel";
  }
}

TEST_F(TelemetryForwardingTest, only_a_host_whose_hello_offers_forwarding_for_this_user_and_host_is_a_route) {
  struct Case {
    const char* name;
    std::optional<Json> hello;  // none: the host has no bridge at all
    std::deque<bool> active;
    bool route;
  };
  auto edited = [](const char* key, Json value) {
    Json hello = helloReply();
    hello[key] = std::move(value);
    return hello;
  };
  // An empty script answers true. The {false} case has a perfect hello and is refused by the check
  // made after it, which is why its hello is still expected in the log.
  const Case cases[] = {
      {"offers forwarding", helloReply(), {}, true},
      {"other capabilities only", edited("capabilities", Json::array({"host_health"})), {}, false},
      {"capabilities not a list", edited("capabilities", "telemetry_forward"), {}, false},
      {"another user", edited("user_id", "user-2"), {}, false},
      {"another host", edited("target_host", "host-2"), {}, false},
      {"another version", edited("version", 2), {}, false},
      {"connection changed meanwhile", helloReply(), {false}, false},
      {"no bridge installed", std::nullopt, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the case with no bridge would find the previous one. The log is removed too, so
    // that the comparison below sees a single hello.
    std::filesystem::remove_all(sshd_->home() / ".vessalink");
    std::filesystem::remove(hostFile("requests"));
    if (c.hello) installForwardingBridge(*c.hello, "{}");
    ActiveAnswers active{c.active};
    const auto route = hostRoute(active);
    ASSERT_EQ(route.has_value(), c.route);
    if (route) {
      EXPECT_EQ(route->forwarderInstallationId, std::optional<std::string>(kHost));
    }
    if (c.hello) {
      EXPECT_EQ(requestsSeen(), std::vector<std::string>{R"({"version":1,"op":"hello"})"});
    }
    EXPECT_EQ(handle_->duplexCloses, handle_->duplexOpens);
  }
}

TEST_F(TelemetryForwardingTest, the_host_receives_an_envelope_its_check_accepts_and_its_ack_comes_back) {
  installForwardingBridge(
      helloReply(),
      R"({"version": 1, "request_id": request["request_id"], "status": "ok", "ack": {"choice": "allow"}})");
  ActiveAnswers active;
  const auto route = hostRoute(active);
  ASSERT_TRUE(route);
  // The caller gets the inner `ack` object alone; the version, request id and status around it are
  // used up by the route.
  EXPECT_EQ(run(route->send(kChoiceRpc, choiceParams())), (Json{{"choice", "allow"}}));
  const auto requests = requestsSeen();
  ASSERT_EQ(requests.size(), 2u);
  // Index 0 is the hello. The envelope's payload is a string that itself holds JSON, so it is
  // parsed a second time below.
  const Json envelope = parseJson(requests[1]);
  EXPECT_TRUE(validateTelemetryEnvelope(envelope, deviceKey_.publicKey, kHost, kUser)) << requests[1];
  EXPECT_EQ(parseJson(envelope["payload"].get<std::string>()), (Json{{"rpc", kChoiceRpc}, {"params", choiceParams()}}));
  // One channel for the hello and one for the envelope: the route keeps none open between them.
  EXPECT_EQ(handle_->duplexOpens, 2);
  EXPECT_EQ(handle_->duplexCloses, 2);
}

TEST_F(TelemetryForwardingTest, the_hosts_answer_maps_to_its_ack_its_recognised_code_or_unavailable) {
  struct Case {
    std::string name;
    std::string answer;  // Python, over the received envelope `request`
    std::string code;
  };
  // Each answer here is a well-formed object, so a single field decides: the request id, the
  // version, the status or the code. The unknown status comes with a recognised code, which shows
  // that a code counts only together with `rejected`.
  std::vector<Case> cases = {
      {"ok for another request",
       R"({"version": 1, "request_id": "00000000-0000-4000-8000-000000000000", "status": "ok", "ack": {}})",
       "unavailable"},
      {"ok in another version", R"({"version": 2, "request_id": request["request_id"], "status": "ok", "ack": {}})",
       "unavailable"},
      {"host busy",
       R"({"version": 1, "request_id": request["request_id"], "status": "unavailable", "code": "host_busy"})",
       "unavailable"},
      {"rejected with an unlisted code",
       R"({"version": 1, "request_id": request["request_id"], "status": "rejected", "code": "request_too_large"})",
       "unavailable"},
      {"rejected without a code", R"({"version": 1, "request_id": request["request_id"], "status": "rejected"})",
       "unavailable"},
      {"unknown status",
       R"({"version": 1, "request_id": request["request_id"], "status": "later", "code": "consent_required"})",
       "unavailable"},
  };
  // These codes reach the caller unchanged, unlike request_too_large above, which is rejected too
  // but comes out as unavailable.
  for (const char* code : {"consent_required", "invalid_envelope", "batch_too_large", "invalid_report",
                           "invalid_reports", "invalid_choice", "attempt_conflict"}) {
    // The raw string stops right after the opening quote of the code's value, so the closing quote
    // and brace are added behind it.
    cases.push_back({std::string("rejected with ") + code,
                     std::string(R"({"version": 1, "request_id": request["request_id"], "status": "rejected", "code": ")") +
                         code + "\"}",
                     code});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    installForwardingBridge(helloReply(), c.answer);
    ActiveAnswers active;
    const auto route = hostRoute(active);
    ASSERT_TRUE(route);
    EXPECT_EQ(forwardCode(failureOf(route->send(kChoiceRpc, choiceParams()))), c.code);
  }
}

TEST_F(TelemetryForwardingTest, a_send_is_unavailable_once_the_route_lapses_or_reports_are_no_longer_allowed) {
  installForwardingBridge(helloReply(),
                          R"({"version": 1, "request_id": request["request_id"], "status": "ok", "ack": {"n": 1}})");
  struct Case {
    const char* name;
    std::string rpc;
    // Answers of the still-active check after the one the hello takes.
    std::deque<bool> active;
    bool reportsAllowed;
    bool sent;       // whether an envelope reached the host
    bool answered;   // whether the ack came back
  };
  const Case cases[] = {
      {"active throughout", kChoiceRpc, {}, true, true, true},
      {"lapsed before sending", kChoiceRpc, {false}, true, false, false},
      {"lapsed during the exchange", kChoiceRpc, {true, false}, true, true, false},
      {"reports not allowed", kReportsRpc, {}, false, false, false},
      {"a choice while reports are not allowed", kChoiceRpc, {}, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(hostFile("requests"));
    ActiveAnswers active;
    const auto route = hostRoute(active, c.reportsAllowed);
    ASSERT_TRUE(route);
    // Loaded after the hello has taken its answer. The first entry is used before the envelope
    // goes out and the second once the host has answered, so {true, false} reaches the host and
    // still fails.
    active.answers = c.active;
    const Json params = c.rpc == kChoiceRpc ? choiceParams() : Json{{"p_reports", Json::array()}};
    auto sending = route->send(c.rpc, params).start();
    if (c.answered) {
      EXPECT_EQ(await(sending), (Json{{"n", 1}}));
    } else {
      EXPECT_EQ(forwardCode(failureOf(sending)), "unavailable");
    }
    // The hello is logged in each case: 2 means that the envelope followed it, 1 that it was held
    // back.
    EXPECT_EQ(requestsSeen().size(), c.sent ? 2u : 1u);
    EXPECT_EQ(handle_->duplexCloses, handle_->duplexOpens);
  }
}

TEST_F(TelemetryForwardingTest, a_host_without_the_bridge_is_logged_once_as_no_route) {
  test::LogCapture log;
  ActiveAnswers active;
  EXPECT_FALSE(hostRoute(active));
  // The still-active check comes after a good hello, so a failed one never gets that far.
  EXPECT_EQ(active.asked, 0);
  EXPECT_EQ(log.linesContaining("Telemetry forwarding hello failed (TelemetryForwardException).").size(), 1u);
}

// The envelope's signature, decoded, with one byte changed.
std::string flippedSignature(const Json& envelope) {
  // The change is made on the decoded bytes and encoded again, so the text remains valid base64 of
  // the same length. XOR with 1 alters the byte whatever it was, and index 17 lies within the 64
  // bytes of an Ed25519 signature.
  std::string signature = *base64Decode(envelope["signature"].get<std::string>());
  signature[17] = static_cast<char>(signature[17] ^ 0x01);
  return base64Encode(signature);
}

TEST(TelemetryEnvelopeSigningTest, the_envelope_passes_the_hosts_check_and_any_change_fails_it) {
  const DeviceKeyPair key = generateEd25519KeyPair();
  const Json envelope = signTelemetryEnvelope(choiceParams(), key.privatePem, kChoiceRpc, kDevice, kHost, kUser);
  ASSERT_TRUE(validateTelemetryEnvelope(envelope, key.publicKey, kHost, kUser)) << toJsonText(envelope);

  // Json keeps its keys in insertion order, so this also fixes the order in which the envelope is
  // written.
  std::vector<std::string> keys;
  for (const auto& [name, value] : envelope.items()) keys.push_back(name);
  EXPECT_EQ(keys, (std::vector<std::string>{"version", "user_id", "source_installation", "target_host", "request_id",
                                            "payload_hash", "payload", "signature"}));
  const std::string payload = envelope["payload"].get<std::string>();
  EXPECT_EQ(payload, R"({"rpc":"record_connection_telemetry_choice","params":)" + toJsonText(choiceParams()) + "}");
  EXPECT_EQ(envelope["payload_hash"], seal_crypto::sha256Hex(payload));
  EXPECT_EQ(base64Decode(envelope["signature"].get<std::string>())->size(), 64u);

  struct Change {
    const char* name;
    const char* key;
    Json value;
  };
  // Each change leaves the other fields as they were signed. The new values keep a plausible
  // shape, such as a request id of 36 characters, so the check has to notice the mismatch and not
  // the form.
  const Change changes[] = {
      {"one byte of the signature", "signature", flippedSignature(envelope)},
      {"the request id", "request_id", "00000000-0000-4000-8000-000000000000"},
      {"the source installation", "source_installation", "device-2"},
      // Equal as JSON, but no longer the text the hash was taken over.
      {"the payload's spelling", "payload", R"({"rpc": "record_connection_telemetry_choice","params":)" +
                                                toJsonText(choiceParams()) + "}"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    Json edited = envelope;
    edited[change.key] = change.value;
    EXPECT_FALSE(validateTelemetryEnvelope(edited, key.publicKey, kHost, kUser));
  }
  EXPECT_FALSE(validateTelemetryEnvelope(envelope, generateEd25519KeyPair().publicKey, kHost, kUser));
}

TEST(TelemetryEnvelopeSigningTest, every_envelope_has_its_own_request_id_and_needs_an_ed25519_key) {
  const DeviceKeyPair key = generateEd25519KeyPair();
  const Json first = signTelemetryEnvelope(choiceParams(), key.privatePem, kChoiceRpc, kDevice, kHost, kUser);
  const Json second = signTelemetryEnvelope(choiceParams(), key.privatePem, kChoiceRpc, kDevice, kHost, kUser);
  EXPECT_NE(first["request_id"], second["request_id"]);
  // The text form of a UUID: 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(first["request_id"].get<std::string>().size(), 36u);

  test::TempDir dir;
  const auto keyPath = dir / "ecdsa";
  // Input comes from /dev/null so that ssh-keygen cannot wait for an answer. Without the program
  // no key file appears and the test is skipped below, after the request ids have been checked.
  test::commandOutput("ssh-keygen -q -t ecdsa -N '' -f '" + keyPath.string() + "' </dev/null");
  const std::string ecdsa = test::readWholeFile(keyPath);
  if (ecdsa.empty()) GTEST_SKIP() << "ssh-keygen is not installed";
  // Caught by type so that the message can be compared; an exception of another type leaves the
  // test and fails it.
  try {
    signTelemetryEnvelope(choiceParams(), ecdsa, kChoiceRpc, kDevice, kHost, kUser);
    ADD_FAILURE() << "an ECDSA key signed an envelope";
  } catch (const KeyTypeArgumentError& error) {
    EXPECT_EQ(error.message(), "Ed25519 required");
  }
}

}  // namespace forwarding_test
}  // namespace
}  // namespace vessa
