#include "domain/virtual_display/host_screen_access.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/errors.h"

namespace vessa {
namespace {

TEST(SessionToken, is_a_fresh_lower_case_uuid_v4_each_time) {
  const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  const std::string first = generateSessionToken();
  const std::string second = generateSessionToken();
  EXPECT_TRUE(std::regex_match(first, form)) << first;
  EXPECT_TRUE(std::regex_match(second, form)) << second;
  EXPECT_NE(first, second);
  EXPECT_TRUE(isValidSessionToken(first));
}

TEST(SessionToken, only_the_lower_case_hex_form_names_a_grant) {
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
    EXPECT_EQ(command.input, token + "\n");
    EXPECT_EQ(command.command.find(token), std::string::npos) << "the token is in the command line";
  }
  EXPECT_THROW(buildGrantWriteCommand("../x", "{}"), ArgumentError);
  EXPECT_THROW(buildGrantRemoveCommand("0B6F9C1E-5D2A-4B7E-9A61-2F3C4D5E6F70"), ArgumentError);
}

TEST(GrantListing, keeps_object_grants_under_valid_tokens) {
  const std::string a = "0b6f9c1e-5d2a-4b7e-9a61-2f3c4d5e6f70";
  const std::string b = "1c7a0d2f-6e3b-4c8f-8b72-3a4d5e6f7081";
  const std::string c = "2d8b1e3a-7f4c-4d9a-9c83-4b5e6f708192";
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

}  // namespace
}  // namespace vessa
