#include "domain/launcher/new_session_defaults_edits.h"

#include <algorithm>

#include "domain/launcher/session_kind_order.h"

namespace vessa {

NewSessionDefaults normalizedNewSessionDefaults(NewSessionDefaults defaults) {
  if (defaults.kind == NewSessionKind::custom) defaults.kind = NewSessionKind::terminal;
  return defaults;
}

NewSessionDefaults decodeStoredNewSessionDefaults(std::string_view payload) {
  try {
    return normalizedNewSessionDefaults(NewSessionDefaults::fromJson(Json::parse(payload)));
  } catch (const std::exception&) {
    return {};
  }
}

NewSessionDefaults withKindUsed(NewSessionDefaults defaults, NewSessionKind kind) {
  if (!isAgentSessionKind(kind)) return defaults;
  std::vector<NewSessionKind> recent{kind};
  for (const NewSessionKind earlier : defaults.recentKinds) {
    if (isAgentSessionKind(earlier) && std::find(recent.begin(), recent.end(), earlier) == recent.end()) {
      recent.push_back(earlier);
    }
  }
  defaults.recentKinds = std::move(recent);
  return defaults;
}

NewSessionDefaults withBrandSelection(NewSessionDefaults defaults, AgentBrand brand, const BrandSelection& selection) {
  const auto set = [&](std::string& field, const std::optional<std::string>& value) {
    if (value && (selection.explicitChoice || !value->empty())) field = *value;
  };
  const auto setFlag = [&](bool& field) {
    if (selection.searchEnabled) field = *selection.searchEnabled;
  };
  switch (brand) {
    case AgentBrand::claude:
      set(defaults.claudeModel, selection.model);
      set(defaults.claudeEffort, selection.effort);
      set(defaults.claudePermissionMode, selection.permissionMode);
      break;
    case AgentBrand::zai:
      set(defaults.zaiModel, selection.model);
      set(defaults.zaiEffort, selection.effort);
      set(defaults.zaiPermissionMode, selection.permissionMode);
      break;
    case AgentBrand::grok:
      set(defaults.grokModel, selection.model);
      set(defaults.grokEffort, selection.effort);
      set(defaults.grokPermissionMode, selection.permissionMode);
      break;
    case AgentBrand::codex:
      set(defaults.codexModel, selection.model);
      set(defaults.codexEffort, selection.effort);
      set(defaults.codexSandbox, selection.permissionMode);
      set(defaults.codexApprovalPolicy, selection.approvalPolicy);
      setFlag(defaults.codexSearch);
      break;
    case AgentBrand::deepseek:
      set(defaults.deepseekModel, selection.model);
      set(defaults.deepseekEffort, selection.effort);
      set(defaults.deepseekSandbox, selection.permissionMode);
      set(defaults.deepseekApprovalPolicy, selection.approvalPolicy);
      setFlag(defaults.deepseekSearch);
      break;
    case AgentBrand::pi:
      set(defaults.piModel, selection.model);
      set(defaults.piEffort, selection.effort);
      defaults.piFlavor = PiFlavor::pi;
      break;
    case AgentBrand::omp:
      set(defaults.piModel, selection.model);
      set(defaults.piEffort, selection.effort);
      set(defaults.ompApprovalMode, selection.permissionMode);
      defaults.piFlavor = PiFlavor::omp;
      break;
    case AgentBrand::antigravity:
      set(defaults.antigravityModel, selection.model);
      set(defaults.antigravityPermissionMode, selection.permissionMode);
      break;
  }
  return defaults;
}

}  // namespace vessa
