/*
 * Finds the images a tool call returned in transcript lines and decodes their base64. The scan
 * reads the transcript in chunks, joins lines cut at chunk borders and stops at the first line
 * with payloads for the call. Each line goes through a text search for the call id, a UTF-8 check
 * and a walk over the parsed JSON. Decoding is a separate step that first works out each image's
 * size, so the cap applies before memory is taken.
 */
#include "domain/chat/grok/grok_inline_image.h"

#include <glib.h>

#include <algorithm>
#include <array>

#include "core/text/utf8.h"
#include "domain/chat/parsing/transcript_json.h"

namespace vessa {
namespace {

namespace json = transcript_json;

std::optional<std::string> nonEmpty(std::optional<std::string_view> text) {
  if (!text || text->empty()) return std::nullopt;
  return std::string(*text);
}

// Image data is taken whole: the chat payload cut never applies to it.
std::optional<GrokInlineImagePayload> payloadOf(const json::Object& image) {
  if (auto data = nonEmpty(json::rawString(image, "data"))) {
    const auto mimeType = json::hasValue(image, "mimeType") ? json::rawString(image, "mimeType")
                                                             : json::rawString(image, "mime_type");
    return GrokInlineImagePayload{std::move(*data), nonEmpty(mimeType)};
  }
  const auto url = json::rawString(image, "url");
  if (!url || !url->starts_with("data:")) return std::nullopt;
  const std::size_t comma = url->find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  // Skips the five characters of "data:". In "data:image/png;base64,AAAA" the comma is at 21, so
  // the header is "image/png;base64", and without its suffix "image/png". An empty type becomes
  // none.
  std::string_view header = url->substr(5, comma - 5);
  constexpr std::string_view base64Marker = ";base64";
  if (!header.ends_with(base64Marker)) return std::nullopt;
  header.remove_suffix(base64Marker.size());
  const std::string_view data = url->substr(comma + 1);
  if (data.empty()) return std::nullopt;
  return GrokInlineImagePayload{std::string(data), nonEmpty(header)};
}

void collect(const std::optional<json::Element>& value, std::vector<GrokInlineImagePayload>& payloads) {
  const auto list = value ? json::asArray(*value) : std::nullopt;
  if (!list) return;
  for (const json::Element element : *list) {
    auto image = json::asObject(element);
    if (!image) continue;
    if (json::rawString(*image, "type") != "image") {
      // An entry that is not an image itself may wrap one in its "content"; only that one level is
      // opened.
      image = json::objectMember(*image, "content");
      if (!image || json::rawString(*image, "type") != "image") continue;
    }
    if (auto payload = payloadOf(*image)) payloads.push_back(std::move(*payload));
  }
}

void visit(const json::Element& value, std::string_view toolCallId, std::vector<GrokInlineImagePayload>& payloads) {
  if (const auto object = json::asObject(value)) {
    if (json::rawString(*object, "toolCallId") == toolCallId) collect(json::member(*object, "content"), payloads);
    if (json::rawString(*object, "tool_call_id") == toolCallId) collect(json::member(*object, "images"), payloads);
    // The walk goes on below a match as well, so the call's row may sit at any depth inside the
    // line.
    for (const auto field : *object) visit(field.value, toolCallId, payloads);
  } else if (const auto list = json::asArray(value)) {
    for (const json::Element element : *list) visit(element, toolCallId, payloads);
  }
}

// `available` bytes are readable from line.data(): with room after the line
// it is parsed where it lies, without a copy.
std::vector<GrokInlineImagePayload> payloadsFromLine(std::string_view line, std::size_t available,
                                                     std::string_view toolCallId) {
  // The plain search spares lines that never mention the call from being parsed.
  if (toolCallId.empty() || line.find(toolCallId) == std::string_view::npos) return {};
  json::LineDecoder decoder;
  const auto value = decoder.decode(line, available);
  if (!value) return {};
  std::vector<GrokInlineImagePayload> payloads;
  visit(*value, toolCallId, payloads);
  // The payloads own their strings, so they outlast the decoder, which ends here.
  return payloads;
}

std::vector<GrokInlineImagePayload> payloadsFromBytes(std::string_view bytes, std::size_t available,
                                                      std::string_view toolCallId) {
  if (bytes.empty()) return {};
  // Valid bytes are parsed where they lie, with the room after them; otherwise a repaired copy is
  // parsed, which has no such room to offer.
  if (g_utf8_validate_len(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) {
    return payloadsFromLine(bytes, available, toolCallId);
  }
  return grokInlineImagePayloadsFromLine(decodeUtf8Lenient(bytes), toolCallId);
}

// Both alphabets; -1 for anything else.
constexpr std::array<std::int8_t, 256> kBase64Values = [] {
  std::array<std::int8_t, 256> values{};
  values.fill(-1);
  constexpr std::string_view standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t index = 0; index < standard.size(); ++index) {
    values[static_cast<unsigned char>(standard[index])] = static_cast<std::int8_t>(index);
  }
  values['-'] = 62;
  values['_'] = 63;
  return values;
}();

// The decoded size when `data` is base64 that padding would complete.
std::optional<std::size_t> decodedSize(std::string_view data) {
  std::size_t padding = 0;
  while (padding < data.size() && padding < 3 && data[data.size() - 1 - padding] == '=') ++padding;
  const std::string_view characters = data.substr(0, data.size() - padding);
  const std::size_t tail = characters.size() % 4;
  // One leftover character carries 6 bits, too few for a byte, so no padding could complete it.
  if (tail == 1) return std::nullopt;
  // Padding is optional, but if present it must fill the last group exactly.
  if (padding > 0 && (data.size() % 4 != 0 || padding != 4 - tail)) return std::nullopt;
  for (const char ch : characters) {
    if (kBase64Values[static_cast<unsigned char>(ch)] < 0) return std::nullopt;
  }
  // Full groups of four give three bytes, a tail of two gives one and a tail of three gives two:
  // "TWFu" is 3 bytes, "TWE" and "TWE=" are both 2.
  return characters.size() / 4 * 3 + (tail == 0 ? 0 : tail - 1);
}

// `data` has passed decodedSize.
std::string decodeBase64(std::string_view data, std::size_t size) {
  while (!data.empty() && data.back() == '=') data.remove_suffix(1);
  std::string bytes;
  bytes.resize(size);
  std::size_t out = 0;
  std::uint32_t bits = 0;
  int bitCount = 0;
  for (const char ch : data) {
    bits = (bits << 6) | static_cast<std::uint32_t>(kBase64Values[static_cast<unsigned char>(ch)]);
    bitCount += 6;
    // At most 6 bits wait between characters, so one character completes at most one byte. For
    // "TWE" the second and third characters each yield a byte, and the 2 bits left at the end are
    // dropped.
    if (bitCount >= 8) {
      bitCount -= 8;
      bytes[out++] = static_cast<char>((bits >> bitCount) & 0xFF);
    }
  }
  return bytes;
}

}  // namespace

std::optional<std::string> grokToolCallIdFromBlockId(std::string_view blockId) {
  constexpr std::string_view marker = "tool-";
  const std::size_t at = blockId.rfind(marker);
  // None when the marker is missing or nothing follows it; "x-tool-abc" gives "abc".
  if (at == std::string_view::npos || at + marker.size() == blockId.size()) return std::nullopt;
  return std::string(blockId.substr(at + marker.size()));
}

std::vector<GrokInlineImagePayload> grokInlineImagePayloadsFromLine(std::string_view line,
                                                                    std::string_view toolCallId) {
  return payloadsFromLine(line, line.size(), toolCallId);
}

// The reader and the id are taken by value, so the coroutine's own copies survive its suspensions.
Task<std::vector<GrokInlineImagePayload>> scanGrokInlineImagePayloadsFromReader(std::int64_t endOffset,
                                                                                GrokRangeReader reader,
                                                                                std::int64_t startOffset,
                                                                                std::string toolCallId) {
  if (toolCallId.empty() || startOffset >= endOffset) co_return std::vector<GrokInlineImagePayload>{};
  std::string pending;
  for (std::int64_t chunkStart = startOffset; chunkStart < endOffset; chunkStart += kGrokTranscriptReadChunk) {
    // The loop steps by a whole chunk whatever comes back, so the reader must return the full
    // range asked for.
    const std::int64_t chunkEnd = std::min(chunkStart + kGrokTranscriptReadChunk, endOffset);
    const std::string chunk = co_await reader(chunkStart, chunkEnd);
    std::string_view rest(chunk);
    for (std::size_t lineFeed = rest.find('\n'); lineFeed != std::string_view::npos; lineFeed = rest.find('\n')) {
      std::vector<GrokInlineImagePayload> payloads;
      if (pending.empty()) {
        // rest starts at this line, so its size is the room readable from there, including the
        // lines after it.
        payloads = payloadsFromBytes(rest.substr(0, lineFeed), rest.size(), toolCallId);
      } else {
        pending.append(rest.substr(0, lineFeed));
        // The UTF-8 check sees the joined line, so a character split between two chunks is whole
        // again by now.
        payloads = payloadsFromBytes(pending, pending.size(), toolCallId);
        pending.clear();
      }
      if (!payloads.empty()) co_return payloads;
      rest.remove_prefix(lineFeed + 1);
    }
    // Keeps the unfinished line, which may grow over several chunks.
    pending.append(rest);
  }
  // The last line may have no newline; with nothing pending the result is empty.
  co_return payloadsFromBytes(pending, pending.size(), toolCallId);
}

GrokInlineImageDecoding decodeGrokInlineImagePayloads(const std::vector<GrokInlineImagePayload>& payloads) {
  GrokInlineImageDecoding decoding;
  std::int64_t total = 0;
  for (const auto& payload : payloads) {
    const auto size = decodedSize(payload.base64Data);
    if (!size) continue;
    // Exactly the cap still fits. With images of 40 and 30 MiB the first is kept, the second would
    // make 70 and ends the loop, and smaller ones after it are not tried. Invalid payloads count
    // for nothing.
    if (total + static_cast<std::int64_t>(*size) > kGrokInlineImageByteCap) {
      decoding.truncated = true;
      break;
    }
    total += static_cast<std::int64_t>(*size);
    decoding.images.push_back(GrokDecodedImage{decodeBase64(payload.base64Data, *size), payload.mimeType});
  }
  return decoding;
}

}  // namespace vessa
