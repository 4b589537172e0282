/*
 * Finds the images and files that prompt text refers to, by pasted path, placeholder or inline
 * base64 payload, and lists, counts, replaces or strips them. The patterns are function-local
 * statics, built on first use and shared by all calls. Replacement runs in stages: each image form
 * becomes one marker or a space, runs of markers merge into a counted marker, and leftover blanks
 * are collapsed. Titles go through a flow of their own that flattens line breaks and skips the
 * patterns for plain ASCII text. Structured image records are handled apart from text and yield a
 * URL, a host path or a data URI.
 */
#include "domain/chat/pasted_images.h"

#include "core/text/regex.h"
#include "core/text/text_trim.h"
#include "domain/chat/parsing/transcript_json.h"

namespace vessa {
namespace {

constexpr std::string_view kBlobPrefix = "blob:";
constexpr std::string_view kSha256BlobPrefix = "blob:sha256:";

// The 64 lower-case hex digits of a "blob:sha256:" reference, else none.
std::optional<std::string_view> blobDigest(std::string_view data) {
  // The exact length, 12 + 64 = 76 characters, is settled first, so the digest below has 64
  // characters and the loop need only check the alphabet.
  if (data.size() != kSha256BlobPrefix.size() + 64 || !data.starts_with(kSha256BlobPrefix)) return std::nullopt;
  const std::string_view digest = data.substr(kSha256BlobPrefix.size());
  for (const char ch : digest) {
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return std::nullopt;
  }
  return digest;
}

// Since the digest is hex only, it adds a single file name and no further separators. Root
// "/home/a/" gives "/home/a/blobs/" plus the digest; a root made only of slashes is trimmed to
// nothing and gives none.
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

// The type must come before the data. The closing \}+ takes nested braces too, so
// {"type":"image","source":{"data":"AAAA"}} is matched up to its second brace and leaves none
// behind.
constexpr std::string_view kJsonImagePayload =
    R"re(\{[\s\S]*?"(?:type)"\s*:\s*"image"[\s\S]*?"(?:data|base64)"\s*:\s*"[A-Za-z0-9+/=\r\n]+"[\s\S]*?\}+)re";
// Only at a word's start: run on after a path's extension it is part of a
// pasted file's name, and reading it there would hide that path from the
// image scan until it was stripped.
constexpr std::string_view kDataImageUri =
    R"re((?<![A-Za-z0-9])data:image/[A-Za-z0-9.+-]+;base64,[A-Za-z0-9+/=\r\n]+)re";

// Digits are ASCII: with Unicode properties on, \d would also take other
// scripts' digits, which no uploader writes and agents do not number with.
const Regex& pastedImageRe() {
  // An img- name counts as an image whatever its extension, a file- name only with a listed one.
  // The lookahead keeps file-3.pngx from matching as file-3.png with a stray "x" left over.
  static const Regex re(
      R"re((/[^\s\]]*/\.vessalink/pasted/(?:img-[0-9]+\.[A-Za-z0-9]+|file-[0-9]+\.(?:png|jpe?g|gif|webp|bmp|heic|heif)(?![A-Za-z0-9]))))re",
      RegexOptions{.caseInsensitive = true});
  return re;
}

const Regex& imagePlaceholderRe() {
  static const Regex re(R"re(\[Image(?:\s*#[0-9]+)?\])re");
  return re;
}

const Regex& dataImageUriRe() {
  static const Regex re(kDataImageUri);
  return re;
}

const Regex& imagePayloadRe() {
  // The optional square brackets belong to the JSON alternative only; they let a one-image array
  // vanish whole instead of leaving "[]" in the text.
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
  // Allows at most one space between markers, which suffices because titleFromPrompt has already
  // reduced white space; markerRunRe works on raw spacing and also spans line breaks.
  static const Regex re(R"re((?:\[Image\] ?){2,})re");
  return re;
}

const Regex& pastedFileRe() {
  static const Regex re(R"re((/[^\s\]]*/\.vessalink/pasted/file-[0-9]+\.([A-Za-z0-9]+)))re",
                        RegexOptions{.caseInsensitive = true});
  return re;
}

const Regex& markerRunRe() {
  static const Regex re(R"re((?:\[Image\]\s*){2,})re");
  return re;
}

const Regex& markerRunTrailingNewlineRe() {
  static const Regex re(R"re(\n[ \t]*$)re");
  return re;
}

const Regex& blankRunRe() {
  static const Regex re(R"re([ \t]{2,})re");
  return re;
}

const Regex& paddedLineBreakRe() {
  static const Regex re(R"re([ \t]*\n[ \t]*)re");
  return re;
}

constexpr std::string_view kMarker = "[Image]";

std::string withoutWhiteSpace(std::string_view text) { return whiteSpaceRunRe().replaceAll(text, ""); }

bool hasImage(std::string_view text) {
  return pastedImageRe().test(text) || imagePayloadRe().test(text) || imagePlaceholderRe().test(text);
}

// Placeholders go first because the replacement may itself hold "[Image]": run later, that pattern
// would match the markers just inserted and pad them again.
std::string replaceImages(std::string_view text, std::string_view replacement) {
  std::string result = imagePlaceholderRe().replaceAll(text, replacement);
  result = pastedImageRe().replaceAll(result, replacement);
  return imagePayloadRe().replaceAll(result, replacement);
}

// Line breaks survive, including blank lines; only the blanks around them go. "a   b \n c" becomes
// "a b\nc".
std::string collapse(std::string_view text) {
  const std::string spaced = blankRunRe().replaceAll(text, " ");
  return std::string(trimWhiteSpace(paddedLineBreakRe().replaceAll(spaced, "\n")));
}

std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  // Steps past each hit, so hits don't overlap. The part must not be empty, or the search would
  // never advance.
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// A run of markers becomes one marker counting them; a run that ends a line
// keeps its line break, so images on their own line stay there.
std::string collapseMarkerRuns(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  std::size_t copied = 0;
  for (const RegexMatch& run : markerRunRe().findAll(text)) {
    result.append(text.substr(copied, run.start() - copied));
    result.append(imageTitleMarkerFor(static_cast<std::int64_t>(occurrences(run.text(), kMarker))));
    // The run's match swallowed the white space after its last marker, so one separator has to be
    // put back or the next word would touch the marker.
    result.push_back(markerRunTrailingNewlineRe().test(run.text()) ? '\n' : ' ');
    copied = run.end();
  }
  result.append(text.substr(copied));
  return result;
}

// Pasted files that are not images become a space; image files stay for
// the image step, which also counts them.
std::string stripFilePaths(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  std::size_t copied = 0;
  for (const RegexMatch& path : pastedFileRe().findAll(text)) {
    // Skipping without moving `copied` is what keeps an image path: it goes out with the next
    // stretch of copied text.
    if (isImageExtension(path.group(2).value_or(""))) continue;
    result.append(text.substr(copied, path.start() - copied));
    result.push_back(' ');
    copied = path.end();
  }
  result.append(text.substr(copied));
  return result;
}

void appendOnce(std::vector<std::string>& paths, std::string_view path) {
  for (const std::string& known : paths) {
    if (known == path) return;
  }
  paths.emplace_back(path);
}

// ASCII text holding none of the words every image pattern needs: a pasted
// path's "/.vessalink/pasted/" (any case), "[Image" and "image". Outside
// ASCII a case-blind letter can stand for another, so such text takes the
// patterns.
bool holdsNoImage(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  // False means only that an image is possible: "an image of a cat" takes the slower patterns and
  // still gets the same title.
  if (text.find("[Image") != std::string_view::npos || text.find("image") != std::string_view::npos) return false;
  constexpr std::string_view kPasted = "/.vessalink/pasted/";
  for (std::size_t at = text.find('/'); at != std::string_view::npos; at = text.find('/', at + 1)) {
    // Later slashes have even less text after them, so the search can end here.
    if (text.size() - at < kPasted.size()) break;
    bool same = true;
    for (std::size_t i = 0; i < kPasted.size() && same; ++i) {
      char c = text[at + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == kPasted[i];
    }
    if (same) return false;
  }
  return true;
}

bool asciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

// Uses the same two patterns as inlineImageDataUrisIn, so the count equals the size of its list,
// repeats included.
std::size_t inlineImagePayloadCountIn(std::string_view text) {
  return dataImageUriRe().findAll(text).size() + jsonImageDataRe().findAll(text).size();
}

std::string titleFromPrompt(std::string_view text) {
  // Most prompts hold no image: their title is the text with its white space
  // runs made one space, as the patterns below would leave it, without them.
  if (holdsNoImage(text)) {
    std::string title;
    title.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (!asciiSpace(text[i])) {
        title.push_back(text[i]);
        continue;
      }
      title.push_back(' ');
      while (i + 1 < text.size() && asciiSpace(text[i + 1])) ++i;
    }
    return std::string(trimWhiteSpace(title));
  }
  // Counted before replacing, since merging the markers loses the number. "fix [Image #1] [Image
  // #2] now" has total 2, shrinks to "fix [Image] now" and ends as "fix [Image ×2] now".
  const std::size_t total = pastedImageRe().findAll(text).size() + imagePlaceholderRe().findAll(text).size() +
                            inlineImagePayloadCountIn(text);
  std::string title = replaceImages(text, " [Image] ");
  title = std::string(trimWhiteSpace(whiteSpaceRunRe().replaceAll(title, " ")));
  title = std::string(trimWhiteSpace(collapseMarkerRe().replaceAll(title, "[Image] ")));
  if (total >= 2) {
    // The first marker carries the count for the whole prompt; markers separated from it by text
    // stay plain, as in "a [Image ×2] b [Image]".
    if (const std::size_t at = title.find(kMarker); at != std::string::npos) {
      title.replace(at, kMarker.size(), imageTitleMarkerFor(static_cast<std::int64_t>(total)));
    }
  }
  return title;
}

// Counts below 2, zero and negative ones included, give the plain marker. imagePlaceholderRe
// doesn't match the counted form, so a finished marker isn't taken for another image.
std::string imageTitleMarkerFor(std::int64_t count) {
  if (count < 2) return std::string(kMarker);
  return "[Image \u00D7" + std::to_string(count) + "]";
}

std::optional<std::string> promptImageSource(const simdjson::dom::object& image,
                                             std::optional<std::string_view> blobConfigRoot) {
  namespace tj = transcript_json;
  // The fields may sit in a nested "source" object or directly on the image. A non-empty url wins
  // over data; an empty one falls through to it.
  const tj::Object record = tj::objectMember(image, "source").value_or(image);
  if (auto url = tj::payloadString(record, "url"); url && !url->empty()) return url;

  const auto data = tj::rawString(record, "data");
  if (!data) return std::nullopt;
  // A blob reference ends here even when it can't be resolved; falling through would wrap the
  // reference text in a data URI as if it were base64.
  if (data->starts_with(kBlobPrefix)) return blobPath(*data, blobConfigRoot);
  const auto mediaType = tj::payloadMediaType(record);
  if (data->empty() || !mediaType || !mediaType->starts_with("image/")) return std::nullopt;
  std::string source;
  source.reserve(5 + mediaType->size() + 8 + data->size());
  source.append("data:").append(*mediaType).append(";base64,").append(*data);
  return source;
}

// Takes the extension with or without its dot, in any ASCII case: " .JPG " is reduced to "jpg" and
// accepted. An empty extension is no image.
bool isImageExtension(std::string_view extension) {
  std::string lowered(trimWhiteSpace(extension));
  for (char& ch : lowered) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  const std::string_view bare = std::string_view(lowered).substr(lowered.starts_with('.') ? 1 : 0);
  for (const std::string_view image : {"png", "jpg", "jpeg", "gif", "webp", "bmp", "heic", "heif"}) {
    if (bare == image) return true;
  }
  return false;
}

std::vector<std::string> pastedImagePathsIn(std::string_view text) {
  std::vector<std::string> paths;
  for (const RegexMatch& match : pastedImageRe().findAll(text)) appendOnce(paths, match.group(1).value_or(""));
  return paths;
}

// Image extensions are left out because pastedImagePathsIn reports those: file-1.png belongs to
// that list, file-1.pdf to this one. Paths keep the order of their first appearance.
std::vector<std::string> pastedFilePathsIn(std::string_view text) {
  std::vector<std::string> paths;
  for (const RegexMatch& match : pastedFileRe().findAll(text)) {
    if (isImageExtension(match.group(2).value_or(""))) continue;
    appendOnce(paths, match.group(1).value_or(""));
  }
  return paths;
}

// All data URIs come before the JSON payloads, whatever their order in the text. Both patterns
// accept base64 wrapped over lines, hence the white space removal.
std::vector<std::string> inlineImageDataUrisIn(std::string_view text) {
  std::vector<std::string> uris;
  for (const RegexMatch& match : dataImageUriRe().findAll(text)) uris.push_back(withoutWhiteSpace(match.text()));
  for (const RegexMatch& match : jsonImageDataRe().findAll(text)) {
    uris.push_back("data:" + std::string(match.group(1).value_or("")) + ";base64," +
                   withoutWhiteSpace(match.group(2).value_or("")));
  }
  return uris;
}

// Text without images is only trimmed, keeping its inner spacing. Two image paths on lines of
// their own, followed by "thanks", become "[Image ×2]\nthanks".
std::string markPastedImagePaths(std::string_view text) {
  if (!hasImage(text)) return std::string(trimWhiteSpace(text));
  return collapse(collapseMarkerRuns(replaceImages(text, " [Image] ")));
}

std::string stripPastedImagePaths(std::string_view text) {
  if (!hasImage(text)) return std::string(trimWhiteSpace(text));
  return collapse(replaceImages(text, " "));
}

// Other files go first, leaving image paths for the next step. The outer collapse is needed
// because that step merely trims when no image is left: "a", a removed path and "b" would
// otherwise stay three spaces apart.
std::string stripPastedAttachmentPaths(std::string_view text) {
  return collapse(stripPastedImagePaths(stripFilePaths(text)));
}

}  // namespace vessa
