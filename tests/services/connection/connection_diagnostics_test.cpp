/*
 * Checks the event log of connection attempts and the functions that turn an exception into the
 * fields of an event. A record call combines the host key, result and stage with optional details,
 * candidates, duration and error, and the resulting event can then be seen in the call's return
 * value, in the snapshot, in the export text, through a callback or through the change stream. Two
 * kinds of context reach a record call without being passed to it: the current log and the current
 * attempt trace, both set for the work started inside a static run call. The classification tests
 * at the end use tables and need no event loop.
 */
#include "services/connection/connection_diagnostics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/async/async.h"
#include "core/base/errors.h"
#include "services/connection/attempt_trace.h"
#include "services/connection/connection_errors.h"
#include "services/ssh/ssh_handle.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

using Stage = ConnectionDiagnosticStage;
using Result = ConnectionDiagnosticResult;

// The fixture supplies the clock as well as the loop: the export test expects its first event at
// midnight on 2026-01-01 and moves time on with advance.
class ConnectionDiagnosticsTest : public test::LoopTest {};

// Gives the keys in the order in which the object yields them, so comparing the result with a
// vector checks the place of a field as well as its presence.
std::vector<std::string> keysOf(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// An SSH socket error whose cause is the refusal of the operating system.
std::exception_ptr sshSocketOverRefusal() {
  // std::throw_with_nested attaches the exception being handled at that moment, so it has to be
  // called inside the inner handler. Thrown anywhere else, the SSH error would carry no cause. The
  // call doesn't return, so the outer handler is the one way out and nothing needs to follow it.
  try {
    try {
      throw OsSocketError(111, "Connection refused");
    } catch (...) {
      std::throw_with_nested(SshSocketError("connect failed"));
    }
  } catch (...) {
    return std::current_exception();
  }
}

TEST_F(ConnectionDiagnosticsTest, keeps_the_newest_300_events_oldest_first) {
  ConnectionDiagnostics log;
  // Records 0 to 300 are one more than the 300 that fit, so exactly one is dropped: the front is
  // then n = 1 and the back n = 300.
  for (int i = 0; i < 301; ++i) {
    DiagnosticRecord extra;
    extra.details["n"] = i;
    log.record("host", Result::selected, Stage::dial, extra);
  }
  const auto events = log.snapshot();
  ASSERT_EQ(events.size(), ConnectionDiagnostics::kCapacity);
  EXPECT_EQ(events.front().details["n"], 1);
  EXPECT_EQ(events.back().details["n"], 300);
}

TEST_F(ConnectionDiagnosticsTest, host_keys_longer_than_eight_characters_are_cut) {
  struct Case {
    const char* given;
    const char* kept;
  };
  // In UTF-8 the ten é take 20 bytes and the eight that are kept take 16. The emoji is the eighth
  // character of its key and has to survive whole, although it takes four bytes, or two units in
  // UTF-16, where a cut after eight units would split it.
  const std::vector<Case> cases = {{"12345678", "12345678"}, {"123456789", "12345678"}, {"abc", "abc"}, {"", ""},
                                   // Characters, not bytes: a cut never leaves half a character to show.
                                   {"éééééééééé", "éééééééé"}, {"1234567😀9", "1234567"}};
  ConnectionDiagnostics log;
  for (const auto& c : cases) {
    EXPECT_EQ(log.record(c.given, Result::hit, Stage::gate).hostKey, c.kept) << c.given;
  }
}

TEST_F(ConnectionDiagnosticsTest, exports_one_line_per_event_with_details_duration_error_and_candidates) {
  ConnectionDiagnostics log;
  DiagnosticRecord first;
  // A port is printed after a colon when the candidate has one, as in ":22"; the relay candidates
  // have none. The one made with hosted_relay is exported as plain relay, while account_relay
  // further down keeps its name.
  first.candidates = {ConnectionDiagnosticCandidate{"lan", "ssh", "presence_lan", 22},
                      ConnectionDiagnosticCandidate::relayCandidate("p5", "hosted_relay", "relay")};
  first.details["attempt"] = 2;
  first.details["fresh"] = true;
  first.details["note"] = nullptr;
  // Chosen to tell cutting from rounding: 1234999 microseconds must be exported as 1234 ms, where
  // rounding would give 1235.
  first.duration = microseconds(1234999);
  first.error = std::make_exception_ptr(TimeoutError("dial"));
  log.record("abcdefghijk", Result::takenOver, Stage::probeOk, first);
  // The stamp is taken when an event is recorded, not when it is exported, so both later lines
  // show 1.5 s while the first stays at zero.
  advance(milliseconds(1500));
  DiagnosticRecord second;
  second.candidates = {ConnectionDiagnosticCandidate::relayCandidate("relay-7", "account_relay", "relay")};
  log.record("h2", Result::presenceStaleAbsent, Stage::relayFallback, second);
  log.record("h3", Result::noCandidates, Stage::candidates);

  // The order within a line is fixed: the error detail comes before the caller's details, which
  // keep the order in which they were set, then duration, error and candidates. Parts without a
  // value are left out, whereas a detail set to null is printed as null. Newlines separate the
  // events and none follows the last, so an empty log gives an empty string.
  EXPECT_EQ(log.exportText(),
            "2026-01-01T00:00:00.000Z host=abcdefgh stage=probe_ok result=taken_over "
            "error_detail=TimeoutException attempt=2 fresh=true note=null duration_ms=1234 "
            "error=TimeoutException candidates=lan/ssh/presence_lan:22,relay/relay/p5\n"
            "2026-01-01T00:00:01.500Z host=h2 stage=relayFallback result=presenceStaleAbsent "
            "candidates=account_relay/relay/relay-7\n"
            "2026-01-01T00:00:01.500Z host=h3 stage=candidates result=noCandidates");
  EXPECT_EQ(ConnectionDiagnostics().exportText(), "");
}

TEST_F(ConnectionDiagnosticsTest, a_caller_error_text_replaces_the_error_type_but_not_the_detail) {
  ConnectionDiagnostics log;
  DiagnosticRecord extra;
  extra.error = std::make_exception_ptr(SshSocketError("reset"));
  // The names cross over here: errorDetail of the record ends up as errorType of the event, while
  // errorDetail of the event still comes from the exception.
  extra.errorDetail = "dial_budget";
  const auto event = log.record("h", Result::failed, Stage::dial, extra);
  EXPECT_EQ(event.errorType, "dial_budget");
  EXPECT_EQ(event.errorDetail, "SSHSocketError");
  EXPECT_NE(log.exportText().find(" error=dial_budget"), std::string::npos);
}

TEST_F(ConnectionDiagnosticsTest, stages_are_found_by_wire_name) {
  EXPECT_EQ(connectionDiagnosticStageNamed("probe_ok"), Stage::probeOk);
  EXPECT_EQ(connectionDiagnosticStageNamed("final_winner"), Stage::finalWinner);
  EXPECT_EQ(connectionDiagnosticStageNamed("relayFallback"), Stage::relayFallback);
  EXPECT_EQ(connectionDiagnosticStageNamed("died"), Stage::died);
  // The lookup takes the wire name exactly and not the enumerator's. Wire names follow no single
  // style (probe_ok has an underscore, relayFallback has not), so one can't be worked out from the
  // enumerator, and an unknown name gives none.
  EXPECT_EQ(connectionDiagnosticStageNamed("probeOk"), std::nullopt);
  EXPECT_EQ(connectionDiagnosticStageNamed("relay_fallback"), std::nullopt);
}

TEST_F(ConnectionDiagnosticsTest, a_per_attempt_log_hands_each_event_to_its_callback_once_and_keeps_nothing) {
  ConnectionDiagnostics appWide;
  std::vector<ConnectionDiagnosticEvent> seen;
  // The log gets a pointer to its parent and the callback holds a reference to the vector, so both
  // are declared before it and outlive it.
  ConnectionDiagnostics attempt(&appWide, [&seen](const ConnectionDiagnosticEvent& event) {
    seen.push_back(event);
  });
  DiagnosticRecord extra;
  extra.details["route"] = "lan";
  extra.error = std::make_exception_ptr(SshAuthenticationError("denied"));
  attempt.record("host-123456", Result::failed, Stage::dial, extra);

  // One record call must reach both receivers with an equal event, including the shortened host
  // key and the error kind, while the attempt's own snapshot stays empty.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(attempt.snapshot().empty());
  const auto kept = appWide.snapshot();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0], seen[0]);
  EXPECT_EQ(kept[0].errorKind, "authentication");
}

