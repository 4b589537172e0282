/*
 * Covers the text helpers that turn prompts, image records and tool data into short titles,
 * markers and size-limited payloads. Most tests walk a table of inputs and expected results,
 * naming the failing row or input in the message. Several helpers are run over the same prompt, so
 * a row also shows where they differ, for instance in what counts as an image and how much white
 * space survives. The payload tests at the end hold two JSON libraries to the same truncation
 * result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <simdjson.h>

#include "domain/chat/chat_payload_json.h"
#include "domain/chat/chat_tool_title_formatter.h"
#include "domain/chat/parsing/compact_count.h"
#include "domain/chat/pasted_images.h"
#include "domain/chat/parsing/transcript_json.h"

namespace vessa {
namespace {

using Json = nlohmann::ordered_json;

// Appended after the kept text and not counted in the limit, so a cut string can end up longer
// than its input.
const std::string kMarker = "\n\n[Content truncated]";

TEST(CompactCount, rounds_half_up_and_keeps_the_unit_the_count_falls_in) {
  // The unit and the number of decimals are picked from the raw count before rounding. That is why
  // 9950 gives "10.0k" while 10000 gives "10k", and 999999 gives "1000k" rather than "1.0M". Exact
  // halves go up: 1050 becomes "1.1k" and 12500 becomes "13k". The largest 64-bit value guards
  // against overflow, since adding a rounding half to the raw count would wrap. Negative counts
  // come back as plain numbers.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1.0k"},
      {1049, "1.0k"},
      {1050, "1.1k"},
      {1150, "1.2k"},
      {1250, "1.3k"},
      {9949, "9.9k"},
      {9950, "10.0k"},
      {9999, "10.0k"},
      {10000, "10k"},
      {12345, "12k"},
      {12500, "13k"},
      {999499, "999k"},
      {999999, "1000k"},
      {1000000, "1.0M"},
      {1049999, "1.0M"},
      {1050000, "1.1M"},
      {2500000, "2.5M"},
      {123456789, "123.5M"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854.8M"},
      {-5, "-5"},
  };
  for (const auto& [count, expected] : cases) {
    EXPECT_EQ(compactCount(count), expected) << count;
  }
}

TEST(ImageTitleMarker, counts_from_two_images_on) {
  // A count below two, including zero and negatives, yields the bare marker, so the result is
  // never empty.
  const std::pair<std::int64_t, const char*> cases[] = {
      {-1, "[Image]"}, {0, "[Image]"}, {1, "[Image]"}, {2, "[Image ×2]"}, {12, "[Image ×12]"},
  };
  for (const auto& [count, expected] : cases) {
    EXPECT_EQ(imageTitleMarkerFor(count), expected) << count;
  }
}

// An absent root means no folder is known for blob references; an absent expected value means the
// record yields no source.
struct ImageSourceCase {
  const char* name;
  std::string record;
  std::optional<std::string> blobConfigRoot;
  std::optional<std::string> expected;
};

TEST(PromptImageSource, reads_urls_inline_data_and_blob_references) {
  const std::string digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  const std::string blob = "blob:sha256:" + digest;
  // The data is pasted into the JSON text unescaped, so callers must pass it already escaped. The
  // line feed row therefore uses a backslash and "n", which the parser turns into a real line
  // feed.
  const auto blobRecord = [](const std::string& data) {
    return R"({"media_type":"image/png","data":")" + data + R"("})";
  };
  // The order of choice is: a source object if there is one, then a non-empty url, then data with
  // its media type. A present media_type hides mimeType, so "text/plain" rejects the record
  // although mimeType names an image. Blob references need an absolute root and exactly 64
  // lower-case hex digits with nothing after them; trailing slashes on the root are dropped before
  // "/blobs/" is added.
  const ImageSourceCase cases[] = {
      {"url", R"({"url":"https://x.test/a.png"})", std::nullopt, "https://x.test/a.png"},
      {"empty url falls through to the data", R"({"url":"","mimeType":"image/jpeg","data":"QUJD"})", std::nullopt,
       "data:image/jpeg;base64,QUJD"},
      {"source object", R"({"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBO"}})",
       std::nullopt, "data:image/png;base64,iVBO"},
      {"source object wins over the outer url", R"({"url":"outer","source":{"url":"inner"}})", std::nullopt,
       "inner"},
      {"source that is no object is ignored", R"({"source":"file","url":"outer"})", std::nullopt, "outer"},
      {"media_type decides over mimeType", R"({"media_type":"text/plain","mimeType":"image/png","data":"QUJD"})",
       std::nullopt, std::nullopt},
      {"empty data", R"({"media_type":"image/png","data":""})", std::nullopt, std::nullopt},
      {"data without a media type", R"({"data":"QUJD"})", std::nullopt, std::nullopt},
      {"nothing", R"({})", std::nullopt, std::nullopt},
      {"blob under a root with trailing slashes", blobRecord(blob), "/home/me/.grok//",
       "/home/me/.grok/blobs/" + digest},
      {"blob under a root without a slash", blobRecord(blob), "/home/me/.grok", "/home/me/.grok/blobs/" + digest},
      {"blob without a root", blobRecord(blob), std::nullopt, std::nullopt},
      {"blob under a relative root", blobRecord(blob), "home/me/.grok", std::nullopt},
      {"blob with upper-case digits", blobRecord("blob:sha256:" + std::string(64, 'A')), "/r", std::nullopt},
      {"blob with a short digest", blobRecord(blob.substr(0, blob.size() - 1)), "/r", std::nullopt},
      {"blob with a line feed after it", blobRecord(blob + "\\n"), "/r", std::nullopt},
      // A blob reference is never inline data, whatever its media type.
      {"other blob kind", blobRecord("blob:md5:abc"), "/r", std::nullopt},
  };
  simdjson::dom::parser parser;
  for (const ImageSourceCase& c : cases) {
    // The record points into the parser's own document, which the next parse overwrites, so it
    // must not be used beyond this pass of the loop.
    const simdjson::dom::object record = parser.parse(c.record).get_object().value();
    const std::optional<std::string_view> root =
        c.blobConfigRoot ? std::optional<std::string_view>(*c.blobConfigRoot) : std::nullopt;
    EXPECT_EQ(promptImageSource(record, root), c.expected) << c.name;
  }
}

TEST(PromptImageSource, returns_image_data_whole_however_long) {
  // The length is above the 200000 characters at which chat text is cut, so a limit applied to
  // image data here would show up.
  const std::string data(300000, 'A');
  simdjson::dom::parser parser;
  // The joined string is a temporary, but the DOM parser keeps its own copy of the string values,
  // so the record stays valid after this statement.
  const simdjson::dom::object record =
      parser.parse(R"({"media_type":"image/webp","data":")" + data + R"("})").get_object().value();
  EXPECT_EQ(promptImageSource(record), "data:image/webp;base64," + data);
}

TEST(ImageExtension, ignores_case_blanks_and_one_leading_dot) {
  // Outer blanks go first and then a single dot, so " .WebP\t" passes while "..png" still has a
  // dot left and fails. Blanks inside the name are not removed.
  const std::pair<const char*, bool> cases[] = {
      {"png", true},    {"JPG", true},   {".jpeg", true}, {" .WebP\t", true}, {"gif", true}, {"bmp", true},
      {"heic", true},   {"HEIF", true},  {"..png", false}, {"pngx", false},   {"svg", false}, {"tiff", false},
      {"", false},      {".", false},    {"p ng", false},
  };
  for (const auto& [extension, expected] : cases) {
    EXPECT_EQ(isImageExtension(extension), expected) << '"' << extension << '"';
  }
}

// Rows are filled by position, and images and files have the same type, so swapping the two lists
// would still compile.
struct PastedPathCase {
  const char* name;
  std::string text;
  std::vector<std::string> images;
  std::vector<std::string> files;
};

TEST(PastedPaths, find_images_and_other_files_under_a_pasted_folder) {
  const std::string dir = "/home/u/app/.vessalink/pasted/";
  // An "img-" name with digits is an image whatever its extension; a "file-" name is an image only
  // if its whole extension is a known one, so "file-4.pngx" stays a file. White space and brackets
  // end a path, and at least one folder must precede ".vessalink". Thus "/home/my
  // dir/.vessalink/..." leaves only "/.vessalink/..." and yields nothing, whereas "/home/my
  // dir/sub/.vessalink/..." yields the tail from "/sub". Only ASCII digits count as a number.
  const PastedPathCase cases[] = {
      {"two images after a word", "look " + dir + "img-1.png " + dir + "img-2.jpg",
       {dir + "img-1.png", dir + "img-2.jpg"}, {}},
      {"a repeat is listed once, in first order", dir + "img-2.png " + dir + "img-1.png\n" + dir + "img-2.png",
       {dir + "img-2.png", dir + "img-1.png"}, {}},
      {"any extension after img-", dir + "img-7.bin", {dir + "img-7.bin"}, {}},
      {"an image file in capitals is an image", dir + "file-3.PNG", {dir + "file-3.PNG"}, {}},
      {"an image extension run on is a file", dir + "file-4.pngx", {}, {dir + "file-4.pngx"}},
      {"files in first order without repeats", dir + "file-2.pdf " + dir + "file-1.zip " + dir + "file-2.pdf",
       {}, {dir + "file-2.pdf", dir + "file-1.zip"}},
      {"folder names ignore case", "/HOME/U/.VESSALINK/PASTED/IMG-1.PNG", {"/HOME/U/.VESSALINK/PASTED/IMG-1.PNG"}, {}},
      {"a pasted folder directly under the root", "/.vessalink/pasted/img-1.png /.vessalink/pasted/file-1.pdf", {},
       {}},
      {"a space cuts the path to its tail", "/home/my dir/.vessalink/pasted/img-1.png", {}, {}},
      {"a tail with a folder before the pasted one", "/home/my dir/sub/.vessalink/pasted/img-1.png",
       {"/sub/.vessalink/pasted/img-1.png"}, {}},
      {"a bracket ends the path", "[/x]/a/.vessalink/pasted/img-2.png]", {"/a/.vessalink/pasted/img-2.png"}, {}},
      {"a no-break space is white space too", "/a\u00A0/b/.vessalink/pasted/file-5.txt",
       {}, {"/b/.vessalink/pasted/file-5.txt"}},
      {"non-ASCII folder names", "Größe × /home/ü/.vessalink/pasted/img-1.png",
       {"/home/ü/.vessalink/pasted/img-1.png"}, {}},
      {"digits are required", dir + "img-.png " + dir + "file-x.pdf", {}, {}},
      {"digits of other scripts are no number", dir + "img-\u0663.png " + dir + "file-\u0663.pdf", {}, {}},
      {"no paths", "plain text with /tmp/a.png", {}, {}},
  };
  for (const PastedPathCase& c : cases) {
    // Both functions run on each text, so a path that lands in the wrong list, or in both, fails
    // the row.
    EXPECT_EQ(pastedImagePathsIn(c.text), c.images) << c.name;
    EXPECT_EQ(pastedFilePathsIn(c.text), c.files) << c.name;
  }
}

TEST(InlineImages, list_data_uris_before_json_blocks_and_count_them) {
  const std::string block = R"([{"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBOR"}}])";
  // A space ends the base64 data, but a line break inside it is skipped, so "iVBO\r\nRW0K" becomes
  // "iVBORW0K". Data URIs are listed first even when a JSON block stands earlier in the text, as
  // the gif and webp row shows. Other media types and empty data give no entry.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"see data:image/png;base64,iVBORw0K=", {"data:image/png;base64,iVBORw0K="}},
      {"data:image/png;base64,iVBO RW0K", {"data:image/png;base64,iVBO"}},
      {"data:image/png;base64,iVBO\r\nRW0K", {"data:image/png;base64,iVBORW0K"}},
      {"data:image/svg+xml;base64,PHN2", {"data:image/svg+xml;base64,PHN2"}},
      {block, {"data:image/png;base64,iVBOR"}},
      {R"({"type":"image","media_type":"image/gif","data":"R0lG"} and data:image/webp;base64,UklG)",
       {"data:image/webp;base64,UklG", "data:image/gif;base64,R0lG"}},
      {"data:text/plain;base64,QUJD data:image/png;base64,", {}},
      {"", {}},
  };
  for (const auto& [text, uris] : cases) {
    EXPECT_EQ(inlineImageDataUrisIn(text), uris) << text;
    // The count has to agree with the list, so a change to what is accepted must reach both
    // functions.
    EXPECT_EQ(inlineImagePayloadCountIn(text), uris.size()) << text;
  }
}

// The four results are plain strings matched by position to the four calls in the loop, so
// reordering the members would silently change what each row checks.
struct PromptTextCase {
  const char* name;
  std::string text;
  std::string title;
  std::string marked;
  std::string withoutImages;
  std::string withoutAttachments;
};

TEST(PromptText, marks_or_strips_images_and_pasted_files) {
  const std::string dir = "/home/u/.vessalink/pasted/";
  const std::string block = R"([{"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBOR"}}])";
  // Titles collapse all white space to single spaces, so markers on separate lines merge there,
  // while the marked text merges only across blanks and keeps the line break. "[Image]
  // [Image]\n[Image]\nwhat" thus has "×3 what" on one line in the title and on two lines when
  // marked. Stripping removes the images but leaves the line breaks around them. The attachment
  // strip also removes files, squeezes repeated spaces to one and drops blanks after a line break,
  // yet keeps a no-break space that a title would turn into a space.
  const PromptTextCase cases[] = {
      {"a word and two pasted images", "look " + dir + "img-1.png " + dir + "img-2.png", "look [Image ×2]",
       "look [Image ×2]", "look", "look"},
      {"numbered placeholders apart", "[Image #1] compare [Image #2]", "[Image ×2] compare [Image]",
       "[Image] compare [Image]", "compare", "compare"},
      {"markers across a line break keep the break", "[Image] [Image]\n[Image]\nwhat are these?",
       "[Image ×3] what are these?", "[Image ×3]\nwhat are these?", "what are these?", "what are these?"},
      {"images on their own lines", "first\n" + dir + "img-1.png\n" + dir + "img-2.png\nsecond",
       "first [Image ×2] second", "first\n[Image ×2]\nsecond", "first\n\n\nsecond", "first\n\n\nsecond"},
      {"a run before a caption", dir + "img-1.png  " + dir + "img-2.png caption", "[Image ×2] caption",
       "[Image ×2] caption", "caption", "caption"},
      {"no images: only trimmed, except the title and the attachment strip", "  fix\n\n  the   bug  ",
       "fix the bug", "fix\n\n  the   bug", "fix\n\n  the   bug", "fix\n\nthe bug"},
      {"a pasted file stays until attachments go", "read " + dir + "file-1.pdf and " + dir + "file-2.PNG",
       "read " + dir + "file-1.pdf and [Image]", "read " + dir + "file-1.pdf and [Image]",
       "read " + dir + "file-1.pdf and", "read and"},
      {"an image extension run on is a file", "x " + dir + "file-3.pngx", "x " + dir + "file-3.pngx",
       "x " + dir + "file-3.pngx", "x " + dir + "file-3.pngx", "x"},
      {"a data URI run on after an image extension is part of a file name",
       "x " + dir + "file-4.gifdata:image/png;base64,ge y", "x " + dir + "file-4.gifdata:image/png;base64,ge y",
       "x " + dir + "file-4.gifdata:image/png;base64,ge y", "x " + dir + "file-4.gifdata:image/png;base64,ge y",
       "x :image/png;base64,ge y"},
      {"a data URI cut at a space", "see data:image/png;base64,iVBO RW0K", "see [Image] RW0K", "see [Image] RW0K",
       "see RW0K", "see RW0K"},
      {"a JSON image block with its brackets", "before " + block + " after", "before [Image] after",
       "before [Image] after", "before after", "before after"},
      {"a placeholder numbered in another script is text", "[Image #\u0663] x", "[Image #\u0663] x",
       "[Image #\u0663] x", "[Image #\u0663] x", "[Image #\u0663] x"},
      {"the marker text for several images is left alone", "[Image ×2] stays", "[Image ×2] stays",
       "[Image ×2] stays", "[Image ×2] stays", "[Image ×2] stays"},
      {"every kind of ASCII white space", "\tfix\v\f the\r\n bug \v", "fix the bug", "fix\v\f the\r\n bug",
       "fix\v\f the\r\n bug", "fix\v\f the\r\nbug"},
      {"a pasted path in capitals is an image", "see /HOME/U/.VESSALINK/PASTED/IMG-1.PNG now", "see [Image] now",
       "see [Image] now", "see now", "see now"},
      {"a no-break space is white space in a title", "fix\u00A0\u00A0the bug", "fix the bug",
       "fix\u00A0\u00A0the bug", "fix\u00A0\u00A0the bug", "fix\u00A0\u00A0the bug"},
      {"only images", dir + "img-1.png\t" + dir + "img-2.png", "[Image ×2]", "[Image ×2]", "", ""},
      {"empty", "", "", "", "", ""},
  };
  for (const PromptTextCase& c : cases) {
    EXPECT_EQ(titleFromPrompt(c.text), c.title) << c.name;
    EXPECT_EQ(markPastedImagePaths(c.text), c.marked) << c.name;
    // This strip leaves pasted files such as "file-1.pdf" in place but removes "file-2.PNG", since
    // its extension makes it an image; only the next call removes both. In the ".gifdata:" row the
    // next call takes the path up to the colon, so ":image/png;base64,ge" remains as ordinary
    // text.
    EXPECT_EQ(stripPastedImagePaths(c.text), c.withoutImages) << c.name;
    EXPECT_EQ(stripPastedAttachmentPaths(c.text), c.withoutAttachments) << c.name;
  }
}

TEST(ToolTitles, join_their_parts_and_leave_out_a_blank_query) {
  EXPECT_EQ(mcpTitle("github", "create_issue"), "github: create_issue");
  // Empty parts are not special-cased: the separator is written regardless.
  EXPECT_EQ(mcpTitle("", ""), ": ");
  // The query is trimmed before the blank test, and the ideographic space U+3000 counts as blank,
  // so that query, an empty one and an absent one all give the bare label without a colon.
  const std::pair<std::optional<std::string>, const char*> searches[] = {
      {"rust coroutines", "Web search: rust coroutines"},
      {"  \n rust \t", "Web search: rust"},
      {"\u3000", "Web search"},
      {"", "Web search"},
      {std::nullopt, "Web search"},
  };
  for (const auto& [query, expected] : searches) {
    EXPECT_EQ(searchTitle("Web search", query), expected) << query.value_or("<none>");
  }
  EXPECT_EQ(todoCountTitle(0), "0 todos");
  // The noun stays plural even for one.
  EXPECT_EQ(todoCountTitle(1), "1 todos");
  EXPECT_EQ(todoCountTitle(12), "12 todos");
}

// --- Payload walk ---------------------------------------------------------

TEST(ChatTextPayloads, cut_every_string_but_inline_image_data) {
  // One character over the limit, the smallest input that must be cut.
  const std::string big(200001, 'x');
  const std::string cut = std::string(200000, 'x') + kMarker;
  const std::string imageUrl = "data:image/png;base64," + std::string(300000, 'A');
  // The exemption covers only the "data" member of an object whose media type is an image, so the
  // caption beside it is still cut. A present media_type wins over mimeType even when it is null,
  // which is why "nullTyped" loses its protection. Under a protected "data" the whole subtree is
  // spared, as "part" shows. A string that is itself an image data URI is spared under any key
  // tried here.
  Json value = {
      {"text", big},
      {"url", imageUrl},
      {"list", {big, "short", 5, nullptr, true, {{"inner", big}}}},
      {"image", {{"type", "image"}, {"media_type", "image/png"}, {"data", big}, {"caption", big}}},
      {"mime", {{"mimeType", "image/jpeg"}, {"data", big}}},
      {"textTyped", {{"media_type", "text/plain"}, {"mimeType", "image/png"}, {"data", big}}},
      {"nullTyped", {{"media_type", nullptr}, {"mimeType", "image/png"}, {"data", big}}},
      {"nestedImageData", {{"media_type", "image/gif"}, {"data", {{"part", big}}}}},
      {"number", 1.5},
  };
  truncateChatTextPayloads(value);

  const Json expected = {
      {"text", cut},
      {"url", imageUrl},
      {"list", {cut, "short", 5, nullptr, true, {{"inner", cut}}}},
      {"image", {{"type", "image"}, {"media_type", "image/png"}, {"data", big}, {"caption", cut}}},
      {"mime", {{"mimeType", "image/jpeg"}, {"data", big}}},
      {"textTyped", {{"media_type", "text/plain"}, {"mimeType", "image/png"}, {"data", cut}}},
      {"nullTyped", {{"media_type", nullptr}, {"mimeType", "image/png"}, {"data", cut}}},
      {"nestedImageData", {{"media_type", "image/gif"}, {"data", {{"part", big}}}}},
      {"number", 1.5},
  };
  // Comparing inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would try to print both
  // documents with their very long strings.
  EXPECT_TRUE(value == expected);
  EXPECT_EQ(value.begin().key(), "text") << "members keep their order";

  // A bare string as the root must be cut in place too, although it has no parent object or array
  // to be walked from.
  Json lone = big;
  truncateChatTextPayloads(lone);
  EXPECT_EQ(lone, cut);
}

// Decoders on either JSON library must see the same texts.
TEST(ChatTextPayloads, agree_with_the_transcript_line_reader) {
  const std::string big(200001, 'y');
  // The emoji sits right at the limit: the text has 200000 code points but 200003 UTF-8 bytes, so
  // two walkers that count in different units, or split the character, would disagree.
  const std::string emoji = std::string(199999, 'e') + "😀";
  const Json line = {
      {"message", {{"content", {{{"type", "text"}, {"text", big}}, {{"type", "text"}, {"text", emoji}}}}}},
      {"image", {{"media_type", "image/png"}, {"data", big}}},
      {"other", {{"mimeType", "text/csv"}, {"data", big}}},
      {"url", "data:image/png;base64," + big},
      {"count", 3},
  };
  // The walk changes its argument, so it works on a copy; the untouched line is still needed below
  // as input for the other library.
  Json walked = line;
  truncateChatTextPayloads(walked);

  simdjson::dom::parser parser;
  const std::string text = line.dump();
  const simdjson::dom::element decoded = parser.parse(text).value();
  // The encoder's output is parsed back so that only the values are compared, not spacing or
  // escapes. A character cut in half would also fail here, because the parse throws on invalid
  // UTF-8.
  EXPECT_TRUE(Json::parse(transcript_json::encodeJson(decoded)) == walked);
}

}  // namespace
}  // namespace vessa
