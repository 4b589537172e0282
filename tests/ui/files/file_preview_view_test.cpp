/*
 * Shows one file preview at a time in a GTK window and checks the body chosen for each kind of
 * file, the bar above it and the ways out of it. A test writes a file, turns its path and size
 * into inputs, calls show() and waits with shows() for the expected body, since reading is
 * asynchronous. Widgets are then found by type or label and pressed directly. The fixture owns the
 * preview while the window merely displays it, so a test that shows a second preview takes the
 * first out of the window beforehand. Editing, retry and the growing log are checked against the
 * file on disk or the text written to it.
 */
#include "ui/files/file_preview_view.h"

#include <gtest/gtest.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <memory>
#include <string>

#include "domain/files/human_bytes.h"
#include "state/kit/overlays/snack_bars.h"
#include "support/file_helpers.h"
#include "support/golden_image.h"
#include "ui/files/pan_zoom_image.h"
#include "ui/files/preview_page_shell.h"
#include "ui/kit/action_button.h"
#include "ui/kit/bars/operation_bar.h"
#include "ui/sheet_window.h"
#include "local_files_test.h"
#include "../file_preview/pdf_test_document.h"
#include "ui/file_preview/code_text_preview.h"
#include "ui/file_preview/editor_host_view.h"
#include "ui/file_preview/pdf_preview_view.h"
#include "ui/file_preview/preview_cards.h"
#include "ui/file_preview/progressive_text_shell.h"
#include "ui/markdown/vessa_markdown.h"
#include "ui/markdown_editor/markdown_source_editor.h"
#include "ui/markdown_tables/chat_table_card.h"
#include "ui/markdown_body/markdown_body_view.h"

namespace vessa {
namespace {

AppTheme lightTheme() { return AppTheme::light(defaultThemeSeed); }

// The first widget of type T in `root`'s tree, depth first.
template <class T>
T* findChild(Gtk::Widget& root) {
  // The root itself counts as a match, so a search can start at the very widget that is wanted.
  if (auto* found = dynamic_cast<T*>(&root)) return found;
  auto* container = dynamic_cast<Gtk::Container*>(&root);
  if (container == nullptr) return nullptr;
  for (auto* child : container->get_children()) {
    if (auto* found = findChild<T>(*child)) return found;
  }
  return nullptr;
}

// Builds the listing entry a preview is opened from. The size is whatever the caller passes and is
// not read from the disk, which lets a test describe a file that does not exist.
ProjectFileEntry entryAt(const std::string& path, std::int64_t size) {
  ProjectFileEntry entry;
  entry.path = path;
  // "src/notes.txt" gives "notes.txt". Without a slash rfind returns npos, and npos + 1 wraps to
  // 0, so the whole path becomes the name.
  entry.name = path.substr(path.rfind('/') + 1);
  entry.kind = ProjectFileKind::file;
  entry.size = size;
  entry.readable = true;
  return entry;
}

// One preview of a file of this computer alone in a window.
class FilePreviewViewTest : public test::LocalFilesTest {
 protected:
  // The preview is taken out of the window while both still exist, and destroyed before the base
  // class tears down, because it was built on a reference to the container. A test may already
  // have reset view_ itself, hence the null check.
  void TearDown() override {
    if (view_ != nullptr) window_->remove();
    view_.reset();
    LocalFilesTest::TearDown();
  }