TEST_F(ConnectionDiagnosticsTest, changes_deliver_later_snapshots_synchronously_to_listeners_present) {
  ConnectionDiagnostics log;
  log.record("h", Result::selected, Stage::start);
  EXPECT_EQ(log.snapshot().size(), 1u);

  std::vector<std::size_t> sizes;
  auto subscription = log.changes().listen(
      [&sizes](const std::vector<ConnectionDiagnosticEvent>& events) { sizes.push_back(events.size()); });
  // Listening doesn't replay the event recorded before it. The next record call delivers without
  // the loop being run in between, and it hands over the whole snapshot of two events rather than
  // just the new one.
  EXPECT_TRUE(sizes.empty());
  log.record("h", Result::succeeded, Stage::ready);
  EXPECT_EQ(sizes, std::vector<std::size_t>{2});
}

TEST_F(ConnectionDiagnosticsTest, the_current_log_follows_the_work_started_inside_run) {
  ConnectionDiagnostics attemptLog;
  EXPECT_EQ(ConnectionDiagnostics::current(), nullptr);
  auto body = []() -> Task<ConnectionDiagnostics*> {
    co_await sleep(seconds(1));
    co_return ConnectionDiagnostics::current();
  };
  // The call returns while the body is still asleep, so the current log is null again out here. A
  // second later the body resumes and must still see the log it was started under. What it sees is
  // the address of attemptLog, which therefore has to outlive the work.
  auto running = ConnectionDiagnostics::run(attemptLog, [&body] { return callKeepingAlive(body).start(); });
  EXPECT_EQ(ConnectionDiagnostics::current(), nullptr);
  EXPECT_EQ(await(running), &attemptLog);
}

