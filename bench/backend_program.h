#pragma once

// The real backend program for benchmarks: started in test mode on a free
// loopback port with a temporary data directory, stopped and cleaned up with
// this object.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace benchmark {
class State;
}

namespace vessa::bench {

// The built vessa-backend, or the file VESSA_BACKEND_BINARY names, so the
// same benchmark can measure another build of the server.
std::filesystem::path backendBinary();

// VESSA_BACKEND_LOAD_FULL=1 asks for the long backend runs; the quick smoke
// run of the benchmarks must stay within seconds without it.
bool fullBackendLoadRequested();

class BackendProgram {
 public:
  // Throws std::runtime_error when the program does not get ready within
  // ten seconds.
  BackendProgram();
  ~BackendProgram();
  BackendProgram(const BackendProgram&) = delete;
  BackendProgram& operator=(const BackendProgram&) = delete;

  int port() const { return port_; }
  const std::string& publishableKey() const { return publishableKey_; }
  // The API's base URL and that of its second origin, as a client is given them.
  const std::string& url() const { return url_; }
  const std::string& proxyUrl() const { return proxyUrl_; }

 private:
  std::filesystem::path dataDir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string url_;
  std::string proxyUrl_;
  std::string publishableKey_;
};

// Starts the program into `server`; false, with the benchmark skipped for the
// reason, when it does not get ready.
bool startOrSkip(std::optional<BackendProgram>& server, benchmark::State& state);

// The median and longest of the runs' times as counters, unless the
// benchmark failed or nothing ran.
void reportMedianAndMax(benchmark::State& state, std::vector<double> millis);

}  // namespace vessa::bench