  // The common starting point: a preview as a sheet, whose close and geometry callbacks only count
  // their calls. Tests change the returned copy before showing it, for instance to go full screen
  // or to aim at a line.
  FilePreviewInputs inputs(const std::string& path, std::int64_t size) {
    FilePreviewInputs inputs;
    inputs.hostId = "local";
    inputs.entry = entryAt(path, size);
    inputs.onClose = [this] { ++closed_; };
    inputs.geometry = FileDockGeometry::sheet;
    inputs.onToggleGeometry = [this] { ++toggled_; };
    inputs.onMinimize = [] {};
    return inputs;
  }
  // Assigning view_ and window_ destroys the preview and window of an earlier call, so a reference
  // returned before is dead after the next show(). Call window_->remove() before showing another
  // preview, so that the old window has let go of the old one.
  ui::FilePreviewView& show(FilePreviewInputs inputs) {
    view_ = std::make_unique<ui::FilePreviewView>(*container_, lightTheme, L10nContext(),
                                                  *container_->read(snackBarSlotProvider), std::move(inputs));
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(600, 400);
    window_->add(*view_);
    window_->show_all();
    // GTK reports a height of 1 for a widget that has not been laid out, so anything above 1 means
    // the preview has its real size.
    EXPECT_TRUE(pumpUntil([&] { return view_->get_allocated_height() > 1; }));
    return *view_;
  }
  bool shows(FilePreviewBody body) {
    return settle([&] { return view_->body() == body; });
  }
  // is_ancestor() is false for a widget and itself, so the case where both are the same widget is
  // tested apart.
  bool inside(Gtk::Widget& widget, Gtk::Widget& ancestor) { return &widget == &ancestor || widget.is_ancestor(ancestor); }

  // Everything the rendered document reads out: its painted text and its
  // labels (table cells among them).
  static std::string renderedText(Gtk::Widget& root) {
    std::string text;
    for (auto* body : findAllWidgets<ui::MarkdownBodyView>(root)) {
      // The range 0 to -1 asks for the whole text. The string returned belongs to the caller,
      // hence the g_free below, which also accepts null.
      gchar* read = atk_text_get_text(ATK_TEXT(body->get_accessible()->gobj()), 0, -1);
      text += read != nullptr ? read : "";
      text += "\n";
      g_free(read);
    }
    for (auto* label : findAllWidgets<Gtk::Label>(root)) text += label->get_text().raw() + "\n";
    return text;
  }

  // Owned here and not by GTK: removing the preview from the window leaves it alive until this
  // pointer is reset or reassigned.
  std::unique_ptr<ui::FilePreviewView> view_;
  int closed_ = 0;
  int toggled_ = 0;
};

TEST_F(FilePreviewViewTest, text_is_read_only_in_the_code_font_under_a_bar_that_names_each_button_by_its_tooltip) {
  std::string text;
  for (int line = 1; line <= 40; ++line) text += "line " + std::to_string(line) + "\n";
  auto& view = show(inputs(write("src/notes.txt", text), std::int64_t(text.size())));
  ASSERT_TRUE(shows(FilePreviewBody::text));
  auto* textView = view.textView();
  ASSERT_NE(textView, nullptr);
  EXPECT_FALSE(textView->get_editable());
  auto buffer = textView->get_buffer();
  EXPECT_EQ(buffer->get_text().raw(), text);
  auto code = buffer->get_tag_table()->lookup("code");
  ASSERT_TRUE(code);
  EXPECT_EQ(code->property_family().get_value().raw(), AppTheme::monoFamilyList());
  // Finding the tag in the table shows that it exists; this shows that it is applied to the text,
  // at least from its first character.
  EXPECT_TRUE(buffer->begin().has_tag(code));

  std::vector<std::string> names;
  for (auto* button : findAllWidgets<ui::AppActionButton>(*view.bar())) {
    const std::string name = button->get_accessible()->get_name();
    EXPECT_EQ(name, button->get_tooltip_text().raw()) << "a button is named by its tooltip";
    names.push_back(name);
  }
  // The comparison covers the order as well as the names, so moving, adding or dropping a button
  // in the bar fails here.
  EXPECT_EQ(names, (std::vector<std::string>{"Edit", "Copy file path", "Download file", "Show beside chat", "Minimize", "Back"}));
  // Matched by its start, because the same label carries the size and type after the name.
  auto* title = findWidget<Gtk::Label>(*view.bar(), [](Gtk::Label& label) {
    return label.get_text().raw().starts_with("notes.txt");
  });
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->get_text().raw(), "notes.txt  (" + std::to_string(text.size()) + " B \u00b7 text/plain)");
  EXPECT_TRUE(inside(*view.bar(), view)) << "as a sheet the bar stands with the body";
  // Laid out within the window: a window wider than the X server's limit
  // draws nothing at all.
  ASSERT_TRUE(pumpUntil([&] { return view.bar()->get_allocated_width() > 1; }));
  for (auto* widget : findAllWidgets<Gtk::Widget>(*view.bar())) {
    // 600 is the default width show() gives the window; the message names the widget type so that
    // the one that is too wide can be found.
    EXPECT_LE(widget->get_allocated_width(), 600) << G_OBJECT_TYPE_NAME(widget->gobj()) << " "
                                                  << widget->get_accessible()->get_name();
  }

