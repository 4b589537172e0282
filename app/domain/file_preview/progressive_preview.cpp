/*
 * Grows a text preview as a file arrives in chunks, normally decoding only the new bytes. initial
 * turns a truncated preview into text plus a state; append, or a ProgressiveHeldCopy filled in
 * slices and handed to appendCopied, yields a new value with more bytes. The state counts decoded
 * bytes, remembers open fences and math blocks, and holds the length of the closing tail added to
 * partial markdown. That tail is cut off before the next chunk is joined on, and a complete text
 * gets none.
 */
#include "domain/file_preview/progressive_preview.h"

#include <algorithm>
#include <utility>

#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"
#include "domain/markdown/math_syntax.h"
#include "domain/markdown/table_segmentation.h"

namespace vessa {
namespace {

using LineScan = ProgressiveTextState::LineScan;

bool isContinuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

std::size_t announcedLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  // Bytes that cannot start a UTF-8 sequence (0xC0, 0xC1, 0xF5 and up) announce 1, so
  // completeUtf8Length does not hold them back to wait for more.
  return 1;
}

// The line as the math scanner compares it: without one carriage return.
std::string_view withoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// A display-math block that opens on this line and does not close on it.
bool opensMathBlock(std::string_view line) {
  if (line.empty() || (line.front() != '$' && line.front() != '\\')) return false;
  const std::u16string wide = toUtf16(line);
  const auto block = scanMathBlock(wide, 0);
  return block && !block->closed;
}

// One line of the text, in order. A math line only closes the blocks opened
// above it, so closers are seen before the line may open one itself.
void scanLine(LineScan& scan, std::string_view line) {
  const std::string_view marker = markdownFenceMarker(trimLeadingWhiteSpace(line));
  const std::string_view mathLine = withoutCarriageReturn(line);
  if (mathLine == "\\]") scan.bracketOpener.reset();
  if (mathLine == "$$") scan.dollarOpener.reset();
  // Runs before the fence state changes below: inside a fence, or on a fence line itself, a math
  // marker opens no block.
  if (marker.empty() && scan.openFence.empty() && opensMathBlock(mathLine)) {
    if (mathLine == "$$") {
      scan.dollarOpener = scan.lineIndex;
    } else if (!scan.bracketOpener) {
      scan.bracketOpener = scan.lineIndex;
      scan.bracketOpenerExact = line == "\\[";
    }
  }
  if (!marker.empty()) {
    if (scan.openFence.empty()) {
      scan.openFence = std::string(marker);
    } else if (marker.front() == scan.openFence.front() && marker.size() >= scan.openFence.size()) {
      scan.openFence.clear();
    }
  }
  ++scan.lineIndex;
}

// Scans the lines of `text` that ended since the last call.
void scanEndedLines(LineScan& scan, std::string_view text) {
  while (true) {
    const std::size_t feed = text.find('\n', scan.endedBytes);
    // The last line, with no line feed yet, stays unscanned because more of it may arrive; "a\nb"
    // leaves endedBytes at 2 and "b" to tailAfter.
    if (feed == std::string_view::npos) return;
    scanLine(scan, text.substr(scan.endedBytes, feed - scan.endedBytes));
    scan.endedBytes = feed + 1;
  }
}

// What closes the text whose ended lines `scan` has seen and whose last
// line is `openLine`.
std::string tailAfter(LineScan scan, std::string_view openLine) {
  // scan is a copy, so the unfinished line affects this tail only and is scanned again once it has
  // grown.
  scanLine(scan, openLine);
  if (!scan.openFence.empty()) return "\n" + scan.openFence;
  const bool bracketFirst = scan.bracketOpener && (!scan.dollarOpener || *scan.bracketOpener < *scan.dollarOpener);
  if (bracketFirst) return scan.bracketOpenerExact ? "\n\\]" : "\n$$";
  if (scan.dollarOpener) return "\n$$";
  return {};
}

struct BuiltText {
  std::string text;
  ProgressiveTextState state;
};

// `text` holds the decoded text of the first `state.decodedBytes` of
// `bytes`, without a tail. Only the bytes after those are decoded: the
// complete prefix never ends inside a sequence, so decoding in pieces
// gives the same text as decoding it whole.
BuiltText extendText(std::string text, ProgressiveTextState state, std::string_view bytes, bool complete,
                     bool markdown) {
  // The bytes "a", 0xE2, 0x82 give 1 here, so only "a" is decoded; once 0xAC arrives, decoding
  // resumes at byte 1 and yields the whole euro sign.
  const std::size_t use = complete ? bytes.size() : completeUtf8Length(bytes);
  // Fewer usable bytes than already decoded cannot be a continuation, so text and state start
  // over.
  if (use < static_cast<std::size_t>(state.decodedBytes)) {
    text.clear();
    state = {};
  }
  const auto from = static_cast<std::size_t>(state.decodedBytes);
  BuiltText built{std::move(text), std::move(state)};
  built.text += decodeUtf8Lenient(bytes.substr(from, use - from));
  built.state.decodedBytes = static_cast<std::int64_t>(use);
  built.state.tailBytes = 0;
  if (!complete && markdown) {
    auto& scan = built.state.scan;
    scanEndedLines(scan, built.text);
    // Built before the append, since the view into built.text may dangle once that string grows.
    const std::string tail = tailAfter(scan, std::string_view(built.text).substr(scan.endedBytes));
    built.text += tail;
    built.state.tailBytes = tail.size();
  }
  return built;
}

// Keeps the size of `old` rather than the loaded length, since appendCopied compares the loaded
// length with it to detect completion. Image bytes are not carried over.
FilePreview textPreview(const FilePreview& old, std::string bytes, bool complete, FilePreviewKind kind,
                        std::string text) {
  FilePreview next;
  next.kind = kind;
  next.mime = old.mime;
  next.size = old.size;
  next.truncated = !complete;
  next.text = std::move(text);
  next.textBytes = std::move(bytes);
  return next;
}

FilePreviewKind stableKind(std::string_view name, const FilePreview& preview) {
  if (preview.mime == "image/svg+xml" || lowerCaseText(name).ends_with(".svg")) return FilePreviewKind::svg;
  return preview.kind;
}

}  // namespace

