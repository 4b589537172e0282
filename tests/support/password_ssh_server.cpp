/*
 * Starts the helper program with a pipe as its standard output and takes the line it announces
 * there as the sign that it is listening. That line supplies the port and both fingerprints, so
 * they are set before the constructor returns. The program logs into the object's temporary
 * directory, where attempts() reads it back, and the destructor kills and reaps the process.
 */
#include "support/password_ssh_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "test_paths.h"

extern char** environ;

namespace vessa::test {
namespace {

// The first line the program prints, within `limit`; empty when it ended or
// said nothing in time.
std::string firstLine(int fd, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  std::string line;
  while (line.find('\n') == std::string::npos) {
    // Recomputed each round, so output arriving in small pieces cannot stretch the total wait
    // beyond the limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[256];
    const ssize_t got = ::read(fd, buffer, sizeof(buffer));
    if (got <= 0) return {};
    line.append(buffer, static_cast<std::size_t>(got));
  }
  return line.substr(0, line.find('\n'));
}

}  // namespace

PasswordSshServer::PasswordSshServer(std::string user, std::string password, Method method) : user_(std::move(user)) {
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 leaves the child's standard output open across exec, while both original pipe ends close
  // there through O_CLOEXEC.
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> words{VESSA_PASSWORD_SSH_SERVER_BINARY, "--user", user_, "--password", std::move(password),
                                 "--log", (dir_ / "attempts.log").string()};
  if (method == Method::keyboardInteractive) words.emplace_back("--keyboard-interactive");
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not change between here and the spawn.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int failed = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  if (failed != 0) {
    ::close(output[0]);
    pid_ = -1;
    throw std::runtime_error("could not start " + words[0]);
  }
  const auto line = firstLine(output[0], std::chrono::seconds(10));
  ::close(output[0]);
  std::istringstream fields(line);
  std::string word;
  fields >> word >> port_ >> md5_ >> sha256_;
  // An MD5 of 16 bytes gives 32 hex digits and a SHA-256 of 32 bytes gives 64. The destructor does
  // not run when a constructor throws, so the child is reaped here.
  if (word != "listening" || port_ <= 0 || md5_.size() != 32 || sha256_.size() != 64) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    throw std::runtime_error("the password SSH server did not start: \"" + line + "\"");
  }
}

PasswordSshServer::~PasswordSshServer() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::vector<std::string> PasswordSshServer::attempts() const {
  std::vector<std::string> lines;
  // A log that does not exist yet yields an empty list.
  std::ifstream log(dir_ / "attempts.log");
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

}  // namespace vessa::test
