/*
 * Runs picked files and pasted pictures through the upload queue and a real transfer into a local
 * sshd's project folder, then compares tiles, recorded requests and stored files. The fixture
 * wraps the real upload to note each request and to give tests a hook on its progress, which they
 * use to cut the link or remove a tile halfway. Queues are short-lived here: each call to queue()
 * builds a new one over the same attachment list, and the list carries the pending work. A test
 * therefore waits on the list, not on a queue.
 */
#include "state/composer/attachments/composer_upload_queue.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory/gobject_ptr.h"
#include "support/file_helpers.h"
#include "support/temp_dir.h"

#include "../../agent_cli/sshd_hosts_fixture.h"

namespace vessa {
namespace {

const std::string kHost = "build-box";
const AttachmentUploadMessages kMessages{
    .uploadFailed = "Couldn't upload the file. Try again.",
    .hostNotConnected = "Host not connected — image not uploaded. Reconnect and try again."};

using Content = std::vector<std::uint8_t>;

// Repeats a to z by position, so a lost, doubled or swapped chunk usually changes the text; index
// 26 is an a again.
Content textContent(std::size_t size) {
  Content bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>('a' + i % 26);
  return bytes;
}

// A striped picture of the given size as JPEG or PNG.
Content encodedPicture(int width, int height, const char* type) {
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
  gdk_pixbuf_fill(pixbuf.get(), 0x3366ccff);
  gchar* buffer = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, type, nullptr, nullptr));
  // Takes over the buffer GLib allocated. The returned vector is built as a copy before this owner
  // is destroyed and frees it.
  GlibString owned(buffer);
  return Content(buffer, buffer + size);
}

std::pair<int, int> pictureSize(const std::string& bytes) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
  gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
  gdk_pixbuf_loader_close(loader.get(), nullptr);
  // Borrowed from the loader, so the sizes are read while the loader is alive. Data that does not
  // decode gives no pixbuf and is reported as 0 by 0.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (pixbuf == nullptr) return {0, 0};
  return {gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
}

std::string asText(const Content& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Attachments uploaded through the real host upload into a private sshd's
// project folder; every transfer the queue asks for is recorded.
class ComposerUploadQueueTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    SshdHostsFixture::SetUp();
    // A skip in the base SetUp only returns from that function, so it has to be checked here
    // before a host is added.
    if (IsSkipped()) return;
    sshd_ = &addHost(kHost);
    project_ = sshd_->home() / "proj";
  }

  struct Transfer {
    std::string prefix;
    std::string ext;
    std::size_t size;
  };

  ComposerUploadQueue queue() {
    AttachmentUpload real = hostAttachmentUpload(*real_, kHost, project_.string());
    AttachmentUpload recorded = [this, real](AttachmentUploadRequest request) {
      // The request is moved into the real upload further down, so what the test wants to know is
      // noted first.
      transfers_.push_back({request.namePrefix, request.ext, request.bytes.size()});
      auto forward = std::move(request.onProgress);
      request.onProgress = [this, forward](std::size_t sent, std::size_t total) {
        // The queue's own callback runs before the test's hook, so the tile has taken the progress
        // before the hook removes it or stops the host.
        if (forward) forward(sent, total);
        if (onProgress_) onProgress_(sent, total);
      };
      return real(std::move(request));
    };
    // The queue is returned by value and is often a temporary that dies at the end of the caller's
    // statement, long before its uploads end. Jobs must therefore hold what they need and not
    // point back at the queue.
    return ComposerUploadQueue(attachments_, recorded, kMessages, [this] { return alive_; });
  }

  std::filesystem::path localFile(const std::string& name, const Content& content) {
    const auto path = local_ / name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when the path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                static_cast<std::streamsize>(content.size()));
    return path;
  }
  std::vector<PickedFile> picked(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> names;
    for (const auto& path : paths) names.push_back(path.string());
    return run(pickedLocalFiles(std::move(names)));
  }
  bool settled() {
    // A failed tile counts as settled, so a wait ends on either outcome and the test must check
    // which one it got.
    return !attachments_.isDraining() &&
           std::ranges::none_of(attachments_.items(), [](const ComposerAttachment& item) {
             return item.state == ComposerAttachmentState::uploading;
           });
  }

  test::SshdFixture* sshd_ = nullptr;
  std::filesystem::path project_;
  test::TempDir local_;
  ComposerAttachments attachments_;
  bool alive_ = true;
  std::vector<Transfer> transfers_;
  std::function<void(std::size_t, std::size_t)> onProgress_;
};

