#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simdjson::dom {
class object;
}

namespace vessa {

// True for png, jpg, jpeg, gif, webp, bmp, heic and heif, any case, with or
// without one leading ".".
bool isImageExtension(std::string_view extension);

// Pasted image paths under a ".vessalink/pasted" folder, in order of first
// appearance, without repeats.
std::vector<std::string> pastedImagePathsIn(std::string_view text);
// Pasted file paths that are not images, in order, without repeats.
std::vector<std::string> pastedFilePathsIn(std::string_view text);
// Inline images as data URIs: data URIs first, then JSON image blocks.
std::vector<std::string> inlineImageDataUrisIn(std::string_view text);
std::size_t inlineImagePayloadCountIn(std::string_view text);

// The text with images replaced by markers, line breaks kept.
std::string markPastedImagePaths(std::string_view text);
// The text without images.
std::string stripPastedImagePaths(std::string_view text);
// The text without pasted file paths and images.
std::string stripPastedAttachmentPaths(std::string_view text);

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
