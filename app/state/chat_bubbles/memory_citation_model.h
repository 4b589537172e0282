#pragma once

// What the memory citation tile under a Codex reply lists: the memory files
// the reply drew on and the session rollouts it names.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/chat/chat_models.h"

namespace vessa {

class AppLocalizations;

// Codex keeps its memories here on the host.
inline constexpr std::string_view codexMemoryFolder = "~/.codex/memories";

// "Memory · 1 ref" or "Memory · N refs", over files and rollouts together.
std::string memoryCitationTitle(const MemoryCitation& citation, const AppLocalizations& texts);

// The memory file on the host, in its folder.
std::string memoryEntryPath(const MemoryCitationEntry& entry);
// The path with ":first" and, for a range, "-last"; no line without a first.
std::string memoryEntryLocation(const MemoryCitationEntry& entry);

// One listed reference: a file opens at its first line, a rollout as the
// session it records.
struct MemoryRefRow {
  enum class Kind { file, rollout };
  Kind kind = Kind::file;
  // The location of a file, the id of a rollout.
  std::string text;
  std::optional<std::string> note;
  // What opening it is given: the file's path or the rollout id.
  std::string target;
  std::optional<std::int64_t> line;
  bool operator==(const MemoryRefRow&) const = default;
};

struct MemoryRefSection {
  std::string heading;
  std::vector<MemoryRefRow> rows;
  bool operator==(const MemoryRefSection&) const = default;
};

// The open panel: files, then sessions; a section only when it has rows.
std::vector<MemoryRefSection> memoryCitationSections(const MemoryCitation& citation, const AppLocalizations& texts);

}  // namespace vessa
