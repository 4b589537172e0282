/*
 * Grows a partial preview chunk by chunk and checks at every step that the shown text equals what
 * the held bytes would give if worked out from scratch. The reference functions cut the bytes back
 * to whole characters, decode them and close a fence or math block left open. ProgressivePreview
 * has to keep the raw bytes beside the shown text, because that text lacks a cut character and may
 * carry an added closer. The later tests pin the cap, the load flags and the sliced copy, which
 * must give the same values as plain append and copyWith.
 */
#include "domain/file_preview/progressive_preview.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/text/text_trim.h"
#include "core/text/utf16.h"
#include "core/text/utf8.h"
#include "domain/files/file_chunk_read.h"
#include "domain/markdown/math_syntax.h"
#include "domain/markdown/table_segmentation.h"

namespace vessa {
namespace {

using namespace std::string_literals;

// The shown text worked out from the whole held prefix every time, step by
// step as the preview is meant to behave, with the math scanner over UTF-16.
std::size_t referenceCompleteLength(std::string_view bytes) {
  const std::size_t n = bytes.size();
  // Four bytes are the longest UTF-8 character, so looking further back cannot find the start of a
  // cut one. Continuation bytes are stepped over until a lead byte turns up.
  for (std::size_t back = 1; back <= std::min<std::size_t>(4, n); ++back) {
    const auto byte = static_cast<unsigned char>(bytes[n - back]);
    if (byte >= 0x80 && byte <= 0xBF) continue;
    // Bytes that cannot start a longer character, such as 0xFF, keep a length of 1 and so are
    // never held back; decoding turns them into a replacement.
    std::size_t announced = 1;
    if (byte >= 0xC2 && byte <= 0xDF) announced = 2;
    if (byte >= 0xE0 && byte <= 0xEF) announced = 3;
    if (byte >= 0xF0 && byte <= 0xF4) announced = 4;
    // back is the number of bytes present from the lead byte on. For ab C3 it is 1 of 2 announced,
    // so the length drops from 3 to 2; with A9 added it is 2 of 2 and all 4 bytes stay.
    return back < announced ? n - back : n;
  }
  return n;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  // getline gives no line for an empty text and none after a final newline. Adding it makes a\n
  // two lines, so there is one line more than there are newlines.
  if (text.empty() || text.back() == '\n') lines.emplace_back();
  return lines;
}

std::string referenceClose(const std::string& text) {
  const auto lines = splitLines(text);
  std::string open;
  // The first marker opens a fence, and only one of the same character and at least the same
  // length closes it. After ~~~~ a ~~~ is content, while ~~~~~ closes.
  const auto track = [&open](std::string_view marker) {
    if (open.empty()) {
      open = std::string(marker);
    } else if (marker.front() == open.front() && marker.size() >= open.size()) {
      open.clear();
    }
  };
  for (const auto& line : lines) {
    const auto marker = markdownFenceMarker(trimLeadingWhiteSpace(line));
    if (!marker.empty()) track(marker);
  }
  // An open fence wins over any open math block. Getting past this return also means that open is
  // empty again, so the second pass can replay the same fences from the start.
  if (!open.empty()) return text + "\n" + open;
  // The math scanner takes offsets in UTF-16 units, so lines must be measured in those units too.
  // 🙂 is 4 bytes but 2 units, and a byte count would point past the start of every later line.
  const std::u16string wide = toUtf16(text);
  std::size_t offset = 0;
  for (const auto& line : lines) {
    const auto marker = markdownFenceMarker(trimLeadingWhiteSpace(line));
    if (!marker.empty()) {
      track(marker);
    } else if (open.empty()) {
      // Math is looked for only at line starts outside a fence, and the first block found open
      // decides the closer. In \[, a, $$, b that is the bracket, so \] is added and the $$ is left
      // alone.
      const auto block = scanMathBlock(wide, offset);
      if (block && !block->closed) return text + "\n" + (line == "\\[" ? "\\]" : "$$");
    }
    // The extra 1 stands for the newline that splitLines took away; a \r is still part of the line
    // and already counted.
    offset += toUtf16(line).size() + 1;
  }
  return text;
}

std::string referenceShown(std::string_view prefix, bool complete, bool markdown) {
  // Only a partial text is cut back and closed. A complete file has no more bytes to come, so
  // broken bytes at its end are decoded as they are and an unclosed fence is left as written.
  const std::size_t use = complete ? prefix.size() : referenceCompleteLength(prefix);
  std::string text = decodeUtf8Lenient(prefix.substr(0, use));
  return !complete && markdown ? referenceClose(text) : text;
}

// The first answer of the preview script: the head of a text file.
FilePreview headOf(const std::string& file, std::size_t head, FilePreviewKind kind,
                   std::string mime = "text/plain") {
  FilePreview preview;
  preview.kind = kind;
  preview.mime = std::move(mime);
  preview.size = static_cast<std::int64_t>(file.size());
  // A head as long as the file counts as the whole file, so the preview is complete from the
  // start.
  preview.truncated = head < file.size();
  preview.textBytes = file.substr(0, head);
  // If the head ends inside a character, this text ends in a replacement character.
  // ProgressivePreview::initial must therefore work the text out again from textBytes instead of
  // taking it over.
  preview.text = decodeUtf8Lenient(file.substr(0, head));
  return preview;
}

// Texts that end inside every kind of open construct somewhere along them.
const std::vector<std::string>& sampleTexts() {
  // The last text mixes sequences that break off, an encoded surrogate and a byte that never
  // occurs in UTF-8, so that a chunk border also falls inside bytes that are no character at all.
  static const std::vector<std::string> texts{
      "# Title\n\nSome *text* with é, 日本 and 🙂.\n\n```cpp\nint x = 1; // ü\n```\n\nAfter the fence.\n",
      "Intro\n~~~~ python\nprint('~~~')\n~~~\nstill inside ~~~~ fence\n~~~~~\ndone\n",
      "Maths:\n\\[\n  a^2 + b^2 = c^2 \\quad ∑\n\\]\nand\n$$\nx = ¼\n$$\nend $$y$$\n$$z$$\n",
      "  ```\n  indented fence\n   ````\n```\n\\[\n```\nfenced \\]\n```\n\\]\n",
      "windows\r\n\\[\r\nx\r\n\\]\r\n```\r\ncode\r\n```\r\nend\r\n",
      "ascii only, no markup at all, just one long line without an end",
      "invalid \xC3 and \xE0\x80 and \xF0\x9F\x98 and \xED\xA0\x80 and \xFF bytes \xC3\xA9\n",
  };
  return texts;
}

struct Step {
  std::size_t head;
  std::size_t chunk;
};

TEST(ProgressivePreviewText, grown_chunk_by_chunk_shows_what_the_whole_prefix_gives) {
  for (const auto& file : sampleTexts()) {
    for (const auto kind : {FilePreviewKind::markdown, FilePreviewKind::text}) {
      // Every head length combined with small chunks puts a border inside each character, fence
      // marker and math delimiter at least once. A head of 0 also checks growth from nothing.
      for (std::size_t head = 0; head <= file.size(); ++head) {
        for (const std::size_t chunk : {1u, 2u, 5u, 64u}) {
          auto value = ProgressivePreview::initial("notes.md", headOf(file, head, kind));
          const bool markdown = kind == FilePreviewKind::markdown;
          std::size_t held = head;
          // At the top of each turn value holds exactly the first held bytes of the file,
          // whichever borders led there.
          while (true) {
            const std::string prefix = file.substr(0, held);
            const bool complete = held >= file.size();
            ASSERT_EQ(value.preview.text, referenceShown(prefix, complete, markdown))
                << "file " << file << " head " << head << " chunk " << chunk << " held " << held;
            ASSERT_EQ(value.preview.truncated, !complete);
            ASSERT_EQ(value.bytes(), prefix);
            ASSERT_EQ(value.loadedBytes, static_cast<std::int64_t>(held));
            if (complete) break;
            // substr shortens the last chunk to what is left, so the end-of-file flag below is
            // true for exactly the chunk that reaches the end.
            const std::string next = file.substr(held, chunk);
            value = value.append(next, held + next.size() >= file.size(), kProgressiveScrollCap);
            held += next.size();
          }
        }
      }
    }
  }
}

TEST(ProgressivePreviewText, partial_markdown_gets_its_open_block_closed) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases{
      {"backtick fence", "a\n```js\nlet x", "a\n```js\nlet x\n```"},
      {"tilde fence of four", "~~~~\n~~~\nx", "~~~~\n~~~\nx\n~~~~"},
      {"a longer closer closes", "````\nx\n`````\ny", "````\nx\n`````\ny"},
      {"bracket block", "text\n\\[\nx^2", "text\n\\[\nx^2\n\\]"},
      {"dollar block", "text\n$$\nx^2", "text\n$$\nx^2\n$$"},
      {"a one-line dollar block is closed", "$$x$$\nmore", "$$x$$\nmore"},
      {"math inside a fence is code", "```\n$$\n```\nz", "```\n$$\n```\nz"},
      {"the earlier of two open blocks decides", "\\[\na\n$$\nb", "\\[\na\n$$\nb\n\\]"},
      {"a closed bracket block", "\\[\na\n\\]\nb", "\\[\na\n\\]\nb"},
      {"nothing open", "plain *text*", "plain *text*"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(closeDanglingMarkdownFence(c.text), c.shown) << c.name;
    // Holding the reference to the same written-out answers keeps the growth test from comparing
    // against a wrong yardstick.
    EXPECT_EQ(closeDanglingMarkdownFence(c.text), referenceClose(c.text)) << c.name;
  }
}

TEST(ProgressivePreviewText, a_cut_inside_a_character_leaves_it_out_without_a_replacement) {
  struct Case {
    std::string bytes;
    std::size_t length;
  };
  // The rule looks only at the length a lead byte announces, not at whether the character could
  // become valid: E0 80 can never be completed properly and is still held back, giving 1.
  // Continuation bytes without a lead byte in reach are all kept.
  const std::vector<Case> cases{
      {"", 0},
      {"abc", 3},
      {"ab\xC3", 2},
      {"ab\xC3\xA9", 4},
      {"\xE6\x97", 0},
      {"x\xE6\x97\xA5", 4},
      {"x\xF0\x9F\x99", 1},
      {"x\xF0\x9F\x99\x82", 5},
      {"\x80\x80", 2},
      {"a\x80\x80\x80\x80", 5},
      {"a\xFF\x80", 3},
      {"a\xE0\x80", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(completeUtf8Length(c.bytes), c.length) << c.bytes;

  const std::string file = "café au lait";
  // The é is C3 A9 at offsets 3 and 4, so a head of 4 bytes ends between its halves. The C3 is
  // left out of the text but must stay in bytes(), or the single byte appended below could not
  // complete it.
  const auto cut = ProgressivePreview::initial("menu.txt", headOf(file, 4, FilePreviewKind::text));
  EXPECT_EQ(cut.preview.text, "caf");
  EXPECT_EQ(cut.bytes(), "caf\xC3");
  const auto grown = cut.append(file.substr(4, 1), false, kProgressiveScrollCap);
  EXPECT_EQ(grown.preview.text, "café");
}

TEST(ProgressivePreviewValue, the_first_value_keeps_complete_previews_and_restores_svg) {
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg'><rect/></svg>";
  struct Case {
    const char* name;
    FilePreview preview;
    std::string fileName;
    FilePreviewKind kind;
    bool complete;
  };
  auto image = FilePreview{FilePreviewKind::image, "image/png", 4, false, std::nullopt, "\x89PNG"s, std::nullopt};
  // A truncated SVG arrives classified as text, and initial restores its kind from a .svg name in
  // any case or from the image/svg+xml type. A complete preview is left exactly as it was
  // classified.
  const std::vector<Case> cases{
      {"truncated svg classified as text", headOf(svg, 20, FilePreviewKind::text, "text/xml"), "a.SVG",
       FilePreviewKind::svg, false},
      {"svg by its MIME type", headOf(svg, 20, FilePreviewKind::text, "image/svg+xml"), "drawing",
       FilePreviewKind::svg, false},
      {"complete text", headOf("short", 5, FilePreviewKind::text), "a.txt", FilePreviewKind::text, true},
      {"image", image, "a.png", FilePreviewKind::image, true},
  };
  for (const auto& c : cases) {
    const auto value = ProgressivePreview::initial(c.fileName, c.preview);
    EXPECT_EQ(value.preview.kind, c.kind) << c.name;
    EXPECT_EQ(value.complete, c.complete) << c.name;
    EXPECT_EQ(value.loadedBytes, static_cast<std::int64_t>(value.bytes().size())) << c.name;
    EXPECT_FALSE(value.capped || value.loadingMore || value.loadError) << c.name;
    if (c.complete) {
      EXPECT_EQ(value.preview, c.preview) << c.name << ": a whole file is shown as classified";
    }
  }
  EXPECT_EQ(ProgressivePreview::initial("a.png", image).bytes(), "\x89PNG");
}

TEST(ProgressivePreviewValue, appending_stops_at_the_cap_or_the_end_of_the_file) {
  struct Case {
    const char* name;
    std::size_t held;
    std::size_t chunk;
    std::int64_t cap;
    bool endOfFile;
    std::int64_t loaded;
    bool complete;
    bool capped;
  };
  // With 10 bytes held and a cap of 20, a chunk of 15 gives only its first 10. Bytes held beyond a
  // lower cap are not dropped: 30 stay 30 and the value is merely marked capped. Completion comes
  // from the flag or from the known size, as 90 + 10 of 100 shows with the flag off.
  const std::vector<Case> cases{
      {"below the cap", 10, 10, 100, false, 20, false, false},
      {"reaching the cap exactly", 10, 10, 20, false, 20, false, true},
      {"past the cap is cut", 10, 15, 20, false, 20, false, true},
      {"already at the cap", 20, 5, 20, false, 20, false, true},
      {"held more than a lower cap", 30, 5, 20, false, 30, false, true},
      {"the end of the file", 10, 5, 100, true, 15, true, false},
      {"the file's size reached", 90, 10, 1000, false, 100, true, false},
  };
  const std::string file(100, 'x');
  for (const auto& c : cases) {
    const auto value = ProgressivePreview::initial("log.txt", headOf(file, c.held, FilePreviewKind::text));
    const auto next = value.append(file.substr(c.held, c.chunk), c.endOfFile, c.cap);
    EXPECT_EQ(next.loadedBytes, c.loaded) << c.name;
    EXPECT_EQ(next.complete, c.complete) << c.name;
    EXPECT_EQ(next.capped, c.capped) << c.name;
    EXPECT_EQ(next.preview.truncated, !c.complete) << c.name;
    EXPECT_EQ(next.bytes(), file.substr(0, static_cast<std::size_t>(c.loaded))) << c.name;
  }
}

TEST(ProgressivePreviewValue, appending_and_copying_carry_the_load_flags_and_error) {
  const std::string file(50, 'y');
  const auto error = std::make_exception_ptr(FileChunkException(FileChunkErrorKind::changed, "/f"));
  const auto loading =
      ProgressivePreview::initial("a.txt", headOf(file, 10, FilePreviewKind::text)).copyWith({.loadingMore = true, .loadError = error});
  const auto next = loading.append(file.substr(10, 10), false, 100);
  // append passes loadingMore through unchanged, so the code that started a load has to clear it
  // itself with copyWith.
  EXPECT_TRUE(next.loadingMore);
  // Two exception pointers are equal only if they refer to the same exception object, so this
  // shows that the error was carried along and not made anew.
  EXPECT_EQ(next.loadError, error);

  EXPECT_EQ(next.copyWith({.capped = true}).loadError, error) << "an omitted error stays";
  EXPECT_EQ(next.copyWith({.loadError = std::exception_ptr()}).loadError, nullptr) << "a null error clears it";
  const auto stopped = next.copyWith({.capped = true, .loadingMore = false});
  EXPECT_TRUE(stopped.capped);
  EXPECT_FALSE(stopped.loadingMore);
  EXPECT_EQ(stopped.preview, next.preview);
}

TEST(ProgressivePreviewValue, only_a_truncated_non_empty_text_can_grow) {
  struct Case {
    FilePreviewKind kind;
    bool truncated;
    std::optional<std::string> text;
    bool grows;
  };
  // A truncated flag and a text kind are not enough: with an empty or absent text there is nothing
  // to grow from.
  const std::vector<Case> cases{
      {FilePreviewKind::text, true, "a", true},       {FilePreviewKind::markdown, true, "a", true},
      {FilePreviewKind::table, true, "a", true},      {FilePreviewKind::html, true, "a", true},
      {FilePreviewKind::svg, true, "a", true},        {FilePreviewKind::text, false, "a", false},
      {FilePreviewKind::text, true, "", false},       {FilePreviewKind::text, true, std::nullopt, false},
      {FilePreviewKind::image, true, "a", false},     {FilePreviewKind::binary, true, "a", false},
      {FilePreviewKind::tooLarge, true, "a", false},
  };
  for (const auto& c : cases) {
    FilePreview preview;
    preview.kind = c.kind;
    preview.truncated = c.truncated;
    preview.text = c.text;
    EXPECT_EQ(isProgressiveTextPreview(preview), c.grows) << static_cast<int>(c.kind) << " " << c.truncated;
  }
}

TEST(ProgressivePreviewValue, a_copy_made_in_slices_gives_the_same_values_as_a_whole_one) {
  const std::string markdown = sampleTexts()[0];
  auto image = FilePreview{FilePreviewKind::image, "image/png", 4, false, std::nullopt, "\x89PNG"s, std::nullopt};
  const std::vector<ProgressivePreview> values{
      ProgressivePreview::initial("a.md", headOf(markdown, 40, FilePreviewKind::markdown)),
      ProgressivePreview::initial("a.md", headOf(markdown, 0, FilePreviewKind::markdown)),
      ProgressivePreview::initial("a.txt", headOf(sampleTexts()[6], 12, FilePreviewKind::text)),
      ProgressivePreview::initial("a.png", image),
  };
  const ProgressivePreviewChanges changes{.capped = true, .loadingMore = true};
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (const std::size_t slice : {1u, 7u, 100000u}) {
      // A held copy is used up by the call it is moved into, so every slice size starts with fresh
      // ones.
      ProgressiveHeldCopy forAppend(values[i], 5);
      ProgressiveHeldCopy forCopy(values[i], 0);
      // copy answers true once it is done and must be called until then, before the copy is handed
      // on. turns counts the calls that left work over.
      int turns = 0;
      while (!forAppend.copy(slice)) ++turns;
      while (!forCopy.copy(slice)) ++turns;
      if (slice == 1 && !values[i].bytes().empty()) {
        EXPECT_GT(turns, 0) << "one byte a turn takes turns";
      }
      // An image has no text to append to, so for it only the plain copy is compared.
      if (values[i].preview.kind != FilePreviewKind::image) {
        EXPECT_EQ(ProgressivePreview::appendCopied(std::move(forAppend), "x\ny\n", false, kProgressiveScrollCap),
                  values[i].append("x\ny\n", false, kProgressiveScrollCap))
            << i << " slice " << slice;
      }
      EXPECT_EQ(ProgressivePreview::copyWithCopied(std::move(forCopy), changes), values[i].copyWith(changes))
          << i << " slice " << slice;
    }
  }
}

}  // namespace
}  // namespace vessa