TEST_F(ConnectionDiagnosticsTest, the_attempt_trace_fields_come_first_and_keep_their_place_when_overwritten) {
  auto trace = std::make_shared<ConnectionAttemptTrace>();
  trace->recordPhase("tcp_ms", 12);
  trace->markFailed("ssh_handshake");
  ConnectionDiagnostics log;
  DiagnosticRecord extra;
  // The trace already holds tcp_ms = 12. The caller's 99 replaces the value but not the position,
  // so the key stays first. The other trace fields follow, then the error detail, then the
  // caller's new key route.
  extra.details["tcp_ms"] = 99;
  extra.details["route"] = "lan";
  extra.error = std::make_exception_ptr(TimeoutError("handshake"));
  const auto event = ConnectionAttemptTrace::run(trace, [&] { return log.record("h", Result::failed, Stage::dial, extra); });
  EXPECT_EQ(keysOf(event.details),
            (std::vector<std::string>{"tcp_ms", "failure_phase", "suspended_during_attempt", "error_detail", "route"}));
  EXPECT_EQ(event.details["tcp_ms"], 99);
  EXPECT_EQ(event.failurePhase, "ssh_handshake");

  // The caller's own failure phase wins over the trace's.
  DiagnosticRecord own;
  own.details["failure_phase"] = "auth";
  const auto overridden =
      ConnectionAttemptTrace::run(trace, [&] { return log.record("h", Result::failed, Stage::dial, own); });
  EXPECT_EQ(overridden.failurePhase, "auth");
  // Recorded outside the trace's run call, so the event gets no failure phase: the trace ends with
  // the call and doesn't leak into later records.
  EXPECT_FALSE(log.record("h", Result::failed, Stage::dial).failurePhase.has_value());
}

// ---- error classification

