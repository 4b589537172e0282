#pragma once

// The timeline's items taken from live observations instead of the
// transcript: the agent looking busy right after a send, the presence and
// activity that follow from it, and the questions an agent asks in its
// terminal.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "domain/chat/chat_models.h"
#include "domain/discovery/session_activity.h"
#include "domain/observation/agent_prompt_detect.h"
#include "domain/observation/agent_status_line.h"
#include "domain/session_list/agent_presence.h"

namespace vessa {

class AppLocalizations;

// How long a send keeps an agent looking busy while its transcript stays
// the same.
inline constexpr auto kOptimisticWorkingWindow = std::chrono::seconds(90);

// The send pulse came at `sendPulseAt` while the timeline showed
// `sendPulseSig`; the first change of `dataSig`, or 90 s, ends it.
bool isOptimisticThinking(const std::optional<Instant>& sendPulseAt, const std::optional<std::string>& sendPulseSig,
                          std::string_view dataSig, Instant now);

// An idle agent right after a send works since the send.
AgentPresence timelineAgentPresence(const AgentPresence& watched, bool optimistic,
                                    const std::optional<Instant>& sendPulseAt);

// A stopped agent does not work, whatever its transcript or a send says.
SessionActivity timelineLiveActivity(const SessionActivity& derived, AgentRuntimeStatus runtimeStatus,
                                     bool optimistic, const std::optional<Instant>& sendPulseAt);

// State, reason, time and anchor in whole milliseconds (-1 for none), flag
// and reply preview, joined with "|".
std::string liveActivitySig(const SessionActivity& activity);

// The request of a hook or prompt file the menu answers; none for a menu
// read from the terminal.
std::optional<std::string> promptRequestId(const AgentPromptMenu& menu);

bool anyMenuHasOptions(const std::vector<AgentPromptMenu>& menus);

// One running question block per menu with options, in queue order; none
// while the transcript already shows an unanswered running question.
ChatBlocks liveQuestionBlocks(const std::vector<AgentPromptMenu>& menus, const ChatBlocks* transcript,
                              const AppLocalizations& texts);

// The menu a live question block stands for; none once it left the queue.
const AgentPromptMenu* menuOfLiveQuestion(const std::vector<AgentPromptMenu>& menus, std::string_view blockId);

// A turn whose only reply is `block`, for a live card drawn as a turn.
ChatTurn liveReplyTurn(ChatBlockPtr block);
// The live text card's reply: an assistant text block keyed as its item.
ChatBlockPtr liveTextReplyBlock(std::string_view itemKey, const std::string& text);

}  // namespace vessa
