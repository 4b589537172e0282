#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/virtual_display/webrtc_host_audio.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// A PATH of only the tools named, linked from this computer, plus stand-ins
// that note each run in a file of their own name and exit as told.
class ProbePath {
 public:
  ProbePath() { fs::create_directories(bin()); }

  fs::path bin() const { return dir_ / "bin"; }
  void link(const std::string& tool) {
    for (const char* place : {"/usr/bin/", "/bin/"}) {
      const fs::path found = std::string(place) + tool;
      if (fs::exists(found)) {
        fs::create_symlink(found, bin() / tool);
        return;
      }
    }
    FAIL() << tool << " is not on this computer";
  }
  void standIn(const std::string& tool, int status) { writeScript(tool, "exit " + std::to_string(status)); }
  // The real tool behind a stand-in that notes each run.
  void counted(const std::string& tool) {
    const fs::path real = fs::read_symlink(bin() / tool);
    fs::remove(bin() / tool);
    writeScript(tool, "exec " + real.string() + " \"$@\"");
  }
  // A pactl that fails until `delayMs` after its first run, then answers.
  void pactlAnsweringAfter(int delayMs) {
    const std::string start = (dir_ / "pactl.start").string();
    writeScript("pactl", "now=$(" + whereIs("date") + " +%s%N)\n[ -f " + start + " ] || echo \"$now\" > " + start +
                             "\nread first < " + start + "\n[ $(( (now - first) / 1000000 )) -ge " +
                             std::to_string(delayMs) + " ]");
  }
  int runsOf(const std::string& tool) const {
    std::ifstream in(dir_ / (tool + ".runs"));
    int runs = 0;
    for (std::string line; std::getline(in, line);) ++runs;
    return runs;
  }
  std::vector<std::pair<std::string, std::string>> environment() const { return {{"PATH", bin().string()}}; }

 private:
  static std::string whereIs(const std::string& tool) {
    for (const char* place : {"/usr/bin/", "/bin/"}) {
      if (fs::exists(std::string(place) + tool)) return std::string(place) + tool;
    }
    ADD_FAILURE() << tool << " is not on this computer";
    return tool;
  }
  // A script that notes its run in `<tool>.runs`, then runs `body`.
  void writeScript(const std::string& tool, const std::string& body) {
    const auto path = bin() / tool;
    fs::remove(path);
    std::ofstream(path) << "#!/bin/sh\necho run >> " << (dir_ / (tool + ".runs")).string() << "\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }

  test::TempDir dir_;
};

class WebRtcHostAudioTest : public test::LoopTest {
 protected:
  WebRtcHostAudioTest() {
    for (const char* tool : {"id", "pgrep", "sleep"}) path.link(tool);
  }
  ProbePath path;
};

TEST_F(WebRtcHostAudioTest, ARunningPipewirePulseServerIsEnoughWithoutAskingPactl) {
  // A process of this user whose name is pipewire-pulse.
  const auto server = path.bin() / "pipewire-pulse";
  fs::copy_file(fs::read_symlink(path.bin() / "sleep"), server);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(server.c_str(), "pipewire-pulse", "30", nullptr);
    _exit(127);
  }
  path.standIn("pactl", 1);
  WebRtcHostAudioCheck check(path.environment());
  const bool found = await(check.ensure());
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_TRUE(found);
  EXPECT_EQ(path.runsOf("pactl"), 0);
}

TEST_F(WebRtcHostAudioTest, NoSoundServerAnswersFalseAndTheNextCallChecksAgain) {
  // PulseAudio is there but starts nothing, and there is no pactl to ask.
  path.standIn("pulseaudio", 1);
  WebRtcHostAudioCheck check(path.environment());
  EXPECT_FALSE(await(check.ensure()));
  EXPECT_FALSE(await(check.ensure()));
  EXPECT_EQ(path.runsOf("pulseaudio"), 2);
}

TEST_F(WebRtcHostAudioTest, AWorkingPactlAnswersTrueOnceForEveryLaterCaller) {
  path.standIn("pactl", 0);
  WebRtcHostAudioCheck check(path.environment());
  auto first = check.ensure();
  auto second = check.ensure();
  EXPECT_EQ(first, second);
  EXPECT_TRUE(await(first));
  EXPECT_TRUE(await(check.ensure()));
  EXPECT_EQ(path.runsOf("pactl"), 1);
}

TEST_F(WebRtcHostAudioTest, NoSoundToolsAtAllAnswersFalseAndTheNextCallRunsTheCheckAgain) {
  path.counted("pgrep");
  WebRtcHostAudioCheck check(path.environment());
  EXPECT_FALSE(await(check.ensure()));
  const int firstRun = path.runsOf("pgrep");
  EXPECT_GE(firstRun, 1);
  EXPECT_FALSE(await(check.ensure()));
  EXPECT_EQ(path.runsOf("pgrep"), 2 * firstRun);
}

TEST_F(WebRtcHostAudioTest, APactlThatStartsAnsweringAfterAFewTenthsOfASecondAnswersTrue) {
  path.pactlAnsweringAfter(300);
  WebRtcHostAudioCheck check(path.environment());
  EXPECT_TRUE(await(check.ensure()));
  EXPECT_GE(path.runsOf("pactl"), 3) << "it was asked again after the pauses";
}

// The process-wide check inherits this process's PATH.
TEST_F(WebRtcHostAudioTest, ATrueAnswerIsKeptForTheProcess) {
  path.standIn("pactl", 0);
  const std::string saved = getenv("PATH") != nullptr ? getenv("PATH") : "";
  setenv("PATH", path.bin().c_str(), 1);
  const bool first = await(ensureWebRtcHostAudio());
  path.standIn("pactl", 1);
  const bool later = await(ensureWebRtcHostAudio());
  setenv("PATH", saved.c_str(), 1);
  EXPECT_TRUE(first);
  EXPECT_TRUE(later);
  EXPECT_EQ(path.runsOf("pactl"), 1);
}

}  // namespace
}  // namespace vessa
