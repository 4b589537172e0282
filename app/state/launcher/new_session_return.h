#pragma once

// The way back to the session the user left for a new one, for ten seconds
// after the launch, ended early by another project or a second session.

#include <optional>
#include <string>

#include "core/async/clock.h"
#include "core/providers/providers.h"
#include "core/async/timer.h"
#include "state/launcher/new_session_return_grace.h"

namespace vessa {

struct NavContext;

class NewSessionReturnNotifier : public Notifier<NewSessionReturnState> {
 public:
  static constexpr Duration kGrace = std::chrono::seconds(10);

  NewSessionReturnState build() override;
  void arm(std::string projectId, LastRealSession target);
  void clear();
  void setComposerHasInput(bool hasInput);

 private:
  void navigated(const NavContext& context);

  Timer expiry_;
};
extern const NotifierProvider<NewSessionReturnNotifier> newSessionReturnProvider;

}  // namespace vessa