TEST_F(ComposerUploadQueueTest, three_picked_files_show_at_once_and_upload_in_order_into_the_pasted_folder) {
  const Content first = textContent(10), second = textContent(300 * 1024), third = textContent(5);
  auto files = picked({localFile("notes.txt", first), localFile("table.csv", second), localFile("Makefile", third)});
  EXPECT_EQ(files[1].size, 300 * 1024) << "the size is read from the file";

  const auto ids = queue().enqueueFiles(std::move(files));
  ASSERT_EQ(ids.size(), 3u);
  // Read before the loop has been run again: the tiles must be there as soon as enqueueFiles
  // returns, without waiting for a transfer.
  const auto tiles = attachments_.items();
  ASSERT_EQ(tiles.size(), 3u);
  for (const auto& tile : tiles) EXPECT_EQ(tile.state, ComposerAttachmentState::uploading) << tile.name;
  EXPECT_EQ(tiles[2].name, "Makefile");

  ASSERT_TRUE(runUntil([&] { return settled(); }, minutes(2)));
  ASSERT_EQ(transfers_.size(), 3u);
  EXPECT_EQ(transfers_[0].ext, "txt");
  EXPECT_EQ(transfers_[1].ext, "csv");
  EXPECT_EQ(transfers_[2].ext, "bin");
  const auto paths = attachments_.uploadedPaths();
  ASSERT_EQ(paths.size(), 3u);
  const Content* contents[] = {&first, &second, &third};
  std::int64_t previousStamp = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::filesystem::path path(paths[i]);
    EXPECT_EQ(path.parent_path(), project_ / ".vessalink" / "pasted");
    const std::string name = path.filename().string();
    ASSERT_TRUE(name.starts_with("file-")) << paths[i];
    // Skips the five characters of the prefix, and stoll stops at the dot: file-1767225600456.csv
    // gives 1767225600456.
    const std::int64_t stamp = std::stoll(name.substr(5));
    // Equal stamps are allowed, as two short uploads may be named within the same tick.
    EXPECT_GE(stamp, previousStamp) << "uploaded in the order picked";
    previousStamp = stamp;
    EXPECT_EQ(test::readWholeFile(path), asText(*contents[i])) << name;
    EXPECT_FALSE(attachments_.items()[i].bytes) << "files other than images are not kept in memory";
  }
  EXPECT_FALSE(attachments_.hasPending());
}

