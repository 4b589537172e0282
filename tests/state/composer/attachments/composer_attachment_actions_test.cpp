/*
 * Drives ComposerAttachmentActions through paste, file choice, removal, preview and strip
 * building, with uploads going to a private sshd host. The fixture passes in callbacks that read
 * its own members, so a test steers the composer by setting a field, the clipboard text or the
 * picker, and then reads back text, attachments, snack bar and counters. A test calls actions() to
 * get the composer before using it. Uploads go on after the call that began them, so tests that
 * look at stored files first wait until settled() holds.
 */
#include "state/composer/attachments/composer_attachment_actions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/text/utf16.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "l10n/gen/app_localizations.h"
#include "state/composer/attachments/composer_image_preview.h"
#include "state/files/file_dock.h"
#include "state/kit/overlays/snack_bars.h"
#include "support/temp_dir.h"

#include "../../agent_cli/sshd_hosts_fixture.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

const std::string kHost = "build-box";
// Contains the same host name as kHost. The preview test expects this string back as the preview's
// owner.
const std::string kOwner = "session:build-box|claude||s-1";

std::string pastedImage(int n) { return "/srv/app/.vessalink/pasted/img-" + std::to_string(n) + ".png"; }
std::string pastedFile(int n) { return "/srv/app/.vessalink/pasted/file-" + std::to_string(n) + ".csv"; }

// The input field as the actions see it: a text with a caret.
struct Field {
  // The text is UTF-8 bytes, while caret and selectionEnd count UTF-16 units, so each edit has to
  // convert between the two. In "é x" the x is at unit 2 but at byte 3.
  std::string text;
  // Unset means the field has no caret, and inserted text then goes to the end.
  std::optional<std::size_t> caret;
  std::size_t selectionEnd = 0;

  ComposerTextAccess access() {
    return {.text = [this] { return text; },
            .insertAtCursor =
                [this](const std::string& inserted) {
                  // With caret 6 and selectionEnd 11 in "Hello world!", bytes 6 to 11 are
                  // replaced, so pasting "there" gives "Hello there!" and leaves the caret at 11.
                  const std::size_t from = utf16OffsetToByteOffset(text, caret.value_or(utf16Length(text)));
                  // The larger of the two offsets keeps the range from running backwards.
                  // selectionEnd starts at 0 and may lie before the caret, and then nothing is
                  // replaced and the text is simply inserted.
                  const std::size_t to = std::max(from, utf16OffsetToByteOffset(text, selectionEnd));
                  text.replace(from, to - from, inserted);
                  caret = byteOffsetToUtf16Offset(text, from + inserted.size());
                },
            .selectionBase = [this] { return caret; },
            .setText =
                [this](const std::string& next, std::size_t at) {
                  text = next;
                  caret = at;
                }};
  }
};

// The composer's attachment actions over a private sshd, with the engine's
// clipboard channel, which nothing answers unless a test plays the platform.
class ComposerAttachmentActionsTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    SshdHostsFixture::SetUp();
    // A skip raised in the base SetUp returns from that function alone, so it has to be checked
    // here before a host is added.
    if (IsSkipped()) return;
    sshd_ = &addHost(kHost);
  }
  void TearDown() override {
    // The actions hold a reference to *real_, so they go before the base fixture tears down.
    actions_.reset();
    SshdHostsFixture::TearDown();
  }

  // Builds a fresh composer and replaces the previous one. The field's text is overwritten but its
  // caret and selection are kept, so a test may set those before this call. The callbacks point
  // into the fixture, whose members outlive actions_.
  ComposerAttachmentActions& actions(std::string text = {}) {
    field_.text = std::move(text);
    auto clipboardText = [this]() -> Task<std::optional<std::string>> { co_return clipboardText_; };
    actions_ = std::make_unique<ComposerAttachmentActions>(
        *real_, attachments_, *test::english,
        ComposerAttachmentHost{.hostId = kHost,
                               .previewOwner = kOwner,
                               .engaged = [this] { return engaged_; },
                               .setPickerOpen = [this](bool open) { pickerOpen_.push_back(open); },
                               .refocusAfterPicker = [this] { ++refocused_; },
                               .rebuild = [this] { ++rebuilds_; }},
        field_.access(),
        ComposerAttachmentPlatform{.pickFiles = [this] { return pick_(); },
                                   .readClipboardImage =
                                       [this] { return readClipboardImageFromPlatform(engine_.appMessenger()); },
                                   .readClipboardText = clipboardText});
    return *actions_;
  }

  // Plays a platform that answers image reads with `answer`.
  void clipboardAnswers(engine::Value answer) {
    // The answer is captured by value, since the handler runs after this function has returned. It
    // stays in place for later reads in the same test.
    channel_.setMethodCallHandler([answer](const engine::MethodCall&, engine::MethodResult result) {
      result.success(answer);
    });
  }
  std::optional<std::string> snackBar() {
    const auto& bar = real_->read(snackBarSlotProvider)->current();
    if (!bar) return std::nullopt;
    return bar->message;
  }
  std::optional<ComposerImagePreview> preview() { return *real_->read(composerImagePreviewProvider); }
  // True once the queue is no longer draining and no item is uploading. A failed upload also
  // counts as settled, so tests check uploadedPaths() afterwards to know that the files arrived.
  bool settled() {
    return !attachments_.isDraining() && std::ranges::none_of(attachments_.items(), [](const auto& item) {
      return item.state == ComposerAttachmentState::uploading;
    });
  }

  test::SshdFixture* sshd_ = nullptr;
  engine::Engine engine_;
  // Initialised from engine_, so it has to be declared after it.
  engine::MethodChannel channel_{engine_.platformMessenger(), "vessa.clipboard/image"};
  ComposerAttachments attachments_;
  Field field_;
  std::unique_ptr<ComposerAttachmentActions> actions_;
  std::function<Task<std::vector<PickedFile>>()> pick_;
  std::optional<std::string> clipboardText_;
  bool engaged_ = false;
  // Records each open and close in order, so a test can tell a picker that was opened and closed
  // from one that was merely closed.
  std::vector<bool> pickerOpen_;
  int refocused_ = 0;
  int rebuilds_ = 0;
};

