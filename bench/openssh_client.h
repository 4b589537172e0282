#pragma once

// OpenSSH's own client against the benchmarks' sshd: the anchors that the
// handle's figures are read against, in the same run.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "../tests/support/sshd_fixture.h"

extern char** environ;

namespace vessa {

// Runs a program to its end, its standard input and output from and to
// the given files.
inline int spawnAndWait(const std::vector<std::string>& argv, const std::string& input = "/dev/null",
                 const std::string& output = "/dev/null") {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &files, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// OpenSSH's clients multiplexed over one live ControlMaster: what a
// shell-out design would pay, without a handshake per command.
class ControlMaster {
 public:
  explicit ControlMaster(const test::SshdFixture& sshd) {
    options_ = {"-F",
                "/dev/null",
                "-o",
                "BatchMode=yes",
                "-o",
                "StrictHostKeyChecking=no",
                "-o",
                "UserKnownHostsFile=" + (sshd.directory() / "cli_known_hosts").string(),
                "-o",
                "ControlMaster=auto",
                "-o",
                "ControlPath=" + (sshd.directory() / "cm").string(),
                "-o",
                "ControlPersist=60",
                "-i",
                sshd.privateKeyPath().string()};
    port_ = std::to_string(sshd.port());
    target_ = sshd.user() + "@" + sshd.host();
    ready_ = spawnAndWait(ssh({"true"})) == 0;
  }
  ~ControlMaster() { spawnAndWait(ssh({"-O", "exit"}, true)); }
  ControlMaster(const ControlMaster&) = delete;
  ControlMaster& operator=(const ControlMaster&) = delete;

  bool ready() const { return ready_; }
  // ssh ... host command, or with `control` the control words before the host.
  std::vector<std::string> ssh(const std::vector<std::string>& words, bool control = false) const {
    std::vector<std::string> argv = {"/usr/bin/ssh", "-q"};
    argv.insert(argv.end(), options_.begin(), options_.end());
    argv.insert(argv.end(), {"-p", port_});
    if (control) argv.insert(argv.end(), words.begin(), words.end());
    argv.push_back(target_);
    if (!control) argv.insert(argv.end(), words.begin(), words.end());
    return argv;
  }
  // scp in its original protocol: the test server has no sftp subsystem.
  std::vector<std::string> scp(const std::string& from, const std::string& to) const {
    std::vector<std::string> argv = {"/usr/bin/scp", "-O", "-q"};
    argv.insert(argv.end(), options_.begin(), options_.end());
    argv.insert(argv.end(), {"-P", port_, from, to});
    return argv;
  }
  std::string remote(const std::string& path) const { return target_ + ":" + path; }

 private:
  std::vector<std::string> options_;
  std::string port_;
  std::string target_;
  bool ready_ = false;
};

}  // namespace vessa
