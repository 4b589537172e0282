#pragma once

#include <memory>
#include <string>

#include "core/providers/providers.h"
#include "core/async/task.h"

namespace vessa {

// The person at the keyboard proves they are the computer's user: on Linux
// the desktop's polkit agent asks, guarding a harmless program.
class BiometricGate {
 public:
  explicit BiometricGate(std::string program) : program_(std::move(program)) {}
  bool localAuthAvailable() const;
  // `forHiddenSessions` changes nothing here: the polkit agent shows its own
  // prompt.
  Task<bool> authenticateLocal(bool forHiddenSessions) const;

 private:
  std::string program_;
};

// The polkit program, by absolute path; tests put a stand-in there.
extern const Provider<const std::string> localAuthProgramProvider;
extern const Provider<const BiometricGate> biometricGateProvider;

}  // namespace vessa
