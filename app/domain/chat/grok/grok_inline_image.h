#pragma once

// Images a Grok tool returned, kept inline as base64 in the transcript row
// of its call: found in the cached transcript when the user opens the card.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/task.h"

namespace vessa {

struct GrokInlineImagePayload {
  std::string base64Data;
  std::optional<std::string> mimeType;
  bool operator==(const GrokInlineImagePayload&) const = default;
};

struct GrokDecodedImage {
  std::string bytes;
  std::optional<std::string> mimeType;
  bool operator==(const GrokDecodedImage&) const = default;
};

struct GrokInlineImageDecoding {
  std::vector<GrokDecodedImage> images;
  // The size cap stopped the decoding before every payload was handled.
  bool truncated = false;
};

// Decoded image data per decoding call.
inline constexpr std::int64_t kGrokInlineImageByteCap = 64LL * 1024 * 1024;
inline constexpr std::int64_t kGrokTranscriptReadChunk = 512 * 1024;

// The bytes [start, end) of the cached transcript.
using GrokRangeReader = std::function<Task<std::string>(std::int64_t start, std::int64_t end)>;

// The call id after the last "tool-" of a card id, whatever prefix the
// parser put before it.
std::optional<std::string> grokToolCallIdFromBlockId(std::string_view blockId);

// The images of the call in one transcript line, in order.
std::vector<GrokInlineImagePayload> grokInlineImagePayloadsFromLine(std::string_view line,
                                                                    std::string_view toolCallId);

// The payloads of the first line in [startOffset, endOffset) that has any;
// reading stops there.
Task<std::vector<GrokInlineImagePayload>> scanGrokInlineImagePayloadsFromReader(std::int64_t endOffset,
                                                                                GrokRangeReader reader,
                                                                                std::int64_t startOffset,
                                                                                std::string toolCallId);

// Payloads with base64 that is not valid (either alphabet, padding optional)
// are skipped.
GrokInlineImageDecoding decodeGrokInlineImagePayloads(const std::vector<GrokInlineImagePayload>& payloads);

}  // namespace vessa
