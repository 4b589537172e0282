/*
 * Checks how a local command is wrapped for a shell and how a NUL-separated environment dump is
 * read. A shell spec carries the command as a single argument, quotes and double spaces included.
 * The parser returns a map, or nullopt when the dump has no non-empty PATH.
 */
#include "domain/local_host/local_shell_launch.h"

#include <gtest/gtest.h>

#include <string>

namespace vessa {
namespace {

using namespace std::string_literals;
using Environment = std::map<std::string, std::string>;

TEST(LocalShellSpec, passes_the_command_as_one_untouched_argument) {
  const std::string command = "printf '%s' \"$HOME\"; echo a  b | wc -c";
  // A run uses -lc, a login shell that reads the user's profile; an exec uses plain -c.
  EXPECT_EQ(localRunShell(command, "/bin/zsh"), (LocalShellSpec{"/bin/zsh", {"-lc", command}}));
  EXPECT_EQ(localExecShell(command, "/bin/sh"), (LocalShellSpec{"/bin/sh", {"-c", command}}));
}

TEST(ParseNulSeparatedEnv, reads_keys_up_to_the_first_equals_sign) {
  // The s suffix keeps the embedded NULs, where a plain literal would end at the first one.
  const auto text = "PATH=/usr/bin:/bin\0OPTS=a=b=c\0EMPTY=\0HOME=/home/u\0"s;
  EXPECT_EQ(parseNulSeparatedEnv(text),
            (Environment{{"PATH", "/usr/bin:/bin"}, {"OPTS", "a=b=c"}, {"EMPTY", ""}, {"HOME", "/home/u"}}));
}

TEST(ParseNulSeparatedEnv, skips_pieces_without_a_key_and_lets_the_last_duplicate_win) {
  // Also a multi-line value: NUL is the only separator.
  const auto text = "=C:=/odd\0NOEQUALS\0\0X=1\0PATH=/bin\0X=2\0FUNC=() {\n echo\n}\0"s;
  EXPECT_EQ(parseNulSeparatedEnv(text), (Environment{{"PATH", "/bin"}, {"X", "2"}, {"FUNC", "() {\n echo\n}"}}));
}

TEST(ParseNulSeparatedEnv, without_a_usable_path_the_dump_is_no_environment) {
  // The last duplicate wins before PATH is judged: PATH=/bin followed by PATH= leaves it empty, so
  // the dump is refused.
  const std::string cases[] = {
      ""s,
      "HOME=/home/u\0SHELL=/bin/sh\0"s,
      "PATH=\0HOME=/home/u\0"s,
      "PATH=/bin\0PATH=\0"s,
      "PATH\0"s,
      // Newline-separated (an env without -0): one piece whose key is HOME.
      "HOME=/home/u\nPATH=/bin\n"s,
  };
  for (const auto& text : cases) {
    EXPECT_EQ(parseNulSeparatedEnv(text), std::nullopt) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace vessa
