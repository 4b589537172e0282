#pragma once

// The CLI profile sheet without GTK: the segments to choose from, whether a
// typed label may be added, and adding it to the host's manifest.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "domain/agent_cli/agent_cli_profile.h"

namespace vessa {

class AppLocalizations;

// The add segment's value: no profile id can begin with NUL.
inline const std::string kAddProfileSegmentValue = std::string(1, '\0') + "add-profile";

// "Claude", "Codex", "Pi", "OMP".
std::string agentCliKindDisplayName(AgentCliKind kind);

struct AgentProfileSegmentItem {
  std::string value;
  std::string label;
  bool operator==(const AgentProfileSegmentItem&) const = default;
};

// "Default" (the empty value), the agent's profiles in list order, then the
// add segment (no label: it holds the field).
std::vector<AgentProfileSegmentItem> agentProfileSegments(const std::vector<AgentCliProfile>& profiles,
                                                          AgentCliKind kind, const std::string& defaultLabel);
// The current id when one of the agent's profiles has it, else the default.
std::string agentProfileSelection(const std::vector<AgentCliProfile>& profiles, AgentCliKind kind,
                                  const std::string& currentId);
// A non-empty trimmed label equal, ignoring case, to the catalogue's
// default text, to "default", or to a label of the agent's profiles.
bool agentProfileSheetLabelTaken(const std::vector<AgentCliProfile>& profiles, AgentCliKind kind,
                                 const std::string& label, const std::string& defaultLabel);
// The field follows its text (or its hint): the measured width plus 2,
// between 8 and 240.
double agentProfileFieldWidth(double measuredWidth);
// The profile added as `label` among all of the host's `profiles`: its home
// unique on the host, the agent's default when none of its profiles is.
AgentCliProfile newAgentCliProfile(const std::vector<AgentCliProfile>& profiles, AgentCliKind kind,
                                   const std::string& label, const std::string& hostHome, std::string id);

class AgentProfileSheetModel {
 public:
  AgentProfileSheetModel(ProviderContainer& container, std::string hostId, AgentCliKind kind,
                         std::shared_ptr<const AppLocalizations> texts);
  ~AgentProfileSheetModel();

  // The host's profiles as last read, every agent; empty until read.
  std::vector<AgentCliProfile> profiles() const;
  void setLabel(std::string label);
  const std::string& label() const { return label_; }
  bool busy() const { return busy_; }
  // The error, else the taken-label message, else none.
  std::optional<std::string> errorLine() const;
  bool canAdd() const;
  // Saves the typed label as a new profile; none when it was not added
  // (the reason is the error line) or `mounted` turned false meanwhile.
  Task<std::optional<AgentCliProfile>> add(std::function<bool()> mounted);
  // Heard after every change of the state or of the host's profiles.
  void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }

  AgentCliKind kind() const { return kind_; }
  const AppLocalizations& texts() const { return *texts_; }
  const std::string& defaultLabel() const { return defaultLabel_; }

 private:
  void changed();

  ProviderContainer& container_;
  std::string hostId_;
  AgentCliKind kind_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::string defaultLabel_;
  std::string label_;
  std::optional<std::string> error_;
  bool busy_ = false;
  std::function<void()> onChanged_;
  ProviderSubscription profiles_;
  WeakRefFactory<AgentProfileSheetModel> weak_{this};
};

}  // namespace vessa
