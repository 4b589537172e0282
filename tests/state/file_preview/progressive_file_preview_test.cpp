#include "state/file_preview/progressive_file_preview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "domain/files/file_transfer_errors.h"
#include "services/connection/host_connection.h"
#include "services/local_host/local_pty_connector.h"
#include "services/ssh/ssh_handle.h"
#include "state/auth/auth_providers.h"
#include "state/connection/connection_manager.h"
#include "state/connection/host_not_connected_error.h"
#include "state/hosts/account_hosts_provider.h"
#include "support/loop_test.h"
#include "support/sshd_session.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "../../services/files/counting_session_handle.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kMiB = 1048576;

// The host "local" reached over the sshd fixture: every connect hands out
// the same counted session.
class SshdLinks final : public SshConnector {
 public:
  Task<std::shared_ptr<SshHandle>> connect(HostConfig, std::string) override {
    if (!session) throw SshSocketError("Connection refused");
    co_return session;
  }
  std::shared_ptr<test::CountingSessionHandle> session;
};

// The real providers over a real database; chunk commands are the commands
// whose script reads a range of the previewed file.
class ProgressiveFilePreviewTest : public test::LoopTest {
 protected:
  void SetUp() override {
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    fs::create_directories(home());
    sshd_ = std::make_unique<test::SshdFixture>(test::SshdOptions{.sessionHome = home()});
    auto handle = std::dynamic_pointer_cast<SshSessionHandle>(run(test::connectToSshd(*sshd_, keys_.path())));
    ASSERT_NE(handle, nullptr);
    links_->session = std::make_shared<test::CountingSessionHandle>(handle);
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(directory_),
        test::databaseInsideOverride(directory_),
        authUserProvider.overrideWith([this](Ref) { return users_.stream(); }),
        accountHostsProvider.overrideWith([this](Ref) { return machines_.stream(); }),
        hostIntegrationHooksProvider.overrideWithValue(std::make_shared<const HostIntegrationHooks>()),
        localConnectorProvider.overrideWithValue(links_),
    });
    users_.add(std::nullopt);
    machines_.add({});
  }
  void TearDown() override {
    watch_.close();
    if (container_) {
      container_->read(connectionManagerProvider)->disposeAll();
      container_.reset();
    }
    runUntil([&] { return loop().externalWork() == 0; });
    if (links_->session) links_->session->close();
  }

  fs::path home() const { return root_.path() / "home"; }
  void connect() {
    auto connection = await(container_->read(connectionManagerProvider)->get("local"));
    ASSERT_NE(run(connection->readyHandle()), nullptr);
  }
  ProgressivePreviewKey keyFor(const std::string& name, const std::string& body) {
    std::ofstream(home() / name, std::ios::binary) << body;
    return {"local", name, (home() / name).string()};
  }
  // Watches the key, as a view does, recording each published byte count.
  AsyncValue<ProgressivePreview> opened(const ProgressivePreviewKey& key) {
    watch_ = container_->listen(progressiveFilePreviewProvider(key), [this](const auto&, const auto& next) {
      if (const auto* value = next.valueOrNull()) {
        loaded_.push_back(value->loadedBytes);
        if (onValue) onValue(*value);
      }
    });
    EXPECT_TRUE(runUntilReal([&] { return !container_->read(progressiveFilePreviewProvider(key)).isLoading(); }));
    return container_->read(progressiveFilePreviewProvider(key));
  }
  std::shared_ptr<ProgressiveFilePreviewNotifier> notifier(const ProgressivePreviewKey& key) {
    return container_->read(progressiveFilePreviewProvider(key).notifier());
  }
  ProgressivePreview valueOf(const ProgressivePreviewKey& key) {
    return *container_->read(progressiveFilePreviewProvider(key)).valueOrNull();
  }
  void settle(const Future<void>& load) { ASSERT_TRUE(runUntilReal([&] { return load.isCompleted(); })); }
  bool runUntilReal(const std::function<bool()>& done) { return runUntil(done, minutes(5)); }
  test::TempDir root_;
  test::TempDir keys_;
  test::TempDir directory_;
  std::unique_ptr<test::SshdFixture> sshd_;
  StreamController<std::optional<AuthUser>> users_;
  StreamController<std::vector<AccountHost>> machines_;
  std::shared_ptr<SshdLinks> links_ = std::make_shared<SshdLinks>();
  std::optional<ProviderContainer> container_;
  ProviderSubscription watch_;
  std::vector<std::int64_t> loaded_;
  std::function<void(const ProgressivePreview&)> onValue;
};

