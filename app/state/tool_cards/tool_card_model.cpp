/*
 * Turns a tool call into the look of its card: icon, title, status mark, frame, preview text and
 * the special headers for spawned agents. toolCardFlags comes first, since it runs the lookups and
 * settles whether the body is open and what is still live. toolCardForm, toolCardHeaderLive,
 * toolCardHeaderFace and toolCardFrame then read those flags instead of asking the lookups again.
 * The functions keep no state, so equal inputs and lookup results lead to the same card.
 */
#include "state/tool_cards/tool_card_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/text/text_trim.h"
#include "domain/chat/parsing/compact_count.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_cli/agent_brand_label.h"
#include "state/kit/file_type_icon.h"
#include "state/kit/kit_paint.h"
#include "theme/status_colors.h"

namespace vessa {
namespace {

bool hasText(const std::optional<std::string>& text) { return text && !isBlank(*text); }

std::string_view basename(std::string_view path) {
  const auto slash = path.rfind('/');
  // "/a/b.png" gives "b.png"; a path ending in a slash gives an empty name.
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Each line with its trailing white space removed.
void appendLines(std::vector<std::string>& lines, const std::optional<std::string>& text) {
  if (!text || text->empty()) return;
  std::string_view rest(*text);
  while (true) {
    const auto end = rest.find('\n');
    // On the last line end is npos, and substr then takes all that is left. Text ending in a line
    // break adds one empty entry, which the preview skips.
    lines.emplace_back(trimTrailingWhiteSpace(rest.substr(0, end)));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

// Digits at the start of `text`, consumed.
std::optional<std::int64_t> takeNumber(std::string_view& text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // No digits or a number too large for 64 bits gives none and leaves text where it was.
  if (error != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

// Reads the new side's start from a hunk header. "@@ -12,5 +14,7 @@" loses "@@ -", then 12, then
// ",5", then " +", and gives 14. The ",5" may be absent, as in "@@ -12 +14 @@".
std::optional<std::int64_t> hunkNewStart(std::string_view line) {
  if (!line.starts_with("@@ -")) return std::nullopt;
  line.remove_prefix(4);
  // from_chars takes a sign, the pattern does not.
  if (line.empty() || line.front() == '-' || !takeNumber(line)) return std::nullopt;
  if (line.starts_with(',')) {
    line.remove_prefix(1);
    if (line.empty() || line.front() == '-' || !takeNumber(line)) return std::nullopt;
  }
  if (!line.starts_with(" +")) return std::nullopt;
  line.remove_prefix(2);
  if (line.empty() || line.front() == '-') return std::nullopt;
  return takeNumber(line);
}

std::string joinParts(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (!joined.empty()) joined += " · ";
    joined += part;
  }
  return joined;
}

}  // namespace

bool toolCardExpandable(const ToolCallBlock& block) {
  // Empty lists and blank texts do not count, so a card opens only when there is something to put
  // in it; an image counts by itself.
  return block.isImage || hasText(block.output) || hasText(block.diffUnified) || (block.todos && !block.todos->empty()) ||
         (block.questions && !block.questions->empty()) || hasText(block.resultSummary) ||
         hasText(block.inputSummary) || hasText(block.command);
}

ToolCardFlags toolCardFlags(const ToolCallBlock& block, bool expanded, bool isLastVisible, const TurnToolCardActions& links) {
  ToolCardFlags flags;
  // The lookup runs only when a task could also be opened, so a task found here can always be
  // entered from the card.
  if (block.kind == ToolKind::subagent && links.onOpenSpawnedTask && links.taskLookup) {
    flags.spawnedTask = links.taskLookup(block);
  }
  // Asked for every kind of call, not only subagents: a shell call may have started a session too.
  if (links.onOpenSubagent && links.spawnLookup) flags.spawnedSession = links.spawnLookup(block);
  flags.enterableSubagent = block.kind == ToolKind::subagent && block.agentId && links.onOpenSubagent;
  flags.expandable = toolCardExpandable(block);

  // A running question with an answer missing opens its own card, since bodyShown below takes this
  // flag in.
  flags.pendingQuestion = block.kind == ToolKind::question && block.status == ToolStatus::running && block.questions &&
                          std::any_of(block.questions->begin(), block.questions->end(),
                                      [](const QuestionItem& question) { return !question.answer; });
  flags.shownImageAttachment =
      block.kind == ToolKind::attachment && block.isImage && block.filePath && !block.filePath->empty();
  flags.bodyShown = expanded || flags.pendingQuestion || flags.shownImageAttachment;
  // Depends on bodyShown and spawnedSession, so it has to follow both. Only a closed card in last
  // place previews its contents.
  if (!flags.bodyShown && isLastVisible && !flags.spawnedSession) flags.previewText = inactivePreviewText(block);
  flags.running = block.status == ToolStatus::running;
  // An async subagent's call can finish before its work does, so it stays live until
  // backgroundDone is set, whatever the call's own status.
  flags.subagentSelfLive =
      block.kind == ToolKind::subagent && (flags.running || (block.subtitle == "async" && !block.backgroundDone));
  // The call itself succeeded but its background work has not reported done. A failed or denied
  // call does not count.
  flags.backgroundStillRunning = block.isBackground && !block.backgroundDone && block.status == ToolStatus::success;
  if (links.childLookup) {
    const auto work = links.childLookup(block);
    // Work with neither a session nor a status is not live, and live() is not asked for it.
    flags.workLive = work && (work->session || work->status) && work->live();
    // A spawned task takes precedence over a thread, so the two routes are not both set.
    if (!flags.spawnedTask && work && work->threadId && !work->threadId->empty() && links.onOpenCodexThread) {
      flags.codexThreadRoute = work->threadId;
    }
  }
  return flags;
}

std::optional<PeerSendTarget> toolCardPeerTarget(const std::shared_ptr<const ToolCallBlock>& call,
                                                 const TurnToolCardActions& links) {
  // Only shell calls are looked up; a null call or a missing lookup gives none.
  if (!call || call->kind != ToolKind::shell || !links.peerSendLookup) return std::nullopt;
  return links.peerSendLookup(call);
}

ToolCardForm toolCardForm(const ToolCallBlock& block, const ToolCardFlags& flags) {
  // The first match wins. A subagent with both an agent to enter and a spawned session gets the
  // subagent header, and the session header remains for calls without such an agent.
  if (block.kind == ToolKind::subagent && flags.spawnedTask) return ToolCardForm::spawnedTaskHeader;
  // The kind is tested again because the route is set for any call whose work has a thread; other
  // kinds keep their usual card.
  if (block.kind == ToolKind::subagent && flags.codexThreadRoute) return ToolCardForm::codexThreadHeader;
  if (flags.enterableSubagent) return ToolCardForm::subagentHeader;
  if (flags.spawnedSession) return ToolCardForm::spawnedSessionHeader;
  return ToolCardForm::normal;
}

bool toolCardHeaderLive(ToolCardForm form, const ToolCallBlock& block, const ToolCardFlags& flags) {
  switch (form) {
    case ToolCardForm::spawnedTaskHeader:
    case ToolCardForm::codexThreadHeader:
      return flags.workLive;
    case ToolCardForm::subagentHeader:
      // A subagent's own call can show it is live even when the child lookup found nothing.
      return flags.workLive || flags.subagentSelfLive;
    case ToolCardForm::spawnedSessionHeader:
      return flags.spawnedSession && spawnedSessionLive(block, *flags.spawnedSession);
    case ToolCardForm::normal:
      // A normal card shows progress through its status mark, not through a live header.
      break;
  }
  return false;
}

std::optional<std::string> toolCardIconFileName(const ToolCallBlock& block) {
  // An image with a path gives its name whatever the call's kind, even when the name has no
  // extension.
  if (block.isImage && block.filePath && !block.filePath->empty()) return std::string(basename(*block.filePath));
  if (block.kind != ToolKind::attachment) return std::nullopt;
  // Without a path the attachment's title is taken as the name.
  const std::string& named = block.filePath && !block.filePath->empty() ? *block.filePath : block.title;
  // "a, b" names several files: no one type stands for them.
  if (named.find(", ") != std::string::npos) return std::nullopt;
  const auto name = basename(named);
  // The search starts after the first character, so a leading dot is no extension: ".bashrc" gives
  // none, while "a.txt" and ".env.local" give their names.
  if (name.size() < 2 || name.find('.', 1) == std::string_view::npos) return std::nullopt;
  return std::string(name);
}

KitIcon toolCardIcon(const ToolCallBlock& block) {
  // A file name outranks the kind, so an attached or generated image gets its file type's icon.
  if (auto name = toolCardIconFileName(block)) return fileTypeIcon(*name);
  switch (block.kind) {
    case ToolKind::shell: return KitIcon::terminal;
    case ToolKind::fileEdit: return KitIcon::editNote;
    case ToolKind::fileRead: return KitIcon::fileOpen;
    case ToolKind::fileSearch: return KitIcon::manageSearch;
    case ToolKind::todo: return KitIcon::checklist;
    case ToolKind::subagent: return KitIcon::smartToy;
    case ToolKind::webSearch: return KitIcon::travelExplore;
    case ToolKind::webFetch: return KitIcon::cloudDownload;
    case ToolKind::plan: return KitIcon::map;
    case ToolKind::question: return KitIcon::helpOutline;
    case ToolKind::mcp: return KitIcon::extension;
    case ToolKind::skill: return KitIcon::bolt;
    case ToolKind::attachment: return KitIcon::attachFile;
    case ToolKind::wakeup: return KitIcon::alarm;
    case ToolKind::other: break;
  }
  return KitIcon::build;
}

bool toolCardIconMirrored(const ToolCallBlock& block) {
  // Only the search and question glyphs are mirrored, and only when no file type icon has replaced
  // them.
  return !toolCardIconFileName(block) && (block.kind == ToolKind::fileSearch || block.kind == ToolKind::question);
}

bool toolCardTitleIsPath(const ToolCallBlock& block) {
  switch (block.kind) {
    case ToolKind::fileRead:
    case ToolKind::fileEdit:
      return true;
    case ToolKind::shell:
    case ToolKind::attachment:
      // For these two kinds the title stands for a file only when the result is an image.
      return block.isImage;
    default:
      return false;
  }
}

std::optional<std::int64_t> firstDiffLine(const std::optional<std::string>& diffUnified) {
  if (!diffUnified || diffUnified->empty()) return std::nullopt;
  std::string_view rest(*diffUnified);
  while (true) {
    const auto end = rest.find('\n');
    // Lines that are not hunk headers, such as the "---" and "+++" lines, give none and are passed
    // over, so the first hunk decides.
    if (auto line = hunkNewStart(rest.substr(0, end))) return line;
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end + 1);
  }
}

std::string localizedToolTitle(const AppLocalizations& l10n, const ToolCallBlock& block) {
  // These two tools are recognised by name and get a translated title; the rest keep the title the
  // block carries.
  if (block.toolName == "update_plan") return std::string(l10n.commonUpdatePlan());
  if (block.toolName == "image_generation") return std::string(l10n.commonGeneratedImage());
  return block.title;
}

std::optional<std::string> inactivePreviewText(const ToolCallBlock& block) {
  std::vector<std::string> lines;
  // The command goes in as one entry, so a command of several lines uses up just one of the three
  // places.
  if (hasText(block.command)) lines.push_back("$ " + std::string(trimWhiteSpace(*block.command)));
  appendLines(lines, block.output);
  appendLines(lines, block.diffUnified);
  appendLines(lines, block.resultSummary);
  appendLines(lines, block.inputSummary);
  if (block.todos) {
    for (const auto& todo : *block.todos) lines.push_back(todo.status + ": " + todo.text);
  }
  if (block.questions) {
    for (const auto& question : *block.questions) lines.push_back(question.question);
  }
  std::string text;
  int kept = 0;
  for (const auto& line : lines) {
    // Blank entries do not use up a place. Command "ls" with output "a", a blank line, "b" and "c"
    // previews as "$ ls", "a" and "b".
    if (isBlank(line)) continue;
    if (kept++ > 0) text += '\n';
    text += line;
    if (kept == 3) break;
  }
  text = std::string(trimTrailingWhiteSpace(text));
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<std::string> exitCodeLabel(const AppLocalizations& l10n, const std::optional<std::int64_t>& exitCode) {
  // Zero means success and gets no label, just like a missing code.
  if (!exitCode || *exitCode == 0) return std::nullopt;
  return l10n.chatExitCode(std::to_string(*exitCode));
}

std::optional<FilePreviewTarget> filePreviewTarget(const ToolCallBlock& block) {
  if (!toolCardTitleIsPath(block) || !block.filePath || block.filePath->empty()) return std::nullopt;
  // An edit opens at its first hunk and takes its diff along; other calls open at the line
  // recorded in the block.
  if (block.kind == ToolKind::fileEdit) return FilePreviewTarget{*block.filePath, firstDiffLine(block.diffUnified), block.diffUnified};
  return FilePreviewTarget{*block.filePath, block.lineStart, std::nullopt};
}

ToolCardHeaderFace toolCardHeaderFace(const ToolCallBlock& block, const ToolCardFlags& flags, bool canOpenFile,
                                      const AppLocalizations& l10n) {
  ToolCardHeaderFace face;
  switch (block.status) {
    case ToolStatus::running: face.status = ToolStatusMark::running; break;
    case ToolStatus::success:
      // The flag is only ever set for a successful call, so no other status can show the
      // background mark.
      face.status = flags.backgroundStillRunning ? ToolStatusMark::backgroundRunning : ToolStatusMark::none;
      break;
    case ToolStatus::error: face.status = ToolStatusMark::error; break;
    case ToolStatus::denied: face.status = ToolStatusMark::denied; break;
  }
  face.toolIcon = toolCardIcon(block);
  face.toolIconMirrored = toolCardIconMirrored(block);
  // An open question card asks its question in the body.
  face.title = flags.bodyShown && block.kind == ToolKind::question ? std::string(l10n.chatQuestion())
                                                                   : localizedToolTitle(l10n, block);
  // Reads and edits look like links even when the file cannot be opened; other kinds need
  // canOpenFile.
  face.titleLinkStyled = block.kind == ToolKind::fileRead || block.kind == ToolKind::fileEdit || canOpenFile;
  face.titleMaxLines = flags.bodyShown ? 3 : 2;
  face.titleWeight = flags.backgroundStillRunning ? 600 : 400;
  if (block.subtitle && !block.subtitle->empty()) face.subtitle = block.subtitle;
  face.subtitleEmphasised = flags.backgroundStillRunning;
  face.exitLabel = exitCodeLabel(l10n, block.exitCode);
  face.truncated = block.isTruncated;
  face.bodyShown = flags.bodyShown;
  return face;
}

KitIcon toolStatusIcon(ToolStatusMark mark) {
  switch (mark) {
    case ToolStatusMark::error: return KitIcon::highlightOff;
    case ToolStatusMark::denied: return KitIcon::doDisturb;
    default: return KitIcon::dot;
  }
}

BreathingRange toolStatusBreathing(ToolStatusMark mark) {
  if (mark == ToolStatusMark::running) return {0.6, 1.45, 0.4};
  if (mark == ToolStatusMark::backgroundRunning) return {0.9, 1.05, 0.78};
  // Marks that are not running get the default range.
  return {};
}

KitIcon toolCardChevron(bool bodyShown) { return bodyShown ? KitIcon::minimize : KitIcon::expandLess; }

ToolCardFrame toolCardFrame(ToolCardGroupPosition position, bool isLastVisible, const ToolCallBlock& block,
                            const ToolCardFlags& flags, const ColorScheme& scheme) {
  ToolCardFrame frame;
  constexpr double round = 16, joined = 4, apart = 3, touching = 0.25;
  // The side facing a neighbour takes the joined and touching values, the free side round and
  // apart, so last is first turned over. Each case assigns the whole frame, so fill, border and
  // glow must be set afterwards.
  switch (position) {
    case ToolCardGroupPosition::single: frame = {round, round, apart, apart}; break;
    case ToolCardGroupPosition::first: frame = {round, joined, apart, touching}; break;
    case ToolCardGroupPosition::middle: frame = {joined, joined, touching, touching}; break;
    case ToolCardGroupPosition::last: frame = {joined, round, touching, apart}; break;
  }
  // Live work is tested first, so a running subagent takes the tertiary tint and falls back to the
  // secondary one when it ends.
  if (flags.backgroundStillRunning || flags.workLive) {
    frame.fill = lerpColor(scheme.surface, scheme.tertiaryContainer, 0.45);
  } else if (block.kind == ToolKind::subagent || flags.spawnedSession) {
    frame.fill = lerpColor(scheme.surface, scheme.secondaryContainer, 0.45);
  } else {
    frame.fill = lerpColor(scheme.surface, scheme.primaryContainer, 0.33);
  }
  if (block.status == ToolStatus::error) {
    // The error border is fainter on cards that are not in last place.
    frame.border = withOpacity(scheme.error, isLastVisible ? 0.4 : 0.16);
  }
  if (flags.running) frame.glow = isLastVisible ? ToolCardGlow::breathingGlow : ToolCardGlow::shadow;
  return frame;
}

double breathingGlowOpacity(std::optional<std::int64_t> tickMs) {
  // Without a tick the opacity is a steady 0.6.
  if (!tickMs) return 0.6;
  // The second modulo brings negative ticks into range: -100 becomes 2100.
  const auto t = static_cast<double>(((*tickMs % 2200) + 2200) % 2200);
  // A cosine wave from 0 to 1 and back every 2200 ms, without a jump where it repeats. Tick 0
  // gives opacity 0.25, tick 550 gives 0.625 and tick 1100 gives 1.
  const double weight = (1 - std::cos(2 * std::numbers::pi * t / 2200)) / 2;
  return 0.25 + 0.75 * weight;
}

std::optional<std::string> subagentMeta(const ToolCallBlock& block, bool live, const AppLocalizations& l10n) {
  std::vector<std::string> parts;
  if (block.agentType && !isBlank(*block.agentType)) parts.emplace_back(trimWhiteSpace(*block.agentType));
  // Counts and durations of zero or less are left out rather than shown as zero.
  if (block.toolUseCount && *block.toolUseCount > 0) parts.push_back(l10n.chatTools(*block.toolUseCount));
  if (block.tokenCount && *block.tokenCount > 0) parts.push_back(compactCount(*block.tokenCount) + " tok");
  if (block.duration && block.duration->count() > 0) parts.push_back(formatChatDuration(*block.duration));
  if (live) parts.emplace_back(l10n.chatRunning());
  // None instead of an empty string, so the header can tell that there is no meta line.
  if (parts.empty()) return std::nullopt;
  return joinParts(parts);
}

AgentHeaderFace subagentHeaderFace(const ToolCallBlock& block, bool live, const AppLocalizations& l10n) {
  AgentHeaderFace face;
  face.live = live;
  face.failed = block.status == ToolStatus::error;
  face.title = block.title;
  face.meta = subagentMeta(block, live, l10n);
  if (hasText(block.resultSummary)) face.summary = std::string(trimWhiteSpace(*block.resultSummary));
  return face;
}

bool spawnedSessionLive(const ToolCallBlock& block, const AgentSessionRef& session) {
  // Wraps the session as spawned work, so the call and its session are judged together.
  return agentDispatchLive(block, SpawnedWork::of(session));
}

AgentHeaderFace spawnedSessionHeaderFace(const ToolCallBlock& block, const AgentSessionRef& session,
                                         const AppLocalizations& l10n) {
  AgentHeaderFace face;
  face.live = spawnedSessionLive(block, session);
  face.failed = block.status == ToolStatus::error;
  // A blank session title falls back to the call's own title.
  face.title = hasText(session.title) ? std::string(trimWhiteSpace(*session.title)) : block.title;
  std::vector<std::string> parts;
  // This part is always added, so the meta line is set for every session header and needs no empty
  // check.
  parts.push_back(l10n.chatSession2(agentBrandLabel(session.agent, session.model, session.piFlavor, &l10n)));
  if (block.duration && block.duration->count() > 0) parts.push_back(formatChatDuration(*block.duration));
  // Reads the live state set above, so the header's flag and its text cannot disagree.
  if (face.live) parts.emplace_back(l10n.chatRunning());
  face.meta = joinParts(parts);
  return face;
}

}  // namespace vessa