TEST(ConnectionErrorClassificationTest, each_failure_has_its_detail_and_kind) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    // Both values are absent when there is no error. A failure that isn't recognised gives the
    // text "unknown" instead, so the two situations can be told apart.
    std::optional<std::string> detail;
    std::optional<std::string> kind;
  };
  // std::make_exception_ptr stores a copy of the argument's static type. Because auto deduces that
  // type, a derived error keeps it and isn't cut down to its base.
  auto make = [](auto error) { return std::make_exception_ptr(error); };
  // Detail and kind are judged separately. Close code 4000 has no detail of its own but is still
  // policy, and of the relay rejections RELAY_DENIED is policy while the busy and refused ones are
  // transport. A closed SSH transport is classed here like any SSH state error, although
  // errorSuggestsDeadLink tells the two apart.
  const std::vector<Case> cases = {
      {"service suspended", make(PolicyDisconnectError(4405, std::nullopt, std::nullopt, std::nullopt)),
       "service_suspended", "policy"},
      {"policy unavailable", make(PolicyDisconnectError(4406, std::nullopt, std::nullopt, std::nullopt)),
       "policy_unavailable", "policy"},
      {"other close code", make(PolicyDisconnectError(4000, std::nullopt, std::nullopt, std::nullopt)), "unknown",
       "policy"},
      {"busy relay", make(RelayRejectionError("RELAY_BUSY")), "RELAY_BUSY", "transport"},
      {"downstream refused", make(RelayRejectionError("RELAY_DOWNSTREAM_REFUSED")), "RELAY_DOWNSTREAM_REFUSED",
       "transport"},
      {"relay denied", make(RelayRejectionError("RELAY_DENIED")), "RELAY_DENIED", "policy"},
      {"admission", make(AdmissionRefusedError("device_revoked")), "device_revoked", "policy"},
      {"peer-to-peer", make(IrohTransportError("timedOut", "no path")), "iroh:timedOut", "transport"},
      {"SSH socket", make(SshSocketError("reset")), "SSHSocketError", "transport"},
      {"host key", make(SshHostKeyError("changed")), "SSHHostkeyError", "authentication"},
      {"authentication", make(SshAuthenticationError("denied")), "SSHAuthFailError", "authentication"},
      {"SSH state", make(SshStateError("Channel not open")), "SSHStateError", "unknown"},
      {"closed SSH transport", make(SshTransportClosedError("Transport is closed")), "SSHStateError", "unknown"},
      {"time-out", make(TimeoutError("dial")), "TimeoutException", "timeout"},
      {"relay not activated", make(RelayNotActivatedError("Relay starts when the host is opened")),
       "Relay starts when the host is opened", "unavailable"},
      {"operating-system socket", make(OsSocketError(111, "refused")), "SocketException", "transport"},
      {"WebSocket handshake", make(WebSocketHandshakeError(502, "bad gateway")), "WebSocketException", "transport"},
      {"other state error", make(StateError("not ready")), "unknown", "unavailable"},
      {"argument error", make(ArgumentError("port")), "unknown", "unknown"},
      {"standard exception", make(std::runtime_error("x")), "unknown", "unknown"},
      {"no error", nullptr, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(connectionErrorDetail(c.error), c.detail) << c.name;
    EXPECT_EQ(connectionErrorKind(c.error), c.kind) << c.name;
  }
}

