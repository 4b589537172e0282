/*
 * Drives the link between a Markdown editor's text field and a shared document, checking that
 * text, caret, undo and saving stay in step. Table tests cover the offset arithmetic; the others
 * run an editor state, a binding and sessions over a temp file, with an in-memory field in place
 * of the view. Local changes go from the field through editor and binding to the session, and
 * remote edits come back through the binding into the field. While attached, the session does the
 * saving; after detaching, the editor saves again unless a conflict was found. Field offsets count
 * UTF-16 units, while file contents are UTF-8.
 */
#include "state/markdown_editor/markdown_collab_binding.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/backend_client/supabase_client.h"
#include "core/text/utf16.h"
#include "services/files/file_transfer_service.h"
#include "state/markdown_editor/markdown_collab.h"
#include "state/markdown_editor/markdown_source_model.h"
#include "support/backend_process.h"
#include "support/real_time_run.h"
#include "support/english_texts.h"
#include "support/file_helpers.h"
#include "support/loop_test.h"
#include "support/signed_in_client.h"
#include "support/temp_dir.h"
#include "test_paths.h"

namespace vessa {
namespace {

using std::chrono::seconds;

// Builds one replacement: `deleted` units from `start` on give way to `inserted`. An insertion has
// `deleted` 0 and a deletion has an empty `inserted`.
RemoteTextEdit edit(std::size_t start, std::size_t deleted, std::u16string inserted) {
  return RemoteTextEdit{.start = start, .deleted = deleted, .inserted = std::move(inserted)};
}

// An offset inside a replaced range has no character left to stay on, so it goes to the end of the
// new text: 3 lies in the range 1 to 5, which becomes "Z", giving 1 + 1 = 2. Edits are applied one
// after another: 3 moves to 5 past "ab", then stays at 5 because "c" goes in exactly there.
TEST(ShiftOffset, moves_an_offset_through_each_edit_in_order) {
  const struct {
    const char* what;
    std::size_t offset;
    std::vector<RemoteTextEdit> edits;
    std::size_t expected;
  } cases[] = {
      {"an insertion right at the offset leaves it before the new text", 3, {edit(3, 0, u"xy")}, 3},
      {"an insertion before it moves it on", 3, {edit(1, 0, u"xy")}, 5},
      {"an edit after it leaves it", 2, {edit(4, 1, u"q")}, 2},
      {"a deletion before it moves it back", 5, {edit(1, 2, u"")}, 3},
      {"a deletion holding it moves it to the end of what replaced it", 3, {edit(1, 4, u"Z")}, 2},
      {"the end of a deleted range is outside it", 4, {edit(1, 3, u"")}, 1},
      {"each edit on the text the one before it made", 3, {edit(0, 0, u"ab"), edit(5, 0, u"c")}, 5},
      {"nothing to move through", 7, {}, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shiftOffset(c.offset, c.edits), c.expected);
  }
}

// The start of a local edit is treated differently at a peer's insertion point. Pure typing at 2
// stays at 2, but a deletion from 2 moves to 4, or it would remove the peer's "RR" in place of the
// characters the user chose. In the last case the start goes from 4 to 3 after the deletion and to
// 6 after "abc", with the deleted length still 1.
TEST(ShiftLocalEdit, a_local_edit_keeps_its_place_on_text_that_holds_remote_edits) {
  const struct {
    const char* what;
    RemoteTextEdit local;
    std::vector<RemoteTextEdit> remote;
    RemoteTextEdit expected;
  } cases[] = {
      {"typing where a peer inserted goes before the peer's text", edit(2, 0, u"L"), {edit(2, 0, u"RR")},
       edit(2, 0, u"L")},
      {"typing after a peer's insertion moves past it", edit(5, 0, u"L"), {edit(1, 0, u"RR")}, edit(7, 0, u"L")},
      {"a deletion that starts where a peer inserted follows its characters", edit(2, 2, u""), {edit(2, 0, u"RR")},
       edit(4, 2, u"")},
      {"a deletion that ends where a peer inserted leaves the peer's text", edit(0, 2, u""), {edit(2, 0, u"RR")},
       edit(0, 2, u"")},
      {"typing inside what a peer replaced lands after the replacement", edit(3, 0, u"L"), {edit(1, 4, u"Z")},
       edit(2, 0, u"L")},
      {"through several edits in order", edit(4, 1, u"L"), {edit(0, 1, u""), edit(0, 0, u"abc")},
       edit(6, 1, u"L")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shiftLocalEdit(c.local, c.remote), c.expected);
  }
}

// An anchor holds where its character was when taken and where it is now, and the difference is
// added to the current offset. With {4, 1} a caret at 6 goes to 3. The edits are used only without
// an anchor: in the first case they alone would give 3, while the anchor gives 5. The result is
// then held between 0 and the new length, so 8 + 4 = 12 becomes 9.
TEST(ReconciledOffset, a_selection_end_follows_its_anchor_and_else_shifts_through_the_edits) {
  const struct {
    const char* what;
    std::size_t current;
    std::optional<ResolvedAnchor> anchor;
    std::vector<RemoteTextEdit> edits;
    std::size_t length;
    std::size_t expected;
  } cases[] = {
      {"an anchor moved on by an insertion at the caret takes the caret past it", 3, ResolvedAnchor{3, 5},
       {edit(3, 0, u"xy")}, 10, 5},
      {"without an anchor the same insertion leaves the caret before it", 3, std::nullopt, {edit(3, 0, u"xy")}, 10,
       3},
      {"the anchor moves the caret by as much as it moved since it was taken", 6, ResolvedAnchor{4, 1}, {}, 10, 3},
      {"without an anchor a deletion holding the caret leaves it at the end of the replacement", 4, std::nullopt,
       {edit(2, 5, u"abc")}, 10, 5},
      {"an anchor past the new text's end is held to it", 8, ResolvedAnchor{8, 12}, {}, 9, 9},
      {"an anchor that moved back past the start is held to it", 1, ResolvedAnchor{5, 0}, {}, 9, 0},
      {"a shifted offset past the new text's end is held to it", 9, std::nullopt, {}, 4, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(reconciledOffset(c.current, c.anchor, c.edits, c.length), c.expected);
  }
}

// The editor's text field held in memory: what the GTK view hands the
// binding, without GTK.
class MemoryField final : public MarkdownCollabField {
 public:
  std::u16string text() const override { return text_; }
  MarkdownFieldSelection selection() const override { return selection_; }
  bool composing() const override { return composing_; }
  // The way the binding writes to the field. An invalid selection leaves the old one in place, and
  // the write ends any composition, which is why remote text has to wait while the input method is
  // composing.
  void setValue(std::u16string_view text, MarkdownFieldSelection selection) override {
    text_ = std::u16string(text);
    if (selection.valid()) selection_ = selection;
    composing_ = false;
    ++writes;
  }
  bool hasFocus() const override { return focused; }
  void requestFocus() override {
    focused = true;
    ++focusRequests;
  }
  void redraw() override { ++redraws; }

  // The user's own change: the text and where the caret ends.
  void userSets(std::u16string text, long caret) {
    text_ = std::move(text);
    selection_ = {caret, caret};
  }
  void select(long base, long extent) { selection_ = {base, extent}; }
  void setComposing(bool composing) { composing_ = composing; }

  bool focused = false;
  int focusRequests = 0;
  int redraws = 0;
  // Counts setValue calls only, so a test can tell the binding's writes from the user's changes.
  int writes = 0;

 private:
  std::u16string text_;
  MarkdownFieldSelection selection_{0, 0};
  bool composing_ = false;
};

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

void writeFile(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The host file as the preview hands it to the session: written only while
// its SHA-256 is still the one expected.
Task<MarkdownSaveResult> writeIfUnchanged(std::filesystem::path path, Bytes bytes, std::string expected) {
  const std::string current = test::readWholeFile(path);
  const std::string digest = co_await FileTransferService::computeSha256(bytesOf(current));
  if (digest != expected) co_return MarkdownSaveResult::conflict;
  writeFile(path, std::string(bytes.begin(), bytes.end()));
  co_return MarkdownSaveResult::saved;
}

Task<std::optional<std::string>> shaOfFile(std::filesystem::path path) {
  std::string digest = co_await FileTransferService::computeSha256(bytesOf(test::readWholeFile(path)));
  co_return std::optional<std::string>(std::move(digest));
}

Task<Bytes> loadFile(std::filesystem::path path) { co_return bytesOf(test::readWholeFile(path)); }

// What the editor did besides its text.
struct Seen {
  std::vector<MarkdownEditorNotice> notices;
  // The whole text of each save made by the editor itself. A session writes through its own
  // callback, so its saves never appear here.
  std::vector<std::string> saves;
  int exits = 0;
};

// One editor state with its binding and field over a host file in a temp
// folder, and sessions on that file.
class CollabBindingTest : public test::LoopTest {
 protected:
  // The binding was built on *editor_, so it goes first, then the editor. The sessions are
  // disposed last, on the loop, because disposing is asynchronous.
  void TearDown() override {
    binding_.reset();
    editor_.reset();
    for (auto& session : sessions_) run(session->dispose());
  }

  // The editor as loaded from the file now on disk; its field shows the text.
  void openEditor() {
    MarkdownSourceActions actions;
    const auto path = file();
    actions.load = [path] { return loadFile(path); };
    // Records the text and reports success without touching the disk, so whatever reaches the host
    // file during a test was written by a session or by the test itself.
    actions.save = [this](Bytes bytes, std::string) -> Task<MarkdownSaveResult> {
      seen_.saves.emplace_back(bytes.begin(), bytes.end());
      co_return MarkdownSaveResult::saved;
    };
    actions.onExit = [this] { ++seen_.exits; };
    actions.notify = [this](MarkdownEditorNotice notice) { seen_.notices.push_back(notice); };
    // The two seconds are the delay before the editor saves by itself; the tests advance the clock
    // by at least that much to show a save or the lack of one.
    editor_ = std::make_unique<MarkdownSourceEditorState>(std::move(actions), seconds(2));
    editor_->start();
    ASSERT_TRUE(runUntil([&] { return editor_->loaded(); }));
    binding_ = std::make_unique<MarkdownCollabBinding>(*editor_);
    // The field gets the loaded text before the binding sees it, so that the two agree from the
    // start and nothing looks like typing.
    field_.userSets(toUtf16(editor_->text()), 0);
    binding_->setField(&field_);
  }

  // A session that began from `bytes`, on `syncBaseUrl` (by default a
  // closed loopback port, where it retries and seeds the document itself).
  std::shared_ptr<MarkdownCollabSession> connect(const std::string& bytes, std::string syncBaseUrl = {},
                                                 std::string token = {}) {
    if (syncBaseUrl.empty()) {
      std::string closed = test::unreachableLoopbackUrl();
      // Keeps everything from the first colon on and replaces only the scheme in front of it,
      // turning an HTTP address into a WebSocket one.
      syncBaseUrl = "ws" + closed.substr(closed.find(':')) + "/doc";
    }
    MarkdownCollabConnect request;
    const auto path = file();
    request.file.write = [path](Bytes bytes, std::string expected) {
      return writeIfUnchanged(path, std::move(bytes), std::move(expected));
    };
    request.file.currentSha256 = [path] { return shaOfFile(path); };
    // Host key and path are the same for every session made here, which is what lets two sessions
    // on one sync service meet in the same document.
    request.hostKey = "writer@127.0.0.1:22";
    request.path = "~/notes.md";
    request.bytes = bytes;
    request.accessToken = std::move(token);
    request.userLabel = "Linux";
    request.syncBaseUrl = std::move(syncBaseUrl);
    auto session = run(MarkdownCollabSession::connect(std::move(request)));
    sessions_.push_back(session);
    return session;
  }

  // The user changes the field; the view reports the text, then the caret.
  void userTypes(std::u16string text, long caret) {
    field_.userSets(std::move(text), caret);
    editor_->changed(fromUtf16(field_.text()));
    binding_->pushLocal();
    binding_->onControllerChanged();
  }
  void userSelects(long base, long extent) {
    field_.select(base, extent);
    binding_->onControllerChanged();
  }

  std::filesystem::path file() const { return dir_ / "notes.md"; }
  std::string onHost() const { return test::readWholeFile(file()); }
  std::string status() const { return editor_->statusLabel(*test::english); }
  std::u16string fieldText() const { return field_.text(); }

  test::TempDir dir_;
  Seen seen_;
  MemoryField field_;
  std::unique_ptr<MarkdownSourceEditorState> editor_;
  std::unique_ptr<MarkdownCollabBinding> binding_;
  // Keeps every session a test opened, including those replaced within a loop, until TearDown
  // disposes them.
  std::vector<std::shared_ptr<MarkdownCollabSession>> sessions_;
};

TEST_F(CollabBindingTest, each_change_of_the_field_is_one_edit_of_the_document_and_the_session_saves_it) {
  writeFile(file(), "hello world\n");
  openEditor();
  auto session = connect("hello world\n");
  binding_->syncCollab(session);
  ASSERT_TRUE(binding_->attached());
  EXPECT_TRUE(editor_->collabOwnsPersistence());
  EXPECT_EQ(status(), "Reconnecting") << "the sync service is not there";
  EXPECT_FALSE(binding_->canUndo());

  userTypes(u"hello big world\n", 10);
  EXPECT_EQ(session->text(), "hello big world\n");
  userTypes(u"hello world\n", 6);
  EXPECT_EQ(session->text(), "hello world\n");
  // A whole selection typed over: one edit, with no split emoji.
  userSelects(0, 5);
  userTypes(u"\U0001F600 world\n", 2);
  EXPECT_EQ(session->text(), "\U0001F600 world\n");
  // Both emoji start with the same high surrogate and differ only in the low one. A comparison
  // unit by unit would replace half a pair, so the edit has to widen to the whole character.
  userTypes(u"\U0001F601 world\n", 2);
  EXPECT_EQ(session->text(), "\U0001F601 world\n");
  EXPECT_TRUE(binding_->canUndo());
  EXPECT_EQ(fieldText(), u"\U0001F601 world\n") << "the field keeps what the user made";

  // Time passes: the session writes the file, the editor never does; leaving
  // waits for the session.
  userTypes(u"\U0001F601 world!\n", 8);
  // The session's write goes through writeIfUnchanged, which succeeds here because nobody else has
  // touched the file.
  advance(seconds(30));
  await(editor_->flushBeforeLeave());
  EXPECT_EQ(onHost(), "\U0001F601 world!\n");
  EXPECT_TRUE(seen_.saves.empty()) << "the session owns saving while attached";
  await(editor_->handleBack());
  EXPECT_EQ(seen_.exits, 1) << "Back leaves after the session's saves, without asking";

  // Detached, the field is the editor's own again and it saves by itself.
  binding_->syncCollab(nullptr);
  EXPECT_FALSE(editor_->collabOwnsPersistence());
  EXPECT_EQ(status(), "");
  userTypes(u"\U0001F601 world!!\n", 9);
  EXPECT_EQ(session->text(), "\U0001F601 world!\n") << "no longer pushed";
  // Exactly the delay given to the editor in openEditor: once detached, its own saving runs again.
  advance(seconds(2));
  EXPECT_EQ(seen_.saves, std::vector<std::string>{"\U0001F601 world!!\n"});
}

TEST_F(CollabBindingTest, undo_and_redo_go_through_the_document_and_keep_the_caret_on_its_character) {
  writeFile(file(), "hello world\n");
  openEditor();
  auto session = connect("hello world\n");
  binding_->syncCollab(session);
  userTypes(u"hello big world\n", 10);
  userTypes(u"hello big world, said I\n", 23);
  // Puts the caret between 'o' and 'r' of "world". The first undo removes text from 15 on, so 12
  // stays; the second removes "big " from 6 to 10, so 12 becomes 8, still between the same
  // letters. Redo puts the four units back and gives 12 again.
  userSelects(12, 12);

  binding_->collabUndo();
  EXPECT_EQ(fieldText(), u"hello big world\n");
  EXPECT_EQ(session->text(), "hello big world\n");
  EXPECT_EQ(field_.selection(), (MarkdownFieldSelection{12, 12})) << "the caret stays between 'o' and 'r'";
  EXPECT_EQ(field_.focusRequests, 1) << "the field takes the keyboard back from the toolbar";
  binding_->collabUndo();
  EXPECT_EQ(fieldText(), u"hello world\n");
  EXPECT_EQ(field_.selection(), (MarkdownFieldSelection{8, 8}));
  EXPECT_FALSE(binding_->canUndo());
  EXPECT_TRUE(binding_->canRedo());

  // Nothing left to undo: the field stays as it is, and still has the keyboard.
  field_.focused = false;
  const int writes = field_.writes;
  binding_->collabUndo();
  EXPECT_EQ(field_.writes, writes);
  EXPECT_EQ(fieldText(), u"hello world\n");
  EXPECT_EQ(field_.focusRequests, 2);

  binding_->collabRedo();
  EXPECT_EQ(fieldText(), u"hello big world\n");
  EXPECT_EQ(field_.selection(), (MarkdownFieldSelection{12, 12}));
  // The field's text came from the document: pushing it sends nothing back.
  binding_->pushLocal();
  // The ", said I" step is still waiting to be redone, which serves as the sign that pushLocal
  // recorded no new edit.
  EXPECT_TRUE(binding_->canRedo());
}

// What was typed is the difference between the loaded text and the field, and it is then moved
// past what the document gained. In the first case "big " was typed at 6 and "PEER: " adds 6 units
// in front, so it lands at 12 and the caret goes from 10 to 16.
TEST_F(CollabBindingTest, text_typed_before_the_session_came_lands_among_the_characters_it_was_typed_between) {
  const struct {
    const char* what;
    // What the document held when the session came.
    std::string document;
    std::u16string typed;
    long caret;
    std::u16string expected;
    long expectedCaret;
  } cases[] = {
      {"a peer's insertion before the typing", "PEER: hello world\n", u"hello big world\n", 10,
       u"PEER: hello big world\n", 16},
      {"a peer's insertion after the typing", "hello world!!\n", u"hello big world\n", 10, u"hello big world!!\n",
       10},
      {"a deletion typed after a peer's change", "PEER: hello world\n", u"hello\n", 5, u"PEER: hello\n", 11},
      {"no typing: the field takes the document", "hello world, theirs\n", u"hello world\n", 3,
       u"hello world, theirs\n", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // openEditor replaces the editor, so the binding built on the old one has to go before that.
    binding_.reset();
    writeFile(file(), "hello world\n");
    openEditor();
    // No session is attached yet, so the text stays in the field and the editor until syncCollab
    // brings it into the document.
    userTypes(c.typed, c.caret);
    auto session = connect(c.document);
    binding_->syncCollab(session);
    EXPECT_EQ(session->textUtf16(), c.expected);
    EXPECT_EQ(fieldText(), c.expected);
    EXPECT_EQ(field_.selection(), (MarkdownFieldSelection{c.expectedCaret, c.expectedCaret}));
    const bool typed = c.typed != u"hello world\n";
    EXPECT_EQ(binding_->canUndo(), typed);
    // Without typing, the field just took over the document's text, which is not a step of the
    // user's to undo.
    if (!typed) continue;
    // One edit: one undo takes all of the typing back, and only it.
    binding_->collabUndo();
    EXPECT_EQ(session->text(), c.document);
    EXPECT_FALSE(binding_->canUndo());
  }
}

TEST_F(CollabBindingTest, a_file_changed_on_the_host_is_told_once_and_nothing_saves_by_itself_again) {
  writeFile(file(), "mine\n");
  openEditor();
  auto session = connect("mine\n");
  binding_->syncCollab(session);
  // Changing the file behind the session makes its digest differ from the one the session expects,
  // so its next write is refused.
  writeFile(file(), "theirs\n");
  userTypes(u"mine, edited\n", 12);
  ASSERT_TRUE(runUntil([&] { return editor_->conflict(); }, seconds(60)));
  EXPECT_EQ(status(), "Conflict");
  EXPECT_EQ(onHost(), "theirs\n");
  runUntilIdle();
  EXPECT_EQ(seen_.notices, std::vector{MarkdownEditorNotice::fileChangedOnHost});
  userTypes(u"mine, edited again\n", 18);
  advance(seconds(30));
  EXPECT_EQ(seen_.notices.size(), 1u) << "said once";
  EXPECT_EQ(status(), "Conflict") << "for as long as the session is degraded";

  // Detached, the editor keeps the text and still saves nothing by itself.
  binding_->syncCollab(nullptr);
  // Thirty seconds is far beyond the editor's own delay, so an empty list means the conflict still
  // holds back its saving after the session is gone.
  userTypes(u"mine, edited once more\n", 22);
  advance(seconds(30));
  EXPECT_TRUE(seen_.saves.empty());
  EXPECT_EQ(onHost(), "theirs\n");
  EXPECT_EQ(editor_->text(), "mine, edited once more\n");
}

TEST_F(CollabBindingTest, nothing_attaches_before_the_text_is_loaded_or_after_the_field_went) {
  writeFile(file(), "a\n");
  MarkdownSourceActions actions;
  const auto path = file();
  actions.load = [path] { return loadFile(path); };
  editor_ = std::make_unique<MarkdownSourceEditorState>(std::move(actions), seconds(2));
  binding_ = std::make_unique<MarkdownCollabBinding>(*editor_);
  binding_->setField(&field_);
  // Connecting runs the loop, so it comes before start(); the other way round, loading could
  // finish during it and the first syncCollab would no longer find the editor loading.
  auto session = connect("a\n");
  editor_->start();
  binding_->syncCollab(session);
  EXPECT_FALSE(binding_->attached()) << "still loading";
  ASSERT_TRUE(runUntil([&] { return editor_->loaded(); }));
  binding_->syncCollab(session);
  EXPECT_TRUE(binding_->attached()) << "the end of loading asks again";
  // Taking the field away also detaches the session and hands saving back to the editor.
  binding_->setField(nullptr);
  EXPECT_FALSE(binding_->attached());
  EXPECT_FALSE(editor_->collabOwnsPersistence());
}

// Two devices on one document through the local backend's sync service:
// the second one's edits reach the first as remote edits.
class CollabBindingPeerTest : public CollabBindingTest {
 protected:
  void SetUp() override {
    // The backend is a separate process that lives in real time, so the test's clock is matched to
    // it before a token is issued.
    matchRealWallClock();
    auto client = test::backendClientOf(driver_, backend_, "collab-binding@example.com");
    token_ = client->currentSession()->accessToken;
    syncBaseUrl_ = "ws" + backend_.url().substr(backend_.url().find(':')) + "/doc";
  }
  std::shared_ptr<MarkdownCollabSession> connectToService(const std::string& bytes) {
    auto session = connect(bytes, syncBaseUrl_, token_);
    // Online, and holding the document: a joiner has it once the service's
    // answer to its first sync arrived, which takes real time.
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] {
      return session->connectionState() == MarkdownCollabConnectionState::online && session->text() == bytes;
    }));
    return session;
  }
  // Edits on the peer, then waits until the first session has them.
  void peerEdits(MarkdownCollabSession& peer, MarkdownCollabSession& mine, std::size_t start, std::size_t deleted,
                 std::u16string inserted) {
    peer.applyLocalEdit(start, deleted, inserted);
    // Waits in real time, since the edit travels through another process. Comparing whole texts
    // works because only the peer has changes on the way at this point.
    ASSERT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return mine.textUtf16() == peer.textUtf16(); }));
  }

  test::BackendProcess backend_{VESSA_BACKEND_BINARY};
  std::string token_;
  std::string syncBaseUrl_;
};

