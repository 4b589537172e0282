#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "domain/chat/chat_models.h"

namespace vessa {

class AppLocalizations;

// What a thinking tile shows of a block: the header counts the whole
// thought; a very long one is cut in the tile and read whole in the overlay.
struct ThinkingTileModel {
  static constexpr std::size_t maxShownUnits = 15360;

  std::string fullText;
  // UTF-16 units of the full text.
  std::size_t length = 0;
  std::string shownText;
  bool truncated = false;
  bool isPartial = false;
  // "Thought · 42 chars"; fixed English in every language.
  std::string header;

  // An absent or blank thought draws nothing.
  bool empty() const { return fullText.empty(); }
  bool operator==(const ThinkingTileModel&) const = default;
};

ThinkingTileModel thinkingTileModel(const ThinkingBlock& block);

enum class NoticeTone { accent, error, warning, recap, info };

// The one line a notice shows, collapsed or expanded.
struct ChatNoticeModel {
  NoticeTone tone = NoticeTone::info;
  // Recap: "Recap: " drawn bold before the text.
  std::string prefix;
  std::string text;
  // Info lines with a time: the tooltip, and a tap toggles the full form.
  std::optional<std::string> tooltip;
  bool toggles = false;
  // Expanded info lines that may offer the session timing button.
  bool showsTimeInfo = false;

  bool operator==(const ChatNoticeModel&) const = default;
};

ChatNoticeModel chatNoticeModel(const NoticeBlock& block, bool expanded, bool showTimeInfo,
                                const std::optional<std::string>& sessionTotalText, const AppLocalizations& texts);

struct ChatDividerModel {
  std::string label;
  // Trimmed; empty means no chevron and no tap.
  std::string detail;

  bool hasDetail() const { return !detail.empty(); }
  bool operator==(const ChatDividerModel&) const = default;
};

ChatDividerModel chatDividerModel(const DividerBlock& block, const AppLocalizations& texts);

}  // namespace vessa
