#include "domain/chat/pasted_images.h"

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

}  // namespace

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
