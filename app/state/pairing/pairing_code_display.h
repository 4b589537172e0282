#pragma once

// A pairing code shown on this screen for another computer to type in: the
// latest code issued, the error of the last attempt, and what the view draws
// of them at a moment. GTK-free; the dialog redraws it every second.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/base/instant.h"
#include "core/async/task.h"
#include "state/pairing/pairing_service.h"

namespace vessa {

class AppLocalizations;

struct PairingCodeDisplayState {
  std::optional<PairingCode> code;
  // The last attempt failed; shown instead of a code held from before.
  bool failed = false;
  bool busy = false;
  bool operator==(const PairingCodeDisplayState&) const = default;
};

struct PairingCodeDisplayView {
  // Only while the first code is on its way.
  bool progress = false;
  std::optional<std::string> error;
  std::optional<std::string> code;
  // Drawn dimmed.
  bool expired = false;
  // "Expires in 1:05" or "This code expired."; none without a code.
  std::optional<std::string> expiry;
  std::string caption;
  bool operator==(const PairingCodeDisplayView&) const = default;
};

PairingCodeDisplayView pairingCodeDisplayView(const PairingCodeDisplayState& state, Instant now,
                                              const AppLocalizations& texts);
// Whole minutes, never folded into hours, then two digits of seconds: 65 s
// read "1:05".
std::string pairingCodeRemainingText(Duration remaining);

// Issues the codes of one showing. Main loop only.
class PairingCodeDisplay : public std::enable_shared_from_this<PairingCodeDisplay> {
 public:
  // `changed` after every change of the state.
  PairingCodeDisplay(std::shared_ptr<PairingService> pairing, std::function<void()> changed);

  const PairingCodeDisplayState& state() const { return state_; }
  // A code held meanwhile stays shown until the new one arrives.
  Task<void> issue();
  // The view went away: late answers change nothing.
  void dismissed() { over_ = true; }

 private:
  void set(PairingCodeDisplayState next);

  std::shared_ptr<PairingService> pairing_;
  std::function<void()> changed_;
  PairingCodeDisplayState state_;
  bool over_ = false;
};

}  // namespace vessa
