/*
 * Turns the remembered launch defaults and the options the host's CLIs reported into the
 * launcher's pills, and turns the answers back into defaults. launcherContextPills chooses the
 * builders by agent kind, and each pill carries its opening as a plain value with the current
 * choice inside. Picker answers reach the record through LauncherPillWrites::write and
 * withLaunchField; a model sheet's answer is completed by modelSheetSelection and fits
 * applySelection. CodexAdvancedSheetModel keeps the working values of an open sheet and leaves
 * writing them to its caller.
 */
#include "state/launcher/launcher_context_pills.h"

#include "core/text/text_trim.h"
#include "domain/chat/model_probe/model_labels.h"
#include "l10n/gen/app_localizations.h"
#include "state/chat/cli_option_labels.h"
#include "state/launcher/new_session_defaults_store.h"
#include "state/model_switch/model_switch_sheet_model.h"

namespace vessa {
namespace {

constexpr const char* kModelPillKey = "new-session-model-pill";
constexpr const char* kEffortPillKey = "new-session-effort-pill";
constexpr const char* kPermissionPillKey = "new-session-permission-pill";

std::vector<ModelOption> catalogueOf(const LauncherPillInputs& inputs, AgentBrand brand) {
  // The catalogue function may be unset, and calling an empty std::function throws; an empty list
  // stands in for it.
  return inputs.catalogue ? inputs.catalogue(brand) : std::vector<ModelOption>{};
}

// Codex and DeepSeek name their effort "reasoning", the others "thinking".
std::string_view effortWord(AgentBrand brand) {
  return brand == AgentBrand::codex || brand == AgentBrand::deepseek ? "reasoning" : "thinking";
}

LauncherContextPill modelPill(const AppLocalizations& texts, const LauncherPillInputs& inputs, AgentBrand brand) {
  const auto [model, effort] = savedModelSelection(inputs.defaults, brand);
  // No saved model means no catalogue lookup: the empty label tells modelConfigLabel to name the
  // CLI default instead.
  const std::string modelLabel = model.empty() ? std::string() : modelDisplayLabel(model, catalogueOf(inputs, brand));
  return {LauncherPillSlot::model, kModelPillKey, modelConfigLabel(effort, effortWord(brand), texts, modelLabel),
          ModelSwitchOpening{brand, model, effort, std::string(texts.sessionChooseModelReasoningNew())}};
}

LauncherContextPill pickerPill(std::string label, OptionPickerOpening opening) {
  return {LauncherPillSlot::permission, kPermissionPillKey, std::move(label), std::move(opening)};
}

// Serves both Claude and Z.ai. `current` and `field` must belong to the same agent, because the
// label and the selection come from the first and the pick is written to the second.
LauncherContextPill claudePermissionPill(const AppLocalizations& texts, const LauncherPillInputs& inputs,
                                         const std::string& current, LaunchField field) {
  return pickerPill(claudePermissionLabel(texts, current),
                    {std::string(texts.chatPermissions()), std::string(texts.sessionControlsWhenAgentAsks()),
                     dynamicFromProbe(inputs.cliOptions.claudePermissionModes, claudePermissionOptions(texts), current),
                     current, field});
}

LauncherContextPill grokPermissionPill(const AppLocalizations& texts, const LauncherPillInputs& inputs) {
  const auto& current = inputs.defaults.grokPermissionMode;
  return pickerPill(grokPermissionLabel(texts, current),
                    {std::string(texts.chatPermissions()), std::string(texts.sessionControlsWhenGrokAsks()),
                     dynamicFromProbe(inputs.cliOptions.grokPermissionModes, grokPermissionOptions(texts), current),
                     current, LaunchField::grokPermissionMode});
}

LauncherContextPill antigravityPermissionPill(const AppLocalizations& texts, const LauncherPillInputs& inputs) {
  const auto& current = inputs.defaults.antigravityPermissionMode;
  return pickerPill(antigravityPermissionLabel(texts, current),
                    {std::string(texts.chatPermissions()), std::string(texts.sessionControlsWhenAgentAsks()),
                     antigravityPermissionOptions(texts), current, LaunchField::antigravityPermissionMode});
}

// `deepseek` decides which saved values fill the sheet and, through the sheet's field methods,
// where picks are written. With true, the sandbox is read from deepseekSandbox and sandboxField()
// answers LaunchField::deepseekSandbox. The probed option lists are Codex's in both cases.
LauncherContextPill codexPill(const AppLocalizations& texts, const LauncherPillInputs& inputs, bool deepseek) {
  const auto& defaults = inputs.defaults;
  CodexSheetOpening sheet;
  sheet.deepseek = deepseek;
  sheet.title = std::string(texts.profileAdvanced());
  sheet.description = std::string(texts.sessionSandboxApprovalsSearchRun());
  sheet.sandbox = deepseek ? defaults.deepseekSandbox : defaults.codexSandbox;
  sheet.approval = deepseek ? defaults.deepseekApprovalPolicy : defaults.codexApprovalPolicy;
  sheet.search = deepseek ? defaults.deepseekSearch : defaults.codexSearch;
  // Needs sheet.sandbox set above, since the current value is passed in to stay selectable even
  // when the CLI did not report it. The approval list below depends on sheet.approval in the same
  // way.
  sheet.sandboxOptions = dynamicFromProbe(inputs.cliOptions.codexSandboxModes, codexSandboxOptions(texts), sheet.sandbox);
  sheet.approvalOptions =
      dynamicFromProbe(inputs.cliOptions.codexApprovalPolicies, codexApprovalOptions(texts), sheet.approval);
  // The pill shows the sandbox alone; approval and search are seen inside the sheet. The label is
  // taken before the sheet is moved into the pill.
  std::string label = codexSandboxLabel(texts, sheet.sandbox);
  return {LauncherPillSlot::permission, kPermissionPillKey, std::move(label), std::move(sheet)};
}

LauncherContextPill antigravityModelPill(const AppLocalizations& texts, const LauncherPillInputs& inputs) {
  const std::string& model = inputs.defaults.antigravityModel;
  // A saved id of spaces alone counts as no choice, so the pill reads as the CLI default.
  const bool chosen = !trimWhiteSpace(model).empty();
  std::string label = chosen ? antigravityFamilyLabel(catalogueOf(inputs, AgentBrand::antigravity), model)
                             : std::string(texts.sessionCliDefault());
  return {LauncherPillSlot::model, kModelPillKey, std::move(label),
          ModelSwitchOpening{AgentBrand::antigravity, model, "",
                             std::string(texts.sessionChooseModelReasoningNew())}};
}

std::optional<LauncherContextPill> antigravityEffortPill(const AppLocalizations& texts,
                                                         const LauncherPillInputs& inputs) {
  const std::string& model = inputs.defaults.antigravityModel;
  const auto variants = antigravityEffortVariants(catalogueOf(inputs, AgentBrand::antigravity), model, "");
  // A model without effort variants gets no effort pill, and the row closes up around it.
  if (variants.empty()) return std::nullopt;
  // An id that names no effort gives an empty current value, which the label below shows as the
  // CLI default.
  const std::string current = antigravityEffortOf(model).value_or("");
  OptionPickerOpening picker;
  picker.title = std::string(texts.commonEffort());
  picker.description = std::string(texts.sessionChooseEffort());
  picker.current = current;
  picker.field = LaunchField::antigravityEffort;
  // The label is the readable form, while the value stays the raw variant, which
  // antigravityModelWithEffort later receives.
  for (const auto& variant : variants) picker.options.push_back({effortLabel(variant), variant});
  std::string label = current.empty() ? std::string(texts.sessionCliDefault()) : effortLabel(current);
  return LauncherContextPill{LauncherPillSlot::effort, kEffortPillKey, std::move(label), std::move(picker)};
}

}  // namespace

// Works on its own copy and returns it, so the caller's record is unchanged until the result is
// stored.
NewSessionDefaults withLaunchField(NewSessionDefaults defaults, LaunchField field, std::string_view value) {
  std::string text(value);
  switch (field) {
    case LaunchField::claudePermissionMode: defaults.claudePermissionMode = text; break;
    case LaunchField::zaiPermissionMode: defaults.zaiPermissionMode = text; break;
    case LaunchField::grokPermissionMode: defaults.grokPermissionMode = text; break;
    case LaunchField::antigravityPermissionMode: defaults.antigravityPermissionMode = text; break;
    case LaunchField::antigravityEffort:
      // There is no separate effort to set: the pick rewrites the saved model id, so this field
      // and the model pill change the same value.
      defaults.antigravityModel = antigravityModelWithEffort(defaults.antigravityModel, text);
      break;
    case LaunchField::codexSandbox: defaults.codexSandbox = text; break;
    case LaunchField::codexApprovalPolicy: defaults.codexApprovalPolicy = text; break;
    // Text other than exactly "on", such as "off" or an empty string, switches search off.
    case LaunchField::codexSearch: defaults.codexSearch = text == "on"; break;
    case LaunchField::deepseekSandbox: defaults.deepseekSandbox = text; break;
    case LaunchField::deepseekApprovalPolicy: defaults.deepseekApprovalPolicy = text; break;
    case LaunchField::deepseekSearch: defaults.deepseekSearch = text == "on"; break;
    case LaunchField::piFlavor: defaults.piFlavor = text == "omp" ? PiFlavor::omp : PiFlavor::pi; break;
  }
  return defaults;
}

std::pair<std::string, std::string> savedModelSelection(const NewSessionDefaults& defaults, AgentBrand brand) {
  switch (brand) {
    case AgentBrand::claude: return {defaults.claudeModel, defaults.claudeEffort};
    case AgentBrand::codex: return {defaults.codexModel, defaults.codexEffort};
    case AgentBrand::grok: return {defaults.grokModel, defaults.grokEffort};
    case AgentBrand::zai: return {defaults.zaiModel, defaults.zaiEffort};
    case AgentBrand::deepseek: return {defaults.deepseekModel, defaults.deepseekEffort};
    case AgentBrand::pi:
    // Pi and OMP share one saved model and effort, so a choice made under one flavour shows under
    // the other.
    case AgentBrand::omp: return {defaults.piModel, defaults.piEffort};
    case AgentBrand::antigravity: return {defaults.antigravityModel, ""};
  }
  // Reached for a brand outside the cases above; model and effort are then both empty.
  return {};
}

std::vector<LauncherContextPill> launcherContextPills(const AppLocalizations& texts, const LauncherPillInputs& inputs) {
  const auto& defaults = inputs.defaults;
  switch (inputs.kind) {
    case NewSessionKind::claude:
      return {modelPill(texts, inputs, AgentBrand::claude),
              claudePermissionPill(texts, inputs, defaults.claudePermissionMode, LaunchField::claudePermissionMode)};
    case NewSessionKind::codex:
      return {modelPill(texts, inputs, AgentBrand::codex), codexPill(texts, inputs, false)};
    case NewSessionKind::grok:
      return {modelPill(texts, inputs, AgentBrand::grok), grokPermissionPill(texts, inputs)};
    case NewSessionKind::zai:
      return {modelPill(texts, inputs, AgentBrand::zai),
              claudePermissionPill(texts, inputs, defaults.zaiPermissionMode, LaunchField::zaiPermissionMode)};
    case NewSessionKind::deepseek:
      return {modelPill(texts, inputs, AgentBrand::deepseek), codexPill(texts, inputs, true)};
    case NewSessionKind::pi:
      // An active brand other than OMP falls back to Pi, even one left over from another agent.
      return {modelPill(texts, inputs, inputs.activeBrand == AgentBrand::omp ? AgentBrand::omp : AgentBrand::pi)};
    case NewSessionKind::antigravity: {
      // Built step by step because the middle pill is optional: the row has three pills with
      // effort variants and two without.
      std::vector<LauncherContextPill> pills{antigravityModelPill(texts, inputs)};
      if (auto effort = antigravityEffortPill(texts, inputs)) pills.push_back(std::move(*effort));
      pills.push_back(antigravityPermissionPill(texts, inputs));
      return pills;
    }
    // A plain terminal and a custom command have no agent settings here, so their row is empty.
    case NewSessionKind::terminal:
    case NewSessionKind::custom:
      break;
  }
  return {};
}

BrandSelection modelSheetSelection(const ModelSwitchOpening& opened, const ModelSwitchChoice& choice) {
  BrandSelection selection;
  // Opened on effort "high" and answered with a new model but an empty effort, the selection is
  // the new model with "high".
  selection.model = choice.model.empty() ? opened.model : choice.model;
  selection.effort = choice.effort.empty() ? opened.effort : choice.effort;
  // Set even when both parts come from the opening, since answering the sheet is itself a choice.
  selection.explicitChoice = true;
  return selection;
}

LauncherPillWrites LauncherPillWrites::through(std::shared_ptr<NewSessionDefaultsNotifier> notifier) {
  LauncherPillWrites writes;
  // Both closures share ownership of the notifier and keep it alive as long as the writes exist.
  // The state is read when the change runs, so successive edits build on one another.
  writes.mutate = [notifier](std::function<NewSessionDefaults(NewSessionDefaults)> change) {
    notifier->update(change(notifier->state()));
  };
  writes.applySelection = [notifier](AgentBrand brand, BrandSelection selection) {
    notifier->applyBrandSelection(brand, selection);
  };
  return writes;
}

void LauncherPillWrites::write(LaunchField field, std::string value) const {
  // A default-constructed LauncherPillWrites has no target, and writing to it does nothing.
  if (!mutate) return;
  // The value moves into the closure, so the change owns its text and does not depend on this
  // call's parameter.
  mutate([field, value = std::move(value)](NewSessionDefaults defaults) {
    return withLaunchField(std::move(defaults), field, value);
  });
}

// Members are initialised in declaration order and opened_ is declared first, so the working
// values at the end must read opened_; `opened` has been moved from by then. The titles are copied
// into strings, so `texts` is not needed after construction.
CodexAdvancedSheetModel::CodexAdvancedSheetModel(const AppLocalizations& texts, CodexSheetOpening opened)
    : opened_(std::move(opened)),
      sandboxTitle_(texts.sessionSandbox()),
      sandboxInfo_(texts.sessionLimitsWhatAgentRead()),
      approvalsTitle_(texts.sessionApprovals()),
      approvalsInfo_(texts.sessionChooseWhenCodexAsks()),
      searchTitle_(texts.commonSearch()),
      searchInfo_(texts.sessionLetCodexUseWeb()),
      searchOptions_(searchOptions(texts)),
      sandbox_(opened_.sandbox),
      approval_(opened_.approval),
      search_(opened_.search) {}

CodexAdvancedSheetModel::Section CodexAdvancedSheetModel::sandbox() const {
  // Rebuilt on each call from the current pick, so a value the opened list lacks still appears as
  // an option.
  return {sandboxTitle_, sandboxInfo_, withSelectedOption(opened_.sandboxOptions, sandbox_), sandbox_};
}

CodexAdvancedSheetModel::Section CodexAdvancedSheetModel::approvals() const {
  return {approvalsTitle_, approvalsInfo_, withSelectedOption(opened_.approvalOptions, approval_), approval_};
}

CodexAdvancedSheetModel::Section CodexAdvancedSheetModel::search() const {
  // The flag is translated to the option value "on" or "off", the same words pickSearch reads
  // back.
  return {searchTitle_, searchInfo_, searchOptions_, search_ ? "on" : "off"};
}

std::string CodexAdvancedSheetModel::pickSandbox(std::string value) {
  // Changes the working value and leaves opened_ as it was, so opened() still tells the caller
  // what the sheet started from and which field to write.
  sandbox_ = std::move(value);
  return sandbox_;
}

std::string CodexAdvancedSheetModel::pickApproval(std::string value) {
  approval_ = std::move(value);
  return approval_;
}

bool CodexAdvancedSheetModel::pickSearch(std::string_view value) {
  search_ = value == "on";
  return search_;
}

}  // namespace vessa
