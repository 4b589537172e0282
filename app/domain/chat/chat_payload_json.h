#pragma once

// For decoders that read transcript JSON with nlohmann rather than through
// the line reader: the same payload cut, applied to a whole decoded value.

#include <nlohmann/json.hpp>

namespace vessa {

// Cuts every string in `value`, in place, like truncateChatTextPayload,
// except inline image data: "data:image/" URLs, and the "data" member of an
// object whose media type ("media_type", else "mimeType") starts with
// "image/".
void truncateChatTextPayloads(nlohmann::ordered_json& value);

}  // namespace vessa
