/*
 * Checks the insert sheet from its tiles to the edited source, including the table form and the
 * image form. A tile either yields an insert result at once or opens a form that produces one, and
 * applyMarkdownInsert turns the result into new text with a selection. The image form gets its
 * file chooser and clipboard as functions, so the tests replace them with coroutines that answer,
 * fail or wait on demand. Its tests run on an event loop and look at how an attempt ends, and
 * several check that the busy flag is cleared afterwards.
 */
#include "state/markdown_editor/markdown_insert_sheet_model.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/base/errors.h"
#include "support/english_texts.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using Ending = MarkdownImageAttempt::Ending;
using Bytes = std::vector<std::uint8_t>;

// Converts each char to an unsigned byte, so '\xff' becomes 255 even where char is signed.
Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(MarkdownInsertSheetModel, tiles_in_order_with_keys_labels_and_what_a_tap_does) {
  const struct {
    const char* key;
    const char* label;
    // Holds a result when a tap inserts at once, or a form when the user has to fill something in
    // first.
    std::variant<MarkdownInsertResult, MarkdownInsertForm> action;
  } expected[] = {
      {"markdown-insert-divider", "Divider", MarkdownInsertResult(MarkdownInsertDivider{})},
      {"markdown-insert-table", "Table", MarkdownInsertForm::table},
      {"markdown-insert-image", "Image", MarkdownInsertForm::image},
      {"markdown-insert-math-inline", "Inline math", MarkdownInsertResult(MarkdownInsertMath{false})},
      {"markdown-insert-math-block", "Math block", MarkdownInsertResult(MarkdownInsertMath{true})},
      {"markdown-insert-raw-html", "Raw HTML", MarkdownInsertResult(MarkdownInsertRawHtml{})},
  };
  const auto tiles = markdownInsertTiles();
  // Must stop the test on a mismatch, because the loop uses the index of a tile to read expected.
  ASSERT_EQ(tiles.size(), std::size(expected));
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    EXPECT_EQ(tiles[i].key, expected[i].key);
    EXPECT_EQ(markdownInsertTileLabel(*test::english, tiles[i].choice), expected[i].label);
    EXPECT_TRUE(markdownInsertTileAction(tiles[i].choice) == expected[i].action) << expected[i].key;
  }
}

TEST(MarkdownInsertSheetModel, table_form_steps_by_one_within_its_limits) {
  using Stepper = MarkdownTableForm::Stepper;
  // One form serves the whole table, so each step starts from the state the previous one left and
  // the order of the rows matters.
  MarkdownTableForm form;
  EXPECT_EQ(form.result(), (MarkdownInsertTable{2, 3})) << "opens at 2 rows and 3 columns";
  const struct {
    const char* name;
    int rowPresses;  // up when positive, down when negative
    int columnPresses;
    // Expected value and upper limit after the step: {1, 20} is 1 of at most 20.
    Stepper rows, columns;
    bool minusRows, plusRows, minusColumns, plusColumns;
  } steps[] = {
      {"down to 1 row", -1, 0, {1, 20}, {3, 12}, false, true, true, true},
      {"a press below 1 does nothing", -3, 0, {1, 20}, {3, 12}, false, true, true, true},
      {"columns up to 12", 0, 9, {1, 20}, {12, 12}, false, true, true, false},
      {"a press past 12 does nothing", 0, 2, {1, 20}, {12, 12}, false, true, true, false},
      {"rows up to 20", 25, 0, {20, 20}, {12, 12}, true, false, true, false},
      {"back down by one each", -1, -1, {19, 20}, {11, 12}, true, true, true, true},
  };
  for (const auto& step : steps) {
    // The sign gives the direction and the size the number of presses. A press at a limit is
    // ignored and not saved up: 25 presses up from 1 row stop at 20, and a single press down then
    // gives 19.
    for (int i = 0; i < std::abs(step.rowPresses); ++i) form.stepRows(step.rowPresses > 0);
    for (int i = 0; i < std::abs(step.columnPresses); ++i) form.stepColumns(step.columnPresses > 0);
    EXPECT_EQ(form.rows(), step.rows) << step.name;
    EXPECT_EQ(form.columns(), step.columns) << step.name;
    EXPECT_EQ(form.rows().canDecrease(), step.minusRows) << step.name;
    EXPECT_EQ(form.rows().canIncrease(), step.plusRows) << step.name;
    EXPECT_EQ(form.columns().canDecrease(), step.minusColumns) << step.name;
    EXPECT_EQ(form.columns().canIncrease(), step.plusColumns) << step.name;
  }
  EXPECT_EQ(form.result(), (MarkdownInsertTable{19, 11}));
}