std::string logLines(std::int64_t size) {
  std::string text;
  text.reserve(static_cast<std::size_t>(size));
  for (int line = 0; static_cast<std::int64_t>(text.size()) < size; ++line) {
    text += "2026-12-31 01:00:00 INFO request " + std::to_string(line) + " served in 3 ms\n";
  }
  text.resize(static_cast<std::size_t>(size));
  return text;
}

TEST_F(ProgressiveFilePreviewTest, a_markdown_head_that_ends_inside_a_fence_shows_it_closed) {
  connect();
  std::string body = "# Notes\n\n```python\n";
  while (body.size() < 100 * 1024) body += "print('line of code inside the block')\n";
  const auto key = keyFor("notes.md", body);
  const auto value = opened(key);
  ASSERT_TRUE(value.hasValue()) << describeError(value.error());
  const auto& preview = value.valueOrNull()->preview;
  EXPECT_EQ(preview.kind, FilePreviewKind::markdown);
  EXPECT_TRUE(preview.truncated);
  EXPECT_EQ(value.valueOrNull()->loadedBytes, kProgressiveFirstBytes);
  EXPECT_TRUE(preview.text == body.substr(0, kProgressiveFirstBytes) + "\n```");

  const auto before = links_->session->commands.size();
  settle(notifier(key)->loadFully());
  EXPECT_EQ(links_->session->commands.size(), before) << "a markdown preview is not loaded whole";
  EXPECT_EQ(valueOf(key).loadedBytes, kProgressiveFirstBytes);
}

TEST_F(ProgressiveFilePreviewTest, growing_a_long_log_stops_at_the_scroll_cap_in_one_loop) {
  connect();
  const auto body = logLines(40 * kMiB);
  const auto key = keyFor("server.log", body);
  ASSERT_TRUE(opened(key).hasValue());
  const auto before = links_->session->commands.size();
  auto first = notifier(key)->ensureLoaded(20 * kMiB);
  auto second = notifier(key)->ensureLoaded(kMiB);
  settle(first);
  settle(second);

  const auto value = valueOf(key);
  EXPECT_EQ(value.loadedBytes, kProgressiveScrollCap);
  EXPECT_TRUE(value.capped);
  EXPECT_FALSE(value.complete);
  EXPECT_FALSE(value.loadingMore);
  EXPECT_EQ(value.loadError, nullptr);
  EXPECT_TRUE(value.preview.text == body.substr(0, kProgressiveScrollCap));
  // One loop of 256 KiB chunks from the first 64 KiB: the second request
  // joined it rather than reading the same bytes again.
  EXPECT_EQ(links_->session->commands.size() - before, 64u);
  for (std::size_t i = 1; i < loaded_.size(); ++i) ASSERT_GE(loaded_[i], loaded_[i - 1]);

  const auto after = links_->session->commands.size();
  settle(notifier(key)->ensureLoaded(17 * kMiB));
  EXPECT_EQ(links_->session->commands.size(), after) << "nothing more is read past the cap";
  settle(notifier(key)->loadFully());
  EXPECT_EQ(links_->session->commands.size(), after) << "a plain text is not loaded whole";
  EXPECT_TRUE(valueOf(key).capped);
}

