/*
 * Checks the pieces that grant a session access to a host's screen: names and tokens, the commands
 * that write and remove grants, and the parsers for what the host prints. Tokens and session names
 * are validated on the way out, where a bad one throws, and again on the way in, where a bad one
 * is dropped. The parsers are lenient about noise and bad records. The last test combines a parsed
 * probe with a session's own grant into one access state.
 */
#include "domain/virtual_display/host_screen_access.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/base/errors.h"

namespace vessa {
namespace {

TEST(SessionToken, is_a_fresh_lower_case_uuid_v4_each_time) {
  // The fixed 4 is the UUID version and [89ab] the variant bits; the other digits are free.
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  const std::string first = generateSessionToken();
  const std::string second = generateSessionToken();
  EXPECT_TRUE(std::regex_match(first, form)) << first;
  EXPECT_TRUE(std::regex_match(second, form)) << second;
  EXPECT_NE(first, second);
  // The generator and the validator must agree, or a fresh token would be refused by the command
  // builders below.
  EXPECT_TRUE(isValidSessionToken(first));
}

TEST(SessionToken, only_the_lower_case_hex_form_names_a_grant) {
  // The misplaced dash and the relative path are both 36 characters long like a real token, so a
  // length check would not refuse them. The trailing line end must count as part of the text.
  const std::pair<const char*, bool> cases[] = {
      {"0b6f9c1e-5d2a-4b7e-9a61-2f3c4d5e6f70", true},
      {"0B6F9C1E-5D2A-4B7E-9A61-2F3C4D5E6F70", false},
      {"0b6f9c1e-5d2a-4b7e-9a61-2f3c4d5e6f70\n", false},
      {"0b6f9c1e-5d2a-4b7e-9a61-2f3c4d5e6f7", false},
      {"0b6f9c1e5d2a-4b7e-9a61-2f3c4d5e6f70-", false},
      {"../../../../../.ssh/authorized_keys0", false},
      {"", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(isValidSessionToken(text), valid) << text;
}

TEST(GrantCommands, take_the_token_on_standard_input_and_refuse_an_invalid_one) {
  const std::string token = "0b6f9c1e-5d2a-4b7e-9a61-2f3c4d5e6f70";
  for (const auto& command : {buildGrantWriteCommand(token, R"({"sessionId":"s"})"), buildGrantRemoveCommand(token)}) {
    // The token travels as a line on standard input because command lines can show up in process
    // listings, and here the token itself names the grant.
    EXPECT_EQ(command.input, token + "\n");
    EXPECT_EQ(command.command.find(token), std::string::npos) << "the token is in the command line";
  }
  // An invalid token throws while the command is being built, so no command exists that could be
  // run with it.
  EXPECT_THROW(buildGrantWriteCommand("../x", "{}"), ArgumentError);
  EXPECT_THROW(buildGrantRemoveCommand("0B6F9C1E-5D2A-4B7E-9A61-2F3C4D5E6F70"), ArgumentError);
}

TEST(GrantListing, keeps_object_grants_under_valid_tokens) {
  const std::string a = "0b6f9c1e-5d2a-4b7e-9a61-2f3c4d5e6f70";
  const std::string b = "1c7a0d2f-6e3b-4c8f-8b72-3a4d5e6f7081";
  const std::string c = "2d8b1e3a-7f4c-4d9a-9c83-4b5e6f708192";
  // A record is a header line and the one line after it. Dropped here are a header without a valid
  // token, a JSON list, text that is no JSON, and a header line standing where content belongs.
  // The last header repeats the first token with no content, and must not remove the grant already
  // read.
  const std::string output = "### GRANT " + a + "\n" + R"({"sessionId":"s1","agent":"Claude"})" + "\n" +
                             "### GRANT UPPER-CASE\n{\"sessionId\":\"s1\"}\n" +
                             "### GRANT " + b + "  \n[\"not\",\"an\",\"object\"]\n" +
                             "### GRANT " + c + "\nnot json\n" +
                             // A header whose content is itself a header line: that line is the content.
                             "### GRANT " + b + "\n### GRANT " + c + "\n" +
                             "### GRANT " + a + "\n";
  const auto grants = parseGrantListing(output);
  ASSERT_EQ(grants.size(), 1u);
  EXPECT_EQ(grants.at(a), Json::parse(R"({"sessionId":"s1","agent":"Claude"})"));
  EXPECT_TRUE(parseGrantListing("").empty());
}

TEST(SessionNames, only_short_plain_names_other_than_dots_may_name_a_grant) {
  // The length limit is 64 inclusive. One or two dots are refused because they mean directories in
  // a path, while three dots are an ordinary file name.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"vessa-s1_a.b", true}, {std::string(64, 'a'), true}, {std::string(65, 'a'), false},
      {".", false},           {"..", false},                {"...", true},
      {"", false},            {"a/b", false},               {"a b", false},
      {"name\n", false},      {"'x'", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(isValidSessionName(text), valid) << text;
  // The builders apply the same rule as the validator and throw instead of returning false.
  EXPECT_THROW(buildNameGrantWriteCommand("..", "{}"), ArgumentError);
  EXPECT_THROW(buildNameGrantRemoveCommand(std::string(65, 'a')), ArgumentError);
}

TEST(GrantContent, names_session_agent_and_utc_time) {
  // The milliseconds must survive: 1767225600 seconds is the start of 2026 in UTC, and the
  // remaining 123 appear as the fraction.
  const auto time = Instant::fromMillisecondsSinceEpoch(1'767'225'600'123);
  EXPECT_EQ(grantFileContent("s1", "Claude", time),
            R"({"sessionId":"s1","agent":"Claude","grantedAt":"2026-01-01T00:00:00.123Z"})");
}

TEST(ScreenAccessProbe, reads_broker_grants_names_and_skills) {
  const std::string token = "0b6f9c1e-5d2a-4b7e-9a61-2f3c4d5e6f70";
  // The output mixes in what a shell may add: text before the first header, an empty line before
  // the JSON, a CR LF ending and spaces around a number. Invalid entries sit beside valid ones in
  // both grant sections to show that they are dropped one by one.
  const std::string output = "noise\n### BROKER\n\n" +
                             std::string(R"({"enabled":false,"running":true,"permissions":{"screenRecording":true,"x":1}})") +
                             "\r\n### GRANTS\n" + token + "\nNOT-A-TOKEN\n### NAME GRANTS\nvessa-s1\n..\n"
                             "### SKILL 0\n1\n### SKILL 1\n 1 \n### SKILL 2\n0\n";
  const auto probe = parseScreenAccessProbe(output);
  // ASSERT, because the next lines dereference the broker.
  ASSERT_TRUE(probe.broker);
  EXPECT_FALSE(probe.broker->enabled);
  // A permission that isn't a JSON boolean counts as refused: x was sent as 1 and is kept as
  // false.
  EXPECT_EQ(probe.broker->permissions, (std::map<std::string, bool>{{"screenRecording", true}, {"x", false}}));
  EXPECT_EQ(probe.grantTokens, std::vector<std::string>{token});
  EXPECT_EQ(probe.grantNames, std::vector<std::string>{"vessa-s1"});
  EXPECT_EQ(probe.skillInstalled, (std::array<bool, 3>{true, true, false}));
  // Broken JSON, or permissions that are not an object, leaves the broker absent and not half
  // filled.
  EXPECT_FALSE(parseScreenAccessProbe("### BROKER\nnot json\n").broker);
  EXPECT_FALSE(parseScreenAccessProbe(R"(### BROKER
{"enabled":true,"permissions":[]})").broker);
}

TEST(ScreenAccessState, follows_probe_permission_grants_and_default) {
  // The base case: the broker runs on demand, has the permission, and holds a grant for one
  // session name. Each later probe is a copy with one thing changed.
  HostScreenAccessProbe allowed;
  allowed.broker = HostScreenBrokerStatus{false, {{"screenRecording", true}}};
  allowed.grantNames = {"vessa-s1"};
  HostScreenAccessProbe missing = allowed;
  missing.broker->permissions.clear();
  HostScreenAccessProbe always = allowed;
  always.broker->enabled = true;
  using S = HostScreenAccessState;
  EXPECT_EQ(hostScreenAccessStateOf(std::nullopt, std::nullopt, std::nullopt), S::unavailable);
  // This session has a grant, yet the missing permission wins, so permission is judged before
  // grants. An absent entry counts like one set to false, as the last case shows.
  EXPECT_EQ(hostScreenAccessStateOf(missing, std::nullopt, "vessa-s1"), S::appPermissionMissing);
  EXPECT_EQ(hostScreenAccessStateOf(allowed, std::nullopt, "vessa-s1"), S::granted);
  EXPECT_EQ(hostScreenAccessStateOf(allowed, std::nullopt, "vessa-s2"), S::available);
  // The fourth argument turns a session without a grant from available into granted, but does not
  // replace a missing broker, as checked further down.
  EXPECT_EQ(hostScreenAccessStateOf(allowed, std::nullopt, "vessa-s2", true), S::granted);
  EXPECT_EQ(hostScreenAccessStateOf(always, std::nullopt, std::nullopt), S::granted);
  HostScreenAccessProbe noBroker = allowed;
  noBroker.broker.reset();
  EXPECT_EQ(hostScreenAccessStateOf(noBroker, std::nullopt, "vessa-s1", true), S::unavailable)
      << "grant files without the broker give nothing";
  HostScreenAccessProbe refused = always;
  refused.broker->permissions["screenRecording"] = false;
  EXPECT_EQ(hostScreenAccessStateOf(refused, std::nullopt, std::nullopt), S::appPermissionMissing)
      << "always allowed still needs the permission";
}

}  // namespace
}  // namespace vessa
