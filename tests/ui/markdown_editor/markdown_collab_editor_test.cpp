/*
 * Tests the markdown source editor while it edits a document live with a peer, through a local
 * backend process and its sync service. show() writes the file and opens the editor on it,
 * connect() joins a session to the same document, and setCollab() ties the editor to one of them;
 * keys then go in through the window and peer edits through the other session. Text is compared in
 * three places: the editor's buffer, this device's session and the peer's session. Waiting runs in
 * real time, because the answers come from another process.
 */
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/backend_client/supabase_client.h"
#include "core/providers/provider_container.h"
#include "core/text/utf16.h"
#include "services/files/file_transfer_service.h"
#include "state/markdown_editor/markdown_collab.h"
#include "state/markdown_editor/markdown_collab_binding.h"
#include "support/backend_process.h"
#include "support/english_texts.h"
#include "support/file_helpers.h"
#include "support/signed_in_client.h"
#include "support/temp_dir.h"
#include "test_paths.h"
#include "ui/gtk_real_time.h"
#include "ui/gtk_test.h"
#include "ui/kit/icon_button.h"
#include "ui/markdown_editor/markdown_source_editor.h"
#include "ui/markdown_editor/remote_caret_layer.h"

namespace vessa {
namespace {

using std::chrono::hours;
using std::chrono::milliseconds;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The temporary stream is closed at the end of the statement, so the bytes are in the file when
// this returns.
void writeFile(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Compares the file's digest with the expected one first and leaves the file alone on a mismatch.
// The parameters are taken by value because the coroutine suspends at co_await, when references
// into the caller might no longer hold.
Task<MarkdownSaveResult> writeIfUnchanged(std::filesystem::path path, Bytes bytes, std::string expected) {
  const std::string digest = co_await FileTransferService::computeSha256(bytesOf(test::readWholeFile(path)));
  if (digest != expected) co_return MarkdownSaveResult::conflict;
  writeFile(path, std::string(bytes.begin(), bytes.end()));
  co_return MarkdownSaveResult::saved;
}

Task<std::optional<std::string>> shaOfFile(std::filesystem::path path) {
  std::string digest = co_await FileTransferService::computeSha256(bytesOf(test::readWholeFile(path)));
  co_return std::optional<std::string>(std::move(digest));
}

Task<Bytes> loadFile(std::filesystem::path path) { co_return bytesOf(test::readWholeFile(path)); }

// The source editor in a window over a file in a temp folder, with live
// sessions on that file through the local backend's sync service: one the
// editor edits, one a peer edits.
class MarkdownCollabEditorTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // A skip in the base SetUp returns from that function alone, so without this check the set-up
    // would go on.
    if (IsSkipped()) return;
    matchRealWallClock();
    auto client = test::backendClientOf(driver_, backend_, "collab-editor@example.com");
    token_ = client->currentSession()->accessToken;
    // Swaps the scheme: everything from the first colon of the backend's URL is kept and put
    // behind "ws", then the document path is added.
    syncBaseUrl_ = "ws" + backend_.url().substr(backend_.url().find(':')) + "/doc";
  }
  // The editor goes before the window that shows it, and both before the sessions are disposed.
  // The base comes last because disposing still runs tasks on its loop.
  void TearDown() override {
    editor_.reset();
    window_.reset();
    for (auto& session : sessions_) run(session->dispose());
    GtkTest::TearDown();
  }

