/*
 * Turns a search position into bar text and arrow states, and names the back button; the arrow
 * flags come from the same functions that give the arrows' targets, so both keep one set of
 * bounds.
 */
#include "state/chat_screen/chat_screen_bars.h"

#include "l10n/gen/app_localizations.h"

namespace vessa {

ChatSearchBarFace chatSearchBarFace(const ChatSearchNav& nav, const AppLocalizations& texts) {
  ChatSearchBarFace face;
  // The cursor counts from 0, so cursor 1 of 5 matches reads "2/5".
  face.counter = std::to_string(nav.cursor + 1) + "/" + std::to_string(nav.total);
  face.contextIsPlaceholder = nav.context.empty();
  face.context = face.contextIsPlaceholder ? std::string(texts.chatMatchOriginalText()) : nav.context;
  face.hasPrevious = previousSearchCursor(nav).has_value();
  face.hasNext = nextSearchCursor(nav).has_value();
  return face;
}

std::optional<std::int64_t> previousSearchCursor(const ChatSearchNav& nav) {
  if (nav.cursor < 1) return std::nullopt;
  return nav.cursor - 1;
}

std::optional<std::int64_t> nextSearchCursor(const ChatSearchNav& nav) {
  // With 5 matches cursor 4 is the last; with no matches 0 >= -1 also gives no target.
  if (nav.cursor >= nav.total - 1) return std::nullopt;
  return nav.cursor + 1;
}

std::string backToMainTaskLabel(bool firstLevel, const AppLocalizations& texts) {
  return std::string(firstLevel ? texts.chatMainTask() : texts.commonBack());
}

}  // namespace vessa