TEST_F(ComposerAttachmentActionsTest, paste_takes_the_clipboard_image_else_its_text_at_the_caret) {
  // Units 6 to 11 select "world". They are set before actions(), which changes the text alone.
  field_.caret = 6;
  field_.selectionEnd = 11;
  auto& composer = actions("Hello world!");
  clipboardText_ = "there";
  run(composer.pasteClipboard());
  EXPECT_EQ(field_.text, "Hello there!") << "this platform has no clipboard image: the text replaces the selection";
  EXPECT_TRUE(attachments_.isEmpty());

  // An empty string is a different case from no text at all: there is a value, but nothing to
  // insert.
  clipboardText_ = "";
  run(composer.pasteClipboard());
  EXPECT_EQ(field_.text, "Hello there!") << "an empty clipboard changes nothing";

  // From here on the platform has an image, and the image wins over the text. The map carries
  // bytes without an extension, which brings in the png default.
  clipboardAnswers(engine::ValueMap{{"bytes", engine::Value(engine::Bytes{1, 2, 3})}});
  run(composer.pasteClipboard());
  EXPECT_EQ(field_.text, "Hello there!");
  ASSERT_EQ(attachments_.items().size(), 1u);
  EXPECT_EQ(attachments_.items()[0].name, "pasted.png") << "png when the platform names no extension";
  EXPECT_TRUE(attachments_.items()[0].isImage);
  ASSERT_TRUE(runUntil([&] { return settled(); }, minutes(2)));
  const auto stored = attachments_.uploadedPaths();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(std::filesystem::path(stored[0]).parent_path(), sshd_->home() / ".vessalink" / "pasted")
      << "without a project the home's pasted folder";
  EXPECT_TRUE(std::filesystem::path(stored[0]).filename().string().starts_with("img-"));
}

TEST_F(ComposerAttachmentActionsTest, paste_image_without_one_says_so_and_inserts_nothing) {
  auto& composer = actions("draft");
  clipboardText_ = "text on the clipboard";
  // Unlike pasteClipboard(), this does not fall back to the clipboard's text, which is set here to
  // prove it.
  run(composer.pasteImageFromClipboard());
  EXPECT_EQ(snackBar(), "No image on the clipboard to paste.");
  EXPECT_EQ(field_.text, "draft");
  EXPECT_TRUE(attachments_.isEmpty());

  composer.attachFileBytes({}, "png");
  EXPECT_TRUE(attachments_.isEmpty()) << "empty bytes are ignored";
}

TEST_F(ComposerAttachmentActionsTest, the_file_chooser_cancelled_or_failing_adds_nothing_and_refocuses) {
  test::TempDir local;
  std::ofstream(local / "a.txt") << "alpha";
  std::ofstream(local / "b.txt") << "beta";
  struct Case {
    const char* name;
    std::function<Task<std::vector<PickedFile>>()> pick;
    std::optional<std::string> snackBar;
    std::size_t added;
  };
  const Case cases[] = {
      {"cancelled", []() -> Task<std::vector<PickedFile>> { co_return std::vector<PickedFile>{}; }, std::nullopt, 0},
      {"failing",
       []() -> Task<std::vector<PickedFile>> {
         // The throw happens inside the coroutine. The co_return after it is not reached, but it
         // makes the lambda a coroutine, so the error travels through the Task and not out of the
         // call itself.
         throw PlatformError("portal", "no chooser");
         co_return std::vector<PickedFile>{};
       },
       "Couldn't upload the file. Try again.", 0},
      {"two files",
       [&local] {
         return pickedLocalFiles({(local / "a.txt").string(), (local / "b.txt").string()});
       },
       std::nullopt, 2},
  };
  for (const auto& c : cases) {
    // Attachments, snack bar and counters are shared by the whole test, so each round starts by
    // wiping what the round before left.
    attachments_.clear();
    real_->read(snackBarSlotProvider)->dismiss();
    pickerOpen_.clear();
    refocused_ = 0;
    engaged_ = true;
    pick_ = c.pick;
    auto& composer = actions();
    run(composer.attachFile());
    EXPECT_EQ(pickerOpen_, (std::vector<bool>{true, false})) << c.name;
    EXPECT_EQ(refocused_, 1) << c.name << ": an engaged composer gets its focus back";
    EXPECT_EQ(snackBar(), c.snackBar) << c.name;
    EXPECT_EQ(attachments_.items().size(), c.added) << c.name;
  }
  ASSERT_TRUE(runUntil([&] { return settled(); }, minutes(2)));
  EXPECT_EQ(attachments_.uploadedPaths().size(), 2u);
}