  auto* back = findWidget<ui::AppActionButton>(*view.bar(), [](ui::AppActionButton& button) {
    return button.paintState().label == "Back";
  });
  // Emits the button's signal directly, so no pointer events or mapped window are involved.
  back->clicked();
  EXPECT_EQ(closed_, 1) << "back closes the preview";
}

TEST_F(FilePreviewViewTest, an_image_shows_as_a_picture_a_file_too_large_as_its_size_and_type) {
  const std::string png = test::solidPng(24, 16, 0.2, 0.5, 0.8);
  auto& picture = show(inputs(write("logo.png", png), std::int64_t(png.size())));
  ASSERT_TRUE(shows(FilePreviewBody::image));
  auto* image = findWidget<ui::PanZoomImage>(picture);
  ASSERT_NE(image, nullptr);
  EXPECT_TRUE(settle([&] { return image->hasImage(); }));

  // Detaches the picture's preview before the next show() destroys it. From then on the references
  // picture and image must not be used.
  window_->remove();
  std::string bytes(300, '\0');
  // The values cycle through 0 to 6, so the file holds NUL and other control bytes and cannot pass
  // for plain text.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i % 7);
  auto& binary = show(inputs(write("blob.bin", bytes), 300));
  ASSERT_TRUE(shows(FilePreviewBody::text)) << "the host describes a file it cannot send as it is";
  // Only the start of the description is compared, which leaves the lines after the MIME type free
  // to change.
  EXPECT_TRUE(binary.textView()->get_buffer()->get_text().raw().starts_with(
      "File type preview (best effort)\n\nMIME: application/octet-stream\n"));

  window_->remove();
  const auto huge = write("huge.png", png);
  // The entry's size below is the same 70 << 20 bytes, so listing and disk agree that the file is
  // too large.
  std::filesystem::resize_file(huge, std::uintmax_t{70} << 20);
  auto& large = show(inputs(huge, std::int64_t{70} << 20));
  ASSERT_TRUE(shows(FilePreviewBody::summary));
  auto* card = findWidget<ui::PreviewFallbackCard>(large);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->message(), "70 MB \u00b7 too large to render on this device");
  ASSERT_EQ(card->buttons().size(), 2u);
  EXPECT_EQ(card->buttons()[0]->paintState().label, "Download");
  EXPECT_EQ(card->buttons()[0]->paintState().style, ActionStyle::primary) << "Download is filled";
  EXPECT_EQ(card->buttons()[1]->paintState().label, "Copy path");
  EXPECT_EQ(card->buttons()[1]->paintState().style, ActionStyle::normal) << "Copy path is outlined";

  window_->remove();
  // The entry claims a readable file that was never written, so the failure comes from reading it
  // and not from the entry.
  show(inputs((files() / "gone.txt").string(), 0));
  ASSERT_TRUE(shows(FilePreviewBody::failed));
  auto* error = findWidget<ui::PreviewErrorBody>(*view_);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->message(), "File not found. Choose another file.");
  // Retry reads the file again: there now, it shows.
  write("gone.txt", "back again\n");
  // The view and its inputs stay the same; the button alone makes it read again and swap the error
  // for the text.
  error->retry().clicked();
  ASSERT_TRUE(shows(FilePreviewBody::text));
  EXPECT_EQ(view_->textView()->get_buffer()->get_text().raw(), "back again\n");
}