TEST_F(ComposerUploadQueueTest, picked_files_are_named_shrunk_or_refused_by_their_kind) {
  const Content bigPhoto = encodedPicture(3000, 1500, "jpeg");
  const Content smallPng = encodedPicture(200, 100, "png");
  // Plain text under a gif name. It cannot be decoded, so the case shows that the name decides the
  // kind and that a gif is passed on as it is.
  const Content gif = textContent(64);
  struct Case {
    const char* name;
    Content content;
    // Empty when the file must fail without a transfer.
    std::string prefix;
    std::string ext;
    std::pair<int, int> storedSize;
  };
  // The JPEG is scaled so that its longer side becomes 1568: 1500 * 1568 / 3000 = 784 for the
  // other. The small PNG is under that limit and keeps its size. A stored size of 0 by 0 means
  // that the size is not checked.
  const Case cases[] = {
      {"data", textContent(40), "file", "bin", {0, 0}},
      {"x.JPEG", bigPhoto, "img", "jpg", {1568, 784}},
      {"small.png", smallPng, "img", "png", {200, 100}},
      {"anim.gif", gif, "img", "gif", {0, 0}},
      {"empty.txt", {}, "", "", {0, 0}},
  };
  for (const auto& c : cases) {
    // Both lists are emptied for each case, since the checks below expect exactly one transfer.
    transfers_.clear();
    attachments_.clear();
    const auto id = queue().enqueueFiles(picked({localFile(c.name, c.content)})).front();
    ASSERT_TRUE(runUntil([&] { return settled(); }, minutes(2))) << c.name;
    const auto attachment = *attachments_.attachmentForId(id);
    if (c.prefix.empty()) {
      EXPECT_EQ(attachment.state, ComposerAttachmentState::failed) << c.name;
      EXPECT_EQ(attachment.error, kMessages.uploadFailed) << c.name;
      EXPECT_TRUE(transfers_.empty()) << c.name << ": an empty file is never sent";
      continue;
    }
    ASSERT_EQ(attachment.state, ComposerAttachmentState::uploaded) << c.name << " " << attachment.error.value_or("");
    ASSERT_EQ(transfers_.size(), 1u) << c.name;
    EXPECT_EQ(transfers_[0].prefix, c.prefix) << c.name;
    const std::filesystem::path stored(*attachment.remotePath);
    EXPECT_TRUE(stored.filename().string().starts_with(c.prefix + "-")) << c.name;
    EXPECT_EQ(stored.extension(), "." + c.ext) << c.name;
    EXPECT_EQ(attachment.isImage, c.prefix == "img") << c.name;
    if (attachment.isImage) {
      ASSERT_TRUE(attachment.bytes) << c.name;
      // Holds even for the photo that was shrunk on its way out, because sending the original
      // later needs these bytes.
      EXPECT_EQ(*attachment.bytes, c.content) << c.name << ": the tile keeps the picture as picked";
    }
    const std::string written = test::readWholeFile(stored);
    if (c.storedSize.first > 0) {
      EXPECT_EQ(pictureSize(written), c.storedSize) << c.name;
    }
    // Converted to std::string because comparing two const char pointers would compare addresses.
    if (c.name != std::string("x.JPEG")) {
      EXPECT_EQ(written, asText(c.content)) << c.name << " goes unchanged";
    }
  }
}

TEST_F(ComposerUploadQueueTest, a_file_gone_before_its_turn_fails_and_one_removed_is_never_read) {
  const auto vanishing = localFile("gone.txt", textContent(10));
  const auto removed = localFile("removed.txt", textContent(10));
  auto files = picked({vanishing, removed, localFile("kept.txt", textContent(10))});
  // The file existed while it was picked, so its size was read without trouble; the failure can
  // only show when the queue opens it at its turn.
  std::filesystem::remove(vanishing);
  int reads = 0;
  // A copy of the real reader, taken before the member is replaced; calling the member from inside
  // the new function would recurse.
  auto counting = files[1].openRead;
  files[1].openRead = [&reads, counting] {
    ++reads;
    return counting();
  };
  const auto ids = queue().enqueueFiles(std::move(files));
  // Removed before the loop runs again, so its turn has not come and the reader must stay
  // uncalled. The missing first file must not keep the third from going out.
  attachments_.remove(ids[1]);
  ASSERT_TRUE(runUntil([&] { return settled(); }, minutes(2)));
  EXPECT_EQ(attachments_.attachmentForId(ids[0])->error, kMessages.uploadFailed);
  EXPECT_EQ(reads, 0);
  EXPECT_TRUE(attachments_.attachmentForId(ids[2])->isUploaded());
}

TEST_F(ComposerUploadQueueTest, a_host_that_goes_down_during_the_upload_fails_the_tile_as_not_connected) {
  // Two chunks, so that the link can break between them.
  auto files = picked({localFile("big.log", textContent(300 * 1024))});
  bool cut = false;
  onProgress_ = [&](std::size_t sent, std::size_t total) {
    // Strictly between start and end, so the transfer is truly under way; the flag makes sure that
    // the host is stopped only once.
    if (!cut && sent > 0 && sent < total) {
      cut = true;
      sshd_->stop();
    }
  };
  const auto id = queue().enqueueFiles(std::move(files)).front();
  ASSERT_TRUE(runUntil([&] { return settled(); }, minutes(5)));
  EXPECT_TRUE(cut);
  const auto attachment = *attachments_.attachmentForId(id);
  EXPECT_EQ(attachment.state, ComposerAttachmentState::failed);
  EXPECT_EQ(attachment.error, kMessages.hostNotConnected);
  EXPECT_TRUE(attachments_.hasPending());
}

