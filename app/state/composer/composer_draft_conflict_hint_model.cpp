/*
 * Holds the conflict hint's state and picks its preview text.
 */
#include "state/composer/composer_draft_conflict_hint_model.h"

#include "core/text/text_trim.h"
#include "domain/composer/composer_text.h"

namespace vessa {

std::string composerDraftConflictPreview(const std::string& candidateText) {
  const std::string body(trimWhiteSpace(splitComposerText(candidateText).text));
  if (!body.empty()) return body;
  // Reached when splitting leaves no words, so a candidate made only of attachment paths still
  // shows something.
  return std::string(trimWhiteSpace(candidateText));
}

void ComposerDraftConflictHintModel::setConflict(std::optional<ComposerDraftConflict> conflict) {
  conflict_ = std::move(conflict);
  // Replacing one conflict with another keeps the preview open; only losing the conflict collapses
  // it.
  if (!conflict_) expanded_ = false;
}

void ComposerDraftConflictHintModel::toggle() {
  if (conflict_) expanded_ = !expanded_;
}

std::string ComposerDraftConflictHintModel::preview() const {
  return conflict_ ? composerDraftConflictPreview(conflict_->candidateText) : std::string();
}

}  // namespace vessa
