/*
 * Drives the Markdown source editor in a real window. The first fixture lets it load and save a
 * file on a host through the editor file gateway, while the tests change and read the same file
 * directly on disk; the second compares a picture of it with a golden; the third dictates into it
 * over a local backend process. Loading, saving and dictation finish later, so the tests pump
 * GTK's loop in real time until a condition holds. The text view exists only once the file has
 * loaded, which is why the tests wait for it before they touch the text.
 */
#include "ui/markdown_editor/markdown_source_editor.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/backend_client/supabase_route.h"
#include "config/backend_client/supabase_runtime.h"
#include "data/preferences/preference_store.h"
#include "state/app_core/core_providers.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/voice_input/voice_input_services.h"
#include "support/backend_process.h"
#include "support/signed_in_client.h"
#include "support/temp_dir.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/voice_input/voice_input_button.h"
#include "core/text/utf16.h"
#include "domain/markdown_editor/markdown_source_commands.h"
#include "state/file_preview/editor_file_gateway.h"
#include "state/files/editor_leave_guard.h"
#include "state/files/file_dock.h"
#include "support/english_texts.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "theme/theme_style_sheet.h"
#include "ui/golden_cases.h"
#include "ui/private_gdk_display.h"
#include "ui/sheet_window.h"
#include "ui/gtk_real_time.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/kit/icon_button.h"
#include "core/providers/provider_container.h"
#include "../../services/files/transfer_host_fixture.h"

namespace vessa {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;
using test::TransferRoute;

// The using-declarations make these helpers of GtkTest public, so that the tests can call them as
// Input::tapWidget and so on, without an object of the class.
struct Input : test::GtkTest {
  using GtkTest::findAllWidgets;
  using GtkTest::findWidget;
  using GtkTest::sendKey;
  using GtkTest::tapWidget;
};

template <class W = Gtk::Widget>
W* named(Gtk::Widget& root, const std::string& name) {
  return Input::findWidget<W>(root, [&](W& widget) { return widget.get_name() == name; });
}

// The editor over a file in the home of a real sshd, read and written
// through the editor file gateway as the preview wires it.
class MarkdownSourceEditorTest : public test::TransferHostTest {
 protected:
  // The display is checked before the host is set up, so a run without one skips right away.
  // Returning on IsSkipped() leaves gateway_ unset, as the body of a skipped test doesn't run.
  void SetUp() override {
    if (!test::GtkTest::displayReady()) GTEST_SKIP() << "no display";
    test::TransferHostTest::SetUp();
    if (IsSkipped()) return;
    // Copied into the lambda, so the gateway has its own copy of the handle and doesn't reach back
    // into the fixture. Whatever it asks for, it gets this one handle.
    auto handle = handle_;
    gateway_ = std::make_shared<EditorFileGateway>(
        [handle](std::string, bool) -> Task<std::shared_ptr<SshHandle>> { co_return handle; });
  }
  // The editor goes before the window it was added to, and both before the host that its loads and
  // saves go to.
  void TearDown() override {
    editor_.reset();
    window_.reset();
    test::TransferHostTest::TearDown();
  }