TEST_F(FilePreviewViewTest, beside_chat_the_bar_goes_to_the_slot_and_comes_back_as_a_sheet) {
  auto slot = std::make_shared<FileDockBarSlot>();
  auto besideChat = inputs(write("a.md", "# A\n"), 4);
  besideChat.geometry = FileDockGeometry::stack;
  besideChat.barSlot = slot;
  // The inputs are passed by copy, so besideChat keeps its values and can be given to the view
  // again further down.
  auto& view = show(besideChat);
  ASSERT_TRUE(shows(FilePreviewBody::markdown));
  ASSERT_TRUE(pumpUntil([&] { return slot->view() != nullptr; })) << "handed over after the frame";
  // Compared as bare addresses: the slot must hold the very bar of this view and not another one
  // built for it.
  EXPECT_EQ(slot->view().get(), static_cast<void*>(view.bar().get()));
  EXPECT_EQ(view.bar()->get_parent(), nullptr) << "the slot's viewer shows it";

  auto sheet = besideChat;
  sheet.geometry = FileDockGeometry::sheet;
  sheet.barSlot = nullptr;
  // Going back to a sheet is checked without pumping: the slot is empty and the bar has a parent
  // again as soon as setInputs() returns. Handing the bar over to the slot, by contrast, has to be
  // waited for.
  view.setInputs(sheet);
  EXPECT_EQ(slot->view(), nullptr);
  ASSERT_NE(view.bar()->get_parent(), nullptr);
  EXPECT_TRUE(inside(*view.bar(), view));
  EXPECT_EQ(view.body(), FilePreviewBody::markdown) << "the same file keeps its body";

  view.setInputs(besideChat);
  ASSERT_TRUE(pumpUntil([&] { return slot->view() != nullptr; }));
  window_->remove();
  // The test still holds the slot, which therefore outlives the preview. Had the preview not
  // cleared it on destruction, the slot would go on offering the bar of a view that is gone.
  view_.reset();
  EXPECT_EQ(slot->view(), nullptr) << "a preview that goes takes its bar back";
}

TEST_F(FilePreviewViewTest, full_screen_it_is_a_page_with_the_frames_operation_bar) {
  auto fullScreen = inputs(write("a.txt", "a\n"), 2);
  fullScreen.fullscreen = true;
  fullScreen.onToggleFullscreen = [] {};
  auto& view = show(fullScreen);
  ASSERT_TRUE(shows(FilePreviewBody::text));
  auto* shell = findWidget<ui::PreviewPageShell>(view);
  ASSERT_NE(shell, nullptr);
  auto* bar = test::namedWidget(shell, "preview-op-bar");
  ASSERT_NE(bar, nullptr);
  EXPECT_NE(dynamic_cast<ui::OperationBar*>(bar), nullptr);
  // Waits for both conditions, since the operation bar can be on screen before the preview's own
  // bar has been placed inside it.
  EXPECT_TRUE(pumpUntil([&] { return bar->get_mapped() && view.bar()->is_ancestor(*bar); }));
  EXPECT_FALSE(shell->hiddenBar().get_visible());

  shell->setShowBar(false);
  EXPECT_TRUE(pumpUntil([&] { return shell->hiddenBar().get_visible(); }, std::chrono::seconds(2)))
      << "an empty box stands in once the bar has slid away";
  EXPECT_EQ(shell->hiddenBar().get_name(), "preview-op-bar-hidden");
  ASSERT_TRUE(pumpUntil([&] { return shell->hiddenBar().get_mapped(); }));
  // GTK allocates a mapped widget at least one pixel.
  EXPECT_LE(shell->hiddenBar().get_allocated_height(), 1);
}

