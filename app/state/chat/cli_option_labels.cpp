/*
 * Maps the raw option values of the agent CLIs to the labels the chat shows. Each function trims
 * its value and compares it case-sensitively, so "Plan" does not match "plan". What an empty or
 * unknown value gives differs by agent: the value itself, a general label or a humanized form. The
 * two combined labels, Codex permission and Grok sandbox, are built from the simpler functions
 * beside them.
 */
#include "state/chat/cli_option_labels.h"

#include "core/text/text_trim.h"
#include "domain/chat/model_probe/cli_options_probe.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {

std::string claudePermissionLabel(const AppLocalizations& texts, std::string_view value) {
  const std::string_view v = trimWhiteSpace(value);
  if (v == "auto") return std::string(texts.chatAutoMode());
  if (v == "acceptEdits") return std::string(texts.chatAcceptEdits());
  if (v == "plan") return std::string(texts.chatPlan());
  if (v == "dontAsk") return std::string(texts.chatDonTAsk());
  // Here "default" is the manual mode, while an empty value means the CLI's own default, handled
  // below.
  if (v == "manual" || v == "default") return std::string(texts.chatManual());
  if (v == "bypassPermissions") return std::string(texts.chatBypass());
  if (v.empty()) return std::string(texts.chatCliDefault());
  return std::string(v);
}

std::string codexSandboxLabel(const AppLocalizations& texts, std::string_view value) {
  const std::string_view v = trimWhiteSpace(value);
  // An empty sandbox reads as "workspace-write", so a missing value still gets a label.
  if (v.empty() || v == "workspace-write") return std::string(texts.chatWorkspace());
  if (v == "read-only") return std::string(texts.chatReadOnly());
  if (v == "danger-full-access") return std::string(texts.chatFullAccess());
  return std::string(v);
}

std::string codexApprovalLabel(const AppLocalizations& texts, std::string_view value) {
  const std::string_view v = trimWhiteSpace(value);
  if (v == "on-request") return std::string(texts.commonRequest());
  if (v == "on-failure") return std::string(texts.commonFailure());
  if (v == "never") return std::string(texts.commonNeverAsk());
  if (v == "untrusted") return std::string(texts.commonUntrusted());
  // An empty approval comes back empty, which codexPermissionLabel relies on to leave out the
  // separator.
  return std::string(v);
}

std::string codexPermissionLabel(const AppLocalizations& texts, std::string_view sandbox, std::string_view approval) {
  const std::string approvalText = codexApprovalLabel(texts, approval);
  const std::string sandboxText = codexSandboxLabel(texts, sandbox);
  // "read-only" with "never" gives the read-only text, a middle dot and the never-ask text; with
  // an empty approval only the sandbox text remains.
  return approvalText.empty() ? sandboxText : sandboxText + " \u00b7 " + approvalText;
}

std::string grokPermissionLabel(const AppLocalizations& texts, std::string_view value) {
  const std::string_view v = trimWhiteSpace(value);
  if (v == "default") return std::string(texts.sessionDefault());
  if (v == "acceptEdits") return std::string(texts.chatAcceptEdits());
  if (v == "auto") return std::string(texts.commonAuto());
  if (v == "dontAsk") return std::string(texts.chatDonTAsk());
  if (v == "bypassPermissions") return std::string(texts.commonAlwaysApprove());
  if (v == "plan") return std::string(texts.chatPlan());
  // Unknown values are shown trimmed but otherwise as given, and an empty one stays empty.
  return std::string(v);
}

std::string grokSandboxProfileLabel(const AppLocalizations& texts, std::string_view value) {
  const std::string_view v = trimWhiteSpace(value);
  if (v.empty() || v == "off") return std::string(texts.chatOff());
  if (v == "workspace") return std::string(texts.chatWorkspace());
  if (v == "devbox") return std::string(texts.commonDevbox());
  if (v == "read-only") return std::string(texts.chatReadOnly());
  if (v == "strict") return std::string(texts.commonStrict());
  return std::string(v);
}

std::string grokSandboxLabel(const AppLocalizations& texts, std::string_view value) {
  const std::string_view v = trimWhiteSpace(value);
  // An inactive sandbox gives no label at all, whereas grokSandboxProfileLabel names the same
  // values with the "off" text. "strict" is worded there first and then placed in the sandbox
  // phrase.
  if (v.empty() || v == "off") return {};
  return texts.commonSandbox(grokSandboxProfileLabel(texts, v));
}

std::string ompPermissionLabel(const AppLocalizations& texts, std::string_view value) {
  const std::string_view v = trimWhiteSpace(value);
  if (v == "always-ask") return "Always ask";
  if (v == "write") return "Approve writes";
  if (v == "yolo") return "YOLO";
  // Unlike the Codex and Grok labels, an unknown or empty value is not echoed; it gets the general
  // permissions text.
  return std::string(texts.chatPermissions());
}

std::string antigravityPermissionLabel(const AppLocalizations& texts, std::string_view value) {
  const std::string_view v = trimWhiteSpace(value);
  // "default" shares the CLI default text with an empty value here, unlike in
  // claudePermissionLabel, where it means manual.
  if (v.empty() || v == "default") return std::string(texts.chatCliDefault());
  // The launcher's option list words these two; until it has entries of its
  // own the chat's texts say the same in English.
  if (v == "accept-edits") return std::string(texts.chatAcceptEdits());
  if (v == "plan") return std::string(texts.chatPlan());
  if (v == "skip-permissions") return std::string(texts.sessionBypass());
  // Only a non-empty value with no wording above gets here, and it is made readable instead of
  // shown raw.
  return humanizeOptionValue(v);
}

}  // namespace vessa
