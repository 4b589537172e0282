/*
 * Runs real child processes through runProcess and checks what comes back: exit status, a
 * timed-out flag and the two captured output streams. commandLine() builds the options, and the
 * fixture's run() drives the event loop until the task is finished. Some tests also check that the
 * loop's count of external work is back at zero, since a leaked entry would mean the runner still
 * holds on to a finished child.
 */
#include "core/io/process_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using test::LoopTest;

class ProcessRunnerTest : public LoopTest {};

ProcessOptions commandLine(std::vector<std::string> argv) {
  ProcessOptions options;
  options.argv = std::move(argv);
  return options;
}

TEST_F(ProcessRunnerTest, captures_output_error_and_exit_status) {
  auto result = run(runProcess(commandLine({"sh", "-c", "printf out; printf err >&2; exit 3"})));
  EXPECT_EQ(result, (ProcessResult{3, false, "out", "err"}));
}

TEST_F(ProcessRunnerTest, passes_standard_input) {
  auto options = commandLine({"cat"});
  // The input is larger than a usual 64 KiB pipe buffer. cat stops reading once its own output
  // pipe is full, so a runner that wrote all input before reading output would deadlock with it.
  options.standardInput = std::string("line one\nline two\n") + std::string(200000, 'x');
  auto result = run(runProcess(options));
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardOutput, options.standardInput);
}

TEST_F(ProcessRunnerTest, child_that_ignores_its_input_still_reports) {
  auto options = commandLine({"sh", "-c", "printf done; exit 4"});
  // The child exits without reading, so most of this 1 MiB cannot be delivered. The broken pipe
  // must not hide the child's own status and output.
  options.standardInput = std::string(1 << 20, 'x');
  auto result = run(runProcess(options));
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_EQ(result.standardOutput, "done");
}

TEST_F(ProcessRunnerTest, child_pipelines_end_quietly_when_their_reader_stops) {
  // This process ignores SIGPIPE; `yes` must still die of it quietly.
  auto result = run(runProcess(commandLine({"sh", "-c", "yes | head -n 2"})));
  EXPECT_EQ(result, (ProcessResult{0, false, "y\ny\n", ""}));
}

TEST_F(ProcessRunnerTest, sets_environment_and_working_directory) {
  test::TempDir dir;
  auto options = commandLine({"sh", "-c", "printf '%s|%s|%s' \"$VESSA_PROBE\" \"$(pwd)\" \"$HOME\""});
  options.workingDirectory = dir.path().string();
  options.environment = {{"VESSA_PROBE", "a b;c"}, {"HOME", "/nowhere"}};
  auto result = run(runProcess(options));
  // The shell may report the directory with symbolic links resolved, so the expected path is
  // resolved as well.
  auto expected = "a b;c|" + std::filesystem::canonical(dir.path()).string() + "|/nowhere";
  EXPECT_EQ(result.standardOutput, expected);
}

TEST_F(ProcessRunnerTest, arguments_are_not_interpreted_by_a_shell) {
  // The vector reaches the program as it stands: printf gets the dollar sign, semicolon and star
  // as literal bytes, with no quoting by the caller.
  auto result = run(runProcess(commandLine({"printf", "%s|%s", "$(echo hi)", "a;b *"})));
  EXPECT_EQ(result.standardOutput, "$(echo hi)|a;b *");
}

TEST_F(ProcessRunnerTest, missing_program_fails_to_start) {
  try {
    run(runProcess(commandLine({"/nonexistent/vessa-no-such-program", "x"})));
    FAIL() << "expected a start failure";
  } catch (const PlatformError& error) {
    EXPECT_EQ(error.code(), "process_start_failed");
    EXPECT_NE(error.message().find("vessa-no-such-program"), std::string::npos) << error.message();
  }
  // A failed start must also give back whatever it registered with the loop.
  EXPECT_EQ(loop().externalWork(), 0);
}

TEST_F(ProcessRunnerTest, rejects_an_empty_command_line) {
  EXPECT_THROW(run(runProcess(commandLine({}))), ArgumentError);
}

TEST_F(ProcessRunnerTest, kills_the_child_at_the_time_limit) {
  auto options = commandLine({"sleep", "30"});
  options.timeLimit = milliseconds(200);
  auto result = run(runProcess(options));
  EXPECT_TRUE(result.timedOut);
  // A child ended by a signal is reported as the negated signal number, here SIGKILL.
  EXPECT_EQ(result.exitCode, -9);
  EXPECT_EQ(loop().externalWork(), 0);
}

TEST_F(ProcessRunnerTest, time_limit_keeps_the_output_that_came_before_it) {
  // exec turns the shell into sleep, so the process that is killed is the one holding the pipes.
  auto options = commandLine({"sh", "-c", "printf partial; exec sleep 30"});
  options.timeLimit = milliseconds(300);
  auto result = run(runProcess(options));
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.standardOutput, "partial");
}

TEST_F(ProcessRunnerTest, grandchild_holding_the_pipes_cannot_outlast_the_limit) {
  // The shell exits with 0 at once, but the background sleep has inherited its output pipes and
  // keeps them open for three seconds. Waiting for end of file would outlast the limit, so the
  // result combines a timeout with a normal exit code.
  auto options = commandLine({"sh", "-c", "sleep 3 & printf started"});
  options.timeLimit = milliseconds(300);
  auto result = run(runProcess(options));
  EXPECT_TRUE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.standardOutput, "started");
}

TEST_F(ProcessRunnerTest, child_killed_by_a_signal_reports_minus_the_signal) {
  auto result = run(runProcess(commandLine({"sh", "-c", "kill -TERM $$"})));
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, -15);
}

}  // namespace
}  // namespace vessa