TEST_F(FilePreviewViewTest, markdown_renders_without_a_line_and_shows_its_source_at_one) {
  // Has a heading, a task list and a table, so that the rendered form differs from the source in
  // ways the checks below can see.
  const std::string plan = "# Release plan\n\n- [ ] write notes\n- [x] tag\n\n| Step | Owner |\n|---|---|\n| build | ci |\n";
  const std::string path = write("notes/plan.md", plan);
  show(inputs(path, std::int64_t(plan.size())));
  ASSERT_TRUE(shows(FilePreviewBody::markdown));
  auto* markdown = findWidget<ui::VessaMarkdown>(*view_);
  ASSERT_NE(markdown, nullptr);
  EXPECT_EQ(markdown->preset(), VessaMarkdownPreset::document) << "framed, not full screen";
  // The heading text and the table card are awaited together, because the body can be in markdown
  // state before its parts are built. On a timeout the text rendered so far is printed.
  ASSERT_TRUE(pumpUntil([&] {
    return renderedText(*markdown).find("Release plan") != std::string::npos &&
           findWidget<ui::ChatTableCard>(*markdown) != nullptr;
  })) << renderedText(*markdown);
  EXPECT_EQ(renderedText(*markdown).find("# Release"), std::string::npos) << "the heading shows its mark";
  // Rendered markdown has no text view, so code that uses textView() must first know that the body
  // is text.
  EXPECT_EQ(view_->textView(), nullptr);

  window_->remove();
  auto atLine = inputs(path, std::int64_t(plan.size()));
  // The file and its size are the same as before; the target line alone turns the body from
  // markdown to text.
  atLine.targetLine = 3;
  show(atLine);
  ASSERT_TRUE(shows(FilePreviewBody::text));
  EXPECT_EQ(view_->textView()->get_buffer()->get_text().raw(), plan) << "at a line the source is shown";
}

TEST_F(FilePreviewViewTest, edit_saves_the_text_by_compare_and_swap_and_refuses_over_an_outside_change) {
  const std::string path = write("src/app.ts", "const a = 1;\nconst b = 2;\n");
  // Each of the two lines takes 13 bytes with its line break, which gives the size of 26.
  auto& view = show(inputs(path, 26));
  ASSERT_TRUE(shows(FilePreviewBody::text));
  ui::AppActionButton* edit = nullptr;
  // The button is searched for on each poll, because Edit need not be in the bar the moment the
  // text shows. The search leaves the match in edit for the click below.
  ASSERT_TRUE(settle([&] {
    edit = findWidget<ui::AppActionButton>(*view.bar(), [](ui::AppActionButton& button) {
      return button.paintState().label == "Edit";
    });
    return edit != nullptr;
  })) << "a whole text file offers Edit";
  edit->clicked();
  ASSERT_TRUE(shows(FilePreviewBody::source));
  EXPECT_TRUE(view.editState().plainTextEditing) << "a text file is edited as plain text";
  auto* editor = view.sourceEditor();
  ASSERT_NE(editor, nullptr);
  // The source body is shown before the file has been loaded into the editor, so the text view has
  // to be awaited before its buffer is touched.
  ASSERT_TRUE(settle([&] { return editor->textView() != nullptr; })) << "the editor never loaded the file";
  auto buffer = editor->textView()->get_buffer();
  // The cursor is put at the end so that the new line is appended; the exact comparison with the
  // file depends on that place.
  buffer->place_cursor(buffer->end());
  buffer->insert_at_cursor("const c = 3;\n");
  // Saved 2 s after the last change.
  ASSERT_TRUE(settle([&] { return test::readWholeFile(path) == "const a = 1;\nconst b = 2;\nconst c = 3;\n"; }))
      << "the host file holds " << test::readWholeFile(path);
  // The first save has to be finished before the file is changed from outside. Otherwise that
  // change could meet a save still under way, and the refusal below would not be about the second
  // edit.
  ASSERT_TRUE(settle([&] { return editor->shownStatus() == "Saved"; })) << editor->shownStatus();

  // The host's file changes under the editor: the next save is refused.
  write("src/app.ts", "changed outside\n");
  buffer->insert_at_cursor("const d = 4;\n");
  ASSERT_TRUE(settle([&] { return editor->state().conflict(); })) << "the save was not refused";
  // A conflict flag alone would not show that nothing was written, so the file itself is read: it
  // must hold the outside text and no trace of the line with d.
  EXPECT_EQ(test::readWholeFile(path), "changed outside\n") << "the outside change was overwritten";
}

