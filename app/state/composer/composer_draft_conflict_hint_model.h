#pragma once

#include <optional>
#include <string>

#include "state/composer/composer_draft_store.h"
#include "state/kit/kit_icon.h"

namespace vessa {

// What the conflict hint shows of the other device's text: the words without
// their attachment paths, or the paths when there are no words.
std::string composerDraftConflictPreview(const std::string& candidateText);

// The hint beside a composer: hidden without a conflict, a row that toggles
// the preview and its two actions. A conflict that comes back after it was
// settled shows collapsed again.
class ComposerDraftConflictHintModel {
 public:
  void setConflict(std::optional<ComposerDraftConflict> conflict);
  void toggle();

  bool visible() const { return conflict_.has_value(); }
  bool expanded() const { return expanded_; }
  KitIcon chevron() const { return expanded_ ? KitIcon::expandLess : KitIcon::expandMore; }
  // Empty without a conflict.
  std::string preview() const;

 private:
  std::optional<ComposerDraftConflict> conflict_;
  bool expanded_ = false;
};

}  // namespace vessa