  ui::MarkdownSourceEditorInputs inputsFor(const std::string& name) {
    const std::string path = "~/" + name;
    auto gateway = gateway_;
    ui::MarkdownSourceEditorInputs inputs;
    inputs.title = name;
    // The captures live in the closure and not in the coroutine's frame, so the callback has to
    // outlive the task it started. Taking the gateway and the path by value keeps it free of the
    // fixture's members.
    inputs.loadBytes = [gateway, path]() -> Task<Bytes> { co_return co_await gateway->readBytes("h", 16 << 20, path); };
    inputs.onSave = [gateway, path](Bytes bytes, std::string expected) -> Task<MarkdownSaveResult> {
      co_return co_await markdownSaveResultOf(gateway->writeBytes(std::move(bytes), std::move(expected), "h", path),
                                              path);
    };
    // The two counters let a test see that the editor asked to leave, or to close the browser, and
    // how often.
    inputs.onExit = [this] { ++exits_; };
    inputs.onCloseBrowser = [this] { ++closes_; };
    inputs.leaveGuardKey = FileDockOrigin(RootOrigin{"project"});
    inputs.autosaveDelay = milliseconds(300);
    return inputs;
  }
  void show(ui::MarkdownSourceEditorInputs inputs) {
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(640, 400);
    editor_ = std::make_unique<ui::MarkdownSourceEditor>(container_, [] { return AppTheme::light(defaultThemeSeed); },
                                                         L10nContext(test::english), std::move(inputs));
    window_->add(*editor_);
    window_->show_all();
  }
  // Returns whether the condition came true within the limit, counted in real time as the host
  // answers at its own pace.
  bool pump(const std::function<bool()>& done, milliseconds limit = milliseconds(20000)) {
    return test::pumpGtkInRealTime(loop(), clock(), done, limit);
  }
  // The text view is null until the file has been read and accepted.
  bool loaded() {
    return pump([&] { return editor_->textView() != nullptr && editor_->textView()->get_mapped(); });
  }
  // Goes straight into the buffer at the caret, without key events, so it doesn't need the
  // keyboard focus.
  void type(const std::string& text) { editor_->textView()->get_buffer()->insert_at_cursor(text); }
  std::string status() const { return editor_->shownStatus(); }
  // Reads the file from disk instead of through the gateway, so a test sees what was really
  // written.
  std::string hostFile(const std::string& name) { return test::readWholeFile(home() / name); }
  // An item without a tool is a separator and is shown as a bar, so the expected lists also fix
  // the grouping.
  std::vector<std::string> toolLabels() const {
    std::vector<std::string> labels;
    for (const auto& item : editor_->toolbarItems()) labels.push_back(item.tool ? item.label : "|");
    return labels;
  }
  std::vector<std::string> barTooltips() const {
    std::vector<std::string> tooltips;
    for (auto* button : Input::findAllWidgets<ui::IconButton>(*editor_->bar())) tooltips.push_back(button->tooltip());
    return tooltips;
  }

