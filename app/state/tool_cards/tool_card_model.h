#pragma once

// What a tool card shows, decided without GTK: which form it takes, what
// its header row says, its frame, and the rows of the sub-agent and
// spawned-session headers. The view only draws these.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "domain/chat/chat_models.h"
#include "domain/discovery_codex/spawned_session_link.h"
#include "domain/timeline/tool_card_group_position.h"
#include "domain/discovery/agent_session_ref.h"
#include "domain/observation/peer_send_link.h"
#include "state/kit/kit_icon.h"
#include "theme/color_scheme.h"

namespace vessa {

class AppLocalizations;

// The tool cards' lookups and actions, as the turn section hands them on;
// each may be absent, and an absent opener is an action the chat cannot offer.
struct TurnToolCardActions {
  std::function<void(const ToolCallBlock&)> onOpenSubagent;
  std::function<std::optional<AgentSessionRef>(const ToolCallBlock&)> spawnLookup;
  std::function<std::optional<AgentSessionRef>(const ToolCallBlock&)> taskLookup;
  // Asked with the call's shared value: it answers each call once while
  // that value lives.
  std::function<std::optional<PeerSendTarget>(const std::shared_ptr<const ToolCallBlock>&)> peerSendLookup;
  SpawnedWorkLookup childLookup;
  std::function<void(const ToolCallBlock&, const AgentSessionRef&)> onOpenSpawnedTask;
  std::function<void(const std::string& threadId)> onOpenCodexThread;
};

// The facts a card is built from, in the order they depend on each other.
struct ToolCardFlags {
  bool pendingQuestion = false;
  bool shownImageAttachment = false;
  bool bodyShown = false;
  std::optional<std::string> previewText;
  bool running = false;
  bool subagentSelfLive = false;
  bool backgroundStillRunning = false;
  bool workLive = false;
  // The Codex thread to open, when that route holds.
  std::optional<std::string> codexThreadRoute;
  // Set by toolCardPeerTarget, which needs the call's shared value.
  std::optional<PeerSendTarget> peerTarget;
  std::optional<AgentSessionRef> spawnedTask;
  std::optional<AgentSessionRef> spawnedSession;
  bool enterableSubagent = false;
  bool expandable = false;

