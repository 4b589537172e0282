/*
 * Derives what a work header shows, and what a tap on one of its tokens asks for, from the inputs
 * and the pointer state. The functions keep no state and call none of the callbacks; they test
 * only whether one is set, which decides the offers made to the user.
 */
#include "state/work_runs/work_header_model.h"

namespace vessa {

bool workHeaderCanTune(const WorkHeaderInputs& inputs) {
  return static_cast<bool>(inputs.onTune) && !inputs.summary.categories.empty();
}

WorkHeaderFace workHeaderFace(const WorkHeaderInputs& inputs, bool hovered, bool revealed) {
  WorkHeaderFace face;
  face.summaryText = inputs.summary.text;
  for (const auto& category : inputs.summary.categories) {
    face.tokens.push_back({category.id, category.label, inputs.view.selects(category.id)});
  }
  face.tokensInteractive = static_cast<bool>(inputs.onCategoryTap) && !face.tokens.empty();
  if (inputs.view.isFiltered()) {
    face.viewIcon = WorkHeaderViewIcon::showAllAction;
    face.statusText = soloStatusText(inputs.questionShown, static_cast<int>(inputs.hidden.running));
    face.statusIsPrimary = inputs.questionShown;
  } else {
    // A collapsed view does not count as filtered here, so it gets its own glyph and no status
    // line.
    face.viewIcon =
        inputs.view.kind() == WorkViewKind::collapsed ? WorkHeaderViewIcon::collapsed : WorkHeaderViewIcon::all;
  }
  face.tuneShown = workHeaderCanTune(inputs) && (hovered || revealed);
  return face;
}

WorkHeaderTokenTap workHeaderTokenTap(const WorkHeaderInputs& inputs, const WorkHeaderToken& token) {
  // Without onCollapse a selected token also yields showOnly.
  return token.selected && inputs.onCollapse ? WorkHeaderTokenTap::collapse : WorkHeaderTokenTap::showOnly;
}

}  // namespace vessa
