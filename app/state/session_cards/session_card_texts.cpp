/*
 * Turns session state into localized strings and into the card descriptions the painter draws. For
 * an agent card, ages and reasons become status lines, and those lines join the title, marks and
 * look in one description; tmux, pending and restoring cards are each built in a single step. The
 * functions keep no state of their own. An empty string means there is nothing to show: joins
 * leave it out, and the painter skips a line that has no text.
 */
#include "state/session_cards/session_card_texts.h"

#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "domain/chat/pasted_images.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_cli/agent_brand_label.h"
#include "state/discovery/session_activity_texts.h"

namespace vessa {
namespace {

// Puts the space in only when both parts exist, so a line without an age does not end in a blank.
std::string joinNonEmpty(std::string_view first, std::string_view second) {
  if (first.empty()) return std::string(second);
  if (second.empty()) return std::string(first);
  return std::string(first) + " " + std::string(second);
}

}  // namespace

std::string cardTimeAgo(const AppLocalizations& texts, std::string_view age) {
  // An unknown age gives no text at all, and the callers' joins then drop the time.
  if (age.empty()) return {};
  // "now" is a marker, not a length of time, so it gets a phrase of its own; an age such as "5m"
  // is put into the "ago" phrase.
  if (age == "now") return std::string(texts.sessionJustNow());
  return texts.sessionAgo(age);
}

std::string cardReasonText(const AppLocalizations& texts, const CardReason& reason) {
  switch (reason.kind) {
    case CardReasonKind::stopped:
      return std::string(texts.sessionStopped());
    case CardReasonKind::queuing:
      return std::string(texts.sessionQueuing());
    case CardReasonKind::runningBackground:
      return std::string(texts.sessionRunningBackground());
    case CardReasonKind::backgroundTasks:
      // A single task has its own wording. Any other count, 0 included, is first made into a
      // phrase about the tasks, which then goes into the running phrase.
      if (reason.taskCount == 1) return std::string(texts.sessionRunningBackgroundTask());
      return texts.commonRunning(texts.chatBackgroundTasks2(reason.taskCount));
    case CardReasonKind::stored:
      break;
  }
  // A reason with no localized text becomes empty, and so does one that is only white space; the
  // error line relies on that to choose its general wording.
  return std::string(trimWhiteSpace(localizedSessionActivityReason(texts, reason.stored).value_or("")));
}

std::string statusLineText(const AppLocalizations& texts, const StatusLine& line, std::string_view agentLabel) {
  // Worked out once for the kinds that show a time; the reason, preview and input lines leave it
  // out.
  const std::string ago = cardTimeAgo(texts, line.age);
  switch (line.kind) {
    case StatusLineKind::asked:
      return joinNonEmpty(texts.sessionAsked(), ago);
    case StatusLineKind::replied:
      return texts.sessionReplied(agentLabel, ago);
    case StatusLineKind::stopped:
      return texts.sessionStopped2(agentLabel, ago);
    case StatusLineKind::reason:
      return cardReasonText(texts, line.reason);
    // Reads as label, dot, reason and time. When the reason comes out empty the general error word
    // stands in, so the label is not left with nothing after the dot.
    case StatusLineKind::error: {
      std::string verb = cardReasonText(texts, line.reason);
      if (verb.empty()) verb = std::string(texts.sessionError());
      return std::string(agentLabel) + " · " + joinNonEmpty(verb, ago);
    }
    case StatusLineKind::replyPreview:
      return line.text;
    case StatusLineKind::needsInput:
      return line.text.empty() ? std::string(texts.sessionNeedsInput()) : texts.sessionNeedsInput2(line.text);
  }
  return {};
}

std::string agentCardTitleText(const AppLocalizations& texts, const AgentCardTitle& title) {
  // A fallback title is not a real title, so its text is set inside the session phrase; a real one
  // is shown unchanged.
  return title.fallback ? texts.sessionSession(title.text) : title.text;
}

SessionCardPaint agentCardPaint(const AppLocalizations& texts, const AgentCardStatus& status,
                                const AgentCardTitle& title, const AgentCardLook& look) {
  // In a grid the title stays at two lines even when selected; elsewhere selecting the card opens
  // it to five.
  SessionCardPaint card{.selected = look.selected,
                        .leading = CardLeading::activityIcon,
                        .icon = status.icon,
                        .brand = look.brand,
                        .marks = look.marks,
                        .title = agentCardTitleText(texts, title),
                        .titleMaxLines = look.inGrid ? 2 : (look.selected ? 5 : 2)};
  const auto toLine = [&](const StatusLine& line) {
    return CardTextLine{.text = statusLineText(texts, line, look.agentLabel),
                        .tone = line.tone,
                        .maxLines = line.maxLines,
                        .breathing = line.breathing};
  };
  // Added even if its text is empty, which the painter tolerates by skipping it.
  card.lines.push_back(toLine(status.first));
  if (status.second) card.lines.push_back(toLine(*status.second));
  // Blank snippets are dropped here because the painter skips only empty text; one made of spaces
  // would still take up a line.
  if (look.snippet && !isBlank(*look.snippet)) {
    card.lines.push_back({.text = *look.snippet, .tone = StatusTone::dim, .maxLines = 2});
  }
  return card;
}

std::string tmuxCardDetail(const AppLocalizations& texts, const TmuxSession& session) {
  std::string detail = texts.sessionWindows(session.windows);
  if (session.attached) detail += " · " + std::string(texts.sessionAttached());
  return detail;
}

SessionCardPaint tmuxCardPaint(const AppLocalizations& texts, const TmuxSession& session, const CardTitleMarks& marks,
                               bool selected, bool inGrid) {
  // The grid limit of two lines wins over selection; outside a grid a selected card shows the
  // whole name, as 0 means no limit, and others stop at four.
  return {.selected = selected,
          .leading = CardLeading::terminal,
          .attached = session.attached,
          .marks = marks,
          .title = session.name,
          .titleMaxLines = inGrid ? 2 : (selected ? 0 : 4),
          .lines = {{.text = tmuxCardDetail(texts, session), .tone = StatusTone::dim}}};
}

std::string pendingCardTitle(const AppLocalizations& texts, const NewSessionReaching& launch) {
  // The prompt names the card when a title can be drawn from it; otherwise the agent's brand does,
  // derived from the agent if the launch carries none.
  std::string title = titleFromPrompt(launch.prompt);
  if (!title.empty()) return title;
  return texts.chatSession2(brandLabel(launch.brand.value_or(agentBrandOf(launch.agent, std::nullopt)), &texts));
}

SessionCardPaint pendingCardPaint(const AppLocalizations& texts, const NewSessionReaching& launch, bool selected) {
  // The brand falls back the same way as in the title, so icon and name agree. The rotating icon
  // also makes `sessionCardAnimates` true for this card.
  return {.selected = selected,
          .leading = CardLeading::activityIcon,
          .icon = {.rotating = true},
          .brand = brandIconChoice(launch.agent, launch.brand.value_or(agentBrandOf(launch.agent, std::nullopt))),
          .title = pendingCardTitle(texts, launch),
          .titleMaxLines = 3,
          .lines = {{.text = std::string(texts.chatConnectingAi()), .tone = StatusTone::primary}}};
}

// Leaves `leading` at none, so the title starts at the card's padding. No line breathes either,
// which keeps this card still in both of its forms.
SessionCardPaint restoringCardPaint(const AppLocalizations& texts, std::string_view sessionId, bool stalled) {
  // Shortened by UTF-16 units, not bytes.
  const std::string shortId(utf16Truncate(sessionId, kRestoringIdCharacters));
  CardTextLine pending{.text = std::string(texts.chatRestoringSession()), .tone = StatusTone::primary};
  // Stalling swaps the text and adds a glyph but keeps the primary tone, as the restore is still
  // being tried.
  if (stalled) {
    pending.text = std::string(texts.sessionHostUnreachableStillRetrying());
    pending.glyph = KitIcon::cloudOff;
  }
  return {.selected = true, .title = texts.sessionSession(shortId), .titleMaxLines = 1, .lines = {pending}};
}

std::string pinnedHeaderText(const AppLocalizations& texts, int shown, int total, bool expanded, bool collapsible) {
  // The total alone is enough when nothing is folded away. Only a collapsed, collapsible header
  // gives both numbers, such as 3 shown of 8.
  if (expanded || !collapsible) return texts.sessionPinnedHeader(total);
  return texts.sessionPinnedHeaderCollapsed(shown, total);
}

}  // namespace vessa
