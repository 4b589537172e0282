#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "state/kit/kit_paint.h"

namespace vessa {

// The plain text selected in one selectable piece of a body, with where that
// piece lies on screen (none when it has no boxes).
struct SelectedFragment {
  std::string text;
  std::optional<KitRect> bounds;
  bool operator==(const SelectedFragment&) const = default;
};

// "SelectedFragment(" text with line feeds as \n ", " bounds as (left, top,
// right, bottom) or null ")".
std::string toString(const SelectedFragment& fragment);

// Whether a fragment takes part in the join: any visible character does;
// whitespace alone does too (it carries line breaks), but icon glyphs of the
// private-use planes with only whitespace around them do not.
bool carriesText(std::string_view text);

// The copied text of fragments in selection order: a line feed goes between
// two fragments on different screen lines unless one already brings it;
// fragments on one line join with nothing between.
std::string joinSelectedFragments(const std::vector<SelectedFragment>& fragments);

}  // namespace vessa