  void show(const std::string& text) {
    // The file must exist before the editor is built, as loadBytes reads it from disk.
    writeFile(file(), text);
    ui::MarkdownSourceEditorInputs inputs;
    inputs.title = "notes.md";
    const auto path = file();
    inputs.loadBytes = [path] { return loadFile(path); };
    // Counts and reports success without writing, so that a test can prove that the editor itself
    // did not save.
    inputs.onSave = [this](Bytes, std::string) -> Task<MarkdownSaveResult> {
      ++saves_;
      co_return MarkdownSaveResult::saved;
    };
    inputs.onExit = [] {};
    inputs.onCloseBrowser = [] {};
    // Far longer than a test lasts, so a save seen by the counter would not come from this timer.
    inputs.autosaveDelay = hours(1);
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(640, 400);
    editor_ = std::make_unique<ui::MarkdownSourceEditor>(container_, [] { return AppTheme::light(defaultThemeSeed); },
                                                         L10nContext(test::english), std::move(inputs));
    window_->add(*editor_);
    window_->show_all();
    ASSERT_TRUE(pump([&] { return editor_->textView() != nullptr && editor_->textView()->get_mapped(); }));
    // Uses GTK's built-in input method whatever the desktop has set; it handles keys in this
    // process and offers the Control+Shift+U hex entry that a test below relies on.
    g_object_set(editor_->textView()->gobj(), "im-module", "gtk-im-context-simple", nullptr);
  }

  // `holds` is the text it has once joined; the file's by default.
  std::shared_ptr<MarkdownCollabSession> connect(const std::string& bytes, std::optional<std::string> holds = {}) {
    MarkdownCollabConnect request;
    const auto path = file();
    request.file.write = [path](Bytes written, std::string expected) {
      return writeIfUnchanged(path, std::move(written), std::move(expected));
    };
    request.file.currentSha256 = [path] { return shaOfFile(path); };
    // The sessions of a test give the same host key and path, which is what brings them together
    // in one document.
    request.hostKey = "writer@127.0.0.1:22";
    request.path = "~/notes.md";
    request.bytes = bytes;
    request.accessToken = token_;
    request.userLabel = "Linux";
    request.syncBaseUrl = syncBaseUrl_;
    auto session = run(MarkdownCollabSession::connect(std::move(request)));
    // Kept before the wait below, so that TearDown disposes the session even if it never comes
    // online.
    sessions_.push_back(session);
    // A joiner holds the document once the service's answer to its first
    // sync arrived.
    EXPECT_TRUE(pump([&] {
      return session->connectionState() == MarkdownCollabConnectionState::online &&
             session->text() == holds.value_or(bytes);
    }));
    return session;
  }

  bool pump(const std::function<bool()>& done, milliseconds limit = milliseconds(20000)) {
    return test::pumpGtkInRealTime(loop(), clock(), done, limit);
  }
  // The peer's edit, once this device's session has it.
  void peerEdits(MarkdownCollabSession& peer, MarkdownCollabSession& mine, std::size_t start, std::size_t deleted,
                 std::u16string inserted) {
    // Offsets here are UTF-16 units, unlike those of the text buffer. The wait covers the two
    // sessions and says nothing about what the editor shows.
    peer.applyLocalEdit(start, deleted, inserted);
    ASSERT_TRUE(pump([&] { return mine.textUtf16() == peer.textUtf16(); }));
  }
  void key(guint keyval, GdkModifierType state = GdkModifierType(0)) {
    sendKey(*window_, keyval, state);
    sendKeyRelease(*window_, keyval, state);
  }
  void placeCaret(int offset) {
    // GTK counts characters, so an emoji is one here but two in the session's UTF-16 text.
    auto buffer = editor_->textView()->get_buffer();
    buffer->place_cursor(buffer->get_iter_at_offset(offset));
  }
  int caret() const {
    auto buffer = editor_->textView()->get_buffer();
    return buffer->get_iter_at_mark(buffer->get_insert()).get_offset();
  }
  std::string shown() const { return editor_->textView()->get_buffer()->get_text(true); }
  ui::IconButton* toolButton(const std::string& label) {
    for (auto* button : findAllWidgets<ui::IconButton>(*editor_)) {
      // Tool buttons are told apart by their tooltip; null when none has this one.
      if (button->tooltip() == label) return button;
    }
    return nullptr;
  }
  std::filesystem::path file() const { return dir_ / "notes.md"; }

