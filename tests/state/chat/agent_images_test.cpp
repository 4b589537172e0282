/*
 * Tests two ways a chat gets its images: by a path on a host, read through a private sshd, and
 * from base64 data inside a stored Grok transcript line. The first fixture writes files under the
 * sshd's home, and its load() turns whatever the image provider settles on into bytes or a
 * message. The second writes transcript lines to a raw store in a temporary directory, from which
 * the provider under test looks them up by store key and call id.
 */
#include "state/chat/agent_images.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../agent_cli/sshd_hosts_fixture.h"
#include "core/text/base64.h"
#include "data/chat/raw_transcript_store.h"
#include "state/app_core/raw_transcript_store_providers.h"
#include "support/loop_test.h"
#include "support/raw_store_writes.h"
#include "support/real_time_run.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

const std::string kHost = "image-box";

// A PNG signature and header chunk, then `size` bytes in all.
std::string pngOf(std::size_t size) {
  // The length is given because the literal holds zero bytes; without it the string would end
  // after the 8 signature bytes.
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  // The filler repeats every 251 bytes, so a block lost or doubled at a power-of-two size shows up
  // in a comparison. A size under 16 still yields the 16 header bytes.
  for (std::size_t i = bytes.size(); i < size; ++i) bytes += static_cast<char>(i * 7 % 251);
  return bytes;
}

// An exception_ptr can be looked into only by rethrowing it, so the pointer must not be null. An
// exception of neither caught type passes on to the caller.
std::string messageOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const AppError& appError) {
    return appError.message();
  } catch (const std::exception& other) {
    return other.what();
  }
}

// Images named by a chat on a private sshd, loaded as a chat tile loads them.
class AgentImageTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    SshdHostsFixture::SetUp();
    // A skip in the base SetUp returns from that function alone, so without this check the host
    // would still be added.
    if (IsSkipped()) return;
    sshd_ = &addHost(kHost);
    // A test that ends before the database finished its start-up steps would
    // destroy it under them.
    await(container_->read(databaseProvider)->ready());
  }

  std::string hostFile(const std::string& relative, const std::string& bytes) const {
    const auto path = sshd_->home() / relative;
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the path is handed back.
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  // A value or the failure's message, as the tile shows it.
  std::pair<std::optional<std::string>, std::string> load(const std::string& hostId, const std::string& path) {
    // Declared before the subscription, whose callback writes to it by reference, so that it is
    // destroyed after the subscription.
    std::optional<AsyncValue<AgentImageBytes>> settled;
    auto watch = real_->listen(
        agentImageProvider({hostId, path}),
        [&](const auto&, const AsyncValue<AgentImageBytes>& next) {
          if (!next.isLoading()) settled = next;
        },
        true);
    EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return settled.has_value(); }, std::chrono::seconds(90)))
        << path;
    // On a timeout the test has already failed; returning here keeps the lines below from reading
    // an empty optional.
    if (!settled) return {std::nullopt, "never settled"};
    if (settled->hasError()) return {std::nullopt, messageOf(settled->error())};
    return {settled->valueOrNull()->imageBytes, ""};
  }

  test::SshdFixture* sshd_ = nullptr;
};

TEST_F(AgentImageTest, a_path_that_names_no_host_file_is_refused_without_asking_the_host) {
  for (const std::string path : {"", "   ", "data:image/png;base64,iVBORw0KGgo=", "  data:image/gif;base64,R0lG"}) {
    EXPECT_EQ(load(kHost, path).second, "Image path is not readable on the host") << "[" << path << "]";
  }
  // The message alone would not show that the refusal came first, so the sshd and the connection
  // manager are both checked for traces of an attempt.
  EXPECT_EQ(sshd_->sessionsStarted(), 0u);
  EXPECT_EQ(real_->read(connectionManagerProvider)->peek(kHost), nullptr);
}

