/*
 * These functions turn a session's identity, status and settings into the keys, the hint and the
 * send context its composer works with. They keep no state, so fresh inputs are all it takes to
 * refresh a result.
 */
#include "state/composer/chat_composer_model.h"

#include "domain/composer/composer_draft.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_control/agent_tui.h"
#include "state/tool_cards/question_card_model.h"

namespace vessa {

ChatComposerKeys chatComposerKeys(const std::string& hostId, const AgentSessionRef& session) {
  ChatComposerKeys keys;
  keys.sessionKey = agentSessionKeyOf(hostId, session);
  keys.probeKey = questionLiveKey(hostId, session);
  // The session id alone makes this key; the host takes no part in it, unlike in the two keys
  // before.
  keys.draftKey = composerDraftKeyForSession(session.id);
  // Reads sessionKey, so it has to stay after that assignment.
  keys.previewOwner = composerPreviewOwnerForSession(keys.sessionKey);
  return keys;
}

std::string composerPreviewOwnerForSession(const AgentSessionKey& key) {
  std::string owner = "session:" + key.hostId;
  owner += '|';
  owner += enumName(key.agent);
  owner += '|';
  // The bar after the flavour is added even without one, which keeps the field positions fixed:
  // session "s1" without a flavour ends in "||s1".
  if (key.piFlavor) owner += enumName(*key.piFlavor);
  owner += '|';
  owner += key.sessionId;
  return owner;
}

std::optional<std::string> chatComposerHintModel(const std::optional<std::string>& pendingOverrideModel,
                                                 const std::optional<std::string>& cardModel,
                                                 const std::optional<std::string>& sessionModel) {
  // Presence decides, not content: an override holding an empty string still wins over the card.
  if (pendingOverrideModel) return pendingOverrideModel;
  if (cardModel) return cardModel;
  return sessionModel;
}

std::string chatComposerHint(const AppLocalizations& texts, const std::optional<AgentPromptMenu>& menu,
                             AgentRuntimeStatus status, const std::string& agentLabel) {
  if (menu) {
    // One option that takes typed text is enough, wherever it stands in the menu.
    for (const auto& option : menu->options) {
      if (promptOptionRole(option.label) == AgentPromptOptionRole::typeText) return std::string(texts.chatTypeAnswer());
    }
    return std::string(texts.chatPickOptionAbove());
  }
  if (status == AgentRuntimeStatus::stopped) return texts.chatMessageRestartSession(agentLabel);
  return texts.chatMessage(agentLabel);
}

SendContext chatSendContext(const ChatSendContextInputs& inputs, bool bridgeConfirmed,
                            std::optional<std::vector<AgentSessionRef>> projectSessions) {
  SendContext context;
  // A stopped status counts as the user's consent, so false with a stopped agent still gives true.
  context.bridgeConfirmed = bridgeConfirmed || inputs.status == AgentRuntimeStatus::stopped;
  context.hostId = inputs.hostId;
  context.projectPath = inputs.projectPath;
  if (inputs.projectPath) context.projectSessions = std::move(projectSessions);
  context.session = inputs.session;
  context.sessionInTmux = inputs.sessionInTmux;
  return context;
}

}  // namespace vessa