TEST_F(ProgressiveFilePreviewTest, loading_a_capped_html_page_fully_goes_on_in_larger_chunks) {
  connect();
  std::string body = "<!doctype html>\n<html><body>\n";
  while (body.size() < static_cast<std::size_t>(18 * kMiB)) body += "<p>paragraph of the long page</p>\n";
  body.resize(static_cast<std::size_t>(18 * kMiB) - 15);
  body += "</body></html>\n";
  const auto key = keyFor("page.html", body);
  ASSERT_TRUE(opened(key).hasValue());
  ASSERT_EQ(valueOf(key).preview.kind, FilePreviewKind::html);
  settle(notifier(key)->ensureLoaded(18 * kMiB));
  ASSERT_TRUE(valueOf(key).capped);
  ASSERT_EQ(valueOf(key).loadedBytes, kProgressiveScrollCap);

  const auto before = links_->session->commands.size();
  loaded_.clear();
  settle(notifier(key)->loadFully());
  const auto value = valueOf(key);
  EXPECT_EQ(value.loadedBytes, 18 * kMiB);
  EXPECT_TRUE(value.complete);
  EXPECT_FALSE(value.capped);
  EXPECT_FALSE(value.preview.truncated);
  EXPECT_TRUE(value.preview.text == body);
  EXPECT_EQ(links_->session->commands.size() - before, 4u) << "2 MiB in 512 KiB chunks";
  std::vector<std::int64_t> steps;
  for (std::size_t i = 1; i < loaded_.size(); ++i) {
    if (loaded_[i] != loaded_[i - 1]) steps.push_back(loaded_[i] - loaded_[i - 1]);
  }
  EXPECT_EQ(steps, std::vector<std::int64_t>(4, kProgressiveFullChunkBytes));
}

TEST_F(ProgressiveFilePreviewTest, a_file_growing_between_chunks_keeps_what_was_loaded_beside_the_error) {
  connect();
  const auto body = logLines(2 * kMiB);
  const auto key = keyFor("growing.log", body);
  ASSERT_TRUE(opened(key).hasValue());
  bool grown = false;
  onValue = [&](const ProgressivePreview& value) {
    if (grown || value.loadedBytes <= kProgressiveFirstBytes) return;
    grown = true;
    std::ofstream(home() / "growing.log", std::ios::binary | std::ios::app) << "one more line\n";
  };
  settle(notifier(key)->ensureLoaded(kMiB));
  const auto value = valueOf(key);
  // The chunk asked for while the first one travelled may have measured the
  // file before it grew; the one after it cannot have.
  const std::int64_t loaded = value.loadedBytes;
  EXPECT_TRUE(loaded == kProgressiveFirstBytes + kProgressiveScrollChunkBytes ||
              loaded == kProgressiveFirstBytes + 2 * kProgressiveScrollChunkBytes)
      << loaded;
  EXPECT_TRUE(value.preview.text == body.substr(0, static_cast<std::size_t>(loaded)));
  EXPECT_FALSE(value.loadingMore);
  const auto* failure = errorAs<FileChunkException>(value.loadError);
  ASSERT_NE(failure, nullptr) << describeError(value.loadError);
  EXPECT_EQ(failure->chunkKind(), FileChunkErrorKind::changed);

  // A later request starts a new loop, which fails the same way: the size
  // the preview knows is no longer the file's.
  settle(notifier(key)->ensureLoaded(kMiB));
  EXPECT_EQ(valueOf(key).loadedBytes, loaded);
  EXPECT_NE(valueOf(key).loadError, nullptr);
}

TEST_F(ProgressiveFilePreviewTest, a_host_without_a_link_fails_with_host_not_connected) {
  links_->session->close();
  links_->session = nullptr;
  const auto value = opened(keyFor("notes.md", "# x\n"));
  ASSERT_TRUE(value.hasError());
  EXPECT_NE(errorAs<HostNotConnectedError>(value.error()), nullptr) << describeError(value.error());
  EXPECT_EQ(describeError(value.error()).find("Host not connected") != std::string::npos, true);
}

TEST_F(ProgressiveFilePreviewTest, a_preview_nobody_watches_any_more_stops_loading) {
  connect();
  const auto key = keyFor("long.log", logLines(8 * kMiB));
  ASSERT_TRUE(opened(key).hasValue());
  auto load = notifier(key)->ensureLoaded(8 * kMiB);
  ASSERT_TRUE(runUntilReal([&] { return loaded_.back() > kProgressiveFirstBytes; }));
  watch_.close();
  const auto sent = links_->session->commands.size();
  const auto published = loaded_.size();
  settle(load);
  EXPECT_FALSE(container_->exists(progressiveFilePreviewProvider(key)));
  // The chunk under way and the one asked for ahead of it were the last.
  EXPECT_EQ(links_->session->commands.size(), sent);
  EXPECT_EQ(loaded_.size(), published) << "nothing is published once the preview is gone";
}

}  // namespace
}  // namespace vessa
