#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/async/task.h"

namespace vessa {

// The user's shell: $SHELL, else /bin/sh.
std::string localUserShell();

// The environment the user's login shell builds, captured with `env -0` and
// shared by every local handle of the process. A capture is reused for five
// minutes; concurrent callers share the one in flight; a failed capture is
// not kept (and an expired one is not used instead).
class LocalLoginEnvironment {
 public:
  using Environment = std::map<std::string, std::string>;
  using Shared = std::shared_ptr<const Environment>;

  static LocalLoginEnvironment& shared();

  // None when the login shell gave no usable environment; never fails.
  Task<Shared> obtain();
  // Starts cold again: the captured environment and any joined capture are
  // dropped (a capture still running finishes unobserved).
  void forget();

 private:
  Task<Shared> capture();

  Shared captured_;
  std::int64_t capturedAtMs_ = 0;
  Future<Shared> inFlight_;
  std::uint64_t captureGeneration_ = 0;
};

}  // namespace vessa