// Without a sync service for the account, markdown is edited alone, as
// source, from the same Edit.
TEST_F(FilePreviewViewTest, markdown_is_edited_as_source_without_a_collaboration_session) {
  const std::string path = write("notes/plan.md", "# Plan\n\n- [ ] ship\n");
  auto& view = show(inputs(path, 20));
  ASSERT_TRUE(shows(FilePreviewBody::markdown));
  // Calls the view directly instead of pressing Edit. For markdown plainTextEditing stays false,
  // whereas the same source body opened for a .ts file sets it.
  view.enterSourceEditing(false);
  ASSERT_TRUE(shows(FilePreviewBody::source));
  EXPECT_FALSE(view.editState().plainTextEditing);
  auto* editor = view.sourceEditor();
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(settle([&] { return editor->textView() != nullptr; })) << "the editor never loaded the file";
  EXPECT_EQ(editor->textView()->get_buffer()->get_text().raw(), "# Plan\n\n- [ ] ship\n");
  // Nothing was changed in the editor, so going back has no edit to keep and leads straight to the
  // rendered body.
  editor->back();
  ASSERT_TRUE(shows(FilePreviewBody::markdown)) << "Go back returns to the rendered file";
}

TEST_F(FilePreviewViewTest, an_office_file_is_the_document_editors_card_bare_in_the_sheet_and_with_its_bar_full_screen) {
  const std::string path = write("report.docx", "PK\003\004 not a real document\n");
  show(inputs(path, 30));
  ASSERT_TRUE(shows(FilePreviewBody::office));
  auto* office = findWidget<ui::EditorHostView>(*view_);
  ASSERT_NE(office, nullptr);
  EXPECT_EQ(office->barRow(), nullptr) << "framed by the preview it has no bar of its own";
  // Both labels have to be there at once: the headline that the file could not be opened and the
  // reason for it. The lambda reads office by reference, so it looks in whichever card that
  // variable points to when called.
  const auto unavailable = [&] {
    return findWidget<Gtk::Label>(*office, [](Gtk::Label& label) {
             return label.get_text().raw() == "Office previews and editing are not available on this platform yet.";
           }) != nullptr &&
           findWidget<Gtk::Label>(*office, [](Gtk::Label& label) {
             return label.get_text().raw() == "Couldn't open the file";
           }) != nullptr;
  };
  EXPECT_TRUE(settle(unavailable)) << "the card does not say why the document cannot open";
  EXPECT_NE(findWidget<ui::AppActionButton>(*view_->bar(), [](ui::AppActionButton& button) {
              return button.paintState().label == "Open document outline";
            }),
            nullptr)
      << "a text document framed offers its outline";

  window_->remove();
  auto fullScreen = inputs(path, 30);
  fullScreen.fullscreen = true;
  fullScreen.onToggleFullscreen = [] {};
  show(fullScreen);
  ASSERT_TRUE(shows(FilePreviewBody::office));
  // Looked up anew, because the earlier card belonged to the preview that show() has just
  // replaced.
  office = findWidget<ui::EditorHostView>(*view_);
  ASSERT_NE(office, nullptr);
  EXPECT_NE(office->barRow(), nullptr) << "full screen the document editor has its own bar";
  EXPECT_EQ(view_->bar()->get_parent(), nullptr) << "and the preview's bar is not shown";
}

