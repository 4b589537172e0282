/*
 * Gives a zero offset unless an attached terminal of a fitting agent is in view; then a drag
 * preview beats the stored entry, which counts only while switched on.
 */
#include "state/frame_bars/terminal_sink.h"

namespace vessa {

bool terminalKeyboardUp(double bottomInset, InputAssistMode inputAssist) {
  return bottomInset > 0 || inputAssist == InputAssistMode::keyboard;
}

TerminalSink terminalSink(const TerminalSinkInputs& in) {
  if (!in.hasTab || !terminalOffsetFamily(in.agent)) return {};
  const auto& entry = in.controls.sinkFor(in.keyboardUp);
  const bool active = !in.accountSurface && in.terminalView && in.attachCommand;
  if (!active) return {};
  if (in.preview) return {*in.preview, true};
  return {entry.on() ? entry.px() : 0, false};
}

}  // namespace vessa
