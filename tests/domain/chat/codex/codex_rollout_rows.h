/*
 * Builds Codex rollout text from short row helpers and turns parsed blocks back into one-line
 * strings, so a suite can compare a whole parse with a list of strings. The event and item helpers
 * wrap a payload through row, and lines joins the results into the text a parser takes. On the way
 * back, describeAll and idsOf walk the parsed block list in order.
 */
#pragma once

// Hand-written Codex rollout rows and a one-line reading of the blocks a
// parse gives, for the Codex parser suites.

#include <string>
#include <string_view>
#include <vector>

#include "core/base/instant.h"
#include "domain/chat/chat_models.h"

namespace vessa::codex_rows {

// "2026-03-01T" + clock + "Z"; every row of these suites is on that day.
inline std::string isoAt(std::string_view clock) { return "2026-03-01T" + std::string(clock) + "Z"; }
// The parse result is dereferenced unchecked, so the clock must complete a valid time, such as
// 10:00:05.
inline Instant at(std::string_view clock) { return Instant::parseIso8601(isoAt(clock))->toLocal(); }

// A rollout line; an empty clock leaves the timestamp out.
inline std::string row(std::string_view type, std::string_view payload, std::string_view clock = "10:00:00") {
  // The payload goes in as raw JSON and the type goes in unescaped, so both must already be valid
  // at their place in the line.
  std::string line = "{";
  if (!clock.empty()) line += R"("timestamp":")" + isoAt(clock) + R"(",)";
  line += R"("type":")" + std::string(type) + R"(","payload":)" + std::string(payload) + "}";
  return line;
}
inline std::string event(std::string_view payload, std::string_view clock = "10:00:00") {
  return row("event_msg", payload, clock);
}
inline std::string item(std::string_view payload, std::string_view clock = "10:00:00") {
  return row("response_item", payload, clock);
}

// The last row gets a line end too, and an empty list gives an empty text.
inline std::string lines(const std::vector<std::string>& rows) {
  std::string text;
  for (const auto& line : rows) text += line + "\n";
  return text;
}

// "user:Fix it images=1 paths=/a.png", "assistant[commentary]:...",
// "thinking[partial]:...", "notice.error[unknown]:", "divider.rollback turns=2".
inline std::string describe(const ChatBlock& block) {
  // A cast to another block type gives null, so the first branch that matches returns, and the
  // final return takes whatever block is left.
  if (const auto* user = block.as<UserTextBlock>()) {
    std::string out = "user:" + user->text;
    if (user->imageCount > 0) out += " images=" + std::to_string(user->imageCount);
    if (!user->imagePaths.empty()) {
      out += " paths=";
      for (std::size_t i = 0; i < user->imagePaths.size(); ++i) out += (i ? "," : "") + user->imagePaths[i];
    }
    return out;
  }
  if (const auto* reply = block.as<AssistantTextBlock>()) {
    return std::string("assistant") + (reply->isCommentary ? "[commentary]" : "") +
           (reply->memoryCitation ? "[cited]" : "") + ":" + reply->text;
  }
  if (const auto* thought = block.as<ThinkingBlock>()) {
    return std::string("thinking") + (thought->isPartial ? "[partial]" : "") + ":" + thought->text;
  }
  if (const auto* notice = block.as<NoticeBlock>()) {
    return "notice." + std::string(enumName(notice->kind)) + (notice->unknownError ? "[unknown]" : "") + ":" +
           notice->text;
  }
  if (const auto* divider = block.as<DividerBlock>()) {
    std::string out = "divider." + std::string(enumName(divider->kind));
    if (divider->label) out += ":" + *divider->label;
    if (divider->rollbackTurns) out += " turns=" + std::to_string(*divider->rollbackTurns);
    return out;
  }
  if (const auto* tool = block.as<ToolCallBlock>()) return "tool:" + tool->toolName;
  return "boundary";
}

inline std::vector<std::string> describeAll(const ChatSessionData& data) {
  std::vector<std::string> out;
  // The block list is dereferenced, so it must be set even when a parse gives no blocks.
  for (const auto& block : *data.blocks) out.push_back(describe(*block));
  return out;
}

inline std::vector<std::string> idsOf(const ChatSessionData& data) {
  std::vector<std::string> ids;
  for (const auto& block : *data.blocks) ids.push_back(block->id);
  return ids;
}

}  // namespace vessa::codex_rows
