#pragma once

#include <optional>
#include <string>

namespace vessa {

enum class ComposerDraftReconcileDecision { acceptRemote, retryLocal, conflict };

// Three-way merge of a draft against the text both sides last agreed on:
// only the other device changed it (accept theirs), only this one did (send
// ours again), or both did. Without a base nothing can be told apart.
inline ComposerDraftReconcileDecision reconcileComposerDraft(const std::optional<std::string>& base,
                                                             const std::string& local, const std::string& candidate) {
  if (base && *base == local) return ComposerDraftReconcileDecision::acceptRemote;
  if (base && *base == candidate) return ComposerDraftReconcileDecision::retryLocal;
  return ComposerDraftReconcileDecision::conflict;
}

}  // namespace vessa
