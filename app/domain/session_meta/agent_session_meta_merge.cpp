/*
 * Lays values read beside a transcript over a copy of the parsed chat. The entry point drops blank
 * text and picks a helper by the chat's agent; the helper parses the text and decides value by
 * value. For Codex and Grok the later of two timed models or thinking levels wins, and its time is
 * stored with it, so the next merge compares against that. The input chat is never changed, and it
 * comes back as it was when the text adds nothing.
 */
#include "domain/session_meta/agent_session_meta_merge.h"

#include "core/async/clock.h"
#include "core/text/text_trim.h"
#include "domain/discovery_claude/claude_session_meta.h"
#include "domain/discovery_codex/codex_rollout_files.h"
#include "domain/discovery_grok/grok_session_meta.h"

namespace vessa {
namespace {

bool blank(const std::optional<std::string>& text) { return !text || trimWhiteSpace(*text).empty(); }

// A value the data saw at `dataAt` gives way to one observed at `observedAt`;
// at the same moment the observation wins.
bool observationIsNewer(const std::optional<Instant>& observedAt, const std::optional<Instant>& dataAt) {
  // Without `observedAt` the answer is no, so an undated value can still fill a gap but replaces
  // nothing; without `dataAt` a dated observation wins.
  return observedAt && (!dataAt || !(*dataAt > *observedAt));
}

ChatSessionData withClaudeSessionMeta(const ChatSessionData& data, std::string_view text, Instant fetchedAt) {
  const auto meta = parseClaudeSessionMeta(text);
  if (!meta.model && !meta.sessionEffort && !meta.settingsEffort && !meta.procEffort) return data;
  std::optional<Instant> processStart;
  // The start is reckoned back from the arrival time. Fetched at 12:00:00 with 10 minutes elapsed,
  // the process started at 11:50:00; the test below then lets its effort replace a level set at
  // 11:49:57, but not one set at 11:49:58, which is exactly the margin.
  if (meta.procElapsed) processStart = fetchedAt - std::chrono::duration_cast<Duration>(*meta.procElapsed);

  ChatSessionData merged = data;
  if (blank(data.thinkingLevel)) {
    merged.thinkingLevel = meta.procEffort ? meta.procEffort : meta.sessionEffort ? meta.sessionEffort
                                                                                  : meta.settingsEffort;
  } else if (meta.procEffort && processStart && data.thinkingLevelAt &&
             *processStart - seconds(2) > *data.thinkingLevelAt) {
    // Only a process started after the transcript's setting runs with its
    // own flag; the margin absorbs the clocks' disagreement.
    merged.thinkingLevel = meta.procEffort;
  }
  if (!data.model) merged.model = meta.model;
  return merged;
}

ChatSessionData withCodexSessionMeta(const ChatSessionData& data, std::string_view text) {
  const auto meta = parseCodexSessionMeta(text);
  if (!meta.model && !meta.thinkingLevel && !meta.sandboxPolicy && !meta.approvalPolicy && !meta.searchEnabled &&
      !meta.cwd && !meta.gitBranch) {
    return data;
  }
  ChatSessionData merged = data;
  if (meta.model && (!data.model || observationIsNewer(meta.observedAt, data.modelAt))) {
    merged.model = meta.model;
    merged.modelAt = meta.observedAt;
  }
  if (meta.thinkingLevel && (!data.thinkingLevel || observationIsNewer(meta.observedAt, data.thinkingLevelAt))) {
    merged.thinkingLevel = meta.thinkingLevel;
    merged.thinkingLevelAt = meta.observedAt;
  }
  // Both policies are dated by the one `permissionAt`, so the two tests read the same time, and it
  // moves when either passes.
  const bool takeSandbox =
      meta.sandboxPolicy && (!data.sandboxPolicy || observationIsNewer(meta.observedAt, data.permissionAt));
  const bool takeApproval =
      meta.approvalPolicy && (!data.approvalPolicy || observationIsNewer(meta.observedAt, data.permissionAt));
  if (takeSandbox || takeApproval) {
    if (meta.sandboxPolicy) merged.sandboxPolicy = meta.sandboxPolicy;
    if (meta.approvalPolicy) merged.approvalPolicy = meta.approvalPolicy;
    merged.permissionAt = meta.observedAt;
  }
  if (meta.searchEnabled) merged.searchEnabled = meta.searchEnabled;
  if (meta.cwd) merged.cwd = meta.cwd;
  if (meta.gitBranch) merged.gitBranch = meta.gitBranch;
  return merged;
}

std::optional<std::string> preferred(const std::optional<std::string>& first,
                                     const std::optional<std::string>& second) {
  return first ? first : second;
}

ChatSessionData withGrokSessionMeta(const ChatSessionData& data, std::string_view text) {
  const auto meta = parseGrokSessionMeta(text);
  constexpr std::string_view kBypass = "bypassPermissions";
  // Stays false when the metadata has no `yoloMode`; then neither the permission mode nor its time
  // changes.
  const bool signalNewer = meta.yoloMode && observationIsNewer(meta.turnAt, data.permissionAt);
  std::optional<std::string> permissionMode = data.permissionMode;
  if (signalNewer && *meta.yoloMode) {
    permissionMode = std::string(kBypass);
  } else if (signalNewer && data.permissionMode == kBypass) {
    // Only the mode yolo set is taken back; one the user chose stays.
    permissionMode.reset();
  }
  // The mode is compared by its outcome: a newer signal that leaves it as it was, with nothing
  // else found, returns the chat untouched, so the signal's time is not stored either.
  if (!meta.model && !meta.thinkingLevel && !meta.sandboxProfile && !meta.contextTokens && !meta.cwd &&
      !meta.gitBranch && permissionMode == data.permissionMode) {
    return data;
  }

  ChatSessionData merged = data;
  merged.permissionMode = permissionMode;
  if (signalNewer) merged.permissionAt = meta.turnAt;
  const bool modelNewer = observationIsNewer(meta.updatedAt, data.modelAt);
  // The newer side is asked first and the other fills in, so newer metadata without a model keeps
  // the chat's model. In that case the time below stays too, since it must date the value actually
  // held.
  merged.model = modelNewer ? preferred(meta.model, data.model) : preferred(data.model, meta.model);
  if (modelNewer && meta.model) merged.modelAt = meta.updatedAt;
  const bool effortNewer = observationIsNewer(meta.updatedAt, data.thinkingLevelAt);
  merged.thinkingLevel =
      effortNewer ? preferred(meta.thinkingLevel, data.thinkingLevel) : preferred(data.thinkingLevel, meta.thinkingLevel);
  if (effortNewer && meta.thinkingLevel) merged.thinkingLevelAt = meta.updatedAt;
  merged.sandboxPolicy = preferred(data.sandboxPolicy, meta.sandboxProfile);
  // Replaces the whole `usage`: whatever else an earlier one held goes back to its default.
  if (meta.contextTokens) merged.usage = ChatUsage{.contextTokens = meta.contextTokens};
  if (meta.cwd) merged.cwd = meta.cwd;
  if (meta.gitBranch) merged.gitBranch = meta.gitBranch;
  return merged;
}

// One line: the model, a tab, the permission mode.
ChatSessionData withAntigravitySessionMeta(const ChatSessionData& data, std::string_view text) {
  // Only the end is trimmed. With an empty model the line starts with the tab, and trimming that
  // away would make the permission read as the model.
  const std::string_view line = trimTrailingWhiteSpace(text);
  const auto tab = line.find('\t');
  // Without a tab `find` gives npos, so the whole line is the model and the permission stays
  // empty.
  const std::string model(trimWhiteSpace(line.substr(0, tab)));
  const std::string permission(tab == std::string_view::npos ? std::string_view() : trimWhiteSpace(line.substr(tab + 1)));

  ChatSessionData merged = data;
  if (blank(data.model)) merged.model = model.empty() ? std::nullopt : std::optional(model);
  if (blank(data.permissionMode)) {
    merged.permissionMode = permission.empty() ? std::nullopt : std::optional(permission);
  }
  return merged;
}

}  // namespace

ChatSessionData mergeAgentSessionMeta(const ChatSessionData& data, std::string_view text, Instant fetchedAt) {
  if (trimWhiteSpace(text).empty()) return data;
  switch (data.agent) {
    case AgentKind::claude:
      return withClaudeSessionMeta(data, text, fetchedAt);
    case AgentKind::codex:
      return withCodexSessionMeta(data, text);
    case AgentKind::antigravity:
      return withAntigravitySessionMeta(data, text);
    case AgentKind::grok:
      return withGrokSessionMeta(data, text);
    case AgentKind::pi:
      return data;
  }
  return data;
}

}  // namespace vessa