TEST_F(ComposerUploadQueueTest, removing_a_tile_mid_upload_stops_it_without_a_failure) {
  auto files = picked({localFile("big.log", textContent(300 * 1024))});
  std::string id;
  // Captures the id by reference because it is assigned only once enqueueFiles returns; it has to
  // be set before the first partial progress arrives.
  onProgress_ = [&](std::size_t sent, std::size_t total) {
    if (sent > 0 && sent < total) attachments_.remove(id);
  };
  id = queue().enqueueFiles(std::move(files)).front();
  ASSERT_TRUE(runUntil([&] { return !attachments_.isDraining(); }, minutes(2)));
  EXPECT_TRUE(attachments_.isEmpty());
  // The folder may be missing altogether, and iterating a missing directory throws, so its
  // existence is tested first. An existing folder without a stored file is fine too.
  EXPECT_FALSE(std::filesystem::exists(project_ / ".vessalink" / "pasted") &&
               std::ranges::any_of(std::filesystem::directory_iterator(project_ / ".vessalink" / "pasted"),
                                   [](const auto& entry) { return entry.path().filename().string().starts_with("file-"); }))
      << "the transfer stopped before the file was written";
}

TEST_F(ComposerUploadQueueTest, send_original_uploads_the_kept_picture_unchanged_under_a_new_path) {
  const Content photo = encodedPicture(2000, 1000, "png");
  auto bytes = std::make_shared<const Content>(photo);
  const auto id = queue().enqueueBytes(bytes, "png", "pasted.png");
  EXPECT_EQ(attachments_.attachmentForId(id)->name, "pasted.png");
  ASSERT_TRUE(runUntil([&] { return settled(); }, minutes(2)));
  // Copied out now, because sending the original replaces the path in the same attachment.
  const std::string shrunkPath = *attachments_.attachmentForId(id)->remotePath;
  EXPECT_EQ(pictureSize(test::readWholeFile(shrunkPath)), (std::pair{1568, 784}));

  // Stored names carry a time stamp, so the clock is moved on to give the second upload a name of
  // its own.
  advance(milliseconds(5));
  queue().sendOriginal(id);
  EXPECT_EQ(attachments_.attachmentForId(id)->state, ComposerAttachmentState::uploading);
  EXPECT_EQ(attachments_.attachmentForId(id)->progress, 0);
  ASSERT_TRUE(runUntil([&] { return settled(); }, minutes(2)));
  const std::string originalPath = *attachments_.attachmentForId(id)->remotePath;
  EXPECT_NE(originalPath, shrunkPath);
  EXPECT_EQ(test::readWholeFile(originalPath), asText(photo));
  // The new path takes the place of the shrunk one; were both listed, the prompt would name the
  // picture twice.
  EXPECT_EQ(attachments_.uploadedPaths(), std::vector<std::string>{originalPath});

  // A file, or a picture restored from its path, has nothing to send again.
  attachments_.clear();
  attachments_.resetToPaths({originalPath});
  transfers_.clear();
  // A restored attachment has no bytes, so the call must leave it uploaded and start nothing.
  queue().sendOriginal(attachments_.items().front().id);
  const auto fileId = attachments_.add("a.txt", false, 1);
  queue().sendOriginal(fileId);
  // Waiting for settled() would not work here: the added file stays in the uploading state because
  // no job was queued for it.
  runUntilIdle();
  EXPECT_TRUE(transfers_.empty());
  EXPECT_TRUE(attachments_.items().front().isUploaded());
}

TEST(AttachmentExtension, is_the_text_after_the_last_dot_else_bin) {
  // The extension keeps its case here, and lowering it is left to normalizeAttachmentExt. A dot at
  // the very end leaves nothing after it and falls back to bin, while a leading dot counts like
  // any other, so .env gives env.
  const std::pair<const char*, const char*> cases[] = {
      {"photo.JPEG", "JPEG"}, {"archive.tar.gz", "gz"}, {"Makefile", "bin"}, {"trailing.", "bin"}, {".env", "env"}};
  for (const auto& [name, ext] : cases) EXPECT_EQ(attachmentExtensionOf(name), ext) << name;
  EXPECT_EQ(normalizeAttachmentExt("JPEG"), "jpg");
  EXPECT_EQ(normalizeAttachmentExt("Png"), "png");
}

}  // namespace
}  // namespace vessa
