#pragma once

// What an agent session's card says about it: whether the agent works,
// waits for the user, finished recently or stopped, and how the activity
// icon looks. The view words the lines through the catalogue.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/base/instant.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/discovery/session_activity.h"
#include "domain/observation/agent_tmux_routing.h"
#include "domain/observation/agent_prompt_detect.h"
#include "domain/session_catalog/agent_session_runtime_snapshot.h"
#include "domain/session_list/answered_prompt_suppression.h"

namespace vessa {

// A working agent without a live terminal this long has stopped; a send
// this recent counts as queued.
inline constexpr std::chrono::seconds kCardStoppedAfter{180};
inline constexpr std::chrono::hours kCardRecentWithin{1};

// The reason the rules settled on; `stored` is the ref's own English text.
enum class CardReasonKind { stored, stopped, queuing, runningBackground, backgroundTasks };
struct CardReason {
  CardReasonKind kind = CardReasonKind::stored;
  std::optional<std::string> stored;
  std::int64_t taskCount = 0;
  bool operator==(const CardReason&) const = default;
};

struct AgentCardFacts {
  AgentSessionRef ref;
  std::optional<SessionActivity> liveActivity;
  // A snapshot with known presence overrides the row's target facts.
  std::optional<AgentSessionRuntimeSnapshot> runtime;
  bool targetKnown = false;
  bool targetLive = false;
  bool loginShell = false;
  std::optional<Instant> sendPulseAt;
  bool hostConnected = false;
  std::optional<AgentPromptMenu> promptMenu;
  std::optional<AnsweredPromptSuppression> answered;
};

struct AgentCardActivity {
  SessionActivityState state = SessionActivityState::completed;
  std::optional<Instant> at;
  // The exchange anchor, else `at`.
  std::optional<Instant> anchorAt;
  bool anchorIsReply = false;
  CardReason reason;
  std::optional<std::string> preview;
  bool recent = false;
  bool repliedRecently = false;
  bool operator==(const AgentCardActivity&) const = default;
};

enum class CardIconFilter { none, greyscale, faded };
struct CardIconLook {
  bool needsInput = false;
  CardIconFilter filter = CardIconFilter::none;
  bool rotating = false;
  bool operator==(const CardIconLook&) const = default;
};

enum class StatusTone { onSurface, dim, primary, success, error };
enum class StatusLineKind { asked, replied, stopped, reason, error, replyPreview, needsInput };
struct StatusLine {
  StatusLineKind kind = StatusLineKind::reason;
  StatusTone tone = StatusTone::dim;
  int maxLines = 1;
  bool breathing = false;
  // The compact age ("4m", "now"), empty without a time.
  std::string age;
  CardReason reason;
  // The reply preview or the trimmed question.
  std::string text;
  bool operator==(const StatusLine&) const = default;
};

struct AgentCardStatus {
  AgentCardActivity activity;
  CardIconLook icon;
  std::optional<AgentPromptMenu> prompt;
  StatusLine first;
  std::optional<StatusLine> second;
};

AgentCardActivity resolveAgentCardActivity(const AgentCardFacts& facts, Instant now);
AgentCardStatus resolveAgentCardStatus(const AgentCardFacts& facts, Instant now);
// The prompt while the host still shows it and the user has not answered
// it yet.
std::optional<AgentPromptMenu> agentCardPrompt(const AgentCardFacts& facts, Instant now);
// The icon of an activity on its own, as the pending and agent cards use it.
// The ref's title, else the tmux name of its agent, which the view puts
// after "Session ".
struct AgentCardTitle {
  std::string text;
  bool fallback = false;
  bool operator==(const AgentCardTitle&) const = default;
};
AgentCardTitle agentCardTitle(const AgentSessionRef& ref);
CardIconLook agentCardIconLook(SessionActivityState state, std::optional<Instant> at, bool needsInput, bool stopped,
                               Instant now);

// What the selected row's open tab attaches and whose terminal serves it,
// against what the tmux list now says.
struct OpenTabTerminal {
  std::optional<std::string> attachCommand;
  std::optional<std::string> liveTerminalOwnerId;
};
// The tab must be opened again (without selecting it) when it attaches
// something other than the live target, still attaches to a dead one, or is
// served by another session's terminal than the list's owner.
bool openTabOutOfStep(const OpenTabTerminal& tab, AgentTmuxTargetStatus status,
                      const std::optional<std::string>& targetName, const std::optional<std::string>& ownerId);

}  // namespace vessa
