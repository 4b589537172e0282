/*
 * Replaces inline image data in JSON lines with a short marker, leaving the content of user
 * messages alone. A cheap text search picks the lines worth parsing, a recursive walk edits the
 * parsed value, and only lines that changed are written out anew; the others are copied byte for
 * byte.
 */
#include "domain/chat/grok/grok_image_sanitizer.h"

#include <string_view>

#include "core/base/errors.h"
#include "core/text/json.h"

namespace vessa {
namespace {

constexpr std::string_view kOmitted = "[Image data omitted]";

// Works on raw text, so a match only means that parsing is worthwhile; omitImageData makes the
// real decision.
bool mayHoldImagePayload(std::string_view text) {
  return text.find("\"image\"") != std::string_view::npos &&
         (text.find("\"data\"") != std::string_view::npos || text.find("data:") != std::string_view::npos);
}

bool textEquals(const Json& object, const char* key, std::string_view expected) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() && found->get_ref<const std::string&>() == expected;
}

// True when something was replaced.
bool omitImageData(Json& value) {
  bool changed = false;
  if (value.is_array()) {
    // The recursive call stands on the left of ||, so it runs for each element even after a change
    // was found.
    for (auto& element : value) changed = omitImageData(element) || changed;
    return changed;
  }
  if (!value.is_object()) return false;
  if (textEquals(value, "type", "image")) {
    // Data that is already the marker is not counted as a change, so a second pass leaves the line
    // as it is.
    if (auto data = value.find("data"); data != value.end() && data->is_string() && *data != kOmitted) {
      *data = kOmitted;
      changed = true;
    }
    if (auto url = value.find("url");
        url != value.end() && url->is_string() && url->get_ref<const std::string&>().starts_with("data:")) {
      *url = kOmitted;
      changed = true;
    }
  }
  // The user's own message keeps its images: the chat shows them.
  const bool userMessage = textEquals(value, "type", "user") || textEquals(value, "sessionUpdate", "user_message_chunk");
  for (auto& [key, member] : value.items()) {
    if (userMessage && key == "content") continue;
    changed = omitImageData(member) || changed;
  }
  return changed;
}

}  // namespace

std::string sanitizeGrokImagePayloads(std::string text) {
  if (!mayHoldImagePayload(text)) return text;
  std::string out;
  out.reserve(text.size());
  bool changed = false;
  std::size_t lineStart = 0;
  // With <=, a text ending in a newline gets one last empty line, which adds nothing: "a\n" comes
  // out as "a\n".
  while (lineStart <= text.size()) {
    const std::size_t newline = text.find('\n', lineStart);
    const std::size_t lineEnd = newline == std::string::npos ? text.size() : newline;
    const std::string_view line(text.data() + lineStart, lineEnd - lineStart);
    bool lineChanged = false;
    if (mayHoldImagePayload(line)) {
      try {
        Json value = parseJson(line);
        if (omitImageData(value)) {
          out += toJsonText(value);
          lineChanged = true;
        }
      } catch (const FormatError&) {
        // Not a JSON line (a cut first line of a window): the parser skips it too.
      }
    }
    if (!lineChanged) out.append(line);
    changed = changed || lineChanged;
    if (newline == std::string::npos) break;
    out.push_back('\n');
    lineStart = newline + 1;
  }
  return changed ? out : text;
}

}  // namespace vessa
