#include "domain/files/file_stream_read.h"

#include <algorithm>
#include <charconv>

#include "core/io/shell_quote.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/discovery/agent_session_discovery.h"

namespace vessa {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view kStreamReadScript =
    "LC_ALL=C; export LC_ALL\n"
    "p=${VC_PATH:?}\n"
    "[ -e \"$p\" ] || { printf \"VCERR\\0notfound\\0\"; exit 0; }\n"
    "[ -f \"$p\" ] || { printf \"VCERR\\0notfile\\0\"; exit 0; }\n"
    "[ -r \"$p\" ] || { printf \"VCERR\\0denied\\0\"; exit 0; }\n"
    "size=$(wc -c < \"$p\" | tr -d \" \")\n"
    "case \"$size\" in \"\"|*[!0-9]*) printf \"VCERR\\0malformed\\0\"; exit 0;; esac\n"
    "printf \"VCOK\\0%s\\0\" \"$size\"\n"
    "if [ \"$size\" -gt 0 ]; then\n"
    "  if command -v head >/dev/null 2>&1; then head -c \"$size\" \"$p\" 2>/dev/null\n"
    "  else dd if=\"$p\" bs=1 count=\"$size\" 2>/dev/null; fi\n"
    "fi\n"
    "after=$(wc -c < \"$p\" | tr -d \" \")\n"
    "printf \"\\0VCEND\\0%s\\0\" \"$after\"\n";

constexpr std::string_view kHeaderStart = "VCOK\0"sv;
constexpr std::string_view kRefusalStart = "VCERR"sv;
constexpr std::string_view kTrailerStart = "\0VCEND\0"sv;
// Longer than any header or trailer of a size that fits 64 bits.
constexpr std::size_t kMarkerLimit = 64;
constexpr std::size_t kDataTailBytes = kTrailerStart.size() + 21;

std::optional<std::int64_t> sizeField(std::string_view field) {
  std::int64_t value = 0;
  const auto* end = field.data() + field.size();
  const auto [stop, error] = std::from_chars(field.data(), end, value);
  if (field.empty() || error != std::errc() || stop != end || value < 0) return std::nullopt;
  return value;
}

// Whether `text` ends with a whole trailer.
bool endsWithTrailer(std::string_view text) {
  if (text.empty() || text.back() != '\0') return false;
  const auto start = text.rfind(kTrailerStart);
  if (start == std::string_view::npos) return false;
  const std::string_view digits = text.substr(start + kTrailerStart.size());
  return sizeField(digits.substr(0, digits.size() - 1)).has_value();
}

}  // namespace

std::string readFileStreamCommand(std::string_view path) {
  static const std::string quotedScript = shellQuote(agentPathPrefix() + std::string(kStreamReadScript));
  return "VC_PATH=" + shellPathExpr(path) + " sh -c " + quotedScript;
}

void FileStreamReader::fail(FileChunkErrorKind kind) const { throw FileChunkException(kind, path_); }

void FileStreamReader::add(std::string_view piece, Bytes& data) {
  while (!piece.empty()) {
    switch (phase_) {
      case Phase::header:
      case Phase::trailer: {
        marker_ += piece.front();
        piece.remove_prefix(1);
        if (phase_ == Phase::header) {
          readHeader(data);
        } else {
          readTrailer();
        }
        break;
      }
      case Phase::data: {
        const auto taken = static_cast<std::size_t>(std::min<std::int64_t>(remaining_, piece.size()));
        readData(piece.substr(0, taken), data);
        piece.remove_prefix(taken);
        break;
      }
      case Phase::ended:
        fail(FileChunkErrorKind::malformed);
    }
  }
}

void FileStreamReader::readHeader(Bytes& data) {
  const std::string_view header = marker_;
  if (header.starts_with(kRefusalStart)) {
    // The chunk read's own reading of a refusal, once it has both fields.
    if (std::count(header.begin(), header.end(), '\0') >= 2) parseFileChunk(header, path_);
    if (header.size() > kMarkerLimit) fail(FileChunkErrorKind::malformed);
    return;
  }
  // Both markers are five characters: what came so far must begin one.
  const std::string_view start = header.substr(0, std::min(header.size(), kHeaderStart.size()));
  if (!kHeaderStart.starts_with(start) && !kRefusalStart.starts_with(start)) fail(FileChunkErrorKind::malformed);
  if (header.size() <= kHeaderStart.size() || header.back() != '\0') {
    if (header.size() > kMarkerLimit) fail(FileChunkErrorKind::malformed);
    return;
  }
  size_ = sizeField(header.substr(kHeaderStart.size(), header.size() - kHeaderStart.size() - 1));
  if (!size_) fail(FileChunkErrorKind::malformed);
  remaining_ = *size_;
  data.reserve(data.size() + static_cast<std::size_t>(std::min<std::int64_t>(*size_, kFileChunkBytes)));
  marker_.clear();
  phase_ = remaining_ > 0 ? Phase::data : Phase::trailer;
}

// Bytes that are not the trailer may still be the end of one that a file
// which shrank sent early, partly read as data: finish() tells.
void FileStreamReader::readTrailer() {
  if (marker_.size() > kMarkerLimit) fail(FileChunkErrorKind::malformed);
  if (misread_) return;
  const std::string_view trailer = marker_;
  if (trailer.size() <= kTrailerStart.size()) {
    misread_ = !kTrailerStart.starts_with(trailer);
    return;
  }
  if (!trailer.starts_with(kTrailerStart)) {
    misread_ = true;
  } else if (trailer.back() == '\0') {
    const auto after = sizeField(trailer.substr(kTrailerStart.size(), trailer.size() - kTrailerStart.size() - 1));
    if (!after) {
      misread_ = true;
      return;
    }
    if (*after != *size_) fail(FileChunkErrorKind::changed);
    phase_ = Phase::ended;
  } else if (trailer.back() < '0' || trailer.back() > '9') {
    misread_ = true;
  }
}

void FileStreamReader::readData(std::string_view piece, Bytes& data) {
  data.insert(data.end(), piece.begin(), piece.end());
  remaining_ -= static_cast<std::int64_t>(piece.size());
  if (piece.size() >= kDataTailBytes) {
    dataTail_.assign(piece.substr(piece.size() - kDataTailBytes));
  } else {
    dataTail_ += piece;
    if (dataTail_.size() > kDataTailBytes) dataTail_.erase(0, dataTail_.size() - kDataTailBytes);
  }
  if (remaining_ == 0) phase_ = Phase::trailer;
}

void FileStreamReader::finish() {
  switch (phase_) {
    case Phase::header:
      if (marker_.starts_with(kRefusalStart)) parseFileChunk(marker_, path_);
      fail(FileChunkErrorKind::malformed);
    case Phase::data:
      // The file ended before its announced size: the trailer came early.
      fail(endsWithTrailer(dataTail_) ? FileChunkErrorKind::changed : FileChunkErrorKind::malformed);
    case Phase::trailer:
      fail(endsWithTrailer(dataTail_ + marker_) ? FileChunkErrorKind::changed : FileChunkErrorKind::malformed);
    case Phase::ended:
      return;
  }
}

}  // namespace vessa
