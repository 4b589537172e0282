#include "domain/frame_bars/terminal_op_bar_inputs.h"

namespace vessa {

FrameOpBarInputs frameOpBarInputs(const FrameOpBarFacts& facts) {
  FrameOpBarInputs inputs;
  inputs.newSessionOpen = facts.sessionKind == "new" && facts.entrySelected;
  inputs.sessionSelected = facts.itemKind != "profile" && facts.sessionKind.has_value();
  if (facts.wide) inputs.razuFocus = razuFocusOf(facts.layoutMode, facts.detailFocus, facts.listFocus);
  inputs.displayOpen = facts.displayHostId.has_value();
  if (facts.displayHostId && facts.displayHostId != facts.entryHostId) {
    inputs.foreignDisplayHostName = facts.displayHostName;
  }
  inputs.searchField = facts.entrySelected && !facts.entryPath.empty();
  return inputs;
}

}  // namespace vessa