// The two paths treat doubtful files differently. A chosen file with an unknown extension counts
// as PNG and an SVG is accepted, while a dropped file of either kind gives no type and is refused.
TEST(MarkdownInsertSheetModel, image_types_from_chosen_and_dropped_file_names) {
  const struct {
    const char* name;
    const char* type;
  } chosen[] = {
      {"photo.JPG", "image/jpeg"}, {"a.b.jpeg", "image/jpeg"}, {"diagram.svg", "image/svg+xml"},
      {"anim.gif", "image/gif"},   {"shot.WebP", "image/webp"}, {"notes", "image/png"},
      {"scan.bmp", "image/png"},   {"trailing.", "image/png"},
  };
  for (const auto& file : chosen) {
    // Only the text after the last dot counts, in either case; a name without a dot or ending in
    // one falls back to PNG.
    EXPECT_EQ(markdownImageMimeForExtension(fileNameExtension(file.name)), file.type) << file.name;
  }
  EXPECT_EQ(markdownImageMimeForExtension(".JPEG"), "image/jpeg") << "an extension given with its dot";
  EXPECT_EQ(markdownImageMimeForExtension(std::nullopt), "image/png");

  const struct {
    // A recognised image type wins after trimming and lowercasing. Otherwise the name may decide,
    // so "application/octet-stream" with PIC.PNG is a PNG.
    std::optional<std::string_view> reported;
    const char* name;
    std::optional<std::string> type;
  } dropped[] = {
      {"image/png", "x", "image/png"},
      {" IMAGE/JPG ", "photo", "image/jpeg"},
      {std::nullopt, "shot.webp", "image/webp"},
      {"application/pdf", "report.pdf", std::nullopt},
      {"application/octet-stream", "PIC.PNG", "image/png"},
      {std::nullopt, "logo.svg", std::nullopt},
      {"image/svg+xml", "logo.svg", std::nullopt},
      {std::nullopt, "README", std::nullopt},
  };
  for (const auto& file : dropped) {
    EXPECT_EQ(markdownDropImageMimeType(file.reported, file.name), file.type) << file.name;
  }
}

TEST(MarkdownInsertSheetModel, each_result_makes_its_edit_at_the_selection) {
  // The brackets, quotes and backslash are there to be escaped in the edit; the result itself
  // carries them raw.
  const MarkdownInsertImage image{bytesOf("abc"), "image/png", "a [b]", "say \"hi\" \\o/"};
  const struct {
    const char* name;
    MarkdownInsertResult result;
    std::u16string text;
    // The selection before the edit, in UTF-16 units; equal values are a caret.
    std::ptrdiff_t a, b;
    // The new text, then its selection. The divider in "ab\r\n" splits the line with the text's
    // own CRLF, so "---" covers 3 to 6. One table row means a header plus one body row, 7 + 1 + 13
    // + 1 + 7 = 29 units. For the image, 57 is the caret just before the closing "]". Without alt
    // text "1.00" is written, and an empty caption still leaves its pair of quotes.
    SourceEditOutcome expected;
  } cases[] = {
      {"divider in a CRLF line", MarkdownInsertDivider{}, u"ab\r\n", 1, 1, {u"a\r\n---\r\nb\r\n", 3, 6}},
      {"table", MarkdownInsertTable{1, 2}, u"", 0, 0, {u"|  |  |\n| --- | --- |\n|  |  |", 0, 29}},
      {"inline math", MarkdownInsertMath{false}, u"x", 0, 1, {u"\\(x\\)", 2, 3}},
      {"math block", MarkdownInsertMath{true}, u"x", 0, 1, {u"\\[\nx\n\\]", 0, 7}},
      {"raw HTML", MarkdownInsertRawHtml{}, u"", 0, 0, {u"<div>\n\n</div>", 0, 13}},
      {"image replaces the selection, caret after", image, u"[x]", 1, 2,
       {u"[![a \\[b\\]](data:image/png;base64,YWJj \"say \\\"hi\\\" \\\\o/\")]", 57, 57}},
      {"image without alt text takes the ratio", MarkdownInsertImage{bytesOf("abcd"), "image/gif", "", ""}, u"", 0,
       0, {u"![1.00](data:image/gif;base64,YWJjZA== \"\")", 42, 42}},
  };
  for (const auto& edit : cases) {
    EXPECT_EQ(applyMarkdownInsert(edit.result, edit.text, edit.a, edit.b), edit.expected) << edit.name;
  }
}

// The size is whatever the caller claims and isn't measured, so a test can describe a file
// wrongly. Tests that watch the reading set openStream themselves.
PickedFile pickedAt(const std::filesystem::path& path, std::int64_t size) {
  PickedFile file;
  file.name = path.filename().string();
  file.path = path.string();
  file.size = size;
  return file;
}

