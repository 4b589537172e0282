#include "domain/projects/idea_content.h"

#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "domain/chat/pasted_images.h"

namespace vessa {
namespace {

constexpr std::size_t kTitleLimit = 80;

std::optional<std::string> nonEmptyText(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  auto text = found->get<std::string>();
  if (text.empty()) return std::nullopt;
  return text;
}

std::string_view firstNonBlankLine(std::string_view text) {
  while (true) {
    const auto end = text.find('\n');
    const std::string_view line = trimWhiteSpace(text.substr(0, end));
    if (!line.empty() || end == std::string_view::npos) return line;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

IdeaTooLongException::IdeaTooLongException(std::size_t length)
    : AppError("Idea is too long: " + std::to_string(length) + " characters (max " +
               std::to_string(kIdeaTextLimit) + ")"),
      length_(length) {}

void requireIdeaTextFits(std::string_view text) {
  const std::size_t length = utf16Length(text);
  if (length > kIdeaTextLimit) throw IdeaTooLongException(length);
}

std::string ideaTitleFrom(std::string_view text) {
  const std::string title = titleFromPrompt(firstNonBlankLine(text));
  if (utf16Length(title) <= kTitleLimit) return title;
  return std::string(trimTrailingWhiteSpace(utf16Truncate(title, kTitleLimit))) + "…";
}

Json encodeIdeaContent(const IdeaContent& content) {
  Json encoded = Json::object();
  if (content.title) encoded["title"] = *content.title;
  encoded["body"] = content.body.value_or("");
  encoded["status"] = content.status.value_or("idea");
  if (content.pinnedAt) encoded["pinned_at"] = content.pinnedAt->toUtc().toIso8601();
  return encoded;
}

std::string decodeIdeaStatusRaw(const Json& value) {
  if (value.is_string() && !value.get_ref<const std::string&>().empty()) return value.get<std::string>();
  return "idea";
}

std::optional<IdeaContent> decodeIdeaContent(const Json& opened) {
  if (!opened.is_object()) return std::nullopt;
  const auto body = opened.find("body");
  if (body == opened.end() || !body->is_string()) return std::nullopt;
  IdeaContent content;
  content.body = body->get<std::string>();
  content.title = nonEmptyText(opened, "title");
  const auto status = opened.find("status");
  content.status = decodeIdeaStatusRaw(status == opened.end() ? Json() : *status);
  if (const auto pinnedAt = nonEmptyText(opened, "pinned_at")) {
    if (const auto parsed = Instant::parseIso8601(*pinnedAt)) content.pinnedAt = parsed->toUtc();
  }
  return content;
}

bool isIdeaVersionConflict(std::string_view error) {
  return error.find("40001") != std::string_view::npos || error.find("idea_version_conflict") != std::string_view::npos;
}

bool isIdeaTooLarge(std::string_view error) { return error.find("idea_too_large") != std::string_view::npos; }

bool isIdeaSyncLimitReached(std::string_view error) {
  return error.find("idea_limit_reached") != std::string_view::npos;
}

}  // namespace vessa
