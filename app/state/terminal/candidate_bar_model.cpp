/*
 * Stateless helpers for the candidate bar that choose its colours, number its labels and decide
 * when a scroll turns the page.
 */
#include "state/terminal/candidate_bar_model.h"

namespace vessa {

CandidateBarColors candidateBarColors(bool dark) {
  if (dark) return {0xFF1F1F22u, 0xFF9A9AA0u, 0xFFF2F2F5u, 0xFF38383Du};
  return {0xFFF1F1F4u, 0xFF6E6E75u, 0xFF1C1C1Fu, 0xFFDADADFu};
}

std::vector<std::string> candidateLabels(const ImeComposition& composition) {
  std::vector<std::string> labels;
  labels.reserve(composition.candidates.size());
  for (std::size_t i = 0; i < composition.candidates.size(); ++i) {
    labels.push_back(std::to_string(i + 1) + " " + composition.candidates[i]);
  }
  return labels;
}

// Resting exactly on an edge counts as being past it. At 0 of 0 both directions turn: delta 5
// gives false, delta -5 gives true.
std::optional<bool> candidatePageTurn(double position, double maxPosition, double delta) {
  if (delta > 0 && position >= maxPosition) return false;
  if (delta < 0 && position <= 0) return true;
  return std::nullopt;
}

}  // namespace vessa
