/*
 * Runs the backend as a child process for as long as a BackendProgram lives. The constructor makes
 * a temporary directory, forks and executes the binary with its output going to a log there, then
 * polls a ready file for the addresses and key the accessors return. A failed start throws, which
 * startOrSkip turns into a skipped benchmark. The destructor and the failure paths share one
 * cleanup that stops the child before deleting its directory.
 */
#include "backend_program.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "loopback_http_client.h"

namespace vessa::bench {

namespace {

// Callers pass -1 when there is no child left to stop; kill with -1 would signal every process the
// user may signal. Waiting for the exit keeps the server from writing into a directory being
// deleted. Removal errors are dropped, as this also runs in the destructor.
void stopAndRemove(pid_t pid, const std::filesystem::path& dataDir) {
  if (pid > 0) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dataDir, ignored);
}

std::string contentsOf(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// An empty variable counts as unset; the path compiled in as a macro is then used.
std::filesystem::path backendBinary() {
  const char* chosen = std::getenv("VESSA_BACKEND_BINARY");
  if (chosen != nullptr && *chosen != '\0') return chosen;
  return VESSA_BACKEND_BINARY;
}

// Unset, empty and "0" mean no; anything else means yes.
bool fullBackendLoadRequested() {
  const char* full = std::getenv("VESSA_BACKEND_LOAD_FULL");
  return full != nullptr && *full != '\0' && std::string_view(full) != "0";
}

BackendProgram::BackendProgram() {
  // A writable array, because mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/vessa-backend-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no temporary directory");
  dataDir_ = pattern;
  const std::filesystem::path readyFile = dataDir_ / "ready";
  // Its log of every mail sent would bury the benchmark's own output.
  const std::filesystem::path logFile = dataDir_ / "server.log";
  const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  std::vector<std::string> command = {backendBinary().string(), "--port", "0", "--data-dir", dataDir_.string(),
                                      "--ready-file", readyFile.string(), "--test-mode"};
  // Points into the strings of command, which must stay unchanged until the exec.
  std::vector<char*> argv;
  for (auto& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // A benchmark that crashes must not leave the server running.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Catches a parent that died before prctl took effect, for which no signal would come.
    if (::getppid() != parent) ::_exit(127);
    if (log >= 0) {
      ::dup2(log, STDOUT_FILENO);
      ::dup2(log, STDERR_FILENO);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (log >= 0) ::close(log);
  if (pid_ < 0) {
    stopAndRemove(-1, dataDir_);
    throw std::runtime_error("cannot start " + command[0]);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(readyFile);
    // Fewer than three lines counts as not ready yet, and the next poll reads the file from the
    // start.
    if (in && std::getline(in, url_) && std::getline(in, proxyUrl_) && std::getline(in, publishableKey_)) {
      port_ = portOfUrl(url_);
      return;
    }
    // This wait already reaps the child, hence the -1 below. The log is read before its directory
    // goes.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      const std::string output = contentsOf(logFile);
      stopAndRemove(-1, dataDir_);
      throw std::runtime_error(command[0] + " exited at start: " + output);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stopAndRemove(pid_, dataDir_);
  throw std::runtime_error(command[0] + " did not get ready");
}

BackendProgram::~BackendProgram() { stopAndRemove(pid_, dataDir_); }

bool startOrSkip(std::optional<BackendProgram>& server, benchmark::State& state) {
  try {
    server.emplace();
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return false;
  }
  return true;
}

void reportMedianAndMax(benchmark::State& state, std::vector<double> millis) {
  if (state.error_occurred() || millis.empty()) return;
  std::sort(millis.begin(), millis.end());
  state.counters["median_ms"] = millis[millis.size() / 2];
  state.counters["max_ms"] = millis.back();
}

}  // namespace vessa::bench
