#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "core/base/instant.h"
#include "core/providers/providers.h"
#include "core/text/json.h"

namespace vessa {

// One time the keyring refused a sign-in secret.
struct KeyringDiagnostic {
  std::string code;
  std::string message;
  Instant at;  // UTC

  bool operator==(const KeyringDiagnostic&) const = default;
};

// What keyring diagnostics ask of the connection telemetry consent. The
// consent lives in a feature above this one, so the application fills this
// in from it (an override); without it, as with no consent, nothing is sent.
struct KeyringTelemetryConsent {
  std::string userId;
  std::string installationId;
  // The consent's own `allowed`, read at each check.
  std::function<bool()> allowed;
};
// None by default.
extern const Provider<const KeyringTelemetryConsent> keyringTelemetryConsentProvider;

inline constexpr std::size_t kKeyringCodeLimit = 128;
inline constexpr std::size_t kKeyringDetailLimit = 1024;
inline constexpr Duration kKeyringUploadLimit = seconds(8);

// The keyring failures of this run: the recent ones, newest last, and the
// codes already reported to the backend, each at most once per run.
class KeyringDiagnostics : public Notifier<std::vector<KeyringDiagnostic>> {
 public:
  static constexpr std::size_t kKept = 20;
  using Upload = std::function<Task<void>(Json payload)>;

  std::vector<KeyringDiagnostic> build() override { return {}; }
  // Drops the oldest beyond kKept.
  void record(KeyringDiagnostic failure);

  // While `allowed` holds before and after the environment is collected,
  // uploads the payload of the base fields (user_id, installation_id,
  // app_build, platform), the environment, and the code and message cut to
  // their first lines. A code is tried once per run, even when a later step
  // stops or fails. Never fails: failures go to the debug log.
  Task<void> report(std::function<bool()> allowed, std::string code, std::string message, Json baseFields,
                    Upload upload);

 private:
  std::set<std::string> reportedCodes_;
};

extern const NotifierProvider<KeyringDiagnostics> keyringDiagnosticsProvider;

// Records a keyring failure, stamped with the loop clock's time in UTC, and
// reports it in the background to the backend ("submit_keyring_diagnostic")
// for a signed-in beta tester whose telemetry consent allows it, while the
// caller's provider lives. Returns at once; the future completes when the
// report ended, whatever its outcome, and never fails.
Future<void> captureKeyringDiagnostic(const Ref& ref, std::string code, std::string message);

}  // namespace vessa
