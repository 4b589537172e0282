#pragma once

// What an open session's composer derives from its inputs without its
// views: the keys it reads and writes by, the hint in its empty field and
// the context the outbox delivers its prompts with.

#include <optional>
#include <string>
#include <vector>

#include "domain/discovery/agent_session_key.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/observation/agent_live_key.h"
#include "domain/observation/agent_prompt_detect.h"
#include "domain/observation/agent_status_line.h"
#include "state/agent_control/send_outbox.h"

namespace vessa {

class AppLocalizations;

struct ChatComposerKeys {
  // Outbox, quote and focus requests, model overrides, send pulse and the
  // answered-menu suppression.
  AgentSessionKey sessionKey;
  // The agent's current menu.
  AgentLiveKey probeKey;
  std::string draftKey;
  // Owner of the composer's image preview.
  std::string previewOwner;

  bool operator==(const ChatComposerKeys&) const = default;
};

ChatComposerKeys chatComposerKeys(const std::string& hostId, const AgentSessionRef& session);

// "session:" host "|" agent "|" Pi flavour (empty when none) "|" session id.
std::string composerPreviewOwnerForSession(const AgentSessionKey& key);

// The model the hint names: a switch still pending first, then the session
// list's card, then the session itself, so the hint follows a switch at once.
std::optional<std::string> chatComposerHintModel(const std::optional<std::string>& pendingOverrideModel,
                                                 const std::optional<std::string>& cardModel,
                                                 const std::optional<std::string>& sessionModel);

// A menu on screen asks for its answer; otherwise the agent is messaged,
// or resumed when it has stopped.
std::string chatComposerHint(const AppLocalizations& texts, const std::optional<AgentPromptMenu>& menu,
                             AgentRuntimeStatus status, const std::string& agentLabel);

struct ChatSendContextInputs {
  std::string hostId;
  std::optional<std::string> projectPath;
  AgentSessionRef session;
  bool sessionInTmux = false;
  AgentRuntimeStatus status = AgentRuntimeStatus::checking;
};

// A stopped agent is resumed without asking: nothing else holds it.
// `projectSessions` is passed on only with a project path.
SendContext chatSendContext(const ChatSendContextInputs& inputs, bool bridgeConfirmed,
                            std::optional<std::vector<AgentSessionRef>> projectSessions = std::nullopt);

}  // namespace vessa
