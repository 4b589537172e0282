#include "support/backend_process.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace vessa::test {

BackendProcess::BackendProcess(std::string binary, std::vector<std::string> environment) {
  char pattern[] = "/tmp/vessa-backend-process-XXXXXX";
  dataDir_ = ::mkdtemp(pattern);
  const std::string readyFile = dataDir_ + "/ready";
  std::vector<std::string> args = {std::move(binary), "--port",      "0",           "--data-dir", dataDir_,
                                   "--ready-file",    readyFile,     "--test-mode", "--proxy-port", "0"};
  for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(readyFile);
    if (in && std::getline(in, url_) && std::getline(in, proxyUrl_) && std::getline(in, publishableKey_)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "the backend did not get ready";
}

std::string BackendProcess::lastCode(const std::string& email) const {
  std::ifstream outbox(std::filesystem::path(dataDir_) / "outbox.txt");
  std::string line;
  std::string code;
  bool mine = false;
  while (std::getline(outbox, line)) {
    if (line.starts_with("--- ")) {
      mine = false;
    } else if (line.starts_with("To: ")) {
      mine = line.substr(4) == email;
    } else if (const auto colon = line.rfind(": "); mine && colon != std::string::npos) {
      const std::string candidate = line.substr(colon + 2);
      if (candidate.size() == 6 && std::all_of(candidate.begin(), candidate.end(), ::isdigit)) code = candidate;
    }
  }
  return code;
}

BackendProcess::~BackendProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dataDir_, ignored);
}

}  // namespace vessa::test
