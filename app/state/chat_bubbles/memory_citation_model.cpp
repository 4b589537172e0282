/*
 * Turns a memory citation into the title and rows of its panel. memoryEntryPath builds the plain
 * path, memoryEntryLocation adds the line numbers to it, and memoryCitationSections uses both for
 * a file row, since what is shown and what is opened differ.
 */
#include "state/chat_bubbles/memory_citation_model.h"

#include "core/text/text_trim.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {

std::string memoryCitationTitle(const MemoryCitation& citation, const AppLocalizations& texts) {
  const auto count = static_cast<std::int64_t>(citation.entries.size() + citation.rolloutIds.size());
  return count == 1 ? std::string(texts.chatMemoryRef()) : texts.chatMemoryRefs(count);
}

std::string memoryEntryPath(const MemoryCitationEntry& entry) {
  return std::string(codexMemoryFolder) + "/" + entry.file;
}

std::string memoryEntryLocation(const MemoryCitationEntry& entry) {
  std::string location = memoryEntryPath(entry);
  // An end line without a start is ignored.
  if (!entry.lineStart) return location;
  location += ":" + std::to_string(*entry.lineStart);
  if (entry.lineEnd && *entry.lineEnd != *entry.lineStart) location += "-" + std::to_string(*entry.lineEnd);
  return location;
}

std::vector<MemoryRefSection> memoryCitationSections(const MemoryCitation& citation, const AppLocalizations& texts) {
  std::vector<MemoryRefSection> sections;
  if (!citation.entries.empty()) {
    MemoryRefSection files{std::string(texts.chatMemoryFiles()), {}};
    for (const auto& entry : citation.entries) {
      std::optional<std::string> note;
      // Trimming only tests for blank; a kept note retains its own spacing.
      if (entry.note && !trimWhiteSpace(*entry.note).empty()) note = entry.note;
      // The text carries the line range, while the target is the bare path and the first line
      // travels separately.
      files.rows.push_back(MemoryRefRow{MemoryRefRow::Kind::file, memoryEntryLocation(entry), std::move(note),
                                        memoryEntryPath(entry), entry.lineStart});
    }
    sections.push_back(std::move(files));
  }
  if (!citation.rolloutIds.empty()) {
    MemoryRefSection sessions{std::string(texts.chatMemorySessions()), {}};
    for (const auto& id : citation.rolloutIds) {
      // A rollout has no path or line, so its id serves as both text and target.
      sessions.rows.push_back(MemoryRefRow{MemoryRefRow::Kind::rollout, id, std::nullopt, id, std::nullopt});
    }
    sections.push_back(std::move(sessions));
  }
  return sections;
}

}  // namespace vessa
