#pragma once

// What the model and permission sheets offer and select, and the choice they
// close with. They only choose: applying is the chat screen's. GTK-free.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/agent_cli/agent_brand.h"
#include "domain/chat/model_probe/cli_options_probe.h"
#include "domain/chat/model_probe/model_option.h"

namespace vessa {

class AppLocalizations;

struct SheetOption {
  std::string label;
  std::string value;
  bool operator==(const SheetOption&) const = default;
};

struct SheetSection {
  std::string caption;
  std::vector<SheetOption> options;
  std::string selected;
};

// An empty model or effort stays as it is; an empty tier chooses none.
struct ModelSwitchChoice {
  std::string effort;
  std::string model;
  std::string tier;
  bool operator==(const ModelSwitchChoice&) const = default;
};

// The option value that stands for the current model: the same id ignoring
// case, else the one value sharing its Claude alias; else empty.
std::string matchModelOption(std::string_view currentModel, const std::vector<std::string>& values);
std::vector<ModelOption> mergeModelOptionsWithCurrent(const std::vector<ModelOption>& options,
                                                      const std::optional<std::string>& currentModel);

class ModelSwitchSheetModel {
 public:
  ModelSwitchSheetModel(std::shared_ptr<const AppLocalizations> texts, AgentBrand brand,
                        std::optional<std::string> currentModel, std::optional<std::string> currentThinking);

  // The host's catalogue, at first and whenever it changes.
  void setCatalog(std::vector<ModelOption> catalog);
  void chooseModel(const std::string& value);
  void chooseEffort(const std::string& value);
  // The selected tier again clears it.
  void chooseTier(const std::string& value);

  std::string description() const;
  SheetSection modelSection() const;
  // None when there is no effort to choose.
  std::optional<SheetSection> effortSection() const;
  // Codex and DeepSeek only.
  std::optional<SheetSection> speedSection() const;
  bool applyEnabled() const;
  ModelSwitchChoice choice() const;

 private:
  bool isAntigravity() const { return brand_ == AgentBrand::antigravity; }
  std::vector<ModelOption> options() const;
  std::vector<std::string> antigravityVariants() const;
  std::string antigravitySelectedId() const;

  std::shared_ptr<const AppLocalizations> texts_;
  AgentBrand brand_;
  std::optional<std::string> currentModel_;
  std::optional<std::string> currentThinking_;
  std::vector<ModelOption> catalog_;
  bool seeded_ = false;
  std::string initialModel_, model_, initialEffort_, effort_, tier_;
};

struct PermissionSwitchChoice {
  std::optional<std::string> approvalPolicy;
  std::optional<std::string> permissionMode;
  std::optional<std::string> sandboxPolicy;
  std::optional<bool> searchEnabled;
  bool operator==(const PermissionSwitchChoice&) const = default;
};

// The recognised spelling of a current value; a Claude "default" is Manual.
std::string matchExactOption(const std::optional<std::string>& value, const std::vector<std::string>& recognised);

// Built-in options narrowed to what the host's CLI lists, plus what it lists
// beyond them; the CLI default keeps its end and the selected value is
// always offered.
std::vector<SheetOption> dynamicOptions(const std::vector<std::string>& probed, const std::vector<SheetOption>& builtIn,
                                        std::string_view selected);

class PermissionSwitchSheetModel {
 public:
  struct Current {
    std::optional<std::string> permissionMode;
    std::optional<std::string> sandboxPolicy;
    std::optional<std::string> approvalPolicy;
    std::optional<bool> searchEnabled;
  };
  PermissionSwitchSheetModel(std::shared_ptr<const AppLocalizations> texts, AgentBrand brand, Current current);

  void setCliOptions(CliAgentOptions options) { cli_ = std::move(options); }
  void choosePermissionMode(const std::string& value) { permissionMode_ = value; }
  // Full access on the CLI's default approval means never asking.
  void chooseSandbox(const std::string& value);
  void chooseApproval(const std::string& value) { approval_ = value; }
  void chooseSearch(const std::string& value) { search_ = value == "on"; }

  bool usesPermissionMode() const;
  bool isCodexLike() const;
  // Caption, value and note of Grok's fixed sandbox.
  struct ReadOnlyRow {
    std::string caption, value, note;
  };
  std::optional<SheetSection> permissionSection() const;
  std::optional<ReadOnlyRow> grokSandboxRow() const;
  // Sandbox, approval, web search; empty for other brands.
  std::vector<SheetSection> codexSections() const;
  bool applyEnabled() const;
  PermissionSwitchChoice choice() const;

 private:
  std::vector<SheetOption> builtInPermissionOptions() const;
  std::vector<std::string> probedPermissionModes() const;

  std::shared_ptr<const AppLocalizations> texts_;
  AgentBrand brand_;
  Current current_;
  CliAgentOptions cli_;
  std::string initialPermissionMode_, permissionMode_, initialSandbox_, sandbox_, initialApproval_, approval_;
  bool initialSearch_ = false, search_ = false;
};

}  // namespace vessa

namespace vessa {

class ProviderContainer;
struct ModelCatalogKey;
struct ModelCatalogSnapshot;

// As views read a catalogue without waiting: the probe's answer, else this
// run's memory, else the built-in list.
ModelCatalogSnapshot shownModelCatalog(ProviderContainer& container, const ModelCatalogKey& key);

}  // namespace vessa
