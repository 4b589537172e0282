#pragma once

// Starts, stops or toggles a voice button from elsewhere: keyboard
// shortcuts, the send action (which waits for the final transcript), a
// terminal's Return key.

#include <memory>

#include "core/async/future.h"

namespace vessa {

class VoiceInputButtonModel;

class VoiceInputController {
 public:
  // Each resolves when the button's sequence completes; at once without an
  // attached button.
  Future<void> start();
  Future<void> stop();
  Future<void> toggle();

  bool hasButton() const { return !attached_.expired(); }

 private:
  friend class VoiceInputButtonModel;
  void attach(const std::shared_ptr<VoiceInputButtonModel>& button) { attached_ = button; }
  // Only a button still attached detaches: a newer one may have taken over.
  void detach(const VoiceInputButtonModel* button);

  std::weak_ptr<VoiceInputButtonModel> attached_;
};

}  // namespace vessa