// Walks back over continuation bytes to the lead and cuts there if it announced more bytes than
// have come. Malformed endings, such as four continuations in a row or no lead at all, keep the
// full length, as more bytes would not complete them.
std::size_t completeUtf8Length(std::string_view bytes) {
  const std::size_t n = bytes.size();
  if (n == 0 || static_cast<unsigned char>(bytes.back()) < 0x80) return n;
  std::size_t at = n;
  std::size_t continuations = 0;
  while (at > 0 && isContinuation(static_cast<unsigned char>(bytes[at - 1]))) {
    --at;
    if (++continuations == 4) return n;
  }
  if (at == 0) return n;
  const std::size_t lead = at - 1;
  return n - lead < announcedLength(static_cast<unsigned char>(bytes[lead])) ? lead : n;
}

std::string closeDanglingMarkdownFence(std::string_view text) {
  LineScan scan;
  scanEndedLines(scan, text);
  return std::string(text) + tailAfter(scan, text.substr(scan.endedBytes));
}

bool isProgressiveTextPreview(const FilePreview& preview) {
  return preview.truncated && isTextFamily(preview.kind) && preview.text && !preview.text->empty();
}

std::string_view ProgressivePreview::bytes() const {
  if (preview.textBytes) return *preview.textBytes;
  if (preview.imageBytes) return *preview.imageBytes;
  return {};
}

ProgressivePreview ProgressivePreview::initial(std::string_view name, FilePreview preview) {
  ProgressivePreview value;
  value.complete = !preview.truncated;
  const FilePreviewKind kind = stableKind(name, preview);
  // A complete preview passes through with its own kind and no textState; only partial text is
  // decoded here and given one.
  if (!value.complete && isTextFamily(kind)) {
    std::string bytes(preview.textBytes ? *preview.textBytes : preview.imageBytes.value_or(std::string()));
    auto built = extendText({}, {}, bytes, false, kind == FilePreviewKind::markdown);
    preview = textPreview(preview, std::move(bytes), false, kind, std::move(built.text));
    value.textState = std::move(built.state);
  }
  value.preview = std::move(preview);
  value.loadedBytes = static_cast<std::int64_t>(value.bytes().size());
  return value;
}

// The text without its closing tail, which must not end up in the middle once more text follows.
// Empty without a textState, matching a decode that starts from byte zero.
std::string_view ProgressiveHeldCopy::heldText() const {
  const FilePreview& preview = from_->preview;
  if (!from_->textState || !preview.text) return {};
  return std::string_view(*preview.text).substr(0, preview.text->size() - from_->textState->tailBytes);
}

// Keeps a pointer to `from`, which must outlive the copy unchanged. Room for the coming chunk is
// reserved up front, so slices append without moving the buffers.
ProgressiveHeldCopy::ProgressiveHeldCopy(const ProgressivePreview& from, std::size_t room) : from_(&from) {
  bytes_.reserve(from.bytes().size() + room);
  text_.reserve(heldText().size() + room + 16);
}

