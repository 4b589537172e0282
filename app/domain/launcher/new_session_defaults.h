#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/json.h"
#include "domain/chat/chat_models.h"

namespace vessa {

// Stored and synced by name; terminal and custom are kept but never launched
// as agents.
enum class NewSessionKind { claude, codex, grok, zai, terminal, custom, deepseek, pi, antigravity };

std::string_view newSessionKindName(NewSessionKind kind);
std::optional<NewSessionKind> newSessionKindNamed(std::string_view name);

// The launcher's remembered choices; an empty text means the CLI's own
// default. Kept under the preference key new_session_defaults_v1.
struct NewSessionDefaults {
  NewSessionKind kind = NewSessionKind::claude;
  // Agent kinds, most recent first, no repeats, never terminal or custom.
  std::vector<NewSessionKind> recentKinds;
  std::string claudeModel;
  std::string claudeEffort;
  std::string claudePermissionMode = "auto";
  std::string claudeProfileId;
  std::string codexModel;
  std::string codexEffort;
  std::string codexSandbox;
  std::string codexApprovalPolicy;
  bool codexSearch = false;
  std::string codexProfileId;
  std::string grokModel = "grok-4.5";
  std::string grokEffort;
  std::string grokPermissionMode = "auto";
  std::string antigravityModel = "gemini-3.8-flash-high";
  std::string antigravityPermissionMode = "accept-edits";
  PiFlavor piFlavor = PiFlavor::pi;
  std::string piModel;
  std::string piEffort;
  std::string ompApprovalMode = "always-ask";
  std::string piProfileId;
  std::string zaiModel = "glm-5.2";
  std::string zaiEffort;
  std::string zaiPermissionMode = "auto";
  std::string deepseekModel = "deepseek-v4-flash";
  std::string deepseekEffort = "high";
  std::string deepseekSandbox;
  std::string deepseekApprovalPolicy;
  bool deepseekSearch = false;
  std::string terminalName;
  std::string customName;
  std::string customCommand;

  bool operator==(const NewSessionDefaults&) const = default;

  // All 33 keys in declaration order.
  Json toJson() const;
  // Missing or null members take their defaults, unknown kind names read as
  // claude and unknown keys are ignored; InvalidDataError for a non-object
  // or a present value of the wrong JSON type.
  static NewSessionDefaults fromJson(const Json& object);
};

}  // namespace vessa
