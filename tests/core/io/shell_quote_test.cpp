/*
 * Checks the quoting helpers twice: against exact expected text, and by letting real shells parse
 * the quoted word and print it back. runShell() forks a shell, collects its output through a pipe
 * and returns it with the exit code. The text checks fix the form, and the shell runs show that
 * the form means the original value.
 */
#include "core/io/shell_quote.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/base/errors.h"

namespace vessa {
namespace {

struct ShellRun {
  std::string output;
  // Stays -1 when the fork fails or the child does not exit normally, so such a run cannot pass
  // for success.
  int exitCode = -1;
};

// Runs `shell -c script` and collects its standard output.
ShellRun runShell(const std::string& shell, const std::string& script) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipeEnds[1], STDOUT_FILENO);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    ::execl(shell.c_str(), shell.c_str(), "-c", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  // The parent's write end has to be closed by now. An open copy here would keep read() from ever
  // reporting end of file.
  ShellRun run;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, got);
  ::close(pipeEnds[0]);
  // The child is waited for after its output is drained. In the other order, a child that filled
  // the pipe would block and never exit.
  int status = 0;
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    run.exitCode = WEXITSTATUS(status);
  }
  return run;
}

TEST(ShellQuote, wraps_in_single_quotes) {
  EXPECT_EQ(shellQuote(""), "''");
  EXPECT_EQ(shellQuote("abc"), "'abc'");
  // A single quote cannot appear inside single quotes, so the word is closed, an escaped quote is
  // added, and the word is opened again.
  EXPECT_EQ(shellQuote("it's"), "'it'\\''s'");
  EXPECT_THROW(shellQuote(std::string("a\0b", 3)), ArgumentError);
}

TEST(ShellQuote, the_tmux_format_quote_doubles_every_hash_inside_the_shell_word) {
  // Doubling applies to each hash, even one that already stands in a pair: the three in a##b#
  // become six.
  const std::pair<const char*, const char*> cases[] = {
      {"", "''"}, {"plain", "'plain'"}, {"#(touch x)", "'##(touch x)'"}, {"a##b#", "'a####b##'"}, {"it's #{x}", "'it'\\''s ##{x}'"},
  };
  for (const auto& [value, quoted] : cases) EXPECT_EQ(tmuxFormatQuote(value), quoted) << value;
}

TEST(ShellQuote, real_shells_see_the_exact_value) {
  const std::vector<std::string> values = {
      "",
      " ",
      "plain",
      "it's",
      "'",
      "''",
      "'\\''",
      "\"double\" quotes",
      "$(echo injected)",
      "`echo injected`",
      "$HOME ${PATH} $1 $@ $$",
      "line one\nline two\n",
      "tab\there",
      "*",
      "? [a-z] ~ ~root",
      "-n",
      "--",
      "a;b|c&d>e<f",
      "\\",
      "\\'",
      "!! !$",
      "%s %d \\n",
      "unicode ✓ 😀 ünïcödé",
      "\x01\x1b[31m\x7f\xff",
      "# not a comment",
  };
  for (const char* shell : {"/bin/sh", "/bin/bash"}) {
    if (::access(shell, X_OK) != 0) continue;
    for (const std::string& value : values) {
      // The value is an argument for %s, not the format, so percent signs and backslashes in it
      // are printed as they are. Reading from a pipe also keeps trailing line feeds, which $(...)
      // would strip.
      const ShellRun run = runShell(shell, "printf %s " + shellQuote(value));
      EXPECT_EQ(run.exitCode, 0) << shell << ": " << value;
      EXPECT_EQ(run.output, value) << shell << " quoted as " << shellQuote(value);
    }
  }
}

}  // namespace
}  // namespace vessa
