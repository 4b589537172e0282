#pragma once

// A host file's preview that grows as more of the file arrives: the head the
// preview script sent, then further chunks appended until the file is whole
// or a byte cap is reached. The text shown is the longest complete UTF-8
// prefix; a partial markdown text gets its open code fence or display-math
// block closed so the renderer does not swallow the rest of the page.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "domain/files/file_preview.h"

namespace vessa {

// What the preview script sends of a text-like file at first.
inline constexpr std::int64_t kProgressiveFirstBytes = 65536;
// The most that growing on scroll ever holds.
inline constexpr std::int64_t kProgressiveScrollCap = 16777216;
// The most that loading a whole HTML or SVG document holds.
inline constexpr std::int64_t kProgressiveFullCap = 20971520;
inline constexpr std::int64_t kProgressiveFullChunkBytes = 524288;
inline constexpr std::int64_t kProgressiveScrollChunkBytes = 262144;

// How far the shown text has been decoded, so that appending decodes only
// the new bytes. The text is the decoded prefix followed by a tail (the line
// closing a dangling fence or math block), which is replaced every time.
struct ProgressiveTextState {
  // Bytes decoded into the text: the complete UTF-8 prefix.
  std::int64_t decodedBytes = 0;
  // Bytes at the end of the preview's text that are the tail.
  std::size_t tailBytes = 0;
  // Fence and math tracking over the lines of the decoded text that have
  // ended (a line feed seen); the last, open line is scanned each time.
  struct LineScan {
    std::size_t endedBytes = 0;
    std::size_t lineIndex = 0;
    // The opener while inside a code fence, else empty.
    std::string openFence;
    // The earliest "\[" line no later "\]" line closes, and the latest "$$"
    // line no later "$$" line closes: the only math blocks still open.
    std::optional<std::size_t> bracketOpener;
    bool bracketOpenerExact = false;
    std::optional<std::size_t> dollarOpener;
    bool operator==(const LineScan&) const = default;
  } scan;
  bool operator==(const ProgressiveTextState&) const = default;
};

struct ProgressivePreviewChanges {
  std::optional<bool> capped;
  std::optional<bool> loadingMore;
  // Unset leaves the error as it is; a null error clears it.
  std::optional<std::exception_ptr> loadError;
};

struct ProgressivePreview;

// The held bytes and decoded text of a value copied into new buffers with
// room for a chunk, a slice at a time: near the cap a copy is tens of MiB of
// fresh memory, too long for one turn of the main loop. `from` must outlive
// the copy.
class ProgressiveHeldCopy {
 public:
  ProgressiveHeldCopy(const ProgressivePreview& from, std::size_t room);
  // Copies up to `sliceBytes` more; true once all is copied.
  bool copy(std::size_t sliceBytes);

 private:
  friend struct ProgressivePreview;
  std::string_view heldText() const;
  const ProgressivePreview* from_;
  std::string bytes_;
  std::string text_;
};

struct ProgressivePreview {
  // For the text family its text is the decoded prefix and `truncated` is
  // the inverse of `complete`.
  FilePreview preview;
  std::int64_t loadedBytes = 0;
  // Every byte of the file is held.
  bool complete = false;
  // Loading stopped at the byte cap before the file was whole.
  bool capped = false;
  // A chunk loop is running.
  bool loadingMore = false;
  // The error the last chunk loop ended with, or none.
  std::exception_ptr loadError;
  // Present once the text was rebuilt from the held bytes.
  std::optional<ProgressiveTextState> textState;

  // The file's head as held, `loadedBytes` long; kept once, in the preview.
  std::string_view bytes() const;

  static ProgressivePreview initial(std::string_view name, FilePreview preview);
  // `chunk` read at `loadedBytes`; `endOfFile` when it reaches the end.
  // Bytes past `cap` are dropped.
  ProgressivePreview append(std::string_view chunk, bool endOfFile, std::int64_t cap) const;
  // The same from a copy of the value that may be partly done.
  static ProgressivePreview appendCopied(ProgressiveHeldCopy copy, std::string_view chunk, bool endOfFile,
                                         std::int64_t cap);
  ProgressivePreview copyWith(const ProgressivePreviewChanges& changes) const&;
  // The same without copying the held bytes and text.
  ProgressivePreview copyWith(const ProgressivePreviewChanges& changes) &&;
  static ProgressivePreview copyWithCopied(ProgressiveHeldCopy copy, const ProgressivePreviewChanges& changes);

  bool operator==(const ProgressivePreview&) const = default;
};

// Truncated, of the text family, with some text: a preview that can grow.
bool isProgressiveTextPreview(const FilePreview& preview);

// The length of the longest prefix that does not end inside a UTF-8
// sequence that more bytes could still complete.
std::size_t completeUtf8Length(std::string_view bytes);

// A partial markdown text with its dangling code fence closed by a line
// with the same fence, or else its display-math block closed by "\]" or
// "$$"; unchanged when nothing is left open.
std::string closeDanglingMarkdownFence(std::string_view text);

}  // namespace vessa
