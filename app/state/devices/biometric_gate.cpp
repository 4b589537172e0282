#include "state/devices/biometric_gate.h"

#include "services/devices/local_verification.h"

namespace vessa {

bool BiometricGate::localAuthAvailable() const { return vessa::localAuthAvailable(program_); }

Task<bool> BiometricGate::authenticateLocal(bool) const { return vessa::authenticateLocal(program_); }

const Provider<const std::string> localAuthProgramProvider("localAuthProgram", [](Ref) {
  return std::make_shared<const std::string>(kPolkitProgram);
});

const Provider<const BiometricGate> biometricGateProvider("biometricGate", [](Ref ref) {
  return std::make_shared<const BiometricGate>(*ref.watch(localAuthProgramProvider));
});

}  // namespace vessa
