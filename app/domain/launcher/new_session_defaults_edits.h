#pragma once

// The launcher's edits of its remembered defaults, and how a stored or
// received payload is read back.

#include <optional>
#include <string>
#include <string_view>

#include "domain/agent_cli/agent_brand.h"
#include "domain/launcher/new_session_defaults.h"

namespace vessa {

// The record of a payload from storage or the server: custom reads as
// terminal, anything unreadable as the default record.
NewSessionDefaults decodeStoredNewSessionDefaults(std::string_view payload);
NewSessionDefaults normalizedNewSessionDefaults(NewSessionDefaults defaults);

// The kind first among the recent kinds; other kinds change nothing.
NewSessionDefaults withKindUsed(NewSessionDefaults defaults, NewSessionKind kind);

// What the user chose for one brand; a value not given keeps its field, and
// so does an empty one unless the choice is explicit.
struct BrandSelection {
  std::optional<std::string> model;
  std::optional<std::string> effort;
  // The sandbox for Codex and DeepSeek, the approval mode for OMP.
  std::optional<std::string> permissionMode;
  std::optional<std::string> approvalPolicy;
  std::optional<bool> searchEnabled;
  bool explicitChoice = false;
};
NewSessionDefaults withBrandSelection(NewSessionDefaults defaults, AgentBrand brand, const BrandSelection& selection);

}  // namespace vessa
