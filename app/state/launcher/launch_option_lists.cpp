/*
 * Builds the choices shown in the launcher and the short labels for what is chosen. Each option
 * pairs a translated label with the value the CLI understands, and an empty value stands for
 * leaving the choice to the CLI. The fixed lists can be narrowed or extended by dynamicFromProbe
 * with what a CLI reports, and both it and withSelectedOption keep a current value that the list
 * lacks.
 */
#include "state/launcher/launch_option_lists.h"

#include <algorithm>

#include "core/text/text_trim.h"
#include "core/text/utf8.h"
#include "domain/chat/model_probe/cli_options_probe.h"
#include "l10n/gen/app_localizations.h"
#include "state/chat/cli_option_labels.h"

namespace vessa {
namespace {

// Keeps the order of `values`, so callers set the display order by how they write the list.
std::vector<LaunchOption> labelled(const std::vector<std::string>& values,
                                   std::string (*label)(const AppLocalizations&, std::string_view),
                                   const AppLocalizations& texts) {
  std::vector<LaunchOption> options;
  for (const auto& value : values) options.push_back({label(texts, value), value});
  return options;
}

bool holds(const std::vector<LaunchOption>& options, std::string_view value) {
  return std::any_of(options.begin(), options.end(), [&](const LaunchOption& option) { return option.value == value; });
}

}  // namespace

std::vector<LaunchOption> claudePermissionOptions(const AppLocalizations& texts) {
  // The empty default stands last here and first in the Codex lists. dynamicFromProbe respects
  // either end when it puts the default back.
  return {{std::string(texts.chatAutoMode()), "auto"},          {std::string(texts.chatAcceptEdits()), "acceptEdits"},
          {std::string(texts.chatPlan()), "plan"},              {std::string(texts.sessionDonTAsk()), "dontAsk"},
          {std::string(texts.chatManual()), "manual"},          {std::string(texts.sessionBypass()), "bypassPermissions"},
          {std::string(texts.sessionCliDefault()), ""}};
}

std::vector<LaunchOption> codexSandboxOptions(const AppLocalizations& texts) {
  return {{std::string(texts.sessionDefault()), ""},
          {std::string(texts.sessionReadOnly()), "read-only"},
          {std::string(texts.sessionWorkspace()), "workspace-write"},
          {std::string(texts.sessionFullAccess()), "danger-full-access"}};
}

std::vector<LaunchOption> codexApprovalOptions(const AppLocalizations& texts) {
  auto options = labelled({"on-request", "never", "untrusted"}, codexApprovalLabel, texts);
  // Added by hand because its label comes from the catalogue entry for the default, not from
  // codexApprovalLabel.
  options.insert(options.begin(), {std::string(texts.sessionDefault()), ""});
  return options;
}

std::vector<LaunchOption> grokPermissionOptions(const AppLocalizations& texts) {
  // "default" is a real value in this list, not the empty one, so dynamicFromProbe would filter it
  // like any other.
  return labelled({"default", "acceptEdits", "auto", "dontAsk", "bypassPermissions", "plan"}, grokPermissionLabel,
                  texts);
}

std::vector<LaunchOption> antigravityPermissionOptions(const AppLocalizations& texts) {
  return labelled({"default", "accept-edits", "plan", "skip-permissions"}, antigravityPermissionLabel, texts);
}

std::vector<LaunchOption> searchOptions(const AppLocalizations& texts) {
  // Both values are non-empty: the choice labelled as default is stored as "off".
  return {{std::string(texts.sessionDefault()), "off"}, {std::string(texts.chatOn()), "on"}};
}

// Merges a fixed list with the values a CLI reported. With built-ins "", a, b, probed b, c and
// current a: b survives, c is added, "" returns to the front and a is appended, giving "", b, c,
// a.
std::vector<LaunchOption> dynamicFromProbe(const std::vector<std::string>& probed,
                                           const std::vector<LaunchOption>& builtIn, std::string_view current) {
  // The default is taken out first, since a probe need not list an empty value and the filter
  // would then drop it.
  const auto defaultAt = std::find_if(builtIn.begin(), builtIn.end(), [](const auto& o) { return o.value.empty(); });
  std::vector<LaunchOption> base;
  for (auto option = builtIn.begin(); option != builtIn.end(); ++option) {
    if (option != defaultAt) base.push_back(*option);
  }
  std::vector<LaunchOption> result;
  // An empty probe means nothing is known, so the built-ins stay as they are instead of all being
  // filtered out.
  if (probed.empty()) {
    result = base;
  } else {
    // Walks the built-ins, so the known options keep their own order and translated labels
    // whatever order the probe used.
    for (const auto& option : base) {
      if (std::find(probed.begin(), probed.end(), option.value) != probed.end()) result.push_back(option);
    }
    for (const auto& value : probed) {
      // Checking the result as well keeps a value that the probe lists twice from appearing twice.
      if (!value.empty() && !holds(base, value) && !holds(result, value)) {
        result.push_back({humanizeOptionValue(value), value});
      }
    }
  }
  if (defaultAt != builtIn.end()) {
    // A default that was not first goes to the end, even if it stood in the middle.
    if (defaultAt == builtIn.begin()) {
      result.insert(result.begin(), *defaultAt);
    } else {
      result.push_back(*defaultAt);
    }
  }
  const std::string_view kept = trimWhiteSpace(current);
  // A selection the CLI no longer reports stays visible; a blank one adds nothing.
  if (!kept.empty() && !holds(result, kept)) result.push_back({humanizeOptionValue(kept), std::string(kept)});
  return result;
}

std::vector<LaunchOption> withSelectedOption(std::vector<LaunchOption> options, std::string_view current) {
  const std::string_view kept = trimWhiteSpace(current);
  if (kept.empty() || holds(options, kept)) return options;
  // The raw value is its own label here, unlike in dynamicFromProbe, which makes it readable
  // first.
  options.push_back({std::string(kept), std::string(kept)});
  return options;
}

std::string piChipLabel(const AppLocalizations& texts, PiFlavor flavor) {
  if (flavor != PiFlavor::omp) return "Pi";
  return std::string(texts.commonPi()) + " · " + std::string(texts.commonOmp());
}

std::string modelConfigLabel(std::string_view effort, std::string_view effortWord, const AppLocalizations& texts,
                             std::string_view modelLabel) {
  const std::string_view model = trimWhiteSpace(modelLabel);
  const std::string level = lowerCaseText(trimWhiteSpace(effort));
  // Two blanks give one combined text. With just one blank, that half gets its own default text:
  // effort " High " and no model give the default model text with "high".
  if (model.empty() && level.empty()) return std::string(texts.sessionCliDefaults());
  const std::string modelText = model.empty() ? std::string(texts.sessionCliDefaultModel()) : std::string(model);
  // `effortWord` is used only in this fallback. The level is lower-cased above, while the model
  // label keeps its case.
  const std::string effortText = level.empty() ? texts.sessionCliDefault2(effortWord) : level;
  return texts.chatUsageModelLabel(modelText, effortText);
}

}  // namespace vessa
