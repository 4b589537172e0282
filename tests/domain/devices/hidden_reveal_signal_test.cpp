/*
 * Checks the reveal signals that two devices exchange, from their JSON form to the decisions taken
 * on them. The first tests write and read signals, including ones unwrapped from a broadcast, and
 * expect a malformed one to read as nothing. The later tests give parsed signals and an explicit
 * current time to the prompt, approval and decline checks, so no result depends on the real clock.
 * Most signals travel between "phone" and "desk" under the request id "req1".
 */
#include "domain/devices/hidden_reveal_signal.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vessa {
namespace {

// Used both as the issue time and as the current time, so the tests express ages as offsets from
// it.
constexpr std::int64_t kNowMs = 1'800'000'000'000;

Instant at(std::int64_t ms) { return Instant::fromMillisecondsSinceEpoch(ms, true); }

// The smallest object the reader accepts: the optional from_device_name is left out. Tests change
// one member of a fresh copy, so a refusal can be traced to that member.
Json wire() {
  return Json{{"v", 1},
              {"kind", "request"},
              {"request_id", "req1"},
              {"from_installation_id", "phone"},
              {"to_installation_id", "desk"},
              {"issued_at_ms", kNowMs}};
}

// The signal is issued at kNowMs and has no device name; tests that need another time or a name
// set the field afterwards.
HiddenRevealSignal signalOf(HiddenRevealSignalKind kind, std::string from, std::string to, std::string id = "req1") {
  return {kind, std::move(id), std::move(from), std::move(to), kNowMs, std::nullopt};
}

TEST(HiddenRevealSignalTest, the_wire_form_round_trips_in_member_order_and_leaves_out_a_missing_name) {
  HiddenRevealSignal signal = signalOf(HiddenRevealSignalKind::approve, "desk", "phone");
  // Compared as text because the order of the members is part of what is checked. No
  // from_device_name appears, not even as null, while the optional is empty.
  EXPECT_EQ(toJsonText(signal.toJson()),
            R"({"v":1,"kind":"approve","request_id":"req1","from_installation_id":"desk",)"
            R"("to_installation_id":"phone","issued_at_ms":1800000000000})");
  EXPECT_EQ(HiddenRevealSignal::tryParse(signal.toJson()), signal);
  signal.from_device_name = "Desk";
  EXPECT_EQ(signal.toJson()["from_device_name"], "Desk");
  EXPECT_EQ(HiddenRevealSignal::tryParse(signal.toJson()), signal);
}

TEST(HiddenRevealSignalTest, reading_drops_every_malformed_signal) {
  // One character over the limit; the end of this test shows that 128 characters still pass.
  const std::string longId(129, 'a');
  struct Case {
    const char* what;
    const char* member;
    Json value;
  };
  const Case cases[] = {
      {"an extra member", "note", "hi"},
      {"a 129-character id", "request_id", longId},
      {"an empty id", "to_installation_id", ""},
      {"a fractional time", "issued_at_ms", 1.5},
      {"a time as text", "issued_at_ms", "1800000000000"},
      {"version 2", "v", 2},
      {"an unknown kind", "kind", "revoke"},
      {"a kind that is no text", "kind", 1},
      {"a name that is no text", "from_device_name", 7},
  };
  for (const auto& [what, member, value] : cases) {
    Json object = wire();
    // Replaces the member if wire() has it and adds it otherwise, so "note" and "from_device_name"
    // become additional members while the others overwrite good values.
    object[member] = value;
    EXPECT_EQ(HiddenRevealSignal::tryParse(object), std::nullopt) << what;
  }
  Json missing = wire();
  missing.erase("from_installation_id");
  EXPECT_EQ(HiddenRevealSignal::tryParse(missing), std::nullopt) << "a missing sender";
  Json withLongest = wire();
  withLongest["request_id"] = std::string(128, 'a');
  EXPECT_NE(HiddenRevealSignal::tryParse(withLongest), std::nullopt) << "128 characters are allowed";
}

TEST(HiddenRevealSignalTest, the_device_name_is_trimmed_cut_to_64_units_and_blank_means_none) {
  struct Case {
    Json name;
    std::optional<std::string> read;
  };
  const std::string seventy(70, 'n');
  // A null or blank name reads as no name and does not make the signal invalid, unlike the number
  // 7 in the test above. The 70 letters are cut to 64. In the last row 63 + 2 units make 65, so
  // the whole character goes and 63 letters stay.
  const Case cases[] = {
      {"  Laptop  ", "Laptop"},
      {"    ", std::nullopt},
      {nullptr, std::nullopt},
      {seventy, std::string(64, 'n')},
      // 63 letters and a character of two UTF-16 units: the pair would be cut.
      {std::string(63, 'x') + "\xF0\x9F\x98\x80", std::string(63, 'x')},
  };
  for (const auto& [name, read] : cases) {
    Json object = wire();
    object["from_device_name"] = name;
    const auto signal = HiddenRevealSignal::tryParse(object);
    ASSERT_TRUE(signal) << name.dump();
    EXPECT_EQ(signal->from_device_name, read) << name.dump();
  }
}

TEST(HiddenRevealSignalTest, a_broadcast_is_read_from_its_payload_or_flat_without_its_own_members) {
  // In this shape the signal sits under "payload", and the wrapper's own members are left behind
  // with the outer object.
  Json delivered = Json{{"type", "broadcast"}, {"event", kHiddenRevealEvent}, {"payload", wire()}};
  EXPECT_EQ(hiddenRevealSignalObject(delivered), wire());

  // Here the signal's members lie beside the broadcast's. Both "type" and "event" have to be
  // removed before parsing, since the parser refuses an object with an extra member.
  Json flat = wire();
  flat["type"] = "broadcast";
  flat["event"] = kHiddenRevealEvent;
  EXPECT_NE(HiddenRevealSignal::tryParse(hiddenRevealSignalObject(flat)), std::nullopt);

  // Only the value "broadcast" marks "type" as the wrapper's. With "presence" it is left in the
  // object, counts as an extra member and makes the parse fail.
  Json otherType = flat;
  otherType["type"] = "presence";
  EXPECT_EQ(HiddenRevealSignal::tryParse(hiddenRevealSignalObject(otherType)), std::nullopt)
      << "a member that is not the broadcast's own stays";
}

TEST(HiddenRevealSignalTest, a_request_prompts_within_120_seconds_of_its_issue_either_way) {
  struct Case {
    std::int64_t issuedAgoMs;
    bool prompts;
  };
  // A negative age means a request stamped ahead of the local clock. The two ends differ: at
  // exactly 120,000 ms old the request no longer prompts, while at exactly 120,000 ms ahead it
  // still does.
  const Case cases[] = {
      {119'000, true}, {120'000, false}, {121'000, false}, {-100'000, true}, {-120'000, true}, {-121'000, false},
  };
  for (const auto& [ago, prompts] : cases) {
    HiddenRevealSignal signal = signalOf(HiddenRevealSignalKind::request, "phone", "desk");
    signal.issued_at_ms = kNowMs - ago;
    EXPECT_EQ(shouldPromptForHiddenReveal("desk", at(kNowMs), signal), prompts) << ago;
  }
  // The expiry is the first moment at which the request is too old, which agrees with the 120'000
  // row above.
  EXPECT_EQ(hiddenRevealRequestExpiresAt(kNowMs), at(kNowMs + 120'000));
}

// The signal has to be a request, be addressed to the own installation and come from a different
// one. Each refusal below breaks one of these and keeps the time fresh.
TEST(HiddenRevealSignalTest, only_a_request_from_another_device_to_this_one_prompts) {
  const auto request = HiddenRevealSignalKind::request;
  EXPECT_TRUE(shouldPromptForHiddenReveal("desk", at(kNowMs), signalOf(request, "phone", "desk")));
  EXPECT_FALSE(shouldPromptForHiddenReveal("desk", at(kNowMs), signalOf(request, "desk", "desk"))) << "to itself";
  EXPECT_FALSE(shouldPromptForHiddenReveal("desk", at(kNowMs), signalOf(request, "phone", "tablet")));
  EXPECT_FALSE(
      shouldPromptForHiddenReveal("desk", at(kNowMs), signalOf(HiddenRevealSignalKind::approve, "phone", "desk")));
}

TEST(HiddenRevealSignalTest, an_answer_counts_only_for_the_pending_request_from_the_asked_device_in_time) {
  const std::optional<std::string> pending = "req1";
  const std::optional<Instant> started = at(kNowMs);
  const auto approve = HiddenRevealSignalKind::approve;
  struct Case {
    const char* what;
    HiddenRevealSignal signal;
    std::int64_t afterMs;
    bool accepted;
  };
  // The own device "desk" has asked "phone" under "req1". Each refused row differs from the
  // accepted one in a single respect: time, sender, addressee, request id or kind.
  const Case cases[] = {
      {"the asked device in time", signalOf(approve, "phone", "desk"), 119'000, true},
      {"121 s after the start", signalOf(approve, "phone", "desk"), 121'000, false},
      {"another sender", signalOf(approve, "tablet", "desk"), 1'000, false},
      {"another addressee", signalOf(approve, "phone", "tablet"), 1'000, false},
      {"another request", signalOf(approve, "phone", "desk", "req2"), 1'000, false},
      {"a decline", signalOf(HiddenRevealSignalKind::decline, "phone", "desk"), 1'000, false},
  };
  for (const auto& [what, signal, after, accepted] : cases) {
    EXPECT_EQ(hiddenRevealApprovalAccepted("phone", "desk", at(kNowMs + after), pending, started, signal), accepted)
        << what;
  }
  // The stamp equals the current time, so judged by its own age this approval would be fresh. It
  // is refused because the limit runs from the local start of the request, 121 s earlier.
  HiddenRevealSignal lateButFreshlyStamped = signalOf(approve, "phone", "desk");
  lateButFreshlyStamped.issued_at_ms = kNowMs + 121'000;
  EXPECT_FALSE(
      hiddenRevealApprovalAccepted("phone", "desk", at(kNowMs + 121'000), pending, started, lateButFreshlyStamped))
      << "the signal's own time does not count";
  EXPECT_FALSE(hiddenRevealApprovalAccepted("phone", "desk", at(kNowMs), std::nullopt, started,
                                            signalOf(approve, "phone", "desk")))
      << "nothing pending";

  // Matching a decline takes no time at all, only the asked device, the own device, the pending id
  // and the kind.
  const auto decline = signalOf(HiddenRevealSignalKind::decline, "phone", "desk");
  EXPECT_TRUE(hiddenRevealDeclineMatches("phone", "desk", pending, decline));
  EXPECT_FALSE(hiddenRevealDeclineMatches("tablet", "desk", pending, decline));
  EXPECT_FALSE(hiddenRevealDeclineMatches("phone", "desk", std::nullopt, decline));
  EXPECT_FALSE(hiddenRevealDeclineMatches("phone", "desk", pending, signalOf(approve, "phone", "desk")));
}

TEST(HiddenRevealSignalTest, request_ids_are_24_characters_of_the_alphabet_and_differ) {
  std::set<std::string> ids;
  for (int draw = 0; draw < 50; ++draw) {
    const std::string id = hiddenRevealRequestId();
    ASSERT_EQ(id.size(), 24U);
    EXPECT_EQ(id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos) << id;
    // The set swallows duplicates, so a repeated id among the 50 draws would show as a smaller
    // size at the end.
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 50U);
}

}  // namespace
}  // namespace vessa
