#include "domain/chat/pasted_images.h"

#include "core/regex.h"
#include "core/text_trim.h"
#include "domain/chat/transcript_json.h"

namespace vessa {
namespace {

constexpr std::string_view kBlobPrefix = "blob:";
constexpr std::string_view kSha256BlobPrefix = "blob:sha256:";

// The 64 lower-case hex digits of a "blob:sha256:" reference, else none.
std::optional<std::string_view> blobDigest(std::string_view data) {
  if (data.size() != kSha256BlobPrefix.size() + 64 || !data.starts_with(kSha256BlobPrefix)) return std::nullopt;
  const std::string_view digest = data.substr(kSha256BlobPrefix.size());
  for (const char ch : digest) {
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return std::nullopt;
  }
  return digest;
}

std::optional<std::string> blobPath(std::string_view data, std::optional<std::string_view> configRoot) {
  const auto digest = blobDigest(data);
  if (!digest || !configRoot) return std::nullopt;
  std::string_view root = *configRoot;
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  // Blobs are read on the host; a relative root would resolve against
  // whatever directory the reader happens to run in.
  if (!root.starts_with('/')) return std::nullopt;
  std::string path;
  path.reserve(root.size() + 7 + digest->size());
  path.append(root).append("/blobs/").append(*digest);
  return path;
}

constexpr std::string_view kJsonImagePayload =
    R"re(\{[\s\S]*?"(?:type)"\s*:\s*"image"[\s\S]*?"(?:data|base64)"\s*:\s*"[A-Za-z0-9+/=\r\n]+"[\s\S]*?\}+)re";
constexpr std::string_view kDataImageUri = R"re(data:image/[A-Za-z0-9.+-]+;base64,[A-Za-z0-9+/=\r\n]+)re";

const Regex& pastedImageRe() {
  static const Regex re(
      R"re((/[^\s\]]*/\.vessalink/pasted/(?:img-\d+\.[A-Za-z0-9]+|file-\d+\.(?:png|jpe?g|gif|webp|bmp|heic|heif)(?![A-Za-z0-9]))))re",
      RegexOptions{.caseInsensitive = true});
  return re;
}

const Regex& imagePlaceholderRe() {
  static const Regex re(R"re(\[Image(?:\s*#\d+)?\])re");
  return re;
}

const Regex& dataImageUriRe() {
  static const Regex re(kDataImageUri);
  return re;
}

const Regex& imagePayloadRe() {
  static const Regex re(std::string(R"re(\[?\s*)re") + std::string(kJsonImagePayload) + R"re(\s*\]?|)re" +
                        std::string(kDataImageUri));
  return re;
}

const Regex& jsonImageDataRe() {
  static const Regex re(R"re("media_type"\s*:\s*"(image/[A-Za-z0-9.+-]+)"[\s\S]*?"data"\s*:\s*"([A-Za-z0-9+/=\r\n]+)")re");
  return re;
}

const Regex& whiteSpaceRunRe() {
  static const Regex re(R"re(\s+)re");
  return re;
}

const Regex& collapseMarkerRe() {
  static const Regex re(R"re((?:\[Image\] ?){2,})re");
  return re;
}

}  // namespace

std::size_t inlineImagePayloadCountIn(std::string_view text) {
  return dataImageUriRe().findAll(text).size() + jsonImageDataRe().findAll(text).size();
}

std::string titleFromPrompt(std::string_view text) {
  const std::size_t total = pastedImageRe().findAll(text).size() + imagePlaceholderRe().findAll(text).size() +
                            inlineImagePayloadCountIn(text);
  std::string title = imagePlaceholderRe().replaceAll(text, " [Image] ");
  title = pastedImageRe().replaceAll(title, " [Image] ");
  title = imagePayloadRe().replaceAll(title, " [Image] ");
  title = std::string(trimWhiteSpace(whiteSpaceRunRe().replaceAll(title, " ")));
  title = std::string(trimWhiteSpace(collapseMarkerRe().replaceAll(title, "[Image] ")));
  if (total >= 2) {
    if (const std::size_t at = title.find("[Image]"); at != std::string::npos) {
      title.replace(at, 7, imageTitleMarkerFor(static_cast<std::int64_t>(total)));
    }
  }
  return title;
}

std::string imageTitleMarkerFor(std::int64_t count) {
  if (count < 2) return "[Image]";
  return "[Image \u00D7" + std::to_string(count) + "]";
}

std::optional<std::string> promptImageSource(const simdjson::dom::object& image,
                                             std::optional<std::string_view> blobConfigRoot) {
  namespace tj = transcript_json;
  const tj::Object record = tj::objectMember(image, "source").value_or(image);
  if (auto url = tj::payloadString(record, "url"); url && !url->empty()) return url;

  const auto data = tj::rawString(record, "data");
  if (!data) return std::nullopt;
  if (data->starts_with(kBlobPrefix)) return blobPath(*data, blobConfigRoot);
  const auto mediaType = tj::payloadMediaType(record);
  if (data->empty() || !mediaType || !mediaType->starts_with("image/")) return std::nullopt;
  std::string source;
  source.reserve(5 + mediaType->size() + 8 + data->size());
  source.append("data:").append(*mediaType).append(";base64,").append(*data);
  return source;
}

}  // namespace vessa

// Placeholders until the scanners land: nothing recognised.
namespace vessa {
bool isImageExtension(std::string_view) { return false; }
std::vector<std::string> pastedImagePathsIn(std::string_view) { return {}; }
std::vector<std::string> pastedFilePathsIn(std::string_view) { return {}; }
std::vector<std::string> inlineImageDataUrisIn(std::string_view) { return {}; }
std::string markPastedImagePaths(std::string_view text) { return std::string(text); }
std::string stripPastedImagePaths(std::string_view text) { return std::string(text); }
std::string stripPastedAttachmentPaths(std::string_view text) { return std::string(text); }
}  // namespace vessa
