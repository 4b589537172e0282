/*
 * Turns chat blocks into plain values for the tile painters. Each builder starts from a default
 * model, reads one block, fills in literal or localized text and returns the result by value.
 * Nothing is kept between calls, so a changed block or a toggled notice needs a newly built model.
 */
#include "state/chat_bubbles/chat_tile_models.h"

#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "l10n/gen/app_localizations.h"
#include "state/timeline/chat_time_format.h"

namespace vessa {

ThinkingTileModel thinkingTileModel(const ThinkingBlock& block) {
  ThinkingTileModel model;
  model.fullText = std::string(trimWhiteSpace(block.text));
  model.isPartial = block.isPartial;
  // Counted after trimming, so white space around the thought is not part of the header's number.
  model.length = utf16Length(model.fullText);
  // A thought of exactly 15360 units is shown whole. One of 15361 is cut and gains an ellipsis,
  // while its header still says 15361.
  model.truncated = model.length > ThinkingTileModel::maxShownUnits;
  model.shownText = model.truncated
                        ? std::string(utf16Truncate(model.fullText, ThinkingTileModel::maxShownUnits)) + "…"
                        : model.fullText;
  model.header = std::string(block.isPartial ? "Thought summary · " : "Thought · ") + std::to_string(model.length) +
                 " chars";
  return model;
}

namespace {

NoticeTone toneOf(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::interrupt:
      return NoticeTone::accent;
    case NoticeKind::apiError:
    case NoticeKind::error:
      return NoticeTone::error;
    case NoticeKind::warning:
      return NoticeTone::warning;
    case NoticeKind::recap:
      return NoticeTone::recap;
    case NoticeKind::info:
      return NoticeTone::info;
  }
  // The switch has no default label, so a compiler can warn about a kind left out; this line
  // answers for values outside the enum.
  return NoticeTone::info;
}

}  // namespace

ChatNoticeModel chatNoticeModel(const NoticeBlock& block, bool expanded, bool showTimeInfo,
                                const std::optional<std::string>& sessionTotalText, const AppLocalizations& texts) {
  ChatNoticeModel model;
  model.tone = toneOf(block.kind);
  // Every kind but info ends here: `expanded`, the creation time and the session total do not
  // affect it, and it gets no tooltip and no toggle.
  if (block.kind != NoticeKind::info) {
    model.text = block.unknownError ? std::string(texts.commonUnknownError()) : block.text;
    if (block.kind == NoticeKind::recap) model.prefix = std::string(texts.chatRecap());
    return model;
  }
  std::string time;
  if (block.createdAt) {
    time = expanded ? formatChatFullTimestamp(*block.createdAt, texts) : formatChatTimeOfDay(*block.createdAt, texts);
  }
  const std::string& body = (expanded || !block.compactText) ? block.text : *block.compactText;
  if (body.empty()) {
    model.text = time;
  } else if (time.empty()) {
    model.text = body;
  } else {
    model.text = texts.chatTimedNotice(time, body);
  }
  // Wraps the text composed above, time included, so it has to come after the three cases.
  if (expanded && sessionTotalText) model.text = texts.chatTotal(model.text, *sessionTotalText);
  if (block.createdAt) {
    model.tooltip = std::string(expanded ? texts.chatFullTimestampSelectShow() : texts.chatCompactTimestampSelectShow());
    model.toggles = true;
  }
  model.showsTimeInfo = expanded && showTimeInfo;
  return model;
}

ChatDividerModel chatDividerModel(const DividerBlock& block, const AppLocalizations& texts) {
  ChatDividerModel model;
  // A label on the block wins over the wording of its kind.
  if (block.label) {
    model.label = *block.label;
  } else {
    switch (block.kind) {
      case DividerKind::compact:
        model.label = std::string(texts.chatContextCompacted());
        break;
      case DividerKind::rollback:
        model.label = block.rollbackTurns ? texts.commonRolledBackTurns(*block.rollbackTurns)
                                          : std::string(texts.chatRolledBack());
        break;
      case DividerKind::dateChange:
        model.label = std::string(texts.chatNewDay());
        break;
      case DividerKind::modelChange:
        model.label = std::string(texts.chatModelChanged());
        break;
      case DividerKind::hook:
        model.label = std::string(texts.chatStopHookFeedback());
        break;
    }
  }
  // A detail of nothing but white space trims to empty, so hasDetail() is false and no chevron is
  // drawn.
  if (block.detail) model.detail = std::string(trimWhiteSpace(*block.detail));
  return model;
}

}  // namespace vessa