TEST_F(CollabBindingPeerTest, a_remote_edit_lands_in_the_field_with_the_caret_kept_on_its_character) {
  writeFile(file(), "hello world\n");
  openEditor();
  auto mine = connectToService("hello world\n");
  auto peer = connectToService("hello world\n");
  binding_->syncCollab(mine);
  EXPECT_EQ(status(), "Live");
  // The caret stands before the 'w'. Shifting alone would leave it at 6 when "big " is inserted
  // there, but its anchor takes it to 10. The emoji and its space are three units, hence 13. In
  // the last step one unit inside the selection becomes two, so only its end moves, from 18 to 19.
  userSelects(6, 6);

  // At the caret: the anchor, on the 'w', decides; before it: the caret
  // moves on with its character; around a selection: both ends do.
  peerEdits(*peer, *mine, 6, 0, u"big ");
  EXPECT_EQ(fieldText(), u"hello big world\n");
  EXPECT_EQ(field_.selection(), (MarkdownFieldSelection{10, 10}));
  peerEdits(*peer, *mine, 0, 0, u"\U0001F600 ");
  EXPECT_EQ(field_.selection(), (MarkdownFieldSelection{13, 13}));
  userSelects(9, 18);
  peerEdits(*peer, *mine, 14, 1, u"OO");
  EXPECT_EQ(fieldText(), u"\U0001F600 hello big wOOrld\n");
  EXPECT_EQ(field_.selection(), (MarkdownFieldSelection{9, 19}));
  EXPECT_TRUE(seen_.saves.empty());
}

