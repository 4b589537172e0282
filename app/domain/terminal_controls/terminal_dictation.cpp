/*
 * Turns the difference between two transcripts into deletions and typing, by keeping their common
 * leading grapheme clusters.
 */
#include "domain/terminal_controls/terminal_dictation.h"

#include <vector>

#include "domain/terminal/grapheme_clusters.h"

namespace vessa {

TerminalTranscriptEdit terminalTranscriptEdit(std::string_view synced, std::string_view text) {
  if (synced == text) return {};
  const auto before = graphemeClusters(synced);
  const auto after = graphemeClusters(text);
  std::size_t common = 0;
  while (common < before.size() && common < after.size() && before[common] == after[common]) ++common;
  // From "hello word" to "hello world" nine clusters agree, so one is deleted and "ld" is typed.
  std::string typed;
  for (std::size_t i = common; i < after.size(); ++i) typed += after[i];
  return {.deletes = before.size() - common, .typed = std::move(typed)};
}

}  // namespace vessa
