/*
 * Forwards each request to the attached button through a weak reference, which doesn't keep the
 * button alive. The lock holds it for the length of the call; with no button left, the caller gets
 * an already completed future.
 */
#include "state/voice_input/voice_input_controller.h"

#include "state/voice_input/voice_input_button_model.h"

namespace vessa {

Future<void> VoiceInputController::start() {
  if (auto button = attached_.lock()) return button->start();
  return Future<void>::fromValue();
}

Future<void> VoiceInputController::stop() {
  if (auto button = attached_.lock()) return button->stop();
  return Future<void>::fromValue();
}

Future<void> VoiceInputController::toggle() {
  if (auto button = attached_.lock()) return button->toggle();
  return Future<void>::fromValue();
}

// An expired reference locks to null and so matches no live button.
void VoiceInputController::detach(const VoiceInputButtonModel* button) {
  if (attached_.lock().get() == button) attached_.reset();
}

}  // namespace vessa