TEST_F(ComposerAttachmentActionsTest, removing_a_pasted_path_takes_its_first_occurrence_and_one_space) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::size_t> caret;
    std::string left;
    std::size_t caretAfter;
  };
  const std::string path = pastedImage(1);
  const Case cases[] = {
      {"followed by a space", "look " + path + " here", 3, "look here", 3},
      {"at the very end", "look " + path, std::nullopt, "look ", 5},
      {"twice", path + " and " + path, 200, "and " + path, 4 + path.size()},
      {"not there", "nothing", 2, "nothing", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(removePastedPath(c.text, path, test::english->chatText5(path), c.caret), (PathRemoval{c.left,
        c.caretAfter}))
        << c.name;
  }
  field_.caret = 0;
  // The path is in the text but no attachment holds it, so removal has to edit the field. The é
  // takes two bytes but one unit, which would show up a mix of the two offsets.
  auto& composer = actions("é " + path + " x");
  composer.removeAttachment(path);
  EXPECT_EQ(field_.text, "é x");
  EXPECT_EQ(field_.caret, 0u);
}

TEST_F(ComposerAttachmentActionsTest, a_second_tap_closes_the_preview_and_a_stacked_file_is_parked_first) {
  auto& composer = actions("see " + pastedImage(7));
  const auto kept = std::make_shared<const std::vector<std::uint8_t>>(3, 9);
  const auto id = attachments_.add("shot.png", true, 3, kept);
  attachments_.markUploaded(id, pastedImage(1));
  // This image has no uploaded path yet, so it must not appear among the preview's paths.
  attachments_.add("still.png", true, 3);
  real_->read(fileDockProvider.notifier())
      ->present(RootOrigin{"p-1"}, FileDockRequest{.geometry = FileDockGeometry::stack,
                                                  .hostId = kHost,
                                                  .projectId = "p-1",
                                                  .rootPath = "/srv/app"});

  composer.openAttachment(pastedImage(1));
  ASSERT_TRUE(preview());
  EXPECT_EQ(preview()->owner, kOwner);
  // Compares the shared pointers, so the preview has to hold the very same buffer and not an equal
  // copy.
  EXPECT_EQ(preview()->bytes, kept);
  EXPECT_EQ(preview()->paths, (std::vector<std::string>{pastedImage(1), pastedImage(7)}))
      << "uploaded images, then the text's";
  // Two paths but one entry: the image found in the text has a path and no kept bytes.
  EXPECT_EQ(preview()->bytesByPath.size(), 1u);
  EXPECT_EQ(real_->read(fileDockProvider)->presented, std::nullopt) << "the stacked file no longer covers it";

  composer.openAttachment(pastedImage(1));
  EXPECT_FALSE(preview());
}

TEST_F(ComposerAttachmentActionsTest, text_changes_rebuild_only_when_the_pasted_paths_change) {
  auto& composer = actions("a " + pastedImage(1));
  composer.openAttachment(pastedImage(1));
  ASSERT_TRUE(preview());
  // Counting starts here, so rebuilds during the set-up and the opening of the preview do not
  // matter.
  rebuilds_ = 0;
  field_.text += " more words";
  composer.syncAttachments();
  EXPECT_EQ(rebuilds_, 0);

  // Swaps the image path for a file path. The strip's content changes, and the open preview loses
  // the image it was showing.
  field_.text = "a " + pastedFile(2);
  composer.syncAttachments();
  EXPECT_EQ(rebuilds_, 1);
  EXPECT_EQ(composer.pastedFilePaths(), std::vector<std::string>{pastedFile(2)});
  EXPECT_FALSE(preview()) << "its image left the text";
}

TEST_F(ComposerAttachmentActionsTest, the_strip_leaves_out_pasted_paths_an_attachment_holds) {
  auto& composer = actions(pastedImage(1) + " " + pastedImage(2) + " " + pastedFile(3));
  // The first image is now both an attachment and a path in the text. Three tiles instead of four
  // show that it is listed once, as the attachment.
  attachments_.resetToPaths({pastedImage(1)});
  const auto strip = composer.stripModel();
  ASSERT_EQ(strip.tiles.size(), 3u);
  EXPECT_EQ(strip.tiles[0].attachmentId, attachments_.items()[0].id);
  EXPECT_EQ(strip.tiles[1].path, pastedImage(2));
  EXPECT_EQ(strip.tiles[2].path, pastedFile(3));
}

}  // namespace
}  // namespace vessa
