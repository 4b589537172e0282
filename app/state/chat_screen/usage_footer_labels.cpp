/*
 * Builds the text of the usage footer: live tasks, model, permissions, then context size and
 * workspace. Each part has its own function, and joinNonEmpty leaves out an empty part together
 * with its separator. The facts come from the agent's status line, an override or pending choice,
 * and the stored session data, and each function sets its own order among them. liveStatusFor and
 * chatUsageModelSelection prepare inputs for these labels, while chatUsageFooterLabel passes on
 * neither live status nor overrides.
 */
#include "state/chat_screen/usage_footer_labels.h"

#include <cmath>
#include <cstdio>

#include "core/text/text_trim.h"
#include "domain/chat/model_probe/model_labels.h"
#include "domain/chat/path_scope.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_control/agent_permission_overrides.h"
#include "state/agent_control/pending_model_overrides.h"
#include "state/chat/cli_option_labels.h"
#include "state/observation/agent_live_status.h"

namespace vessa {
namespace {

// Absent, empty and blank values all become "", so callers need a single empty() test.
std::string trimmedOr(const std::optional<std::string>& value) {
  return value ? std::string(trimWhiteSpace(*value)) : std::string();
}

std::string joinNonEmpty(std::initializer_list<std::string> parts, std::string_view separator) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += separator;
    joined += part;
  }
  return joined;
}

constexpr std::string_view kFooterGap = "   ";
constexpr std::string_view kBypass = "bypassPermissions";

// The given count, else the data's, else one counted over the blocks.
template <class Counted>
std::int64_t runningCount(std::optional<std::int64_t> given, std::optional<std::int64_t> stored, Counted counted) {
  // A given 0 is an answer and not a gap: it hides a stored 3. The blocks are counted only when
  // both numbers are absent.
  if (given) return *given;
  return stored ? *stored : counted();
}

std::string countLabel(std::int64_t count, std::string_view one, const std::string& many) {
  // Zero and negative counts give no label, which drops the part from the footer.
  if (count < 1) return {};
  return count == 1 ? std::string(one) : many;
}

std::string grokContextLabel(const ChatSessionData& data, const std::optional<std::string>& overrideMode,
                             const std::optional<AgentStatusLine>& live, const AppLocalizations& texts) {
  std::string stored = trimmedOr(data.permissionMode);
  std::string fromOverride = trimmedOr(overrideMode);
  if (live && live->asksApproval == true) {
    if (stored == kBypass) stored.clear();
    if (fromOverride == kBypass) fromOverride.clear();
  }
  std::string mode;
  // With a live line its own mode is used, even an empty one. Without it the stored mode comes
  // first, then the override, except that an override of bypassPermissions is not shown: with
  // nothing stored, mode then stays empty.
  if (live) {
    mode = trimmedOr(live->permissionMode);
  } else if (!stored.empty()) {
    mode = stored;
  } else if (fromOverride != kBypass) {
    mode = fromOverride;
  }
  std::string label = grokPermissionLabel(texts, mode);
  // An empty label becomes the general permissions text, so this part of the footer does not
  // vanish for this agent.
  if (label.empty()) label = std::string(texts.chatPermissions());
  const std::string sandbox = grokSandboxLabel(texts, trimmedOr(data.sandboxPolicy));
  return sandbox.empty() ? label : texts.chatTimedNotice(label, sandbox);
}

}  // namespace

std::optional<AgentStatusLine> liveStatusFor(const ChatSessionData& data,
                                             const AgentLiveStatusObservation* observation, Instant now) {
  if (observation == nullptr || !observation->statusLine) return std::nullopt;
  // A line exactly kLiveStatusFreshness old still counts; only an older one is dropped.
  if (now - observation->at > kLiveStatusFreshness) return std::nullopt;
  // A line from another agent kind would put that agent's mode into this chat's footer.
  if (observation->statusLine->agent != data.agent) return std::nullopt;
  return observation->statusLine;
}

std::string chatUsageFooterLabel(const ChatSessionData& data, const AppLocalizations& texts) {
  // The chat screen's signatures contain this text, so changing a part or its wording here also
  // changes when that screen rebuilds.
  return joinNonEmpty({chatLiveTasksLabel(data, texts), chatUsageModelLabel(data, texts),
                       chatUsagePermissionLabel(data, texts), chatUsageTailLabel(data, texts)},
                      kFooterGap);
}

std::string chatLiveTasksLabel(const ChatSessionData& data, const AppLocalizations& texts,
                               std::optional<std::int64_t> subagentCount,
                               std::optional<std::int64_t> backgroundCount) {
  return joinNonEmpty(
      {chatSubagentsLabel(data, subagentCount, texts), chatBackgroundTasksLabel(data, backgroundCount, texts)}, ", ");
}

std::string chatSubagentsLabel(const ChatSessionData& data, std::optional<std::int64_t> count,
                               const AppLocalizations& texts) {
  // countRunningFooterTools returns a pair: its second number counts sub-agents, its first the
  // background tasks used in the next function.
  const std::int64_t n = runningCount(count, data.runningSubagentCount, [&] { return countRunningFooterTools(*data.blocks).second; });
  return countLabel(n, texts.chatSubagent(), texts.chatSubagents2(n));
}

