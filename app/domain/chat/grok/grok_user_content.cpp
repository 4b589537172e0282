/*
 * Turns one prompt's content, a single item or a list of them, into plain text, an image count and
 * a list of image sources. One visitor handles each item: text is appended and at once searched
 * for listed image files, while an image item yields a path, a URL or a data: URL built from its
 * inline data. Both routes add to the same list, which drops repeats, so an image that is attached
 * and also listed under the same path appears once.
 */
#include <algorithm>
#include <array>

#include "core/text/regex.h"
#include "core/text/text_trim.h"
#include "core/text/utf8.h"
#include "domain/chat/grok/grok_tool_mapper.h"
#include "domain/chat/grok/grok_tool_mapper_values.h"
#include "domain/chat/parsing/transcript_json.h"

namespace vessa {
namespace {

namespace json = transcript_json;

constexpr std::string_view kOmittedImageData = "[Image data omitted]";

std::optional<std::string> imagePath(const std::optional<json::Element>& value) {
  if (!value) return std::nullopt;
  auto path = grok_values::text(*value);
  if (!path || *path == kOmittedImageData) return std::nullopt;
  constexpr std::string_view fileScheme = "file://";
  if (path->starts_with(fileScheme)) {
    // A host name after the scheme names no local file.
    if (path->size() == fileScheme.size() || (*path)[fileScheme.size()] != '/') return std::nullopt;
    return path->substr(fileScheme.size());
  }
  return path;
}

// Tests the text after the last dot, trimmed and lowercased, so "/a/Shot.PNG" passes.
bool isImageExtension(std::string_view entry) {
  static constexpr std::array<std::string_view, 8> extensions{"png", "jpg", "jpeg", "gif", "webp", "bmp", "heic", "heif"};
  const std::size_t dot = entry.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string extension = lowerCaseText(trimWhiteSpace(entry.substr(dot + 1)));
  return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

// The image files a prompt lists in its "<image_files>" sections, in order.
template <class OnPath>
void forEachImageFile(std::string_view text, OnPath&& onPath) {
  // Spares prompts without a section the regex work.
  if (text.find("<image_files>") == std::string_view::npos) return;
  static const Regex section(R"(<image_files>\s*([\s\S]*?)\s*</image_files>)");
  // A dot stops at every line terminator, as the entries are single lines.
  static const Regex entryLine(R"(^\s*[0-9]+\.\s+([^\n\r\x{2028}\x{2029}]+?)\s*$)");
  static const Regex drivePath(R"(^[A-Za-z]:[\\/])");
  for (const RegexMatch& match : section.findAll(text)) {
    const std::string_view body = *match.group(1);
    std::size_t start = 0;
    while (start <= body.size()) {
      std::size_t end = body.find('\n', start);
      if (end == std::string_view::npos) end = body.size();
      const std::string_view line = body.substr(start, end - start);
      // Moving past the newline also ends the loop: on the last line end is body.size(), so start
      // exceeds it.
      start = end + 1;
      const auto entry = entryLine.match(line);
      if (!entry) continue;
      const std::string_view path = *entry->group(1);
      // Only absolute paths count, either from the root or from a drive such as "C:\".
      if (!path.starts_with('/') && !drivePath.test(path)) continue;
      if (isImageExtension(path)) onPath(path);
    }
  }
}

}  // namespace

GrokUserContent grokUserContent(const json::Element& content) {
  std::string text;
  std::vector<std::string> paths;
  std::int64_t imageItems = 0;
  // Few paths per prompt; a linear look keeps each data: URL stored once.
  const auto addPath = [&paths](std::string_view path) {
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.emplace_back(path);
  };
  const auto addText = [&text, &addPath](const std::string& fragment) {
    text += fragment;
    forEachImageFile(fragment, addPath);
  };

  const auto visit = [&](const json::Element& item) {
    if (auto fragment = json::payloadString(item)) {
      addText(*fragment);
      return;
    }
    const auto map = json::asObject(item);
    if (!map) return;
    if (json::rawString(*map, "type") != "image") {
      if (auto fragment = grok_values::text(*map, "text")) addText(*fragment);
      return;
    }
    // Counted before any source is looked for, so an image whose data was omitted still counts.
    ++imageItems;
    for (const std::string_view key : {"uri", "path", "image_url", "url"}) {
      if (auto path = imagePath(json::member(*map, key))) {
        addPath(*path);
        return;
      }
    }
    const auto data = grok_values::text(*map, "data");
    if (!data || *data == kOmittedImageData) return;
    // mimeType wins whenever it has a value; mime_type is read only in its absence.
    const auto mediaType = json::hasValue(*map, "mimeType") ? grok_values::text(*map, "mimeType")
                                                             : grok_values::text(*map, "mime_type");
    std::string dataUrl = "data:";
    dataUrl.append(mediaType.value_or("image/png")).append(";base64,").append(*data);
    // Does the work of addPath, but moves the string, as a data: URL can be large.
    if (std::find(paths.begin(), paths.end(), dataUrl) == paths.end()) paths.push_back(std::move(dataUrl));
  };

  if (const auto list = json::asArray(content)) {
    for (const json::Element item : *list) visit(item);
  } else {
    visit(content);
  }
  const auto pathCount = static_cast<std::int64_t>(paths.size());
  // The larger number wins: two image items without a source give 2, and three files listed only
  // in the text give 3.
  return GrokUserContent{.text = truncateChatTextPayload(text),
                         .imageCount = std::max(imageItems, pathCount),
                         .imagePaths = std::move(paths)};
}

}  // namespace vessa
