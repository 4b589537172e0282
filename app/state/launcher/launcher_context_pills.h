#pragma once

// The pills under the launcher's prompt: for the chosen agent, its model,
// its effort where the model id carries one, and its permissions, each with
// its label, what a tap opens and which remembered choice the answer goes to.
// Pure values, so the pane and its tests read the same table.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "domain/agent_cli/agent_brand.h"
#include "domain/chat/model_probe/cli_options_probe.h"
#include "domain/chat/model_probe/model_option.h"
#include "domain/launcher/new_session_defaults.h"
#include "domain/launcher/new_session_defaults_edits.h"
#include "state/launcher/launch_option_lists.h"

namespace vessa {

class AppLocalizations;
class NewSessionDefaultsNotifier;
struct ModelSwitchChoice;

// A remembered choice a picker writes.
enum class LaunchField {
  claudePermissionMode,
  zaiPermissionMode,
  grokPermissionMode,
  antigravityPermissionMode,
  // The picked effort becomes the matching sibling of the saved model id.
  antigravityEffort,
  codexSandbox,
  codexApprovalPolicy,
  codexSearch,
  deepseekSandbox,
  deepseekApprovalPolicy,
  deepseekSearch,
  piFlavor,
};

// `value` into `field`; the search fields read "on" as true, the flavour
// "omp" as OMP.
NewSessionDefaults withLaunchField(NewSessionDefaults defaults, LaunchField field, std::string_view value);

// The model sheet for a brand, opened on the saved model and effort.
struct ModelSwitchOpening {
  AgentBrand brand = AgentBrand::claude;
  std::string model;
  std::string effort;
  std::string description;
  bool operator==(const ModelSwitchOpening&) const = default;
};

// A one-choice picker that closes on a pick.
struct OptionPickerOpening {
  std::string title;
  std::string description;
  std::vector<LaunchOption> options;
  std::string current;
  LaunchField field = LaunchField::claudePermissionMode;
  bool operator==(const OptionPickerOpening&) const = default;
};

// The Codex sheet of sandbox, approvals and search; DeepSeek runs Codex and
// keeps its own three fields.
struct CodexSheetOpening {
  bool deepseek = false;
  std::string title;
  std::string description;
  std::string sandbox;
  std::vector<LaunchOption> sandboxOptions;
  std::string approval;
  std::vector<LaunchOption> approvalOptions;
  bool search = false;
  bool operator==(const CodexSheetOpening&) const = default;

  LaunchField sandboxField() const { return deepseek ? LaunchField::deepseekSandbox : LaunchField::codexSandbox; }
  LaunchField approvalField() const {
    return deepseek ? LaunchField::deepseekApprovalPolicy : LaunchField::codexApprovalPolicy;
  }
  LaunchField searchField() const { return deepseek ? LaunchField::deepseekSearch : LaunchField::codexSearch; }
};

using LauncherPillOpening = std::variant<ModelSwitchOpening, OptionPickerOpening, CodexSheetOpening>;

enum class LauncherPillSlot { model, effort, permission };

struct LauncherContextPill {
  LauncherPillSlot slot = LauncherPillSlot::model;
  // "new-session-model-pill", "new-session-effort-pill" or
  // "new-session-permission-pill".
  std::string key;
  std::string label;
  LauncherPillOpening opens;
  bool operator==(const LauncherContextPill&) const = default;
};

struct LauncherPillInputs {
  NewSessionKind kind = NewSessionKind::claude;
  // Pi's brand follows its flavour (pi or omp); the others are the kind's.
  AgentBrand activeBrand = AgentBrand::claude;
  NewSessionDefaults defaults;
  // What the host's CLIs accept; empty lists while not probed.
  CliAgentOptions cliOptions;
  // The host's model catalogue of a brand.
  std::function<std::vector<ModelOption>(AgentBrand)> catalogue;
};

// The saved model and effort of a brand; Antigravity's effort lives in its
// model id.
std::pair<std::string, std::string> savedModelSelection(const NewSessionDefaults& defaults, AgentBrand brand);

// Model, effort (Antigravity with variants only) and permission pill, in
// row order; Pi has no permission pill.
std::vector<LauncherContextPill> launcherContextPills(const AppLocalizations& texts, const LauncherPillInputs& inputs);

// What a model sheet's answer selects: an empty part keeps the saved one.
BrandSelection modelSheetSelection(const ModelSwitchOpening& opened, const ModelSwitchChoice& choice);

// How the pane's answers reach the remembered defaults.
struct LauncherPillWrites {
  std::function<void(std::function<NewSessionDefaults(NewSessionDefaults)> change)> mutate;
  std::function<void(AgentBrand brand, BrandSelection selection)> applySelection;

  // Straight into the defaults notifier.
  static LauncherPillWrites through(std::shared_ptr<NewSessionDefaultsNotifier> notifier);
  void write(LaunchField field, std::string value) const;
};

// The Codex sheet while it is open: its own current values, each pick
// reported at once and the sheet left open.
class CodexAdvancedSheetModel {
 public:
  struct Section {
    std::string title;
    std::string info;
    std::vector<LaunchOption> options;
    std::string selected;
    bool operator==(const Section&) const = default;
  };

  CodexAdvancedSheetModel(const AppLocalizations& texts, CodexSheetOpening opened);

  Section sandbox() const;
  Section approvals() const;
  Section search() const;
  bool searchOn() const { return search_; }

  // The value made current; the caller reports it.
  std::string pickSandbox(std::string value);
  std::string pickApproval(std::string value);
  // On exactly for "on".
  bool pickSearch(std::string_view value);
  const CodexSheetOpening& opened() const { return opened_; }

 private:
  CodexSheetOpening opened_;
  std::string sandboxTitle_, sandboxInfo_, approvalsTitle_, approvalsInfo_, searchTitle_, searchInfo_;
  std::vector<LaunchOption> searchOptions_;
  std::string sandbox_;
  std::string approval_;
  bool search_ = false;
};

}  // namespace vessa
