/*
 * Feeds shCommand's result to several login shells as their -c argument and expects the same
 * output and exit code from each. Standard input must reach the inner script too, which its $(cat)
 * shows.
 */
#include "core/io/sh_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/base/errors.h"
#include "core/io/process_runner.h"
#include "support/loop_test.h"

namespace vessa {
namespace {

class ShCommandTest : public test::LoopTest {};

TEST_F(ShCommandTest, the_script_runs_in_sh_unchanged_under_every_login_shell) {
  // Quotes, backslashes, line feeds, '!' and '$' are what csh and fish read
  // differently from sh.
  const std::string script =
      "printf '%s|%s\\n' \"$0\" 'a\\\\b \\ !x $HOME'\n"
      "x=\"it's\"; printf '%s\\n' \"$x\" \"$(cat)\"\n"
      "exit 7";
  int shells = 0;
  for (const char* shell : {"/bin/sh", "/bin/bash", "/usr/bin/fish", "/usr/bin/tcsh"}) {
    // Shells that are not installed are skipped. The count at the end keeps the test from passing
    // with almost nothing tried.
    if (access(shell, X_OK) != 0) continue;
    ++shells;
    SCOPED_TRACE(shell);
    ProcessOptions options;
    options.argv = {shell, "-c", shCommand(script)};
    options.standardInput = "from stdin";
    auto result = run(runProcess(options));
    EXPECT_EQ(result.exitCode, 7) << result.standardError;
    // Inside the script's single quotes the backslashes and $HOME are literal, and %s prints them
    // unchanged. The leading sh is the script's $0.
    EXPECT_EQ(result.standardOutput, "sh|a\\\\b \\ !x $HOME\nit's\nfrom stdin\n");
  }
  EXPECT_GE(shells, 2);
}

TEST_F(ShCommandTest, a_nul_byte_is_refused) { EXPECT_THROW(shCommand(std::string("printf a\0b", 10)), ArgumentError); }

}  // namespace
}  // namespace vessa