TEST_F(FilePreviewViewTest, a_pdf_shows_its_pages_from_its_bytes_and_its_size_in_the_title) {
  const auto pdf = test::threePagePdf();
  // The PDF is built in memory and its bytes are copied unchanged into the file, so the three
  // pages counted below come from reading that file.
  const std::string path = write("docs/manual.pdf", std::string(pdf->begin(), pdf->end()));
  auto& view = show(inputs(path, std::int64_t(pdf->size())));
  ASSERT_TRUE(shows(FilePreviewBody::pdf));
  ui::PdfPreviewView* shown = nullptr;
  // The viewer, its page list and its renderer come into being one after another, so each is
  // tested for null before the next is asked for.
  ASSERT_TRUE(settle([&] {
    shown = findChild<ui::PdfPreviewView>(view);
    return shown != nullptr && shown->pages() != nullptr && shown->pages()->renderer() != nullptr;
  })) << "the document's bytes did not come or did not open";
  EXPECT_TRUE(pumpUntil([&] { return shown->pages()->drawnPages() >= 1; })) << "the first page was not drawn";
  EXPECT_EQ(shown->pages()->renderer()->pages().size(), 3u);
  // The preview is given as still loading, so the size in the title can come only from the entry.
  // An entry of size 0 adds no detail at all, rather than "0 B".
  const auto title = filePreviewTitle(entryAt(path, std::int64_t(pdf->size())), AsyncValue<FilePreview>::loading(), "en");
  EXPECT_EQ(title.detail, "  (" + humanBytes(std::int64_t(pdf->size())) + ")");
  EXPECT_EQ(filePreviewTitle(entryAt(path, 0), AsyncValue<FilePreview>::loading(), "en").detail, "");
}

TEST_F(FilePreviewViewTest, a_long_log_shows_its_head_and_grows_as_the_reader_nears_its_end) {
  // Each line carries the offset at which it starts: the first says "step 0", is 21 bytes long,
  // and the next says "step 21". No two lines are alike, so a chunk that is skipped, repeated or
  // out of order breaks the prefix check at the end.
  std::string log;
  while (log.size() < (std::size_t{2} << 20)) log += "12:00:01 step " + std::to_string(log.size()) + " done\n";
  auto& view = show(inputs(write("logs/build.log", log), std::int64_t(log.size())));
  ASSERT_TRUE(shows(FilePreviewBody::text));
  ASSERT_NE(view.textShell(), nullptr);
  auto buffer = view.textView()->get_buffer();
  // Counted in bytes, because the chunk limits are byte offsets; length() of a Glib string would
  // count characters.
  const auto shownBytes = [&] { return buffer->get_text().bytes(); };
  EXPECT_EQ(shownBytes(), 65536u) << "the first answer is the file's head";
  // The text view's direct parent is the scrolling preview, which owns the adjustment used to
  // scroll.
  auto* code = dynamic_cast<ui::CodeTextPreview*>(view.textView()->get_parent());
  ASSERT_NE(code, nullptr);
  auto adjustment = code->get_vadjustment();
  // Once the text is laid out, as the reader finds it when scrolling.
  ASSERT_TRUE(pumpUntil([&] { return adjustment->get_upper() >= code->contentHeight() - 1; }));
  // GTK clamps the value to the upper limit less the page size, so this lands on the last full
  // page. Before layout the upper limit would be too small and the scroll would hardly move. The
  // request awaited next reaches to 65536 + 524288 = 589824: the 64 KiB shown and 512 KiB more.
  adjustment->set_value(adjustment->get_upper());
  // The gate asks after the frame; the chunks then come over the link.
  ASSERT_TRUE(pumpUntil([&] { return view.textShell()->lastAsked() == 65536 + 524288; }))
      << "scrolling to the end asked for nothing";
  // Waiting for the loading sign to go as well as for more text means the comparison below does
  // not run in the middle of a load.
  ASSERT_TRUE(settle([&] { return shownBytes() > 65536u && !view.textShell()->showsLoadingMore(); }))
      << "scrolling to the end loaded nothing more";
  // Holds for however many chunks have come in, since what is shown must simply be the log from
  // its beginning without gaps.
  EXPECT_TRUE(log.starts_with(std::string(buffer->get_text())));
}

}  // namespace
}  // namespace vessa