TEST_F(AgentImageTest, each_failure_has_its_own_message) {
  const std::string big = hostFile("shots/huge.png", pngOf(4096));
  // Growing the file to 73400320 bytes leaves its first 4096 as they were, so it still begins as a
  // PNG and fails for its size.
  std::filesystem::resize_file(big, 70ull << 20);
  std::filesystem::create_directories(sshd_->home() / "shots/folder.png");
  // Root reads files whatever their mode; a write-only kernel setting it cannot.
  std::string unreadable = "/proc/sys/vm/drop_caches";
  if (::geteuid() != 0) {
    unreadable = hostFile("shots/locked.png", pngOf(64));
    std::filesystem::permissions(unreadable, std::filesystem::perms::none);
  }
  struct Case {
    std::string hostId;
    std::string path;
    std::string message;
  };
  // The files are created while this list is built, before the first load. The image for
  // "never-saved" does exist, so its message can only come from the host id.
  const std::vector<Case> cases{
      {"never-saved", hostFile("shots/a.png", pngOf(64)), "Host not connected"},
      {kHost, big, "Image is too large for in-app preview. Download it from Files instead"},
      {kHost, hostFile("shots/notes.png", "plain words, no picture"), "File is not a supported image"},
      {kHost, (sshd_->home() / "shots/gone.png").string(), "Image file no longer exists on the host"},
      {kHost, unreadable, "Permission denied"},
      {kHost, (sshd_->home() / "shots/folder.png").string(), "Could not read image from host"},
  };
  for (const auto& c : cases) {
    const auto [bytes, message] = load(c.hostId, c.path);
    EXPECT_FALSE(bytes) << c.path;
    EXPECT_EQ(message, c.message) << c.path;
  }
}

TEST_F(AgentImageTest, an_image_past_the_preview_head_is_downloaded_whole) {
  const std::string small = pngOf(3000);
  const std::string large = pngOf(10u << 20);
  // The name has spaces, both kinds of quote and a command substitution, so a shell that split or
  // expanded it would look for another file.
  const std::string quoted = hostFile("shots/it's a \"shot\" $(id).png", small);
  EXPECT_EQ(load(kHost, "  " + quoted + "\n").first, small) << "the path is trimmed, then one word";
  EXPECT_EQ(load(kHost, hostFile("shots/large.png", large)).first, large);
}

class GrokInlineImagesTest : public test::LoopTest {
 protected:
  // Builds one newline-ended transcript line with the images in the order given; an empty list
  // gives an empty content array. The call id goes in unescaped, so it must not hold quotes or
  // backslashes.
  std::string imageLine(const std::string& callId, const std::vector<std::string>& images) {
    std::string content;
    for (const auto& image : images) {
      if (!content.empty()) content += ",";
      content += R"({"type":"content","content":{"type":"image","data":")" + base64Encode(image) +
                 R"(","mimeType":"image/png"}})";
    }
    return R"({"update":{"toolCallId":")" + callId + R"(","content":[)" + content + "]}}\n";
  }
  void store(const std::string& bytes) { ASSERT_TRUE(run(test::storeRawWindow(*store_, kKey, bytes))); }
  GrokInlineImages images(const std::string& callId) {
    return await(container_.read(grokInlineImagesProvider({kKey, callId}).future()));
  }

  const std::string kKey = "grok-box|grok|$HOME/.grok/sessions/s1.jsonl";
  test::TempDir dir_;
  std::shared_ptr<RawTranscriptStore> store_ = std::make_shared<RawTranscriptStore>(dir_ / "agent_raw");
  // Comes after the store and the directory because its initializer uses the store, and so that it
  // is destroyed before both.
  ProviderContainer container_{{rawTranscriptStoreProvider.overrideWithValue(store_)}};
};

TEST_F(GrokInlineImagesTest, a_call_gets_the_images_of_its_first_stored_line_and_none_before_it_is_stored) {
  store(R"({"update":{"toolCallId":"c0","content":[]}})"
        "\n" +
        imageLine("c1", {"first", "second"}) + imageLine("c1", {"later"}));
  const auto found = images("c1");
  EXPECT_EQ(found.images, (std::vector<GrokDecodedImage>{{"first", "image/png"}, {"second", "image/png"}}));
  EXPECT_FALSE(found.truncated);
  const auto notYet = images("c9");
  EXPECT_TRUE(notYet.images.empty());
  EXPECT_FALSE(notYet.truncated);
}

TEST_F(GrokInlineImagesTest, decoding_stops_at_the_cap_and_says_so) {
  // With a cap of 100 this would be 51 bytes: "small" and one half make 56 and fit, while the
  // second half would make 107.
  const std::string half(kGrokInlineImageByteCap / 2 + 1, 'p');
  store(imageLine("c1", {"small", half, half}));
  const auto found = images("c1");
  ASSERT_EQ(found.images.size(), 2u);
  EXPECT_EQ(found.images[0].bytes, "small");
  EXPECT_EQ(found.images[1].bytes.size(), half.size());
  EXPECT_TRUE(found.truncated);
}

}  // namespace
}  // namespace vessa
