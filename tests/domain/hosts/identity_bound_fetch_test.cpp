/*
 * Checks a fetch that ties a file's content to the identity of the host it was read from. The
 * built shell command prints the identity, a separator, the payload file, the separator again and
 * the identity a second time. The parser returns the payload only if both identities match the
 * expected one, which also catches an identity that changes during the read. The separator used to
 * build a command must be the one passed to the parser.
 */
#include "domain/hosts/identity_bound_fetch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/host_script_harness.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

const std::string separator = "0b6f3c3e-2f4e-4c59-9a55-3c1d2e0f7a81";

TEST(IdentityBoundPayload, accepts_only_output_bound_to_the_expected_identity) {
  const std::string sep = separator;
  struct Case {
    const char* name;
    std::string expected;
    std::string output;
    std::optional<std::string> payload;
  };
  // A separator counts only as a whole line, ended by LF, CRLF or CR, and there must be exactly
  // two. Line breaks around the identities are ignored, but the payload loses just the one break
  // before the second separator: "  a\nb \n\n" yields "  a\nb \n". A third separator line makes
  // the split ambiguous, so the result is nothing.
  const std::vector<Case> cases = {
      {"identity with newline", "host-1", "host-1\n\n" + sep + "\nkey\n" + sep + "\nhost-1\n", "key"},
      {"identity file without trailing newline", "host-1", "host-1\n" + sep + "\nkey\n" + sep + "\nhost-1",
       "key"},
      {"carriage returns", "host-1", "host-1\r\n" + sep + "\r\nkey\r" + sep + "\rhost-1", "key"},
      {"payload kept untrimmed", "host-1", "host-1\n" + sep + "\n  a\nb \n\n" + sep + "\nhost-1", "  a\nb \n"},
      {"empty payload file", "host-1", "host-1\n" + sep + "\n" + sep + "\nhost-1", ""},
      {"payload holding the separator", "host-1", "host-1\n" + sep + "\nk\n" + sep + "\nk\n" + sep + "\nhost-1",
       std::nullopt},
      {"only one separator", "host-1", "host-1\n" + sep + "\nkey", std::nullopt},
      {"second identity changed during the read", "host-1", "host-1\n" + sep + "\nkey\n" + sep + "\nhost-2",
       std::nullopt},
      {"first identity differs", "host-1", "host-2\n" + sep + "\nkey\n" + sep + "\nhost-1", std::nullopt},
      {"separator only inside a line", "host-1", "host-1 " + sep + "\nkey\n" + sep + "\nhost-1", std::nullopt},
      {"empty identities match an empty expected one", "", "\n" + sep + "\nkey\n" + sep + "\n", "key"},
      {"empty identities do not match a real one", "host-1", "\n" + sep + "\nkey\n" + sep + "\n", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseIdentityBoundPayload(c.expected, c.output, sep), c.payload) << c.name;
  }
}

TEST(IdentityBoundFetchCommand, a_separator_override_must_be_a_uuid) {
  const auto built = buildIdentityBoundFetchCommand(IdentityBoundPayload::catalog, separator);
  EXPECT_EQ(built.separator, separator);
  // Each printf starts with a newline so that the separator gets its own line even when the file
  // before it does not end in one. That added newline is the one the parser takes off the payload.
  EXPECT_EQ(built.command, "set -e; SEP='" + separator +
                               "'; cat ~/.vessalink/host-identity 2>/dev/null; printf '\\n%s\\n' \"$SEP\"; "
                               "cat ~/.vessalink/catalog.json; printf '\\n%s\\n' \"$SEP\"; "
                               "cat ~/.vessalink/host-identity 2>/dev/null");
  try {
    // The separator sits inside single quotes in the command. A quote within it would end the
    // string and the rest would run as shell code, so anything but a UUID must throw.
    buildIdentityBoundFetchCommand(IdentityBoundPayload::catalog, "'; rm -rf ~; '");
    FAIL() << "expected an argument error";
  } catch (const SeparatorArgumentError& error) {
    EXPECT_EQ(error.argumentName(), "separatorOverride");
  }
  const auto a = buildIdentityBoundFetchCommand(IdentityBoundPayload::semanticKey);
  const auto b = buildIdentityBoundFetchCommand(IdentityBoundPayload::semanticKey);
  EXPECT_NE(a.separator, b.separator);
}

TEST(IdentityBoundFetchCommand, reads_the_host_file_between_two_identity_copies_under_sh) {
  test::TempDir root;
  test::FakeAgentHost host(root.path());
  // The identity has no final newline and the payload has one, which exercises both endings
  // against a real shell.
  host.writeFile(".vessalink/host-identity", "machine-7", 0);
  host.writeFile(".vessalink/host-semantic-key", "{\"v\":1}\n", 0);
  for (auto shell : {test::HostShell::dash, test::HostShell::bashPosix}) {
    const auto fetch = buildIdentityBoundFetchCommand(IdentityBoundPayload::semanticKey);
    const auto result = host.run(shell, fetch.command);
    EXPECT_EQ(result.exitCode, 0);
    const auto payload = parseIdentityBoundPayload("machine-7", result.output, fetch.separator);
    ASSERT_TRUE(payload.has_value()) << result.output;
    EXPECT_EQ(*payload, "{\"v\":1}\n");
    EXPECT_EQ(parseIdentityBoundPayload("machine-8", result.output, fetch.separator), std::nullopt);
  }
  // No catalog was written. Without set -e the last cat, which finds the identity, would hide the
  // failed read behind exit code 0.
  const auto missing = host.run(test::HostShell::dash, buildIdentityBoundFetchCommand(IdentityBoundPayload::catalog).command);
  EXPECT_NE(missing.exitCode, 0);
}

}  // namespace
}  // namespace vessa
