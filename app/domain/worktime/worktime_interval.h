#pragma once

// The spans of work a transcript records, from which a chat's work time is
// counted. The chat model carries them; the union and the ledger read them.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/instant.h"

namespace vessa {

// The unit of every duration a chat counts, its work time included.
using ChatDuration = std::chrono::microseconds;

// Stored by name (the ledger); the names are kept in this order.
enum class WorktimeKind { mainline, subagent, background };

// The value's own name ("mainline") and back.
std::string_view enumName(WorktimeKind value);
std::optional<WorktimeKind> worktimeKindByName(std::string_view name);
// "WorktimeKind.mainline".
std::string enumText(WorktimeKind value);

struct WorktimeInterval {
  Instant start;
  Instant end;
  WorktimeKind kind;
  std::string id;
  bool operator==(const WorktimeInterval&) const = default;
};

}  // namespace vessa