// Copies up to sliceBytes more, raw bytes first and then text, and returns true when both are
// done. With 100 of each, a slice of 150 takes 100 bytes and 50 of text and returns false; the
// next takes the other 50 and returns true.
bool ProgressiveHeldCopy::copy(std::size_t sliceBytes) {
  for (const auto& [source, into] : {std::pair{from_->bytes(), &bytes_}, std::pair{heldText(), &text_}}) {
    if (into->size() >= source.size()) continue;
    const std::size_t take = std::min(sliceBytes, source.size() - into->size());
    into->append(source.substr(into->size(), take));
    sliceBytes -= take;
    if (sliceBytes == 0) break;
  }
  return bytes_.size() >= from_->bytes().size() && text_.size() >= heldText().size();
}

ProgressivePreview ProgressivePreview::append(std::string_view chunk, bool endOfFile, std::int64_t cap) const {
  ProgressiveHeldCopy copy(*this, chunk.size());
  copy.copy(std::string::npos);
  return appendCopied(std::move(copy), chunk, endOfFile, cap);
}

ProgressivePreview ProgressivePreview::appendCopied(ProgressiveHeldCopy copy, std::string_view chunk, bool endOfFile,
                                                    std::int64_t cap) {
  // Finishes a copy that was handed over part-way; a slice of npos takes everything left in one
  // call.
  while (!copy.copy(std::string::npos)) {
  }
  const ProgressivePreview& from = *copy.from_;
  const auto chunkLength = static_cast<std::int64_t>(chunk.size());
  // Loaded 90 with a cap of 100 takes 10 from a chunk of 30; a length already past the cap takes
  // 0, not a negative count.
  const std::int64_t take = std::max<std::int64_t>(0, std::min(chunkLength, cap - from.loadedBytes));
  std::string grown = std::move(copy.bytes_);
  grown.append(chunk.substr(0, static_cast<std::size_t>(take)));
  const std::int64_t length = from.loadedBytes + take;

  ProgressivePreview next;
  next.loadedBytes = length;
  next.complete = endOfFile || length >= from.preview.size;
  // Completion wins over the cap: a 100-byte file under a cap of 100 ends complete, not capped.
  next.capped = !next.complete && (take < chunkLength || length >= cap);
  next.loadingMore = from.loadingMore;
  next.loadError = from.loadError;
  auto built = extendText(std::move(copy.text_), from.textState.value_or(ProgressiveTextState{}), grown,
                          next.complete, from.preview.kind == FilePreviewKind::markdown);
  next.preview = textPreview(from.preview, std::move(grown), next.complete, from.preview.kind, std::move(built.text));
  next.textState = std::move(built.state);
  return next;
}

ProgressivePreview ProgressivePreview::copyWithCopied(ProgressiveHeldCopy copy,
                                                      const ProgressivePreviewChanges& changes) {
  while (!copy.copy(std::string::npos)) {
  }
  const ProgressivePreview& from = *copy.from_;
  ProgressivePreview next;
  next.loadedBytes = from.loadedBytes;
  next.complete = from.complete;
  next.capped = from.capped;
  next.loadingMore = from.loadingMore;
  next.loadError = from.loadError;
  next.textState = from.textState;
  next.preview.kind = from.preview.kind;
  next.preview.mime = from.preview.mime;
  next.preview.size = from.preview.size;
  next.preview.truncated = from.preview.truncated;
  if (from.textState && from.preview.text) {
    // The held text lacks the tail, so the rest is copied from the source to agree with the
    // tailBytes in textState.
    copy.text_.append(std::string_view(*from.preview.text).substr(copy.text_.size()));
    next.preview.text = std::move(copy.text_);
  } else {
    next.preview.text = from.preview.text;
  }
  // The held bytes are the text's bytes, else the image's.
  if (from.preview.textBytes) {
    next.preview.textBytes = std::move(copy.bytes_);
    next.preview.imageBytes = from.preview.imageBytes;
  } else if (from.preview.imageBytes) {
    next.preview.imageBytes = std::move(copy.bytes_);
  }
  // The rvalue overload changes next in place; the other would copy the text and bytes once more.
  return std::move(next).copyWith(changes);
}

ProgressivePreview ProgressivePreview::copyWith(const ProgressivePreviewChanges& changes) const& {
  return ProgressivePreview(*this).copyWith(changes);
}

ProgressivePreview ProgressivePreview::copyWith(const ProgressivePreviewChanges& changes) && {
  if (changes.capped) capped = *changes.capped;
  if (changes.loadingMore) loadingMore = *changes.loadingMore;
  if (changes.loadError) loadError = *changes.loadError;
  return std::move(*this);
}

}  // namespace vessa
