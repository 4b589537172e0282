#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace simdjson::dom {
class object;
}

namespace vessa {

// "[Image]" for a count below 2, else "[Image ×N]".
std::string imageTitleMarkerFor(std::int64_t count);

// A prompt as a one-line title: pasted image paths, image placeholders and
// inline images become markers, the first one counting all of them.
std::string titleFromPrompt(std::string_view text);

// The source of an image item of a transcript prompt: a URL, a data URL, or
// for a "blob:sha256:" reference the blob file under an absolute
// blobConfigRoot. A "source" object member is read instead when present.
std::optional<std::string> promptImageSource(const simdjson::dom::object& image,
                                             std::optional<std::string_view> blobConfigRoot = std::nullopt);

}  // namespace vessa
