#include "domain/chat/grok/grok_chat_history_text.h"

#include "core/text/regex.h"
#include "core/text/text_trim.h"
#include "domain/chat/parsing/transcript_json.h"

namespace vessa {

namespace json = transcript_json;

namespace {

std::optional<std::string> firstTextItem(const json::Array& items) {
  for (const json::Element item : items) {
    const auto object = json::asObject(item);
    if (!object || json::rawString(*object, "type") != "text") continue;
    if (auto text = json::payloadString(*object, "text")) return text;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> grokChatHistoryUserText(const simdjson::dom::element& content) {
  std::optional<std::string> text = json::payloadString(content);
  if (!text) {
    const auto items = json::asArray(content);
    if (!items) return std::nullopt;
    text = firstTextItem(*items);
    if (!text) return std::nullopt;
  }
  // The CLI wraps the typed prompt in context sections; the query is what the user wrote.
  // Space around it is left to the trim: \s* beside a lazy group goes quadratic on long runs of space.
  static const Regex userQuery(R"(<user_query>([\s\S]*?)</user_query>)");
  if (const auto match = userQuery.match(*text)) return std::string(trimWhiteSpace(*match->group(1)));
  return std::string(trimWhiteSpace(*text));
}

}  // namespace vessa
