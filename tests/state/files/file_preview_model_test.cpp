/*
 * Checks the decisions behind a file preview: which body is shown, whether editing is offered, and
 * what the title, the error text and the bar say. The functions under test take their inputs as
 * plain values, so each test is a table of cases with one call per row. The file name and the
 * view's state are looked at first, and the loaded preview decides where those leave the choice
 * open. Localized texts come from an `L10nContext` or from a language code.
 */
#include "state/files/file_preview_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "domain/files/file_transfer_errors.h"
#include "l10n/l10n_context.h"
#include "state/connection/host_not_connected_error.h"

namespace vessa {
namespace {

// Fills the payload that belongs to the kind: bytes for an image, text for the text family, and
// just type and size for the rest, such as binary. The default size of 1536 bytes reads as 1.5 KB
// in the title test.
AsyncValue<FilePreview> previewOf(FilePreviewKind kind, std::string bytes = "x", std::int64_t size = 1536,
                                  std::string mime = "image/png") {
  FilePreview preview{.kind = kind, .mime = std::move(mime), .size = size};
  if (kind == FilePreviewKind::image) {
    preview.imageBytes = std::move(bytes);
  } else if (isTextFamily(kind)) {
    // The copy has to come before the move in the next line; the other way round, `text` would be
    // taken from a string that was already moved from.
    preview.text = bytes;
    preview.textBytes = std::move(bytes);
  }
  return AsyncValue<FilePreview>::data(std::move(preview));
}

ProjectFileEntry entry(std::string name, std::int64_t size) {
  ProjectFileEntry made;
  made.name = name;
  // The galleries in the cases below list full paths, and an entry counts as part of one by this
  // path: b.png is found as /w/app/b.png.
  made.path = "/w/app/" + name;
  made.kind = ProjectFileKind::file;
  made.size = size;
  made.readable = true;
  return made;
}

TEST(FilePreviewModelTest, each_kind_has_its_body_and_markdown_at_a_line_shows_its_source) {
  const struct {
    const char* name;
    AsyncValue<FilePreview> preview;
    FilePreviewBody body;
    std::optional<std::int64_t> line = std::nullopt;
  } cases[] = {
      {"loading", AsyncValue<FilePreview>::loading(), FilePreviewBody::loading},
      {"failed", AsyncValue<FilePreview>::error(std::make_exception_ptr(StateError("gone"))), FilePreviewBody::failed},
      {"text", previewOf(FilePreviewKind::text), FilePreviewBody::text},
      {"markdown", previewOf(FilePreviewKind::markdown), FilePreviewBody::markdown},
      {"markdown at a line", previewOf(FilePreviewKind::markdown), FilePreviewBody::text, 12},
      {"text at a line", previewOf(FilePreviewKind::text), FilePreviewBody::text, 12},
      {"a table", previewOf(FilePreviewKind::table), FilePreviewBody::table},
      {"html", previewOf(FilePreviewKind::html), FilePreviewBody::markup},
      {"svg", previewOf(FilePreviewKind::svg), FilePreviewBody::markup},
      {"an image", previewOf(FilePreviewKind::image), FilePreviewBody::image},
      {"an image without bytes", previewOf(FilePreviewKind::image, ""), FilePreviewBody::summary},
      {"binary", previewOf(FilePreviewKind::binary), FilePreviewBody::summary},
      {"too large", previewOf(FilePreviewKind::tooLarge, ""), FilePreviewBody::summary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filePreviewBody(c.preview, c.line), c.body);
  }
}

TEST(FilePreviewModelTest, the_view_chooses_editors_office_pdf_gallery_or_the_body_and_when_to_project_it) {
  using F = FilePreviewFrame;
  using B = FilePreviewBody;
  // Each row is given this same text preview. A body of `text` therefore means that the choice was
  // left to the preview, and another body must come from the file name, the state or the gallery.
  const auto text = previewOf(FilePreviewKind::text);
  const struct {
    const char* name;
    // The ending is compared without regard to case, as manual.PDF and index.HTML show.
    const char* file;
    bool fullscreen;
    // For notes.md `sourceEditing` is enough to open the source editor. For a.txt it takes
    // `plainTextEditing` as well, and without it the row stays with its preview.
    FilePreviewState state;
    // Rows name the fields that differ from the defaults. Source, office and PDF bodies do not
    // watch the preview. Of the documents, the framed report.docx has an outline, while the
    // workbook and the full-screen document have none.
    FilePreviewChoice choice;
    // A gallery needs at least two images with the entry among them: b.png beside a.png opens one,
    // while b.png alone, or c.png that isn't in the list, falls back to the preview.
    std::vector<std::string> gallery = {};
    // A target line keeps index.html from being projected, in the same way that it makes markdown
    // show its source.
    std::optional<std::int64_t> line = std::nullopt;
  } cases[] = {
      {"source editing full screen", "notes.md", true, {.sourceEditing = true},
       {.frame = F::sourceEditorAlone, .body = B::source, .watchesPreview = false}},
      {"source editing framed", "notes.md", false, {.sourceEditing = true},
       {.body = B::source, .watchesPreview = false}},
      {"a text file's flag alone is no editor", "a.txt", false, {.sourceEditing = true}, {.body = B::text}},
      {"plain-text editing", "a.txt", false, {.sourceEditing = true, .plainTextEditing = true},
       {.body = B::source, .watchesPreview = false}},
      {"a document full screen", "report.docx", true, {},
       {.frame = F::officeEditorAlone, .body = B::office, .watchesPreview = false}},
      {"a document framed, with its outline", "report.docx", false, {},
       {.body = B::office, .watchesPreview = false, .outline = true}},
      {"a workbook framed", "book.xlsx", false, {}, {.body = B::office, .watchesPreview = false}},
      {"a csv is a table, not a workbook", "data.csv", false, {}, {.body = B::text}},
      {"a pdf", "manual.PDF", false, {}, {.body = B::pdf, .watchesPreview = false}},
      {"an image among others", "b.png", false, {}, {.body = B::gallery}, {"/w/app/a.png", "/w/app/b.png"}},
      {"one image is no gallery", "b.png", false, {}, {.body = B::text}, {"/w/app/b.png"}},
      {"a gallery without the image", "c.png", false, {}, {.body = B::text}, {"/w/app/a.png", "/w/app/b.png"}},
      {"a page is projected", "index.HTML", false, {}, {.body = B::text, .projected = true}},
      {"a page at a line is not", "index.html", false, {}, {.body = B::text}, {}, 3},
      {"a picture keeps its own preview", "logo.svg", false, {}, {.body = B::text}},
      {"so does a song", "song.wav", false, {}, {.body = B::text}},
      {"README is not", "README.md", false, {}, {.body = B::text}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FilePreviewInputs inputs;
    inputs.entry = entry(c.file, 10);
    inputs.fullscreen = c.fullscreen;
    inputs.gallery = c.gallery;
    inputs.targetLine = c.line;
    EXPECT_EQ(chooseFilePreview(inputs, c.state, text), c.choice);
  }
}

TEST(FilePreviewModelTest, edit_is_offered_for_markdown_with_room_and_for_whole_plain_text) {
  // Copied into locals because the rows point at them, and the value they are read from is gone at
  // the end of the statement.
  const auto text = *previewOf(FilePreviewKind::text).valueOrNull();
  const auto html = *previewOf(FilePreviewKind::html).valueOrNull();
  const struct {
    const char* name;
    const char* file;
    bool room;
    bool editing;
    // Null stands for a preview that has not arrived. Markdown is offered for editing even then,
    // since its name is enough, whereas app.ts has to wait until its text is known.
    const FilePreview* preview;
    // Says whether the whole text is there. Plain text is offered only when it is; the same app.ts
    // row with false gives none.
    bool complete;
    FilePreviewEdit offer;
  } cases[] = {
      {"markdown before its preview", "plan.md", true, false, nullptr, false, FilePreviewEdit::markdown},
      {"markdown without room", "plan.md", false, false, nullptr, false, FilePreviewEdit::none},
      {"markdown already editing", "plan.md", true, true, nullptr, false, FilePreviewEdit::none},
      {"whole text", "app.ts", true, false, &text, true, FilePreviewEdit::plainText},
      {"text still loading", "app.ts", true, false, &text, false, FilePreviewEdit::none},
      {"no preview yet", "app.ts", true, false, nullptr, false, FilePreviewEdit::none},
      {"html is not plain text", "index.html", true, false, &html, true, FilePreviewEdit::none},
      {"a document has its own editor", "report.docx", true, false, &text, true, FilePreviewEdit::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FilePreviewInputs inputs;
    inputs.entry = entry(c.file, 10);
    // Room is needed for both kinds of editing, and an editor that is already open withdraws the
    // offer.
    inputs.editInPlace = c.room;
    EXPECT_EQ(filePreviewEditOffer(inputs, FilePreviewState{.sourceEditing = c.editing}, c.preview, c.complete),
              c.offer);
  }
}

TEST(FilePreviewModelTest, the_title_gives_the_read_size_and_type_once_there_else_the_entry_size) {
  // The entry says 2048 bytes and the preview 1536, so the title shows which of the two was used:
  // "2 KB" or "1.5 KB".
  const auto file = entry("logo.png", 2048);
  EXPECT_EQ(filePreviewTitle(file, previewOf(FilePreviewKind::image), "en"),
            (FilePreviewTitle{"logo.png", "  (1.5 KB \u00b7 image/png)"}));
  EXPECT_EQ(filePreviewTitle(file, AsyncValue<FilePreview>::loading(), "en"),
            (FilePreviewTitle{"logo.png", "  (2 KB)"}));
  // A failed preview has no size or type of its own, so the title falls back to the entry just as
  // it does while loading.
  EXPECT_EQ(filePreviewTitle(file, AsyncValue<FilePreview>::error(std::make_exception_ptr(StateError("x"))), "de"),
            (FilePreviewTitle{"logo.png", "  (2 KB)"}));
  // The German summary writes the same 1536 bytes with a decimal comma. It has the size and type
  // without the leading spaces and brackets that the title puts around them.
  EXPECT_EQ(filePreviewSummary(*previewOf(FilePreviewKind::binary, "", 1536, "application/zip").valueOrNull(), "de"),
            "1,5 KB \u00b7 application/zip");
}

TEST(FilePreviewModelTest, a_refused_file_says_why_and_any_other_failure_asks_to_try_again) {
  const auto texts = L10nContext().l10n();
  const struct {
    const char* name;
    // The errors come as exception pointers of unrelated types, and several share one text: a
    // preview and a chunk that are not found read alike, as do both ways of having no link to the
    // host. Malformed data gets the same general text as an unknown failure, while a file that
    // changed during reading has its own.
    std::exception_ptr error;
    std::string text;
  } cases[] = {
      {"not found", std::make_exception_ptr(FilePreviewException(FilePreviewErrorKind::notFound, "/a")),
       "File not found. Choose another file."},
      {"not a file", std::make_exception_ptr(FilePreviewException(FilePreviewErrorKind::notFile, "/a")),
       "This item isn't a file. Choose a file instead."},
      {"denied", std::make_exception_ptr(FilePreviewException(FilePreviewErrorKind::denied, "/a")),
       "Can't open this file. Check its permissions."},
      {"malformed", std::make_exception_ptr(FilePreviewException(FilePreviewErrorKind::malformed, "/a")),
       "Couldn't read the file. Try again."},
      {"a chunk not found", std::make_exception_ptr(FileChunkException(FileChunkErrorKind::notFound, "/a")),
       "File not found. Choose another file."},
      {"a chunk of no file", std::make_exception_ptr(FileChunkException(FileChunkErrorKind::notFile, "/a")),
       "This item isn't a file. Choose a file instead."},
      {"a chunk denied", std::make_exception_ptr(FileChunkException(FileChunkErrorKind::denied, "/a")),
       "Can't open this file. Check its permissions."},
      {"changed while read", std::make_exception_ptr(FileChunkException(FileChunkErrorKind::changed, "/a")),
       "The file changed while loading. Try again."},
      {"a malformed chunk", std::make_exception_ptr(FileChunkException(FileChunkErrorKind::malformed, "/a")),
       "Couldn't read the file. Try again."},
      {"no decoder", std::make_exception_ptr(FileTransferException(FileTransferErrorKind::noDecoder)),
       "The host can't prepare this file for transfer. Try another file."},
      {"no link for a transfer", std::make_exception_ptr(FileTransferException(FileTransferErrorKind::notConnected)),
       "Host not connected"},
      {"no link for the preview", std::make_exception_ptr(HostNotConnectedError()), "Host not connected"},
      {"another failure", std::make_exception_ptr(StateError("boom")), "Couldn't read the file. Try again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(previewErrorMessage(*texts, c.error), c.text);
  }
}

TEST(FilePreviewModelTest, the_bar_offers_the_actions_its_inputs_give_in_their_order) {
  const auto texts = L10nContext().l10n();
  // The bar looks at whether a callback is set, and these tests never run one, so an empty
  // function will do for each.
  auto act = [] {};
  FilePreviewInputs bare;
  bare.onClose = act;
  // Starts from `bare`, so closing is available here too and the difference between the rows lies
  // in the callbacks added below.
  FilePreviewInputs full = bare;
  full.geometry = FileDockGeometry::stack;
  full.onToggleGeometry = act;
  full.onToggleFullscreen = act;
  full.onCloseFileBrowser = act;
  full.onMinimize = act;
  FilePreviewInputs fullScreenSheet = bare;
  // The geometry is set but `onToggleGeometry` is not, so the bar must leave the geometry button
  // out: a button follows from its callback and not from the state.
  fullScreenSheet.geometry = FileDockGeometry::sheet;
  fullScreenSheet.fullscreen = true;
  fullScreenSheet.onToggleFullscreen = act;
  using A = FilePreviewAction;
  const struct {
    const char* name;
    FilePreviewInputs inputs;
    bool pin;
    // Two extras still give a single `extra` entry, which marks their place between full screen
    // and closing the browser.
    std::size_t extras;
    // The order is part of the check. The pin comes first and back last, with the outline and the
    // edit actions ahead of copying the path. `pin` and `extra` have an empty tooltip here.
    std::vector<std::pair<A, std::string>> actions;
    // Empty by default, so the rows that don't name the offers expect no outline and no edit
    // buttons.
    FilePreviewBarOffers offers = {};
  } cases[] = {
      {"copy and back only", bare, false, 0, {{A::copyPath, "Copy file path"}, {A::back, "Back"}}},
      {"the outline, Edit block and Edit after the pin",
       bare,
       true,
       0,
       {{A::pin, ""},
        {A::outline, "Open document outline"},
        {A::editBlock, "Edit block"},
        {A::edit, "Edit"},
        {A::copyPath, "Copy file path"},
        {A::back, "Back"}},
       {.outline = true, .editBlock = true, .edit = true}},
      {"everything beside chat",
       full,
       true,
       2,
       {{A::pin, ""},
        {A::copyPath, "Copy file path"},
        {A::geometry, "Show as sheet"},
        {A::fullscreen, "Preview dialog is open. Select to enter full screen."},
        {A::extra, ""},
        {A::closeFileBrowser, "Close file browser"},
        {A::minimize, "Minimize"},
        {A::back, "Back"}}},
      {"a full-screen sheet without a geometry toggle",
       fullScreenSheet,
       false,
       0,
       {{A::copyPath, "Copy file path"},
        {A::fullscreen, "Full-screen preview is open. Select to return to the dialog."},
        {A::back, "Back"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<A, std::string>> shown;
    // Taken over in the order returned, without sorting, so a button in the wrong place fails the
    // comparison just like a missing one.
    for (const auto& action : filePreviewBarActions(c.inputs, c.pin, c.extras, *texts, c.offers)) {
      shown.emplace_back(action.action, action.tooltip);
    }
    EXPECT_EQ(shown, c.actions);
  }
}

TEST(FilePreviewModelTest, the_geometry_toggle_offers_the_other_geometry_with_its_own_icon) {
  const auto texts = L10nContext().l10n();
  // The face describes where a press leads and not where the file is now: a stack offers "Show as
  // sheet", and a sheet the way back beside chat.
  const auto besideChat = fileGeometryToggleFace(FileDockGeometry::stack, *texts);
  const auto sheet = fileGeometryToggleFace(FileDockGeometry::sheet, *texts);
  EXPECT_EQ(besideChat.tooltip, "Show as sheet");
  EXPECT_EQ(sheet.tooltip, "Show beside chat");
  EXPECT_NE(besideChat.icon, sheet.icon);
}

}  // namespace
}  // namespace vessa