std::string chatBackgroundTasksLabel(const ChatSessionData& data, std::optional<std::int64_t> count,
                                     const AppLocalizations& texts) {
  const std::int64_t n = runningCount(count, data.runningBackgroundCount, [&] { return countRunningFooterTools(*data.blocks).first; });
  return countLabel(n, texts.chatBackgroundTask(), texts.chatBackgroundTasks2(n));
}

std::string chatUsageModelLabel(const ChatSessionData& data, const AppLocalizations& texts,
                                const std::vector<ModelOption>& catalog,
                                std::optional<std::string_view> modelLabelOverride) {
  const std::string model = trimmedOr(data.model);
  // Without a model the whole part is empty, even when an override label or a thinking level
  // exists. chatUsageModelSelection therefore sets the model together with its label.
  if (model.empty()) return {};
  const std::string_view overrideLabel = modelLabelOverride ? trimWhiteSpace(*modelLabelOverride) : "";
  std::string label;
  if (!overrideLabel.empty()) {
    label = std::string(overrideLabel);
  } else if (data.agent == AgentKind::antigravity) {
    label = antigravityModelFooterLabel(model, catalog);
  } else {
    label = modelDisplayLabel(model, catalog);
  }
  const std::string level = trimmedOr(data.thinkingLevel);
  return level.empty() ? label : texts.chatUsageModelLabel(label, level);
}

std::string antigravityModelFooterLabel(std::string_view model, const std::vector<ModelOption>& options) {
  std::string label = antigravityFamilyLabel(options, model);
  // The effort is read out of the model text itself, so it can appear even when the session has no
  // thinking level.
  if (const auto effort = antigravityEffortOf(trimWhiteSpace(model))) label += " · " + effortLabel(*effort);
  return label;
}

std::string chatUsagePermissionLabel(const ChatSessionData& data, const AppLocalizations& texts,
                                     const std::optional<AgentStatusLine>& live,
                                     const AgentPermissionOverride* permissionOverride) {
  switch (data.agent) {
    case AgentKind::claude: {
      // A live mode comes first and a blank one falls back to the stored mode; an override is not
      // read for this agent.
      const std::string liveMode = live ? trimmedOr(live->permissionMode) : std::string();
      return claudePermissionLabel(texts, liveMode.empty() ? trimmedOr(data.permissionMode) : liveMode);
    }
    case AgentKind::codex: {
      // Each policy is picked by itself, so an override that holds only a sandbox policy leaves
      // the stored approval policy in place. An override policy that is set but blank still
      // replaces the stored one.
      const auto pick = [&](const std::optional<std::string>& fromOverride, const std::optional<std::string>& stored) {
        return permissionOverride && fromOverride ? trimmedOr(fromOverride) : trimmedOr(stored);
      };
      return codexPermissionLabel(texts,
                                  pick(permissionOverride ? permissionOverride->sandboxPolicy : std::nullopt,
                                       data.sandboxPolicy),
                                  pick(permissionOverride ? permissionOverride->approvalPolicy : std::nullopt,
                                       data.approvalPolicy));
    }
    case AgentKind::grok:
      return grokContextLabel(data, permissionOverride ? permissionOverride->permissionMode : std::nullopt, live,
                              texts);
    case AgentKind::pi: {
      // Only the omp flavor has a permission text; for the others the part is left out. A blank
      // override falls back to the stored mode.
      if (data.piFlavor != PiFlavor::omp) return {};
      const std::string fromOverride = permissionOverride ? trimmedOr(permissionOverride->permissionMode) : "";
      const std::string mode = fromOverride.empty() ? trimmedOr(data.permissionMode) : fromOverride;
      return mode.empty() ? std::string() : ompPermissionLabel(texts, mode);
    }
    case AgentKind::antigravity: {
      const auto mode = antigravityEffectivePermissionMode(data, live, permissionOverride);
      return mode ? antigravityPermissionLabel(texts, *mode) : std::string(texts.chatPermissions());
    }
  }
  return {};
}

std::optional<std::string> antigravityEffectivePermissionMode(const ChatSessionData& data,
                                                              const std::optional<AgentStatusLine>& live,
                                                              const AgentPermissionOverride* permissionOverride) {
  if (live) {
    const std::string liveMode = trimmedOr(live->permissionMode);
    if (!liveMode.empty()) return liveMode;
  }
  std::optional<std::string> mode;
  const std::string fromOverride = permissionOverride ? trimmedOr(permissionOverride->permissionMode) : "";
  const std::string stored = trimmedOr(data.permissionMode);
  // Used only when no live mode was found above: a non-blank override stands before the stored
  // mode, and mode stays absent without either.
  if (!fromOverride.empty()) {
    mode = fromOverride;
  } else if (!stored.empty()) {
    mode = stored;
  }
  // The agent's own footer draws no mode unless it runs without asking, so
  // a line without one rules out every other stored mode.
  if (live && live->agent == AgentKind::antigravity) {
    // An overriding or stored "skip-permissions" stays; another mode, or none at all, becomes
    // "default".
    return mode == "skip-permissions" ? *mode : std::string("default");
  }
  return mode;
}

