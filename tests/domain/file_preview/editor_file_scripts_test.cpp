/*
 * Pins the shell commands that ask a host for a file's SHA-256 and modification time, and the
 * parsers that read the answers back as a value, or as none when the form is wrong.
 */
#include "domain/file_preview/editor_file_scripts.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(EditorFileScripts, answers_are_read_only_in_their_one_form) {
  EXPECT_EQ(parseHostMtime("1700000123\n"), 1700000123);
  EXPECT_EQ(parseHostMtime("  42 "), 42);
  for (const char* bad : {"", "\n", "12a", "1.5", "stat: cannot stat"}) EXPECT_EQ(parseHostMtime(bad), std::nullopt) << bad;

  const std::string hash(64, 'a');
  EXPECT_EQ(parseHostSha256(hash + "\n"), hash);
  EXPECT_EQ(parseHostSha256(std::string(64, 'F')), std::string(64, 'f'));
  for (const std::string& bad : {std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g", std::string()}) {
    EXPECT_EQ(parseHostSha256(bad), std::nullopt) << bad;
  }
}

TEST(EditorFileScripts, a_home_path_expands_and_any_other_is_quoted_whole) {
  EXPECT_EQ(hostSha256Command("~/a b.md"),
            "{ openssl dgst -sha256 < \"$HOME\"'/a b.md'; } 2>/dev/null | awk '{print $NF}'");
  // Single quotes know no escape in a shell, so the quote in the name ends the string, is added as
  // \' and the string starts again.
  EXPECT_EQ(hostMtimeCommand("/tmp/it's"),
            "stat -c %Y '/tmp/it'\\''s' 2>/dev/null || stat -f %m '/tmp/it'\\''s' 2>/dev/null");
}

}  // namespace
}  // namespace vessa