  ProviderContainer container_;
  std::shared_ptr<EditorFileGateway> gateway_;
  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<ui::MarkdownSourceEditor> editor_;
  int exits_ = 0;
  int closes_ = 0;
};

// The second case sets the quiet time to an hour, so a file that changes within the wait was saved
// by the flush and not by the timer.
TEST_P(MarkdownSourceEditorTest, a_change_reaches_the_host_after_the_quiet_time_and_when_the_dock_leaves) {
  struct Case {
    const char* what;
    milliseconds autosaveDelay;
    std::function<void()> trigger;
  };
  const std::vector<Case> cases{
      {"the quiet time after the last change", milliseconds(300), [] {}},
      {"the dock leaving", hours(1),
       [] {
         const FileDockOrigin key = RootOrigin{"project"};
         // Started and not awaited; the pumping below carries it to its end.
         spawn(EditorLeaveGuard::flush(key));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew for each case, as the one before leaves "typed v1" in the file.
    test::writeBytes(home() / "notes.txt", Bytes{'v', '1', '\n'});
    auto inputs = inputsFor("notes.txt");
    inputs.autosaveDelay = c.autosaveDelay;
    show(std::move(inputs));
    ASSERT_TRUE(loaded());
    EXPECT_EQ(std::string(editor_->textView()->get_buffer()->get_text(true)), "v1\n");
    // is_focus asks for the focus inside the window and holds even when the window itself doesn't
    // have the keyboard.
    EXPECT_TRUE(editor_->textView()->is_focus()) << "the editor takes the keyboard when shown";
    EXPECT_FALSE(EditorLeaveGuard::isArmed(RootOrigin{"project"})) << "nothing to save yet";
    // The caret stands at the start after loading, so the text becomes "typed v1".
    type("typed ");
    EXPECT_TRUE(EditorLeaveGuard::isArmed(RootOrigin{"project"})) << "a change waits for the host";
    c.trigger();
    // Both conditions are awaited, as the file can hold the new text before the editor has heard
    // that the save went through.
    EXPECT_TRUE(pump([&] { return hostFile("notes.txt") == "typed v1\n" && status() == "Saved"; }))
        << hostFile("notes.txt") << " / " << status();
    EXPECT_FALSE(editor_->state().dirty());
    EXPECT_FALSE(EditorLeaveGuard::isArmed(RootOrigin{"project"}));
  }
}

TEST_P(MarkdownSourceEditorTest, back_after_a_change_on_the_host_keeps_editing_without_a_dialog_to_ask) {
  test::writeBytes(home() / "notes.md", Bytes{'#', ' ', 'a', '\n'});
  show(inputsFor("notes.md"));
  ASSERT_TRUE(loaded());
  // The host's copy changes after the load and before the first edit, so the autosave 300 ms after
  // the typing finds other content than was read and ends in a conflict.
  test::writeBytes(home() / "notes.md", Bytes{'t', 'h', 'e', 'i', 'r', 's', '\n'});
  type("mine ");
  ASSERT_TRUE(pump([&] { return editor_->state().conflict(); }));
  EXPECT_EQ(hostFile("notes.md"), "theirs\n");
  // Without an overlay to ask in, Back never drops the text.
  editor_->back();
  // Half a second with a condition that is never met: an exit or a write that comes late has time
  // to show.
  pump([] { return false; }, milliseconds(500));
  EXPECT_EQ(exits_, 0);
  EXPECT_EQ(hostFile("notes.md"), "theirs\n");
  EXPECT_EQ(std::string(editor_->textView()->get_buffer()->get_text(true)), "mine # a\n");
}

TEST_P(MarkdownSourceEditorTest, a_file_that_is_not_plain_utf8_is_left_at_once_and_never_written) {
  // 0xe9 is é in Latin-1, but in UTF-8 it opens a three-byte sequence, and the line feed after it
  // can't continue one, so the bytes are invalid.
  test::writeBytes(home() / "latin1.txt", Bytes{'c', 'a', 'f', 0xe9, '\n'});
  show(inputsFor("latin1.txt"));
  // loaded() would time out here, as no text view is made; the call to onExit is what ends the
  // wait.
  ASSERT_TRUE(pump([&] { return exits_ == 1; }));
  EXPECT_EQ(editor_->textView(), nullptr) << "the bytes never reach the text";
  EXPECT_EQ(test::readBytes(home() / "latin1.txt"), (Bytes{'c', 'a', 'f', 0xe9, '\n'}));
}

TEST_P(MarkdownSourceEditorTest, plain_mode_has_undo_and_redo_only_and_each_undoes_one_change) {
  test::writeBytes(home() / "notes.txt", Bytes{'a', '\n'});
  auto inputs = inputsFor("notes.txt");
  inputs.plainText = true;
  inputs.autosaveDelay = hours(1);
  show(std::move(inputs));
  ASSERT_TRUE(loaded());
  EXPECT_EQ(toolLabels(), (std::vector<std::string>{"Undo", "Redo"}));
  EXPECT_FALSE(editor_->toolbarItems()[0].enabled) << "loading the file is no step to undo";
  type("b");
  ASSERT_TRUE(pump([&] { return editor_->toolbarItems()[0].enabled; }));
  editor_->runTool(MarkdownTool::undo);
  EXPECT_EQ(std::string(editor_->textView()->get_buffer()->get_text(true)), "a\n");
  ASSERT_TRUE(pump([&] { return editor_->toolbarItems()[1].enabled; }));
  editor_->runTool(MarkdownTool::redo);
  EXPECT_EQ(std::string(editor_->textView()->get_buffer()->get_text(true)), "ba\n");
  editor_->insertDroppedImage({{'p', 'n', 'g'}, "image/png"});
  EXPECT_EQ(std::string(editor_->textView()->get_buffer()->get_text(true)), "ba\n") << "plain text takes no image";
}

TEST_P(MarkdownSourceEditorTest, each_tool_makes_its_edit_at_the_selection_as_one_step_to_undo) {
  const std::string original = "one two\n";
  test::writeBytes(home() / "notes.md", Bytes(original.begin(), original.end()));
  auto inputs = inputsFor("notes.md");
  inputs.autosaveDelay = hours(1);
  show(std::move(inputs));
  ASSERT_TRUE(loaded());
  EXPECT_EQ(toolLabels(), (std::vector<std::string>{"Bold", "Italic", "Strikethrough", "Inline code", "Link", "|",
                                                    "Heading", "Insert", "|", "Bulleted list", "Numbered list",
                                                    "Task list", "Quote", "Code block", "|", "Indent", "Outdent", "|",
                                                    "Undo", "Redo"}));
  using Edit = SourceEditOutcome (*)(std::u16string_view);
  // The expected edit is computed by the domain commands on the plain string, so the test holds
  // the editor to their text and selection and doesn't spell out each result. A lambda without
  // captures converts to the function pointer.
  struct Case {
    MarkdownTool tool;
    Edit expected;
  };
  // "one" selected, as a double-click leaves it.
  const Case cases[] = {
      {MarkdownTool::bold, [](std::u16string_view t) { return toggleInlineMarker(t, 0, 3, InlineMarker::bold); }},
      {MarkdownTool::italic, [](std::u16string_view t) { return toggleInlineMarker(t, 0, 3, InlineMarker::italic); }},
      {MarkdownTool::strikethrough,
       [](std::u16string_view t) { return toggleInlineMarker(t, 0, 3, InlineMarker::strikethrough); }},
      {MarkdownTool::inlineCode, [](std::u16string_view t) { return toggleInlineMarker(t, 0, 3, InlineMarker::code); }},
      {MarkdownTool::link, [](std::u16string_view t) { return insertLink(t, 0, 3); }},
      {MarkdownTool::bulletList,
       [](std::u16string_view t) { return toggleLineBlock(t, 0, 3, LineBlockKind::bulletList); }},
      {MarkdownTool::numberedList,
       [](std::u16string_view t) { return toggleLineBlock(t, 0, 3, LineBlockKind::orderedList); }},
      {MarkdownTool::taskList, [](std::u16string_view t) { return toggleLineBlock(t, 0, 3, LineBlockKind::taskList); }},
      {MarkdownTool::quote, [](std::u16string_view t) { return toggleLineBlock(t, 0, 3, LineBlockKind::blockquote); }},
      {MarkdownTool::codeBlock, [](std::u16string_view t) { return toggleCodeFence(t, 0, 3); }},
      {MarkdownTool::indent, [](std::u16string_view t) { return indentLines(t, 0, 3); }},
  };
  auto buffer = editor_->textView()->get_buffer();
  const auto selectOne = [&] { buffer->select_range(buffer->get_iter_at_offset(0), buffer->get_iter_at_offset(3)); };
  const auto shown = [&] { return std::string(buffer->get_text(true)); };
  // Each case needs the original text, which the undo at the end of the one before has restored.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.tool));
    selectOne();
    editor_->runTool(c.tool);
    // The commands count UTF-16 units and the buffer counts characters. For this ASCII text the
    // two agree, so the offsets can be compared directly; a sample with an emoji would need a
    // conversion.
    const SourceEditOutcome want = c.expected(toUtf16(original));
    EXPECT_EQ(shown(), fromUtf16(want.text));
    Gtk::TextIter start, end;
    buffer->get_selection_bounds(start, end);
    EXPECT_EQ(static_cast<std::size_t>(start.get_offset()), want.selectionStart);
    EXPECT_EQ(static_cast<std::size_t>(end.get_offset()), want.selectionEnd);
    editor_->runTool(MarkdownTool::undo);
    EXPECT_EQ(shown(), original) << "one undo takes the whole edit back";
  }
  selectOne();
  editor_->setHeading(2);
  EXPECT_EQ(shown(), "## one two\n");
  editor_->setHeading(0);
  EXPECT_EQ(shown(), original);
  // Dictation goes in at the caret with the separator a Latin letter asks.
  buffer->place_cursor(buffer->get_iter_at_offset(3));
  // The caret is between "one" and the space after it: a space is added in front of the word, and
  // none behind, where there is one already.
  editor_->insertDictation("three");
  EXPECT_EQ(shown(), "one three two\n");
  buffer->place_cursor(buffer->get_iter_at_offset(0));
  editor_->insertDictation("zero");
  EXPECT_EQ(shown(), "zeroone three two\n") << "nothing before the start of the text";
  // A dropped image is written at the caret as inline data.
  editor_->insertDroppedImage({{'p', 'n', 'g'}, "image/png"});
  EXPECT_EQ(shown(), "zero![1.00](data:image/png;base64,cG5n \"\")one three two\n");
}

TEST_P(MarkdownSourceEditorTest, bare_the_bar_goes_to_the_slot_and_full_it_stands_at_the_foot) {
  test::writeBytes(home() / "notes.md", Bytes{'x', '\n'});
  auto slot = std::make_shared<FileDockBarSlot>();
  auto inputs = inputsFor("notes.md");
  inputs.barSlot = slot;
  show(inputs);
  ASSERT_TRUE(loaded());
  ASSERT_TRUE(pump([&] { return slot->view() != nullptr; }));
  EXPECT_EQ(static_cast<Gtk::Widget*>(slot->view().get()), static_cast<Gtk::Widget*>(editor_->bar().get()));
  EXPECT_EQ(editor_->bar()->get_parent(), nullptr) << "the slot's viewer puts it in place";
  EXPECT_EQ(barTooltips(), (std::vector<std::string>{"Close file browser", "Go back"}));

  auto full = inputs;
  full.bare = false;
  full.barSlot = nullptr;
  full.onLeaveFullScreen = [] {};
  // Switches the living editor over instead of building another, so the text view and its text
  // have to stay.
  editor_->setInputs(full);
  EXPECT_EQ(slot->view(), nullptr) << "the slot is given back";
  EXPECT_TRUE(editor_->bar()->is_ancestor(*editor_));
  EXPECT_NE(named(*editor_, "markdown-source-text"), nullptr) << "the text is kept";
  EXPECT_EQ(barTooltips(), (std::vector<std::string>{std::string(test::english->filePreviewFullScreenPreviewOpen()),
                                                     "Close file browser", "Go back"}));
  // Index 1 is "Close file browser", as the full-screen button now comes first.
  Input::tapWidget(*Input::findAllWidgets<ui::IconButton>(*editor_->bar())[1]);
  EXPECT_EQ(closes_, 1);

  // Another dock instance's key: the save moves there.
  type("y");
  // The test doesn't pump the main loop between the typing and the checks, so the autosave can't
  // disarm the guard first.
  full.leaveGuardKey = FileDockOrigin(RootOrigin{"other"});
  editor_->setInputs(full);
  EXPECT_FALSE(EditorLeaveGuard::isArmed(RootOrigin{"project"}));
  EXPECT_TRUE(EditorLeaveGuard::isArmed(RootOrigin{"other"}));

  // Gone, the editor leaves nothing behind in the guard.
  editor_.reset();
  EXPECT_FALSE(EditorLeaveGuard::isArmed(RootOrigin{"other"}));
}

// The editor over a text handed in whole, for its look alone. A suite of
// its own, run in a process of its own, as the other goldens.
class MarkdownSourceEditorGoldenTest : public test::GtkTest,
                                       public ::testing::WithParamInterface<test::GoldenTheme> {
 protected:
  // The window was put on the private display, so it has to be gone before the display closes.
  void TearDown() override {
    editor_.reset();
    window_.reset();
    display_.reset();
    GtkTest::TearDown();
  }

  ProviderContainer container_;
  // Its own display: the run's is shared with other tests' windows, which
  // may lie over this one when it is read.
  std::unique_ptr<test::PrivateGdkDisplay> display_;
  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<ui::MarkdownSourceEditor> editor_;
};

TEST_P(MarkdownSourceEditorGoldenTest, a_highlighted_sample_and_the_toolbar_paint_as_their_golden) {
  ASSERT_TRUE(displayReady());
  ASSERT_TRUE(test::pinTestFonts());
  const std::string sample =
      "# Heading 1\n## Heading 2\n### Heading 3\n#### Heading 4\n##### Heading 5\n###### Heading 6\n"
      "Some **bold**, *italic*, ~~gone~~ and `code` with [a link](https://example.org).\n"
      "```sh\necho **not bold**\n```\n"
      "- a bullet\n1. a number\n- [ ] a task\n- [x] done\n> a quote\n";
  ui::MarkdownSourceEditorInputs inputs;
  inputs.title = "notes.md";
  inputs.loadBytes = [sample]() -> Task<Bytes> { co_return Bytes(sample.begin(), sample.end()); };
  inputs.onSave = [](Bytes, std::string) -> Task<MarkdownSaveResult> { co_return MarkdownSaveResult::saved; };
  inputs.bare = false;
  // No caret blinks in a field without the focus.
  inputs.autofocus = false;
  inputs.autosaveDelay = hours(1);
  const bool dark = GetParam().dark;
  display_ = std::make_unique<test::PrivateGdkDisplay>();
  ASSERT_NE(display_->display(), nullptr);
  window_ = std::make_unique<Gtk::Window>();
  display_->take(*window_);
  window_->set_default_size(720, 560);
  editor_ = std::make_unique<ui::MarkdownSourceEditor>(
      container_, [dark] { return test::goldenAppTheme(dark); }, L10nContext(test::english), std::move(inputs));
  window_->add(*editor_);
  // The app's style sheet, as the window has it.
  window_->get_style_context()->add_class("vessa-root");
  auto css = Gtk::CssProvider::create();
  css->load_from_data(themeStyleSheet(test::goldenAppTheme(dark)));
  Gtk::StyleContext::add_provider_for_screen(window_->get_screen(), css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  window_->show_all();
  const auto pump = [&](const std::function<bool()>& done) {
    return test::pumpGtkInRealTime(loop(), clock(), done, milliseconds(10000));
  };
  ASSERT_TRUE(pump([&] { return editor_->textView() != nullptr && editor_->textView()->get_mapped(); }));
  // A loaded machine lays the text out over several turns: the last line
  // has its place, and the view drew after that, at the window's size.
  auto* text = editor_->textView();
  bool laidOut = false;
  int drawsSince = 0;
  // Counts the draws that begin after the layout was found complete. Returning false lets the
  // view's own drawing go on.
  auto drawn = text->signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        if (laidOut) ++drawsSince;
        return false;
      },
      false);
  ASSERT_TRUE(pump([&] {
    Gdk::Rectangle end;
    text->get_iter_location(text->get_buffer()->end(), end);
    // Once true, it stays true. The end of the text lies below 300 only when the lines above it
    // have been given their height, and the width shows that the window has its size.
    laidOut = laidOut || (end.get_y() > 300 && window_->get_allocated_width() == 720);
    // A view with nothing left to change wouldn't draw again by itself, and the wait would run
    // out.
    if (laidOut && drawsSince == 0) text->queue_draw();
    return laidOut && drawsSince > 0;
  }));
  // The handler refers to locals of this test, so it is cut off before they go.
  drawn.disconnect();
  // The toolbar's end fade goes out as it finds the row whole in view.
  const auto settled = std::chrono::steady_clock::now() + milliseconds(600);
  pump([&] { return std::chrono::steady_clock::now() >= settled; });
  ASSERT_TRUE(test::paintFrames(*window_, pump));
  EXPECT_TRUE(test::widgetMatchesGolden(*editor_, VESSA_TESTS_DIR + "/ui/markdown_editor/goldens/source_editor_" +
                                                      GetParam().name + ".png"));
  // Taken off again, as a provider stays with the screen after the window is gone.
  Gtk::StyleContext::remove_provider_for_screen(window_->get_screen(), css);
}

INSTANTIATE_TEST_SUITE_P(Themes, MarkdownSourceEditorGoldenTest, ::testing::ValuesIn(test::kGoldenThemes),
                         [](const auto& info) { return std::string(info.param.name); });

// The editor in a window's overlay, its voice button over the local
// backend's scripted speech and a tone for a microphone.
class MarkdownSourceEditorDictationTest : public test::GtkTest {
 protected:
  // Open routes are closed first; then go the editor, the window and the overlay, and last the
  // container that the editor and the overlay were built with. overlay_ is still null when a test
  // ended before it was built.
  void TearDown() override {
    if (overlay_) overlay_->closeAll();
    editor_.reset();
    window_.reset();
    overlay_.reset();
    container_.reset();
    GtkTest::TearDown();
  }
  // Hides the inherited pumpUntil: the backend is a separate process, so the waiting has to go by
  // real time.
  bool pumpUntil(const std::function<bool()>& done) {
    return test::pumpGtkInRealTime(loop(), clock(), done, milliseconds(15000));
  }
  void tap(Gtk::Widget& widget) {
    // 20, 20 lies halfway across the voice button, whose width of 40 the test awaits before it
    // taps.
    sendPointer(widget.get_window()->gobj(), GDK_BUTTON_PRESS, 20, 20);
    sendPointer(widget.get_window()->gobj(), GDK_BUTTON_RELEASE, 20, 20);
  }

