#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/base/instant.h"
#include "core/providers/providers.h"

namespace vessa {

// One time the keyring refused a sign-in secret.
struct KeyringDiagnostic {
  std::string code;
  std::string message;
  Instant at;  // UTC

  bool operator==(const KeyringDiagnostic&) const = default;
};

// The recent keyring failures, newest last, for the keyring diagnostics view.
class KeyringDiagnostics : public Notifier<std::vector<KeyringDiagnostic>> {
 public:
  static constexpr std::size_t kKept = 20;

  std::vector<KeyringDiagnostic> build() override { return {}; }
  // Drops the oldest beyond kKept.
  void record(KeyringDiagnostic failure);
};

extern const NotifierProvider<KeyringDiagnostics> keyringDiagnosticsProvider;

// Records a keyring failure, stamped with the loop clock's time in UTC.
void captureKeyringDiagnostic(const Ref& ref, std::string code, std::string message);

}  // namespace vessa
