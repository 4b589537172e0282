#include "domain/chat/chat_payload_json.h"

#include <string>
#include <string_view>

#include "domain/chat/chat_models.h"

namespace vessa {
namespace {

// Agrees with the line reader: a present "media_type" decides even when it
// is not a string.
bool holdsImageData(const nlohmann::ordered_json& object) {
  const auto mediaType = object.find("media_type");
  const auto chosen = mediaType != object.end() ? mediaType : object.find("mimeType");
  if (chosen == object.end() || !chosen->is_string()) return false;
  return chosen->get_ref<const std::string&>().starts_with("image/");
}

}  // namespace

void truncateChatTextPayloads(nlohmann::ordered_json& value) {
  if (value.is_string()) {
    auto& text = value.get_ref<std::string&>();
    // Byte length bounds the unit count, so most strings stay uncounted.
    if (text.size() > kChatTextPayloadLimit && !isInlineImageDataUrl(text)) text = truncateChatTextPayload(text);
  } else if (value.is_array()) {
    for (auto& item : value) truncateChatTextPayloads(item);
  } else if (value.is_object()) {
    const bool imageData = holdsImageData(value);
    for (auto member : value.items()) {
      if (imageData && member.key() == "data") continue;
      truncateChatTextPayloads(member.value());
    }
  }
}

}  // namespace vessa
