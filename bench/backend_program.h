#pragma once

// The real backend program for benchmarks: started in test mode on a free
// loopback port with a temporary data directory, stopped and cleaned up with
// this object.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace vessa::bench {

// The built vessa-backend, or the file VESSA_BACKEND_BINARY names, so the
// same benchmark can measure another build of the server.
std::filesystem::path backendBinary();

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

 private:
  std::filesystem::path dataDir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string publishableKey_;
};

}  // namespace vessa::bench
