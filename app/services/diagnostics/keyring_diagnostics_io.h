#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/clock.h"
#include "core/async/task.h"

namespace vessa {

// The desktop around a keyring failure, as a keyring diagnostic reports it.
struct KeyringEnvironment {
  // First lines of XDG_CURRENT_DESKTOP and XDG_SESSION_TYPE; empty when unset.
  std::string desktop;
  std::string sessionType;
  // None when not determined: no program, a hang, or an answer that says
  // neither yes nor no.
  std::optional<bool> gnomeKeyringRunning;
  std::optional<bool> secretServicePresent;

  bool operator==(const KeyringEnvironment&) const = default;
};

// Each probe's whole run: start, output, exit status.
inline constexpr Duration kKeyringProbeLimit = seconds(2);
inline constexpr std::size_t kKeyringEnvironmentTextLimit = 256;

// The first line of `text`, trimmed of white space, cut to at most
// `maxCodePoints` code points. Malformed UTF-8 becomes U+FFFD first, so the
// cut never splits a character.
std::string keyringDiagnosticLine(std::string_view text, std::size_t maxCodePoints);

// The two variables of this process's environment, and "pgrep" and "busctl"
// (found through PATH) run side by side with fixed arguments, each killed at
// kKeyringProbeLimit. Never fails. Main loop only.
Task<KeyringEnvironment> collectKeyringEnvironment();

}  // namespace vessa
