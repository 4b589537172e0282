#include "domain/worktime/worktime_interval.h"

#include <algorithm>
#include <array>

namespace vessa {
namespace {

constexpr std::array<std::string_view, 3> kWorktimeKindNames = {"mainline", "subagent", "background"};

}  // namespace

std::string_view enumName(WorktimeKind value) { return kWorktimeKindNames[static_cast<std::size_t>(value)]; }

std::optional<WorktimeKind> worktimeKindByName(std::string_view name) {
  const auto found = std::find(kWorktimeKindNames.begin(), kWorktimeKindNames.end(), name);
  if (found == kWorktimeKindNames.end()) return std::nullopt;
  return static_cast<WorktimeKind>(found - kWorktimeKindNames.begin());
}

std::string enumText(WorktimeKind value) { return "WorktimeKind." + std::string(enumName(value)); }

}  // namespace vessa
