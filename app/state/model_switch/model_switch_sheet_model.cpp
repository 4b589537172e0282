/*
 * Holds the state behind two sheets, one that switches model, effort and speed and one that
 * switches permissions, and works out their rows, whether apply is enabled and what choice is
 * handed back. Both keep each initial value beside the chosen one, and applying is possible once
 * they differ. The model sheet gets its initial values from the first setCatalog call, the
 * permission sheet from its constructor. Sections are built afresh from the current choice on each
 * call, and a selected value the lists don't know is mostly added as a row of its own. The last
 * function picks the catalogue to show.
 */
#include "state/model_switch/model_switch_sheet_model.h"

#include <algorithm>

#include "core/text/text_trim.h"
#include "domain/chat/model_probe/model_labels.h"
#include "domain/chat/model_probe/model_selection.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_cli/agent_brand_label.h"
#include "state/chat/cli_option_labels.h"
#include "core/providers/provider_container.h"
#include "domain/agent_control/model_catalog_baseline.h"
#include "state/agent_control/model_catalog.h"

namespace vessa {
namespace {

std::string lower(std::string_view text) {
  std::string result(text);
  // std::tolower is undefined for negative values, so each char goes in as unsigned char.
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return result;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

std::string upperFirst(std::string_view text) { return effortLabel(text); }

// The deepseek brand shares the captions, the speed section and the sandbox and approval settings
// of codex, but has its own effort values below.
bool isCodexBrand(AgentBrand brand) { return brand == AgentBrand::codex || brand == AgentBrand::deepseek; }

// Used where the catalogue names no efforts for a model. The order here is the order of the rows.
std::vector<std::string> effortValuesFor(AgentBrand brand) {
  switch (brand) {
    case AgentBrand::claude:
    case AgentBrand::zai:
      return {"low", "medium", "high", "xhigh", "max"};
    case AgentBrand::codex:
      return {"low", "medium", "high", "xhigh"};
    case AgentBrand::deepseek:
      return {"high", "max"};
    case AgentBrand::grok:
      return {"none", "minimal", "low", "medium", "high", "xhigh", "max"};
    case AgentBrand::pi:
    case AgentBrand::omp:
      return {"off", "minimal", "low", "medium", "high", "xhigh", "max"};
    case AgentBrand::antigravity:
      return {"high", "medium", "low"};
  }
  return {};
}

// Brands outside `catalogued`, and values without a translated text here, get their label from
// effortLabel.
std::string effortOptionLabel(const AppLocalizations& texts, AgentBrand brand, const std::string& value) {
  const bool catalogued = brand == AgentBrand::claude || brand == AgentBrand::zai || isCodexBrand(brand);
  if (catalogued) {
    if (value == "low") return std::string(texts.chatLow());
    if (value == "medium") return std::string(texts.chatMedium());
    if (value == "high") return std::string(texts.chatHigh());
    if (value == "xhigh") return std::string(texts.chatXhigh());
    if (value == "max") return std::string(texts.chatMax());
  }
  return upperFirst(value);
}

// Gives the candidate's own spelling, whatever the case of `level`. An unknown level is kept
// rather than dropped: " Turbo " becomes "turbo", and effortSection can still show it as a row.
// Null or blank gives an empty string.
std::string matchEffortValue(const std::optional<std::string>& level, const std::vector<std::string>& candidates) {
  const std::string wanted = lower(trimWhiteSpace(level.value_or("")));
  if (wanted.empty()) return {};
  for (const auto& candidate : candidates) {
    if (equalsIgnoringCase(candidate, wanted)) return candidate;
  }
  return wanted;
}

std::vector<SheetOption> withSelectedOption(std::vector<SheetOption> options, std::string_view selected) {
  const std::string value(trimWhiteSpace(selected));
  if (value.empty()) return options;
  if (std::none_of(options.begin(), options.end(), [&](const SheetOption& o) { return o.value == value; })) {
    // The value doubles as its label; modelSection looks for such rows to give them a better one.
    options.push_back({value, value});
  }
  return options;
}

std::vector<std::string> valuesOf(const std::vector<ModelOption>& options) {
  std::vector<std::string> values;
  for (const auto& option : options) values.push_back(option.value);
  return values;
}

}  // namespace

// An equal name wins, ignoring case. Failing that, an alias counts only when a single entry shares
// it: with two such entries the match would be a guess, so the result is empty, as it is for a
// blank model.
std::string matchModelOption(std::string_view currentModel, const std::vector<std::string>& values) {
  const std::string wanted = lower(trimWhiteSpace(currentModel));
  if (wanted.empty()) return {};
  for (const auto& value : values) {
    if (lower(value) == wanted) return value;
  }
  std::vector<std::string> sharing;
  for (const auto& value : values) {
    if (sharesClaudeAlias(value, wanted)) sharing.push_back(value);
  }
  return sharing.size() == 1 ? sharing.front() : std::string();
}

std::vector<ModelOption> mergeModelOptionsWithCurrent(const std::vector<ModelOption>& options,
                                                      const std::optional<std::string>& currentModel) {
  // A current model that matches by alias counts as present, so the list stays as it is. A blank
  // one matches nothing and goes on to mergeWithCurrent.
  if (!matchModelOption(currentModel.value_or(""), valuesOf(options)).empty()) return options;
  return mergeWithCurrent(options, currentModel);
}

ModelSwitchSheetModel::ModelSwitchSheetModel(std::shared_ptr<const AppLocalizations> texts, AgentBrand brand,
                                             std::optional<std::string> currentModel,
                                             std::optional<std::string> currentThinking)
    : texts_(std::move(texts)),
      brand_(brand),
      currentModel_(std::move(currentModel)),
      currentThinking_(std::move(currentThinking)) {}

std::vector<ModelOption> ModelSwitchSheetModel::options() const {
  return mergeModelOptionsWithCurrent(catalog_, currentModel_);
}

// The first call seeds the selection and what applyEnabled compares it with, so it has to come
// before the choose methods. Later calls replace the catalogue and, for brands other than
// antigravity, may still move an untouched model.
void ModelSwitchSheetModel::setCatalog(std::vector<ModelOption> catalog) {
  catalog_ = std::move(catalog);
  if (isAntigravity()) {
    if (seeded_) return;
    const std::string current(trimWhiteSpace(currentModel_.value_or("")));
    // An antigravity model id holds family and effort together. They are kept apart here and
    // joined again by antigravitySelectedId.
    initialModel_ = model_ = antigravityModelFamily(current);
    initialEffort_ = effort_ = antigravityEffortOf(current).value_or("");
    seeded_ = true;
    return;
  }
  // Reads catalog_, which therefore has to be stored first.
  const auto merged = options();
  const std::string matched = matchModelOption(currentModel_.value_or(""), valuesOf(merged));
  if (!seeded_) {
    initialModel_ = model_ = matched;
    auto candidates = effortValuesForModel(merged, matched);
    // A model without efforts of its own falls back to the list of the brand, the same rule
    // effortSection follows.
    if (candidates.empty()) candidates = effortValuesFor(brand_);
    initialEffort_ = effort_ = matchEffortValue(currentThinking_, candidates);
    seeded_ = true;
    return;
  }
  // A catalogue that arrives late may still pick the entry, until the user
  // has picked one himself.
  if (model_ == initialModel_ && !matched.empty() && matched != initialModel_) {
    initialModel_ = model_ = matched;
    // No fallback to the brand's list is needed: matching against an empty list returns the
    // lower-cased level, and the brand's values are lower case already.
    initialEffort_ = effort_ = matchEffortValue(currentThinking_, effortValuesForModel(merged, matched));
  }
}

void ModelSwitchSheetModel::chooseModel(const std::string& value) {
  model_ = value;
  if (isAntigravity()) {
    // Reads model_, so the new family must be set before this call.
    const auto variants = antigravityVariants();
    if (std::find(variants.begin(), variants.end(), effort_) == variants.end()) {
      // The effort is kept when the new family offers it too; otherwise the first variant is
      // taken, or none when the family has no variants.
      effort_ = variants.empty() ? std::string() : variants.front();
    }
    return;
  }
  effort_ = resolveEffortSelection(options(), value, effort_);
}

void ModelSwitchSheetModel::chooseEffort(const std::string& value) { effort_ = value; }

// Works as a toggle: choosing "fast" twice ends with an empty tier, which means none is chosen.
void ModelSwitchSheetModel::chooseTier(const std::string& value) { tier_ = tier_ == value ? std::string() : value; }

std::string ModelSwitchSheetModel::description() const {
  const std::string label = brandLabel(brand_, texts_.get());
  if (isCodexBrand(brand_) || brand_ == AgentBrand::grok) return texts_->chatChangeModelReasoningSession(label);
  return texts_->chatChangeModelReasoningSession2(label);
}

SheetSection ModelSwitchSheetModel::modelSection() const {
  SheetSection section{std::string(texts_->chatModel()), {}, model_};
  if (isAntigravity()) {
    std::vector<std::string> families;
    for (const auto& option : catalog_) {
      const std::string family = antigravityModelFamily(option.value);
      // Several entries can belong to one family, differing in effort. The first of them gives the
      // row its place and label.
      if (std::find(families.begin(), families.end(), family) != families.end()) continue;
      families.push_back(family);
      section.options.push_back({antigravityFamilyLabel(catalog_, option.value), family});
    }
    // The selected family gets a row even if the catalogue doesn't list it.
    section.options = withSelectedOption(std::move(section.options), model_);
    for (auto& option : section.options) {
      // A label equal to its value is most likely the row just added, so the family label is
      // looked up for it.
      if (option.label == option.value) option.label = antigravityFamilyLabel(catalog_, option.value);
    }
    return section;
  }
  // options() has already dealt with a current model that the catalogue lacks, so no selected row
  // is added here.
  for (const auto& option : options()) section.options.push_back({option.label, option.value});
  return section;
}

std::vector<std::string> ModelSwitchSheetModel::antigravityVariants() const {
  return antigravityEffortVariants(catalog_, model_, currentModel_.value_or(""));
}

// Without a value there is no effort to choose, which happens only for an antigravity family
// without variants. Other brands get a section in any case.
std::optional<SheetSection> ModelSwitchSheetModel::effortSection() const {
  if (isAntigravity()) {
    const auto variants = antigravityVariants();
    if (variants.empty()) return std::nullopt;
    SheetSection section{std::string(texts_->commonEffort()), {}, effort_};
    for (const auto& variant : variants) section.options.push_back({upperFirst(variant), variant});
    return section;
  }
  const std::string caption(isCodexBrand(brand_) ? texts_->chatReasoning() : texts_->chatThinking());
  SheetSection section{caption, {}, effort_};
  // Looked up for the model chosen now, so the rows change with chooseModel.
  const auto own = effortValuesForModel(options(), model_);
  if (!own.empty()) {
    for (const auto& value : own) section.options.push_back({upperFirst(value), value});
  } else {
    for (const auto& value : effortValuesFor(brand_)) {
      section.options.push_back({effortOptionLabel(*texts_, brand_, value), value});
    }
  }
  // Keeps a level that neither list knows visible, as matchEffortValue may have passed one
  // through.
  section.options = withSelectedOption(std::move(section.options), effort_);
  return section;
}

// No row has an empty value, so with an empty tier_ none of the three is selected.
std::optional<SheetSection> ModelSwitchSheetModel::speedSection() const {
  if (!isCodexBrand(brand_)) return std::nullopt;
  return SheetSection{std::string(texts_->chatSpeed()),
                      {{std::string(texts_->chatPriority()), "priority"},
                       {std::string(texts_->chatFast()), "fast"},
                       {std::string(texts_->chatFlex()), "flex"}},
                      tier_};
}

std::string ModelSwitchSheetModel::antigravitySelectedId() const {
  return antigravityModelWithEffort(model_, effort_);
}

// For antigravity the joined id is compared with the current model, so a change of effort alone is
// enough. For other brands the tier has no initial value to compare with: any chosen tier counts
// as a change.
bool ModelSwitchSheetModel::applyEnabled() const {
  if (isAntigravity()) {
    return !model_.empty() && antigravitySelectedId() != trimWhiteSpace(currentModel_.value_or(""));
  }
  return model_ != initialModel_ || effort_ != initialEffort_ || !tier_.empty();
}

// The fields are effort, model and tier, in this order, and an empty string means no change. If
// only the effort went from "low" to "high", the result is {"high", "", ""}. Antigravity sends its
// effort inside the model id, so the first field stays empty.
ModelSwitchChoice ModelSwitchSheetModel::choice() const {
  if (isAntigravity()) return {std::string(), antigravitySelectedId(), std::string()};
  return {effort_ != initialEffort_ ? effort_ : std::string(), model_ != initialModel_ ? model_ : std::string(), tier_};
}

// --- Permissions ------------------------------------------------------------

std::string matchExactOption(const std::optional<std::string>& value, const std::vector<std::string>& recognised) {
  std::string trimmed(trimWhiteSpace(value.value_or("")));
  // "default" is read as "manual" where the brand knows that mode, as claude and zai do. The lists
  // of grok and antigravity have a "default" of their own and no "manual", so there it stays.
  if (trimmed == "default" && std::find(recognised.begin(), recognised.end(), "manual") != recognised.end()) {
    trimmed = "manual";
  }
  // An empty value is itself an entry in some lists, where it stands for the default row.
  if (trimmed.empty()) return {};
  for (const auto& candidate : recognised) {
    if (equalsIgnoringCase(candidate, trimmed)) return candidate;
  }
  // An unknown value keeps its spelling, and dynamicOptions adds a row for it.
  return trimmed;
}

// Merges the built-in rows with the values a probe reported. Known values keep the built-in label
// and order, built-in rows the probe doesn't list are dropped, and new ones follow with a label
// made from the value. With built-in "", "read-only" and "workspace-write" and probed "read-only"
// and "custom", the rows are "", "read-only" and "custom".
std::vector<SheetOption> dynamicOptions(const std::vector<std::string>& probed, const std::vector<SheetOption>& builtIn,
                                        std::string_view selected) {
  std::optional<SheetOption> fallback;
  bool fallbackFirst = false;
  std::vector<SheetOption> others;
  for (std::size_t i = 0; i < builtIn.size(); ++i) {
    // The first row with an empty value is the default. It is set aside because a probe need not
    // list it, and would otherwise remove it.
    if (builtIn[i].value.empty() && !fallback) {
      fallback = builtIn[i];
      // Remembers which end the default goes back to: first in the sandbox rows, last in those of
      // claude.
      fallbackFirst = others.empty();
    } else {
      others.push_back(builtIn[i]);
    }
  }
  std::vector<SheetOption> list;
  // An empty probe means nothing is known, not that nothing is allowed, so all built-in rows stay.
  if (probed.empty()) {
    list = others;
  } else {
    const auto listed = [&](const std::string& value) {
      return std::find(probed.begin(), probed.end(), value) != probed.end();
    };
    for (const auto& option : others) {
      if (listed(option.value)) list.push_back(option);
    }
    for (const auto& value : probed) {
      const bool known = std::any_of(builtIn.begin(), builtIn.end(), [&](const SheetOption& o) { return o.value == value; });
      if (!value.empty() && !known) list.push_back({humanizeOptionValue(value), value});
    }
  }
  if (fallback) {
    if (fallbackFirst) {
      list.insert(list.begin(), *fallback);
    } else {
      list.push_back(*fallback);
    }
  }
  const std::string wanted(trimWhiteSpace(selected));
  // Runs after the default is back in place, so an unlisted selection always ends up last.
  if (!wanted.empty() && std::none_of(list.begin(), list.end(), [&](const SheetOption& o) { return o.value == wanted; })) {
    list.push_back({humanizeOptionValue(wanted), wanted});
  }
  return list;
}

namespace {

// Must hold the same values as builtInPermissionOptions, since rows are later compared with the
// selection exactly, case included. Brands in the default branch have no permission mode.
std::vector<std::string> permissionValuesOf(AgentBrand brand) {
  switch (brand) {
    case AgentBrand::grok:
      return {"default", "acceptEdits", "auto", "dontAsk", "bypassPermissions", "plan"};
    case AgentBrand::claude:
    case AgentBrand::zai:
      return {"auto", "acceptEdits", "plan", "dontAsk", "manual", "bypassPermissions", ""};
    case AgentBrand::omp:
      return {"always-ask", "write", "yolo"};
    case AgentBrand::antigravity:
      return {"default", "accept-edits", "plan", "skip-permissions"};
    default:
      return {};
  }
}

// The same values as the rows in codexSections; the empty one selects the default row there.
const std::vector<std::string> kSandboxValues = {"", "read-only", "workspace-write", "danger-full-access"};
const std::vector<std::string> kApprovalValues = {"", "on-request", "never", "untrusted"};

}  // namespace

PermissionSwitchSheetModel::PermissionSwitchSheetModel(std::shared_ptr<const AppLocalizations> texts, AgentBrand brand,
                                                       Current current)
    : texts_(std::move(texts)), brand_(brand), current_(std::move(current)) {
  initialPermissionMode_ = permissionMode_ = matchExactOption(current_.permissionMode, permissionValuesOf(brand_));
  initialSandbox_ = sandbox_ = matchExactOption(current_.sandboxPolicy, kSandboxValues);
  initialApproval_ = approval_ = matchExactOption(current_.approvalPolicy, kApprovalValues);
  // Only an explicit true counts as on.
  initialSearch_ = search_ = current_.searchEnabled == true;
}

// No brand is in both this group and isCodexLike. The pi brand is in neither, so it gets no
// sections and applying stays disabled.
bool PermissionSwitchSheetModel::usesPermissionMode() const {
  return brand_ == AgentBrand::claude || brand_ == AgentBrand::zai || brand_ == AgentBrand::grok ||
         brand_ == AgentBrand::antigravity || brand_ == AgentBrand::omp;
}

bool PermissionSwitchSheetModel::isCodexLike() const { return isCodexBrand(brand_); }

void PermissionSwitchSheetModel::chooseSandbox(const std::string& value) {
  sandbox_ = value;
  // Full access moves an approval still at its default to "never". An approval already chosen is
  // left alone, and going back to a narrower sandbox doesn't undo the change.
  if (value == "danger-full-access" && approval_.empty()) approval_ = "never";
}

std::vector<SheetOption> PermissionSwitchSheetModel::builtInPermissionOptions() const {
  const auto& t = *texts_;
  switch (brand_) {
    case AgentBrand::claude:
    case AgentBrand::zai:
      return {{std::string(t.chatAutoMode()), "auto"},   {std::string(t.chatAcceptEdits()), "acceptEdits"},
              {std::string(t.chatPlan()), "plan"},       {std::string(t.chatDonTAsk()), "dontAsk"},
              {std::string(t.chatManual()), "manual"},   {std::string(t.chatBypass()), "bypassPermissions"},
              {std::string(t.chatCliDefault()), ""}};
    case AgentBrand::grok: {
      std::vector<SheetOption> options;
      // Rows come straight from the value list, so for grok the two can't drift apart.
      for (const auto& value : permissionValuesOf(brand_)) options.push_back({grokPermissionLabel(t, value), value});
      return options;
    }
    case AgentBrand::omp:
      return {{"Always ask", "always-ask"}, {"Approve writes", "write"}, {"YOLO", "yolo"}};
    case AgentBrand::antigravity:
      return {{std::string(t.chatCliDefault()), "default"},
              {std::string(t.chatAcceptEdits()), "accept-edits"},
              {std::string(t.chatPlan()), "plan"},
              {std::string(t.chatBypass()), "skip-permissions"}};
    default:
      return {};
  }
}

// For omp and antigravity the result is empty, which makes dynamicOptions show all their built-in
// rows.
std::vector<std::string> PermissionSwitchSheetModel::probedPermissionModes() const {
  if (brand_ == AgentBrand::grok) return cli_.grokPermissionModes;
  if (brand_ == AgentBrand::claude || brand_ == AgentBrand::zai) return cli_.claudePermissionModes;
  return {};
}

std::optional<SheetSection> PermissionSwitchSheetModel::permissionSection() const {
  if (!usesPermissionMode()) return std::nullopt;
  return SheetSection{std::string(texts_->chatPermissions()),
                      dynamicOptions(probedPermissionModes(), builtInPermissionOptions(), permissionMode_),
                      permissionMode_};
}

// Shown for information only: applyEnabled and choice leave the sandbox out for grok.
std::optional<PermissionSwitchSheetModel::ReadOnlyRow> PermissionSwitchSheetModel::grokSandboxRow() const {
  if (brand_ != AgentBrand::grok) return std::nullopt;
  return ReadOnlyRow{std::string(texts_->chatSandbox()),
                     grokSandboxProfileLabel(*texts_, trimWhiteSpace(current_.sandboxPolicy.value_or(""))),
                     std::string(texts_->chatFixedSessionStartNew())};
}

std::vector<SheetSection> PermissionSwitchSheetModel::codexSections() const {
  if (!isCodexLike()) return {};
  const auto& t = *texts_;
  const std::vector<SheetOption> sandboxes = {{std::string(t.chatDefaultWorkspace()), ""},
                                              {std::string(t.chatReadOnly()), "read-only"},
                                              {std::string(t.chatWorkspace()), "workspace-write"},
                                              {std::string(t.chatFullAccess()), "danger-full-access"}};
  std::vector<SheetOption> approvals = {{std::string(t.chatCliDefault()), ""}};
  for (const char* value : {"on-request", "never", "untrusted"}) approvals.push_back({codexApprovalLabel(t, value), value});
  // Web search has no probed values; its bool is turned into "on" or "off" to match a row.
  return {
      {std::string(t.chatSandbox()), dynamicOptions(cli_.codexSandboxModes, sandboxes, sandbox_), sandbox_},
      {std::string(t.chatCommandApproval()), dynamicOptions(cli_.codexApprovalPolicies, approvals, approval_), approval_},
      {std::string(t.chatWebSearch()), {{std::string(t.chatOff()), "off"}, {std::string(t.chatOn()), "on"}},
       search_ ? "on" : "off"},
  };
}

bool PermissionSwitchSheetModel::applyEnabled() const {
  if (usesPermissionMode()) return permissionMode_ != initialPermissionMode_;
  if (isCodexLike()) return sandbox_ != initialSandbox_ || approval_ != initialApproval_ || search_ != initialSearch_;
  return false;
}

// Unlike the model sheet, this hands back the full state of the brand's group, changed or not.
// Fields of the other group keep their defaults.
PermissionSwitchChoice PermissionSwitchSheetModel::choice() const {
  PermissionSwitchChoice result;
  if (usesPermissionMode()) result.permissionMode = permissionMode_;
  if (isCodexLike()) {
    result.sandboxPolicy = sandbox_;
    result.approvalPolicy = approval_;
    result.searchEnabled = search_;
  }
  return result;
}

}  // namespace vessa

namespace vessa {

// Tries three sources in turn: the provider's value, then the catalogue held in memory for this
// key, then the built-in baseline of the brand. There is thus a snapshot to show even before the
// provider has one, and its source field marks a baseline as such.
ModelCatalogSnapshot shownModelCatalog(ProviderContainer& container, const ModelCatalogKey& key) {
  const auto value = container.read(availableModelsProvider(key));
  if (const auto* snapshot = value.valueOrNull()) return *snapshot;
  const auto memory = container.read(modelCatalogMemoryProvider);
  if (auto found = memory->find(key); found != memory->end()) return found->second;
  return ModelCatalogSnapshot{modelCatalogBaseline(key.brand), ModelCatalogSource::baseline, std::nullopt};
}

}  // namespace vessa