  // The body is held open by the call itself, whatever the user chose.
  bool bodyForced() const { return pendingQuestion || shownImageAttachment; }
  // A tap on the header row opens or closes the card.
  bool headerToggles() const { return expandable && !bodyForced(); }
};

ToolCardFlags toolCardFlags(const ToolCallBlock& block, bool expanded, bool isLastVisible, const TurnToolCardActions& links);
// The peer session a shell call typed into, for the chip under its card.
std::optional<PeerSendTarget> toolCardPeerTarget(const std::shared_ptr<const ToolCallBlock>& call,
                                                 const TurnToolCardActions& links);

enum class ToolCardForm {
  normal,
  // Sub-agent headers, by what a tap opens.
  spawnedTaskHeader,
  codexThreadHeader,
  subagentHeader,
  spawnedSessionHeader,
};

// First match wins: a spawned task before a Codex thread, before an
// enterable sub-agent, before a spawned session.
ToolCardForm toolCardForm(const ToolCallBlock& block, const ToolCardFlags& flags);
// Whether a header form's row breathes.
bool toolCardHeaderLive(ToolCardForm form, const ToolCallBlock& block, const ToolCardFlags& flags);

bool toolCardExpandable(const ToolCallBlock& block);
// A file name whose type glyph stands for the call, or none.
std::optional<std::string> toolCardIconFileName(const ToolCallBlock& block);
KitIcon toolCardIcon(const ToolCallBlock& block);
// Glyphs that point a way, drawn flipped in right-to-left text.
bool toolCardIconMirrored(const ToolCallBlock& block);
bool toolCardTitleIsPath(const ToolCallBlock& block);
// The first new-file line of the first hunk header, or none.
std::optional<std::int64_t> firstDiffLine(const std::optional<std::string>& diffUnified);
std::string localizedToolTitle(const AppLocalizations& l10n, const ToolCallBlock& block);
// Up to three lines of what the call did, for a closed last card.
std::optional<std::string> inactivePreviewText(const ToolCallBlock& block);
// "exit 127"; none for 0 or no code.
std::optional<std::string> exitCodeLabel(const AppLocalizations& l10n, const std::optional<std::int64_t>& exitCode);

// Where a tap on the title opens the file: the path, the line and the diff
// to start from. None when the title is not a path; the view still needs a
// link scope to open it.
struct FilePreviewTarget {
  std::string path;
  std::optional<std::int64_t> line;
  std::optional<std::string> diff;
  bool operator==(const FilePreviewTarget&) const = default;
};
std::optional<FilePreviewTarget> filePreviewTarget(const ToolCallBlock& block);

enum class ToolStatusMark { none, running, backgroundRunning, error, denied };

// How a breathing glyph swells and fades over the pulse's 2.2 s period.
struct BreathingRange {
  double minScale = 1, maxScale = 1;
  double minOpacity = 1;
  bool operator==(const BreathingRange&) const = default;
};

struct ToolCardHeaderFace {
  ToolStatusMark status = ToolStatusMark::none;
  KitIcon toolIcon = KitIcon::build;
  bool toolIconMirrored = false;
  std::string title;
  // Primary colour: a file the title names.
  bool titleLinkStyled = false;
  int titleMaxLines = 2;
  int titleWeight = 400;
  std::optional<std::string> subtitle;
  // Tertiary and heavier while a background task still runs.
  bool subtitleEmphasised = false;
  std::optional<std::string> exitLabel;
  bool truncated = false;
  bool bodyShown = false;
  // Glyphs that point a way are drawn flipped.
  bool rightToLeft = false;
  bool operator==(const ToolCardHeaderFace&) const = default;
};

// `canOpenFile`: a tap on the title opens its file here.
ToolCardHeaderFace toolCardHeaderFace(const ToolCallBlock& block, const ToolCardFlags& flags, bool canOpenFile,
                                      const AppLocalizations& l10n);
KitIcon toolStatusIcon(ToolStatusMark mark);
BreathingRange toolStatusBreathing(ToolStatusMark mark);
KitIcon toolCardChevron(bool bodyShown);

enum class ToolCardGlow { none, shadow, breathingGlow };

struct ToolCardFrame {
  double topRadius = 16, bottomRadius = 16;
  double spaceAbove = 3, spaceBelow = 3;
  Argb fill = 0;
  // Only for errors; 0.7 px.
  std::optional<Argb> border;
  ToolCardGlow glow = ToolCardGlow::none;
  bool operator==(const ToolCardFrame&) const = default;
};

inline constexpr double toolCardBorderWidth = 0.7;

ToolCardFrame toolCardFrame(ToolCardGroupPosition position, bool isLastVisible, const ToolCallBlock& block,
                            const ToolCardFlags& flags, const ColorScheme& scheme);
// The breathing glow's opacity at the shared pulse tick; steady without a
// tick or with animations off.
double breathingGlowOpacity(std::optional<std::int64_t> tickMs);

// The row a sub-agent or spawned-session header draws.
struct AgentHeaderFace {
  // Breathes while live; else error or robot.
  bool live = false;
  bool failed = false;
  std::string title;
  std::optional<std::string> meta;
  std::optional<std::string> summary;
  bool operator==(const AgentHeaderFace&) const = default;
};

// "type · 12 tools · 46k tok · 1m 23s · running"; none without a part.
std::optional<std::string> subagentMeta(const ToolCallBlock& block, bool live, const AppLocalizations& l10n);
AgentHeaderFace subagentHeaderFace(const ToolCallBlock& block, bool live, const AppLocalizations& l10n);
bool spawnedSessionLive(const ToolCallBlock& block, const AgentSessionRef& session);
AgentHeaderFace spawnedSessionHeaderFace(const ToolCallBlock& block, const AgentSessionRef& session,
                                         const AppLocalizations& l10n);

}  // namespace vessa