std::string chatUsageTailLabel(const ChatSessionData& data, const AppLocalizations& texts,
                               const UsageTailInputs& inputs) {
  std::int64_t tokens = 0;
  // A live count wins even at 0, which then hides the token part instead of showing the stored
  // count.
  if (inputs.liveContextTokens) {
    tokens = *inputs.liveContextTokens;
  } else if (data.usage && data.usage->contextTokens) {
    tokens = *data.usage->contextTokens;
  }
  // The stored directory comes first here, unlike the token count above; the live one only fills
  // in for a blank.
  const std::optional<std::string> cwd = trimmedOr(data.cwd).empty() ? inputs.liveCwd : data.cwd;
  return joinNonEmpty({tokens > 0 ? texts.chatContextTokens(formatUsageCount(tokens)) : std::string(),
                       inputs.contextPressure ? contextPressureLabel(*inputs.contextPressure) : std::string(),
                       chatWorkspaceLabel(cwd, data.gitBranch, texts, inputs.projectPath)},
                      kFooterGap);
}

std::string chatWorkspaceLabel(const std::optional<std::string>& cwd, const std::optional<std::string>& branch,
                               const AppLocalizations& texts, const std::optional<std::string>& projectPath) {
  const std::string trimmedBranch = trimmedOr(branch);
  const std::string dir = trimmedOr(cwd);
  if (dir.empty()) return trimmedBranch;
  // The folder is named only when the agent works outside the project. With project "/a/app" and
  // branch "main", directory "/a/lib" shows "lib" with "main", while "/a/app/src" shows "main"
  // alone. A bare "~" counts as inside.
  const bool inside = dir == "~" || pathIsWithin(dir, projectPath ? std::optional<std::string_view>(*projectPath)
                                                                   : std::nullopt);
  const std::string folder = inside ? std::string() : lastPathSegment(dir);
  if (folder.empty()) return trimmedBranch;
  return trimmedBranch.empty() ? folder : texts.chatTimedNotice(folder, trimmedBranch);
}

std::string formatUsageCount(std::int64_t n) {
  if (n < 1000) return std::to_string(n);
  double divisor = 1e9;
  std::string_view suffix = "B";
  if (n < 1000000) {
    divisor = 1e3;
    suffix = "k";
  } else if (n < 1000000000) {
    divisor = 1e6;
    suffix = "M";
  }
  const double quotient = static_cast<double>(n) / divisor;
  char buffer[64];
  // One decimal is kept below 10 and none from there on: 1500 gives "1.5k" and 12345 gives "12k".
  std::snprintf(buffer, sizeof buffer, quotient < 10 ? "%.1f" : "%.0f", quotient);
  std::string text(buffer);
  // 2000 prints as "2.0" and ends as "2k"; 9960 rounds up to "10.0" and ends as "10k".
  if (text.size() > 2 && text.ends_with(".0")) text.resize(text.size() - 2);
  return text + std::string(suffix);
}

UsageModelSelection chatUsageModelSelection(const ChatSessionData& data, const std::optional<AgentStatusLine>& live,
                                            const PendingModelOverride* pending) {
  // A line from another agent kind is ignored as a whole, for the model and for the effort.
  const std::optional<AgentStatusLine> facts = live && live->agent == data.agent ? live : std::nullopt;
  const std::string receipt = trimmedOr(data.modelReceiptLabel);
  // A receipt counts only while no switch is pending and when it is at least as new as the
  // recorded model; equal times go to the receipt. A receipt without a time is ignored, while a
  // missing modelAt does not stand in its way.
  const bool receiptCounts = pending == nullptr && !receipt.empty() && data.modelReceiptAt &&
                             (!data.modelAt || *data.modelAt <= *data.modelReceiptAt);
  const std::string liveModel = facts ? trimmedOr(facts->model) : std::string();
  const std::string liveEffort = facts ? trimmedOr(facts->effort) : std::string();

  // The selection edits its own copy, so the caller's session data stays as it was.
  UsageModelSelection selection{data, std::nullopt};
  // The order is live line, receipt, pending choice, stored model. The first two also set
  // labelOverride, so their text is shown as reported; a pending model goes through the usual
  // label lookup.
  if (!liveModel.empty()) {
    selection.data.model = liveModel;
    selection.labelOverride = liveModel;
  } else if (receiptCounts) {
    selection.data.model = receipt;
    selection.labelOverride = receipt;
  } else if (pending != nullptr && !trimWhiteSpace(pending->model).empty()) {
    selection.data.model = pending->model;
  }
  // Effort is settled apart from the model, and a receipt has no part in it: a live line with a
  // model but no effort can be joined by a pending effort.
  if (!liveEffort.empty()) {
    selection.data.thinkingLevel = liveEffort;
  } else if (pending != nullptr && !trimWhiteSpace(pending->effort).empty()) {
    selection.data.thinkingLevel = pending->effort;
  }
  return selection;
}

}  // namespace vessa