std::filesystem::path fileWith(const test::TempDir& dir, const std::string& name, std::string_view content) {
  const auto path = dir / name;
  // The stream is a temporary and closes here, so readers see the full content.
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

class MarkdownImageFormTest : public test::LoopTest {
 protected:
  std::shared_ptr<MarkdownImageForm> formPicking(std::optional<PickedFile> file) {
    // The chooser answers at once with the given file and the clipboard is empty. The lambda keeps
    // its own copy of the file, but a coroutine reads captures through the lambda object, so the
    // stored lambda has to outlive the pick.
    return std::make_shared<MarkdownImageForm>(MarkdownImageSources{
        .pickFile = [file]() -> Task<std::optional<PickedFile>> { co_return file; },
        .readClipboard = []() -> Task<std::optional<ClipboardImage>> { co_return std::nullopt; }});
  }
  test::TempDir dir_;
};

TEST_F(MarkdownImageFormTest, a_chosen_file_gives_its_bytes_type_and_trimmed_fields) {
  const auto path = fileWith(dir_, "photo.JPG", "\xff\xd8jpeg");
  // Two raw bytes and "jpeg" make the 6 bytes claimed here. The raw bytes aren't valid UTF-8, so
  // they survive only if the content is never treated as text.
  auto form = formPicking(pickedAt(path, 6));
  // Only blanks at the ends are dropped. Brackets and quotes stay unescaped in the result, since
  // escaping belongs to applyMarkdownInsert.
  form->setAlt("  a [b]  ");
  form->setCaption("\t\"c\" ");
  const auto attempt = run(form->choose());
  EXPECT_EQ(attempt.ending, Ending::chosen);
  // Stops the test if there is no image, because the next check dereferences it.
  ASSERT_TRUE(attempt.image);
  EXPECT_EQ(*attempt.image, (MarkdownInsertImage{bytesOf("\xff\xd8jpeg"), "image/jpeg", "a [b]", "\"c\""}));
  EXPECT_FALSE(form->busy());
}

TEST_F(MarkdownImageFormTest, empty_oversized_missing_or_unreadable_files_give_no_image) {
  const auto empty = fileWith(dir_, "empty.png", "");
  const auto large = dir_ / "large.png";
  std::ofstream(large).close();
  std::filesystem::resize_file(large, kMarkdownImageMaxBytes + 1);
  PickedFile neverOpened = pickedAt(large, kMarkdownImageMaxBytes + 1);
  bool opened = false;
  // Records the call and delivers no bytes. It has to be set before the table below, which copies
  // the file.
  neverOpened.openStream = [&](std::shared_ptr<ReadAheadGate>) {
    opened = true;
    return Stream<std::vector<std::uint8_t>>::fromValues({});
  };
  const struct {
    const char* name;
    std::optional<PickedFile> file;
    // Empty and oversized files end as unavailable, whereas a cancelled chooser or a file that
    // vanished ends as nothing.
    Ending ending;
  } cases[] = {
      {"a 0-byte file", pickedAt(empty, 0), Ending::unavailable},
      {"over 16 MiB by its size", neverOpened, Ending::unavailable},
      {"over 16 MiB though its size said nothing", pickedAt(large, 0), Ending::unavailable},
      {"cancelled", std::nullopt, Ending::nothing},
      {"gone before it was read", pickedAt(dir_ / "gone.png", 3), Ending::nothing},
  };
  for (const auto& pick : cases) {
    auto form = formPicking(pick.file);
    const auto attempt = run(form->choose());
    EXPECT_EQ(attempt.ending, pick.ending) << pick.name;
    EXPECT_FALSE(attempt.image) << pick.name;
    EXPECT_FALSE(form->busy()) << pick.name;
  }
  EXPECT_FALSE(opened) << "a file known to be too large is not read";
}

TEST_F(MarkdownImageFormTest, reading_stops_soon_after_the_limit) {
  const auto large = dir_ / "large.png";
  std::ofstream(large).close();
  std::filesystem::resize_file(large, 4 * kMarkdownImageMaxBytes);
  // A claimed size of 0 gets past the check made before reading, so the limit has to take effect
  // during the read of a file four times too large.
  PickedFile file = pickedAt(large, 0);
  std::int64_t delivered = 0;
  file.openStream = [&](std::shared_ptr<ReadAheadGate> gate) {
    // Reads the real file but counts each chunk as it passes. The gate is handed on so that the
    // consumer can still hold the reader back.
    return readLocalFileChunks(large.string(), kPickedFileChunkBytes, std::move(gate))
        .map([&](const std::vector<std::uint8_t>& chunk) {
          delivered += static_cast<std::int64_t>(chunk.size());
          return chunk;
        });
  };
  EXPECT_FALSE(run(readPickedFileUpTo(file, kMarkdownImageMaxBytes)));
  // Lets chunks already under way arrive, so that the count below is final.
  runUntilIdle();
  // Up to four chunks of read-ahead beyond the limit are tolerated. Reading to the end would
  // deliver four times the limit.
  EXPECT_LE(delivered, kMarkdownImageMaxBytes + 4 * static_cast<std::int64_t>(kPickedFileChunkBytes));
}

TEST_F(MarkdownImageFormTest, a_press_while_busy_does_nothing_and_a_failed_chooser_shows_nothing) {
  // Keeps the chooser open until the test completes it, which holds the form in its busy state.
  Completer<std::optional<PickedFile>> chooser;
  int picks = 0;
  auto form = std::make_shared<MarkdownImageForm>(MarkdownImageSources{
      .pickFile = [&]() -> Task<std::optional<PickedFile>> {
        ++picks;
        co_return co_await chooser.future();
      },
      .readClipboard = []() -> Task<std::optional<ClipboardImage>> { co_return std::nullopt; }});
  int changes = 0;
  form->onChanged = [&] { ++changes; };
  auto first = form->choose().start();
  // Carries the started task as far as the open chooser; the presses below need the form to be
  // busy.
  runUntilIdle();
  EXPECT_TRUE(form->busy());
  EXPECT_EQ(run(form->choose()).ending, Ending::nothing);
  EXPECT_EQ(run(form->paste()).ending, Ending::nothing);
  EXPECT_EQ(picks, 1) << "the second press opened no chooser";
  // The chooser's error doesn't reach the caller: the attempt ends with nothing, and busy is
  // cleared as after a normal pick.
  chooser.completeError(std::make_exception_ptr(PlatformError("chooser", "no portal")));
  EXPECT_EQ(await(first).ending, Ending::nothing);
  EXPECT_FALSE(form->busy());
  // The two refused presses must not notify, or the count would be higher.
  EXPECT_EQ(changes, 2) << "busy set, then cleared";
}

TEST_F(MarkdownImageFormTest, a_form_disposed_during_a_pick_ends_with_nothing) {
  Completer<std::optional<PickedFile>> chooser;
  auto form = std::make_shared<MarkdownImageForm>(MarkdownImageSources{
      .pickFile = [&]() -> Task<std::optional<PickedFile>> { co_return co_await chooser.future(); },
      .readClipboard = []() -> Task<std::optional<ClipboardImage>> { co_return std::nullopt; }});
  auto pending = form->choose().start();
  runUntilIdle();
  // Has to come while the pick is still waiting, so that the result arrives at a form that is
  // already gone.
  form->dispose();
  // A readable, nonempty image, so only the disposal can explain the empty ending. Without this
  // completion the wait below would not finish.
  chooser.complete(pickedAt(fileWith(dir_, "a.png", "png"), 3));
  EXPECT_EQ(await(pending).ending, Ending::nothing);
}

TEST_F(MarkdownImageFormTest, a_paste_gives_the_clipboard_image_or_the_warning) {
  const struct {
    const char* name;
    std::function<Task<std::optional<ClipboardImage>>()> read;
    Ending ending;
    // The type of the resulting image, empty when none is expected; the clipboard's "jpg" becomes
    // "image/jpeg".
    std::string type;
  } cases[] = {
      {"a JPEG", []() -> Task<std::optional<ClipboardImage>> { co_return ClipboardImage{bytesOf("j"), "jpg"}; },
       Ending::chosen, "image/jpeg"},
      {"nothing on the clipboard", []() -> Task<std::optional<ClipboardImage>> { co_return std::nullopt; },
       Ending::unavailable, ""},
      {"empty bytes", []() -> Task<std::optional<ClipboardImage>> { co_return ClipboardImage{{}, "png"}; },
       Ending::unavailable, ""},
      {"a failing clipboard",
       []() -> Task<std::optional<ClipboardImage>> {
         throw PlatformError("clipboard", "no answer");
         // Never reached, but it makes the lambda a coroutine, so the error arrives through the
         // task instead of being thrown by the call itself.
         co_return std::nullopt;
       },
       Ending::unavailable, ""},
  };
  for (const auto& paste : cases) {
    auto form = std::make_shared<MarkdownImageForm>(MarkdownImageSources{
        .pickFile = []() -> Task<std::optional<PickedFile>> { co_return std::nullopt; }, .readClipboard = paste.read});
    const auto attempt = run(form->paste());
    EXPECT_EQ(attempt.ending, paste.ending) << paste.name;
    EXPECT_EQ(attempt.image ? attempt.image->mimeType : "", paste.type) << paste.name;
    EXPECT_FALSE(form->busy()) << paste.name;
  }
}

}  // namespace
}  // namespace vessa