  test::BackendProcess backend_{VESSA_BACKEND_BINARY};
  test::TempDir dir_;
  std::string token_;
  std::string syncBaseUrl_;
  ProviderContainer container_;
  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<ui::MarkdownSourceEditor> editor_;
  std::vector<std::shared_ptr<MarkdownCollabSession>> sessions_;
  int saves_ = 0;
};

TEST_F(MarkdownCollabEditorTest, remote_edits_wait_while_the_input_method_composes_and_land_right_after) {
  show("one two three\n");
  auto mine = connect("one two three\n");
  auto peer = connect("one two three\n");
  editor_->setCollab(mine);
  EXPECT_EQ(editor_->shownStatus(), "Live");
  editor_->textView()->grab_focus();
  // Offset 8 is right before "three".
  placeCaret(8);
  // The simple input method's hex entry: Control+Shift+U, then the code.
  sendKey(*window_, GDK_KEY_Control_L);
  sendKey(*window_, GDK_KEY_Shift_L, GDK_CONTROL_MASK);
  key(GDK_KEY_U, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  sendKeyRelease(*window_, GDK_KEY_Shift_L, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  sendKeyRelease(*window_, GDK_KEY_Control_L, GDK_CONTROL_MASK);
  // E9 is the code of "é". Until Return commits it, the two digits are preedit text and not part
  // of the buffer.
  key(GDK_KEY_e);
  key(GDK_KEY_9);

  peerEdits(*peer, *mine, 0, 0, u"zero ");
  // The condition is never met, so the loop runs for the full 300 ms and gives the peer's edit
  // every chance to land too early.
  pump([] { return false; }, milliseconds(300));
  EXPECT_EQ(shown(), "one two three\n") << "nothing lands while the preedit shows";
  EXPECT_EQ(editor_->collabBinding().pendingRemote().size(), 1u);

  key(GDK_KEY_Return);
  EXPECT_EQ(shown(), "one two \u00e9three\n") << "the committed text first, in the key's own turn";
  // The editor typed at offset 8 of the text it shows, but the session already holds the five
  // characters of "zero ", so the letter has to go in at 13.
  EXPECT_EQ(mine->text(), "zero one two \u00e9three\n") << "on the document past the waiting edit";
  runUntilIdle();
  EXPECT_EQ(shown(), "zero one two \u00e9three\n") << "the waiting edit lands in the turn right after";
  // 8 where the caret was, plus 1 for the letter and 5 for "zero ".
  EXPECT_EQ(caret(), 14) << "after the committed character";
  key(GDK_KEY_x);
  EXPECT_EQ(mine->text(), "zero one two \u00e9xthree\n");
  EXPECT_TRUE(pump([&] { return peer->text() == "zero one two \u00e9xthree\n"; }));
  EXPECT_EQ(saves_, 0) << "the session saves, not the editor";
}

// GTK moves the caret inside the key's own insert, before the text reaches
// the session: the caret past the session's end once ended the program.
TEST_F(MarkdownCollabEditorTest, keys_typed_at_the_end_reach_the_document_and_the_peer) {
  show("end");
  auto mine = connect("end");
  auto peer = connect("end");
  editor_->setCollab(mine);
  editor_->textView()->grab_focus();
  placeCaret(3);
  for (const guint keyval : {GDK_KEY_period, GDK_KEY_Return, GDK_KEY_a}) key(keyval);
  EXPECT_EQ(mine->text(), "end.\na");
  // Three characters were there and three keys were typed; Return counts as one.
  EXPECT_EQ(caret(), 6);
  EXPECT_TRUE(pump([&] { return peer->text() == "end.\na"; }));
}

TEST_F(MarkdownCollabEditorTest, the_caret_stays_on_its_character_through_a_peers_edits_and_their_caret_shows) {
  show("hello world\n");
  auto mine = connect("hello world\n");
  auto peer = connect("hello world\n");
  editor_->setCollab(mine);
  editor_->textView()->grab_focus();
  placeCaret(6);

  peerEdits(*peer, *mine, 0, 0, u"\U0001F600 ");
  EXPECT_EQ(shown(), "\U0001F600 hello world\n");
  // The emoji and the space are two characters, so 6 becomes 8.
  EXPECT_EQ(caret(), 8) << "moved with the 'w' past the peer's emoji";
  // An insertion right at the caret: the caret's character moves on, and the
  // caret with it.
  peerEdits(*peer, *mine, 9, 0, u"big ");
  EXPECT_EQ(shown(), "\U0001F600 hello big world\n");
  // Four characters for "big ". Had the caret stayed in front of the insertion, the "X" typed next
  // would land before "big".
  EXPECT_EQ(caret(), 12);
  key(GDK_KEY_X);
  EXPECT_EQ(mine->text(), "\U0001F600 hello big Xworld\n");

  auto* layer = findWidget<ui::RemoteCaretLayer>(*editor_);
  ASSERT_NE(layer, nullptr);
  EXPECT_TRUE(layer->marks().empty()) << "no other caret known yet";
  peer->setLocalCursor(2, 2);
  // The peer's caret travels through the service, so it needs a wait, and the layer must both hold
  // a mark and be visible.
  ASSERT_TRUE(pump([&] { return layer->get_visible() && !layer->marks().empty(); }));
  EXPECT_EQ(editor_->collabBinding().peers().size(), 1u);
}

TEST_F(MarkdownCollabEditorTest, text_typed_before_the_session_came_becomes_one_edit_after_a_peers_edit) {
  const std::string loaded = "hello world\n";
  show(loaded);
  auto peer = connect(loaded);
  // Made before this device joins, so the document has already moved on from the file the editor
  // loaded.
  peer->applyLocalEdit(0, 0, u"PEER: ");
  editor_->textView()->grab_focus();
  placeCaret(6);
  for (const guint keyval : {GDK_KEY_b, GDK_KEY_i, GDK_KEY_g, GDK_KEY_space}) key(keyval);
  EXPECT_EQ(shown(), "hello big world\n");

  // Joins with the bytes the editor loaded, yet ends up with the peer's text: the document in the
  // service wins over the bytes passed in.
  auto mine = connect(loaded, "PEER: hello world\n");
  editor_->setCollab(mine);
  // The typing is carried over as an insertion of "big " and not as a replacement of the whole
  // text, which would have lost "PEER: ".
  EXPECT_EQ(mine->text(), "PEER: hello big world\n");
  EXPECT_EQ(shown(), "PEER: hello big world\n");
  // The caret stood at 10 after the typing, and "PEER: " puts six characters before it.
  EXPECT_EQ(caret(), 16) << "still after the typing";
  EXPECT_TRUE(pump([&] { return peer->text() == "PEER: hello big world\n"; }));

  // The toolbar's Undo takes back the document's one edit of this device.
  ASSERT_NE(toolButton("Undo"), nullptr);
  ASSERT_TRUE(pump([&] { return toolButton("Undo")->get_sensitive(); }));
  editor_->runTool(MarkdownTool::undo);
  // One undo removes all four typed characters and leaves the peer's edit, which is not this
  // device's to take back.
  EXPECT_EQ(mine->text(), "PEER: hello world\n");
  EXPECT_EQ(shown(), "PEER: hello world\n");
  // The buttons may follow the document a little later, hence the wait.
  EXPECT_TRUE(pump([&] { return !toolButton("Undo")->get_sensitive() && toolButton("Redo")->get_sensitive(); }));
  EXPECT_TRUE(editor_->textView()->has_focus());
  editor_->runTool(MarkdownTool::redo);
  EXPECT_EQ(shown(), "PEER: hello big world\n");
  EXPECT_EQ(saves_, 0);

  // The host ends editing: the editor is on its own again.
  editor_->setCollab(nullptr);
  EXPECT_EQ(editor_->shownStatus(), "");
  // Typed into the editor alone: the session it was tied to keeps its text.
  key(GDK_KEY_Z);
  EXPECT_EQ(mine->text(), "PEER: hello big world\n");
}

}  // namespace
}  // namespace vessa