TEST_F(CollabBindingPeerTest, remote_edits_wait_for_the_composition_and_typing_meanwhile_lands_where_it_was_made) {
  writeFile(file(), "one two three\n");
  openEditor();
  auto mine = connectToService("one two three\n");
  auto peer = connectToService("one two three\n");
  binding_->syncCollab(mine);
  userSelects(8, 8);
  field_.setComposing(true);
  binding_->onControllerChanged();

  peerEdits(*peer, *mine, 0, 0, u"zero ");
  runUntilIdle();
  EXPECT_EQ(fieldText(), u"one two three\n") << "held while the input method composes";
  EXPECT_EQ(binding_->pendingRemote().size(), 1u);
  // The composition commits its text, twice, while the peer's edit waits.
  userTypes(u"one two \u00e9three\n", 9);
  EXPECT_EQ(mine->text(), "zero one two \u00e9three\n") << "on the document past the peer's text";
  userTypes(u"one two \u00e9\u00e8three\n", 10);
  EXPECT_EQ(mine->text(), "zero one two \u00e9\u00e8three\n");
  runUntilIdle();
  EXPECT_EQ(fieldText(), u"one two \u00e9\u00e8three\n") << "still composing";

  field_.setComposing(false);
  // Reports the end of the composition. The waiting edit is applied in a later turn of the loop,
  // and the caret then moves from 10 to 15 past the five new units.
  binding_->onControllerChanged();
  EXPECT_EQ(fieldText(), u"one two \u00e9\u00e8three\n") << "the edits land in the turn after, not inside it";
  runUntilIdle();
  EXPECT_EQ(fieldText(), u"zero one two \u00e9\u00e8three\n");
  EXPECT_EQ(field_.selection(), (MarkdownFieldSelection{15, 15})) << "after what was typed";
  EXPECT_TRUE(binding_->pendingRemote().empty());
  ASSERT_TRUE(runUntil([&] { return peer->text() == mine->text(); }, seconds(30)));
}

}  // namespace
}  // namespace vessa
