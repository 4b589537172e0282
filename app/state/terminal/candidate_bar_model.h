#pragma once

// The strip above the app's own keyboard that shows an input-method
// composition: the composing text, then the candidates in a row that scrolls
// sideways. Drawn in a dark and a light variant by the theme's brightness.

#include <optional>
#include <string>
#include <vector>

#include "domain/keyboard/ime_composition.h"
#include "theme/cam16.h"

namespace vessa {

inline constexpr double candidateBarHeight = 44;
inline constexpr double candidateBarComposingSize = 13;
inline constexpr double candidateBarComposingPadding = 10;
inline constexpr double candidateBarCandidateSize = 16;
inline constexpr double candidateBarCandidatePadding = 10;

struct CandidateBarColors {
  Argb background = 0;
  // The composing text is muted; the candidates are not.
  Argb composing = 0;
  Argb candidate = 0;
  Argb pressedFill = 0;
  bool operator==(const CandidateBarColors&) const = default;
};

CandidateBarColors candidateBarColors(bool dark);

// Each candidate after its number, counted from 1, and a space: "1 cand".
std::vector<std::string> candidateLabels(const ImeComposition& composition);

// A scroll of `delta` on the list scrolled to `position` of `maxPosition`:
// past its end it turns the page forward, before its start backward (the
// answer is the page action's `backward` flag); none inside the list.
std::optional<bool> candidatePageTurn(double position, double maxPosition, double delta);

}  // namespace vessa