TEST(ConnectionErrorClassificationTest, fields_name_the_cause_the_socket_facts_and_the_origin) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    Json fields;
  };
  // Values out of range are left out rather than passed on: errno 70000 and HTTP status 99 leave
  // no field. A policy disconnect differs in that its missing origin or status stays as a key with
  // null. Its deny reason falls back to the detail, so 4405 without a reason gives
  // service_suspended, while a given plan_expired is kept. A 403 upgrade gets unknown_403 as its
  // reason.
  const std::vector<Case> cases = {
      {"SSH socket error over a refusal", sshSocketOverRefusal(),
       Json{{"error_detail", "SSHSocketError"},
            {"error_cause", "SocketException"},
            {"error_origin", "ssh"},
            {"socket_errno", 111}}},
      {"error number out of range", std::make_exception_ptr(OsSocketError(70000, "odd")),
       Json{{"error_detail", "SocketException"}, {"error_origin", "socket"}}},
      {"forbidden WebSocket upgrade", std::make_exception_ptr(WebSocketHandshakeError(403, "forbidden")),
       Json{{"error_detail", "WebSocketException"},
            {"http_status", 403},
            {"deny_reason", "unknown_403"},
            {"error_origin", "socket"}}},
      {"status out of range", std::make_exception_ptr(WebSocketHandshakeError(99, "odd")),
       Json{{"error_detail", "WebSocketException"}, {"error_origin", "socket"}}},
      {"relay rejection", std::make_exception_ptr(RelayRejectionError("RELAY_BUSY")),
       Json{{"error_detail", "RELAY_BUSY"}, {"error_origin", "p4_host"}, {"deny_reason", "RELAY_BUSY"}}},
      {"admission", std::make_exception_ptr(AdmissionRefusedError("revoked")),
       Json{{"error_detail", "revoked"}, {"error_origin", "h_admission"}, {"deny_reason", "revoked"}}},
      {"peer-to-peer", std::make_exception_ptr(IrohTransportError("closed", "x")),
       Json{{"error_detail", "iroh:closed"}, {"error_origin", "iroh"}}},
      {"policy disconnect without a deny reason",
       std::make_exception_ptr(PolicyDisconnectError(4405, "relay", std::nullopt, std::nullopt)),
       Json{{"error_detail", "service_suspended"},
            {"close_code", 4405},
            {"error_origin", "relay"},
            {"deny_reason", "service_suspended"},
            {"http_status", nullptr}}},
      {"policy disconnect with everything",
       std::make_exception_ptr(PolicyDisconnectError(4406, std::nullopt, "plan_expired", 402)),
       Json{{"error_detail", "policy_unavailable"},
            {"close_code", 4406},
            {"error_origin", nullptr},
            {"deny_reason", "plan_expired"},
            {"http_status", 402}}},
      {"plain time-out", std::make_exception_ptr(TimeoutError("x")), Json{{"error_detail", "TimeoutException"}}},
      {"no error", nullptr, Json::object()},
  };
  for (const auto& c : cases) {
    // Whole objects are compared, so a surplus field fails a row just as a missing one does; the
    // dump shows which it was.
    const auto fields = connectionErrorFields(c.error);
    EXPECT_EQ(fields, c.fields) << c.name << ": " << fields.dump();
  }
}

TEST_F(ConnectionDiagnosticsTest, an_event_carries_the_cause_and_the_origin_of_its_error) {
  ConnectionDiagnostics log;
  DiagnosticRecord extra;
  extra.error = sshSocketOverRefusal();
  const auto event = log.record("h", Result::failed, Stage::dial, extra);
  EXPECT_EQ(event.errorDetail, "SSHSocketError");
  EXPECT_EQ(event.causeDetail, "SocketException");
  EXPECT_EQ(event.errorOrigin, "ssh");
  EXPECT_EQ(event.errorType, "SSHSocketError");
  // The cause and the origin have members of their own in the event, whereas the socket number is
  // found among the details.
  EXPECT_EQ(event.details["socket_errno"], 111);

  DiagnosticRecord relayed;
  relayed.error = std::make_exception_ptr(RelayRejectionError("RELAY_BUSY"));
  // An origin given by the caller wins over the one derived from the error, which for this
  // rejection would be p4_host. The error type also carries the prefix "relay:", which the bare
  // detail RELAY_BUSY lacks.
  relayed.details["error_origin"] = "relay_agent";
  const auto rejection = log.record("h", Result::failed, Stage::dial, relayed);
  EXPECT_EQ(rejection.errorType, "relay:RELAY_BUSY");
  EXPECT_EQ(rejection.errorOrigin, "relay_agent");
  EXPECT_EQ(log.record("h", Result::hit, Stage::gate).errorKind, std::nullopt);
}

}  // namespace
}  // namespace vessa
