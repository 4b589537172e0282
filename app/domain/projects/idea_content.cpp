#include "domain/projects/idea_content.h"

namespace vessa {
namespace {

std::optional<std::string> nonEmptyText(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  auto text = found->get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

std::optional<IdeaContent> decodeIdeaContent(const Json& opened) {
  if (!opened.is_object()) return std::nullopt;
  const auto body = opened.find("body");
  if (body == opened.end() || !body->is_string()) return std::nullopt;
  IdeaContent content;
  content.body = body->get<std::string>();
  content.title = nonEmptyText(opened, "title");
  content.status = nonEmptyText(opened, "status").value_or("idea");
  if (const auto pinnedAt = nonEmptyText(opened, "pinned_at")) content.pinnedAt = Instant::parseIso8601(*pinnedAt);
  return content;
}

}  // namespace vessa