  test::BackendProcess backend_{VESSA_BACKEND_BINARY};
  test::TempDir dir_;
  std::unique_ptr<ProviderContainer> container_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<ui::MarkdownSourceEditor> editor_;
};

TEST_F(MarkdownSourceEditorDictationTest, dictated_words_go_in_at_the_caret_after_a_space) {
  ASSERT_TRUE(displayReady());
  matchRealWallClock();
  std::vector<std::string> partials(9, "now");
  partials.push_back("now please");
  backend_.scriptSpeech(partials, "now please.");
  auto client = test::backendClientOf(driver_, backend_, "writer@example.com");
  auto routes = std::make_shared<SupabaseRouteState>(backend_.url(), backend_.proxyUrl());
  const std::shared_ptr<SupabaseRuntime> runtime = SupabaseRuntime::startedWith(client);
  const VessaLinkAsrBackend speech{runtime, backend_.url(), backend_.publishableKey(), routes};
  // Ten buffers of 1600 samples at 16000 a second make ten times 0.1 s, one second of tone;
  // is-live hands them out at the pace of a microphone.
  const VoiceRecorderFactory recorder = [] {
    return std::make_shared<AddonVoiceRecorder>(
        "audiotestsrc is-live=true wave=sine freq=440 volume=0.24414 num-buffers=10 samplesperbuffer=1600 "
        "! audio/x-raw,rate=16000");
  };
  container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
      backendClientProvider.overrideWithValue(runtime),
      preferenceStoreProvider.overrideWithValue(std::make_shared<JsonFilePreferenceStore>(dir_ / "prefs.json")),
      voiceRecorderFactoryProvider.overrideWithValue(std::make_shared<const VoiceRecorderFactory>(recorder)),
      vessaLinkAsrBackendProvider.overrideWithValue(std::make_shared<const VessaLinkAsrBackend>(speech))});
  const auto theme = [] { return AppTheme::light(defaultThemeSeed); };
  overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider), theme, "OK");
  ui::MarkdownSourceEditorInputs inputs;
  inputs.title = "notes.md";
  // No line feed at the end, so the caret put at the end stands right after the x and a space is
  // needed before the first word.
  inputs.loadBytes = []() -> Task<Bytes> { co_return Bytes{'F', 'i', 'x'}; };
  inputs.onSave = [](Bytes, std::string) -> Task<MarkdownSaveResult> { co_return MarkdownSaveResult::saved; };
  inputs.bare = false;
  // The last check relies on it: the text must not have the focus before the dictation.
  inputs.autofocus = false;
  inputs.autosaveDelay = hours(1);
  editor_ = std::make_unique<ui::MarkdownSourceEditor>(*container_, theme, L10nContext(test::english),
                                                       std::move(inputs));
  overlay_->add(*editor_);
  window_ = std::make_unique<Gtk::Window>();
  window_->set_default_size(640, 480);
  window_->add(*overlay_);
  window_->show_all();
  ASSERT_TRUE(pumpUntil([&] { return editor_->textView() != nullptr && editor_->textView()->get_mapped(); }));
  auto* button = named<ui::VoiceInputButton>(*editor_->bar(), "markdown-voice-input");
  ASSERT_NE(button, nullptr) << "the bar has its voice button once the editor stands in the overlay";
  ASSERT_TRUE(pumpUntil([&] { return button->get_window() && button->get_allocated_width() == 40; }));
  auto buffer = editor_->textView()->get_buffer();
  buffer->place_cursor(buffer->end());

  tap(*button);
  // The first tap opens the consent dialog and doesn't record yet; the recording starts after the
  // confirm.
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 1; }));
  // Consent: the confirm button ends the dialog's action row.
  const auto buttons = test::descendants<ui::AppActionButton>(overlay_->topPanel());
  ASSERT_FALSE(buttons.empty());
  buttons.back()->clicked();
  ASSERT_TRUE(pumpUntil([&] { return button->model().face().phase == VoiceInputPhase::recording; }));
  // The whole second of tone, then release.
  const auto spoken = std::chrono::steady_clock::now() + milliseconds(1300);
  pumpUntil([&] { return std::chrono::steady_clock::now() >= spoken; });
  tap(*button);
  const auto text = [&] { return std::string(buffer->get_text(true)); };
  // rfind with position 0 tests for a prefix, so the match holds with or without the closing full
  // stop.
  ASSERT_TRUE(pumpUntil([&] { return text().rfind("Fix now please", 0) == 0; })) << text();
  EXPECT_FALSE(editor_->textView()->has_focus()) << "dictation leaves the focus where it was";
}

// Runs each test of the suite twice, once over sshd and once on the local route.
INSTANTIATE_TEST_SUITE_P(Hosts, MarkdownSourceEditorTest, ::testing::Values(TransferRoute::sshd, TransferRoute::local),
                         test::transferRouteName);

}  // namespace
}  // namespace vessa
