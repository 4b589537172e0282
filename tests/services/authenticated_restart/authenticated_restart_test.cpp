#include "services/authenticated_restart/authenticated_restart.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "support/sshd_session.h"

namespace vessa {
namespace {

std::string readText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The password the tests send: quotes, markup and blanks, unique enough to be
// found in any output it leaked into.
const std::string kPassword = "Vq7 'pw\" &<mark> 41x";

// A host whose sudo is a stub in the test's folder. The host script itself is
// never run here (it would change /etc): the decoder stub records the script
// it was given and hands bash a stand-in that checks what the real one would
// receive.
class AuthenticatedRestartTest : public test::SshdSessionTest {
 protected:
  std::filesystem::path stub(const std::string& name, const std::string& body) {
    const auto path = dir_ / name;
    std::ofstream(path) << "#!/bin/bash\n" << body;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
  }

  RestartCommandTools toolsWithSudo(const std::string& sudoBody) {
    const auto folder = dir_.path().string();
    stub("stand-in-script", "IFS= read -r second || true\n"
                            "printf '%s' \"$second\" >'" + folder + "/script-line'\n"
                            "printf '%s\\n' \"$0\" \"$1\" >'" + folder + "/script-args'\n"
                            "ps -ww -eo args >'" + folder + "/ps.txt'\n"
                            "exit 0\n");
    const auto decode = stub("decode", "/usr/bin/base64 -d >'" + folder + "/decoded-script'\n"
                                       "cat '" + folder + "/stand-in-script'\n");
    RestartCommandTools tools;
    tools.sudo = stub("sudo", sudoBody).string();
    tools.base64Decode = decode.string();
    return tools;
  }

  std::exception_ptr restartFailure(std::string password, std::string userName, RestartCommandTools tools) {
    auto restart = authenticatedRestart(handle_, std::move(password), std::move(userName), std::move(tools)).start();
    EXPECT_TRUE(test::runUntilReal(loop(), [&] { return restart.isCompleted(); }));
    return restart.hasError() ? restart.error() : nullptr;
  }

  void expectRestartException(const std::exception_ptr& error) {
    ASSERT_TRUE(error) << "the restart succeeded";
    const auto* restart = errorAs<AuthenticatedRestartException>(error);
    ASSERT_NE(restart, nullptr) << describeError(error);
    EXPECT_EQ(restart->message(), kAuthenticatedRestartFailure);
  }
};

// Takes the first line as sudo -S does, drops its own flags and runs the rest.
constexpr char kAcceptingSudo[] =
    "IFS= read -r first || exit 1\n"
    "printf '%s' \"$first\" >\"$(dirname \"$0\")/sudo-line\"\n"
    "while [ $# -gt 0 ]; do case \"$1\" in -p) shift 2 ;; -*) shift ;; *) break ;; esac; done\n"
    "exec \"$@\"\n";

TEST_F(AuthenticatedRestartTest, InputThatCannotBeSentFailsBeforeTheHostSeesAnything) {
  struct Case {
    const char* what;
    std::string userName;
    std::string password;
  };
  const std::vector<Case> cases = {
      {"space in the user name", "anna berg", kPassword},
      {"quote in the user name", "ann'a", kPassword},
      {"65 characters", std::string(65, 'a'), kPassword},
      {"line feed in the password", sshd_->user(), "first\nsecond"},
      {"carriage return in the password", sshd_->user(), "first\r"},
  };
  const auto tools = toolsWithSudo(kAcceptingSudo);
  const auto sessionsBefore = sshd_->sessionsStarted();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    expectRestartException(restartFailure(c.password, c.userName, tools));
  }
  EXPECT_EQ(sshd_->sessionsStarted(), sessionsBefore);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "sudo-line"));
}

TEST_F(AuthenticatedRestartTest, AcceptedRestartGivesThePasswordOnlyOnStandardInput) {
  const auto tools = toolsWithSudo(kAcceptingSudo);
  EXPECT_EQ(restartFailure(kPassword, sshd_->user(), tools), nullptr);

  // Both lines arrive whole, one for sudo and one for the script, which was
  // decoded intact through the login shell, printf and base64.
  EXPECT_EQ(readText(dir_ / "sudo-line"), kPassword);
  EXPECT_EQ(readText(dir_ / "script-line"), kPassword);
  EXPECT_EQ(readText(dir_ / "script-args"), "vessalink-restart\n" + sshd_->user() + "\n");
  EXPECT_EQ(readText(dir_ / "decoded-script"), authenticatedRestartHostScript());

  const auto processes = readText(dir_ / "ps.txt");
  ASSERT_NE(processes.find("vessalink-restart " + sshd_->user()), std::string::npos) << processes;
  EXPECT_EQ(processes.find(kPassword), std::string::npos);
  EXPECT_EQ(processes.find("41x"), std::string::npos);
  EXPECT_EQ(sshd_->log().find("41x"), std::string::npos);
}

TEST_F(AuthenticatedRestartTest, RefusedSudoFailsWithoutThePasswordInTheError) {
  const auto tools = toolsWithSudo("IFS= read -r first\nprintf '%s\\n' 'Sorry, try again.' >&2\nexit 1\n");
  const auto error = restartFailure(kPassword, sshd_->user(), tools);
  expectRestartException(error);
  EXPECT_EQ(describeError(error).find("41x"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "decoded-script"));
}

// A restarting host ends the session under the command, before any exit
// status: the restart went ahead.
TEST_F(AuthenticatedRestartTest, SessionCutBeforeAnExitStatusCountsAsAccepted) {
  struct Case {
    const char* what;
    std::string sudoBody;
  };
  const std::string findSessionProcess =
      "IFS= read -r first\n"
      "pid=$PPID\n"
      "while [ \"$pid\" -gt 1 ]; do\n"
      "  case \"$(ps -o comm= -p \"$pid\")\" in sshd*) break ;; esac\n"
      "  pid=$(ps -o ppid= -p \"$pid\" | tr -d ' ')\n"
      "done\n";
  const std::vector<Case> cases = {
      // sshd reports the signal that ended its child, and no exit status.
      {"the session's shell is killed", "IFS= read -r first\nkill -KILL $PPID\nsleep 5\n"},
      // The link itself goes down with the command still running.
      {"the sshd session process is killed", findSessionProcess + "kill -KILL \"$pid\"\nsleep 5\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!handle_ || handle_->done().isCompleted()) handle_ = run(test::connectToSshd(*sshd_, dir_.path()));
    const auto tools = toolsWithSudo(c.sudoBody);
    EXPECT_EQ(restartFailure(kPassword, sshd_->user(), tools), nullptr);
  }
}

TEST_F(AuthenticatedRestartTest, HostThatNeverAnswersFailsAfterSixtySeconds) {
  const auto started = dir_ / "started";
  const auto tools = toolsWithSudo("IFS= read -r first\n: >'" + started.string() + "'\nsleep 120\n");
  auto restart = authenticatedRestart(handle_, kPassword, sshd_->user(), tools).start();
  ASSERT_TRUE(test::runUntilReal(loop(), [&] { return std::filesystem::exists(started); }));
  advance(std::chrono::seconds(59));
  runUntilIdle();
  EXPECT_FALSE(restart.isCompleted());
  advance(std::chrono::seconds(2));
  runUntilIdle();
  ASSERT_TRUE(restart.isCompleted());
  expectRestartException(restart.error());
}

}  // namespace
}  // namespace vessa
