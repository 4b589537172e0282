#include "domain/ssh/authorized_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/base64.h"
#include "core/base/errors.h"
#include "domain/devices/device_keys.h"

namespace vessa {
namespace {

const std::string kBegin = "# >>> vessa-link device keys >>>";
const std::string kEnd = "# <<< vessa-link device keys <<<";

std::string deviceLine(char seedByte) { return ed25519KeyPairFromSeed(std::string(32, seedByte), 1).publicKey; }

// The key field of a line.
std::string keyField(const std::string& line) {
  const auto start = line.find(' ') + 1;
  return line.substr(start, line.find(' ', start) - start);
}

const std::string kKeyA = deviceLine('a');
const std::string kKeyB = deviceLine('b');
const std::string kUserKey = "ssh-rsa AAAAB3NzaC1yc2EAAAADAQABAAABAQC7 user@laptop";

TEST(AuthorizedKeysLineEndingTest, crlf_anywhere_wins_then_a_lone_cr) {
  EXPECT_EQ(authorizedKeysLineEnding(""), "\n");
  EXPECT_EQ(authorizedKeysLineEnding("a\nb\n"), "\n");
  EXPECT_EQ(authorizedKeysLineEnding("a\nb\r\nc\n"), "\r\n");
  EXPECT_EQ(authorizedKeysLineEnding("a\rb\n"), "\r");
}

TEST(ManagedKeysSectionTest, finds_the_section_with_its_offsets_and_trimmed_lines) {
  const std::string before = "ssh-rsa AAAA user\r\n";
  const std::string section = "  " + kBegin + " \r\n " + kKeyA + "\t\r\n\r\n" + kEnd + "\r\n";
  const auto found = findManagedKeysSection(before + section + "tail");
  ASSERT_TRUE(found.start.has_value());
  EXPECT_EQ(*found.start, before.size());
  EXPECT_EQ(found.end, before.size() + section.size());
  EXPECT_EQ(found.lines, (std::vector<std::string>{kKeyA, ""}));

  const auto none = findManagedKeysSection("ssh-rsa AAAA user\n");
  EXPECT_FALSE(none.start.has_value());
  EXPECT_TRUE(none.lines.empty());
}

TEST(ManagedKeysSectionTest, markers_out_of_order_or_repeated_are_invalid) {
  const std::vector<std::string> texts = {
      kBegin + "\n" + kBegin + "\n" + kEnd + "\n",
      kEnd + "\n" + kBegin + "\n" + kEnd + "\n",
      kBegin + "\n" + kKeyA + "\n",
      kBegin + "\n" + kEnd + "\n" + kBegin + "\n" + kEnd + "\n",
      kBegin + "\n" + kEnd + "\n" + kEnd + "\n",
      "user line\n" + kEnd,
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    try {
      findManagedKeysSection(text);
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& error) {
      EXPECT_EQ(error.message(), "Invalid managed markers");
    }
    EXPECT_THROW(withManagedKeysSection(text, {kKeyA}), FormatError);
  }
}

TEST(ManagedKeysSectionTest, new_text_keeps_the_users_bytes_and_the_files_line_ending) {
  const std::string latin1 = "ssh-rsa AAAA caf\xE9 \xFF\xFE\n";
  struct Case {
    const char* name;
    std::string oldText;
    std::vector<std::string> lines;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no file yet", "", {kKeyA}, kBegin + "\n" + kKeyA + "\n" + kEnd + "\n"},
      {"appended after a final line break", kUserKey + "\n", {kKeyA, kKeyB},
       kUserKey + "\n" + kBegin + "\n" + kKeyA + "\n" + kKeyB + "\n" + kEnd + "\n"},
      {"dos file gains a separator and crlf lines", "a\r\n" + kUserKey, {kKeyA},
       "a\r\n" + kUserKey + "\r\n" + kBegin + "\r\n" + kKeyA + "\r\n" + kEnd + "\r\n"},
      {"old mac file", "a\r" + kUserKey + "\r", {kKeyA}, "a\r" + kUserKey + "\r" + kBegin + "\r" + kKeyA + "\r" + kEnd + "\r"},
      {"bytes that are not UTF-8 survive", latin1, {kKeyA}, latin1 + kBegin + "\n" + kKeyA + "\n" + kEnd + "\n"},
      {"section in the middle replaced in place", "first\n" + kBegin + "\n" + kKeyA + "\n" + kEnd + "\nlast\n",
       {kKeyB}, "first\n" + kBegin + "\n" + kKeyB + "\n" + kEnd + "\nlast\n"},
      {"empty list removes the section and its line endings",
       "first\r\n" + kBegin + "\r\n" + kKeyA + "\r\n" + kEnd + "\r\nlast", {}, "first\r\nlast"},
      {"a file holding only the section becomes empty", kBegin + "\n" + kKeyA + "\n" + kEnd + "\n", {}, ""},
      {"empty list without a section changes nothing", "a\r\nb", {}, "a\r\nb"},
      {"lines written in canonical form", "", {"  ssh-ed25519\t" + keyField(kKeyA) + "  my   laptop \n"},
       kBegin + "\nssh-ed25519 " + keyField(kKeyA) + " my laptop\n" + kEnd + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(withManagedKeysSection(c.oldText, c.lines), c.expected);
  }
}

TEST(ManagedKeysSectionTest, emptying_the_list_restores_the_original_bytes) {
  const std::vector<std::string> originals = {
      "",
      kUserKey + "\n",
      "# mine\r\n" + kUserKey + "\r\n",
      "caf\xE9\n\xFF\n",
      "a\rb\r",
  };
  for (const auto& original : originals) {
    SCOPED_TRACE(original);
    const auto withOne = withManagedKeysSection(original, {kKeyA});
    const auto withTwo = withManagedKeysSection(withOne, {kKeyB, kKeyA});
    EXPECT_EQ(findManagedKeysSection(withTwo).lines, (std::vector<std::string>{kKeyB, kKeyA}));
    EXPECT_EQ(withManagedKeysSection(withTwo, {}), original);
  }
}

TEST(ManagedKeysSectionTest, a_line_that_is_not_a_plain_device_key_is_refused) {
  const std::vector<std::string> lines = {kKeyA + "\nssh-rsa AAAAB3NzaC1yc2E intruder",
                                         "ssh-ed25519 " + keyField(kKeyA) + " a\rb", "no-pty " + kKeyA};
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_THROW(withManagedKeysSection("", {line}), ArgumentError);
  }
}

TEST(CanonicalAuthorizedKeyLineTest, only_well_formed_ed25519_keys_without_control_characters_pass) {
  const auto key = keyField(kKeyA);
  const auto shortKey = base64Encode(std::string("\0\0\0\x0bssh-ed25519\0\0\0\x1f", 19) + std::string(31, 'k'));
  struct Case {
    const char* name;
    std::string line;
    std::optional<std::string> canonical;
  };
  const std::vector<Case> cases = {
      {"device line", kKeyA, kKeyA},
      {"no comment", "ssh-ed25519 " + key, "ssh-ed25519 " + key},
      {"surrounding space and tabs between fields", "\t ssh-ed25519\t\t" + key + " \tlaptop\r\n",
       "ssh-ed25519 " + key + " laptop"},
      {"UTF-8 comment", "ssh-ed25519 " + key + " Zoë's laptop", "ssh-ed25519 " + key + " Zoë's laptop"},
      {"line break inside", kKeyA + "\nssh-ed25519 " + key + " second", std::nullopt},
      {"carriage return inside", "ssh-ed25519 " + key + " a\rb", std::nullopt},
      {"NUL inside", "ssh-ed25519 " + key + std::string(" a\0b", 4), std::nullopt},
      {"DEL inside", "ssh-ed25519 " + key + " a\x7f", std::nullopt},
      {"C1 control in comment", "ssh-ed25519 " + key + " a\xC2\x85" "b", std::nullopt},
      {"comment not UTF-8", "ssh-ed25519 " + key + " caf\xE9", std::nullopt},
      {"options in front", "command=\"sh\" ssh-ed25519 " + key, std::nullopt},
      {"another type", "ssh-rsa " + key, std::nullopt},
      {"key not base64", "ssh-ed25519 " + key.substr(1), std::nullopt},
      {"31-byte key", "ssh-ed25519 " + shortKey, std::nullopt},
      {"type alone", "ssh-ed25519", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(canonicalAuthorizedKeyLine(c.line), c.canonical);
  }
}

TEST(ActiveAuthorizedKeyLinesTest, distinct_keys_of_devices_neither_revoked_nor_signed_out_in_first_order) {
  const std::vector<Json> rows = {
      {{"public_key", kKeyB}, {"revoked_at", nullptr}, {"session_alive", true}},
      {{"public_key", deviceLine('s')}, {"revoked_at", nullptr}, {"session_alive", false}},
      {{"public_key", "  " + kKeyA + "\n"}, {"revoked_at", nullptr}},
      {{"public_key", kKeyB}, {"revoked_at", nullptr}},
      {{"public_key", deviceLine('r')}, {"revoked_at", "2026-01-02T00:00:00Z"}},
      {{"public_key", nullptr}, {"revoked_at", nullptr}},
      {{"public_key", "   "}, {"revoked_at", nullptr}},
      {{"public_key", 42}},
      {{"public_key", kKeyA + "\nssh-rsa AAAAB3NzaC1yc2E smuggled"}},
      {{"public_key", "ssh-rsa AAAAB3NzaC1yc2E rsa-device"}},
      "not a row",
      {{"public_key", deviceLine('c')}},
  };
  EXPECT_EQ(activeAuthorizedKeyLines(rows), (std::vector<std::string>{kKeyB, kKeyA, deviceLine('c')}));
  EXPECT_EQ(refusedAuthorizedKeyRows(rows), 2u);
  EXPECT_TRUE(activeAuthorizedKeyLines({}).empty());
}

TEST(AuthorizedKeyBlobTest, key_field_after_the_first_key_type) {
  const auto key = keyField(kKeyA);
  struct Case {
    std::string line;
    std::optional<std::string> blob;
  };
  const std::vector<Case> cases = {
      {kKeyA, key},
      {"no-pty,command=\"x\" ssh-ed25519 " + key + " c", key},
      {"ecdsa-sha2-nistp256 AAAAE2VjZHNh host", "AAAAE2VjZHNh"},
      {"ssh-rsa AAAAB3NzaC1yc2E= user", "AAAAB3NzaC1yc2E="},
      {"ssh-rsa AAAAB3NzaC1yc2E user", std::nullopt},
      {"ssh-ed25519 !!!! c", std::nullopt},
      {"ssh-ed25519", std::nullopt},
      {"# comment line", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(authorizedKeyBlob(c.line), c.blob);
  }
}

TEST(ManagedKeysReportTest, reports_the_sections_blobs_and_refuses_text_that_is_not_utf8) {
  const std::string text = kUserKey + "\n" + kBegin + "\n" + kKeyA + "\nnot a key\n" + kKeyB + "\n" + kEnd + "\n";
  const auto report = reportManagedKeys(text);
  EXPECT_TRUE(report.hasSection);
  EXPECT_EQ(report.blobs, (std::set<std::string>{keyField(kKeyA), keyField(kKeyB)}));
  EXPECT_FALSE(reportManagedKeys(kUserKey + "\n").hasSection);
  EXPECT_THROW(reportManagedKeys("caf\xE9\n"), InvalidDataError);
  EXPECT_THROW(reportManagedKeys(kEnd + "\n"), FormatError);
}

}  // namespace
}  // namespace vessa
