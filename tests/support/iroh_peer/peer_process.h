#pragma once

// The peer program run as a child process: its stdin a pipe (closing it ends
// serve and dial), its stdout read line by line. The limits given to the
// reads only guard against a hang; nothing here measures time.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vessa::peer {

// The peer program is built beside the test programs, and the benchmarks'
// folder is a sibling of theirs.
inline std::string peerProgramBeside(const std::string& relativeFolder = ".") {
  const auto self = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  return (self / relativeFolder / "vessa_iroh_peer").lexically_normal().string();
}

class PeerProcess {
 public:
  explicit PeerProcess(const std::vector<std::string>& argv) {
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("no fork");
    if (pid_ == 0) {
      dup2(input[0], 0);
      dup2(output[1], 1);
      execvp(args[0], args.data());
      _exit(127);
    }
    close(input[0]);
    close(output[1]);
    input_ = input[1];
    output_ = output[0];
    for (const std::string& arg : argv) command_ += (command_.empty() ? "" : " ") + arg;
  }
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  ~PeerProcess() {
    if (exit_ == std::nullopt && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    closeInput();
    if (output_ >= 0) close(output_);
  }

  pid_t pid() const { return pid_; }

  // The next line, or none when the output ends or the limit passes.
  std::optional<std::string> nextLine(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      if (const auto end = pending_.find('\n'); end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        lines_.push_back(line);
        return line;
      }
      if (output_ < 0) return std::nullopt;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd ready{output_, POLLIN, 0};
      if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t got = read(output_, buffer, sizeof buffer);
      if (got <= 0) {
        close(output_);
        output_ = -1;
        continue;
      }
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // The first further line that starts with `prefix`; the lines before it
  // are kept in lines().
  std::optional<std::string> waitFor(std::string_view prefix, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const auto line = nextLine(std::max(left, std::chrono::milliseconds(0)));
      if (!line) return std::nullopt;
      if (line->rfind(prefix, 0) == 0) return line;
    }
  }

  // Every line read so far, and the rest of the output once the process has
  // ended.
  const std::vector<std::string>& lines() const { return lines_; }
  std::string transcript() const {
    std::string text = "$ " + command_ + "\n";
    for (const std::string& line : lines_) text += line + "\n";
    return text;
  }

  void closeInput() {
    if (input_ >= 0) close(input_);
    input_ = -1;
  }
  void kill(int signal = SIGKILL) {
    if (exit_ == std::nullopt) ::kill(pid_, signal);
  }

  // Reads the rest of the output and the exit code; none, and killed, when
  // it outlives the limit. A process ended by a signal gives 128 + signal.
  std::optional<int> wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (
        nextLine(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()))) {
    }
    while (exit_ == std::nullopt) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        exit_ = 128 + SIGKILL;
        return std::nullopt;
      }
      usleep(10000);
    }
    return exit_;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string command_;
  std::string pending_;
  std::vector<std::string> lines_;
  std::optional<int> exit_;
};

// The words of a line.
inline std::vector<std::string> wordsOf(const std::string& line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t end = line.find(' ', at);
    words.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return words;
}

// The word after `key` in a "key value key value" line, or none.
inline std::optional<std::string> valueAfter(const std::string& line, const std::string& key) {
  const std::vector<std::string> words = wordsOf(line);
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == key) return words[i + 1];
  }
  return std::nullopt;
}

}  // namespace vessa::peer
