/*
 * Reads release notes documents from an assets folder through the two providers, the full list and
 * the running build's note, and checks how they settle. Each start() is one run of the app with a
 * container of its own. The shipped document is held against the build constants, and documents
 * written by the tests cover the failures.
 */
#include "state/host_setup/release_notes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/base/build_info.h"
#include "core/base/errors.h"
#include "support/loop_test.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "test_paths.h"

namespace vessa {
namespace {

class ReleaseNotesProviderTest : public test::LoopTest {
 protected:
  void TearDown() override { stop(); }

  // A run of the app with its assets in `assets`.
  void start(const std::filesystem::path& assets) {
    // Ends the run before, if there was one, so a test can start twice. The folder is set before
    // the new container exists because its providers read from there.
    stop();
    environment_.set("VESSA_ASSETS_DIR", assets.string());
    container_.emplace();
    watch_ = container_->listen(currentReleaseNoteProvider, [](const auto&, const auto&) {});
  }
  AsyncValue<std::optional<ReleaseNoteEntry>> current() { return *container_->read(currentReleaseNoteProvider); }
  bool settled() { return !current().isLoading(); }
  // Also called before the first start, when there is neither a subscription nor a container to
  // drop.
  void stop() {
    watch_.close();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  test::ScopedEnvironment environment_;
  std::optional<ProviderContainer> container_;
  ProviderSubscription watch_;
};

// Ties the shipped document to the build: raising appBuildNumber without adding a note for it on
// top fails here.
TEST_F(ReleaseNotesProviderTest, the_shipped_notes_hold_the_running_build_newest_first) {
  start(std::filesystem::path(VESSA_TESTS_DIR) / ".." / "assets");
  EXPECT_TRUE(current().isLoading());
  ASSERT_TRUE(runUntil([&] { return settled(); }));

  const auto entries = await(container_->read(releaseNotesProvider.future()));
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.front().build, appBuildNumber) << "this build's note is the newest";
  const auto* note = current().valueOrNull();
  ASSERT_NE(note, nullptr);
  ASSERT_TRUE(note->has_value());
  EXPECT_EQ((*note)->build, appBuildNumber);
  EXPECT_EQ((*note)->version, appVersion);
  EXPECT_FALSE((*note)->notes.empty());
}

// Read once per run: mending the file later changes nothing until a restart.
TEST_F(ReleaseNotesProviderTest, an_unreadable_document_fails_both_providers_for_the_rest_of_the_run) {
  test::TempDir assets;
  // The version is a number where a string is expected, which fails the whole document with a
  // FormatError.
  std::ofstream(assets / "release_notes.json") << R"([{"build": 264, "version": 1}])";
  start(assets.path());
  ASSERT_TRUE(runUntil([&] { return settled(); }));
  EXPECT_TRUE(current().hasError());
  EXPECT_THROW(std::rethrow_exception(current().error()), FormatError);

  std::ofstream(assets / "release_notes.json") << R"([{"build": 264, "version": "1.11.25"}])";
  // Leaves a minute in which a second read would find the mended file.
  advance(seconds(60));
  EXPECT_TRUE(current().hasError());
  EXPECT_FALSE(current().hasValue());
  EXPECT_TRUE(container_->read(releaseNotesProvider).hasError());
}

TEST_F(ReleaseNotesProviderTest, a_missing_document_fails_and_notes_without_this_build_have_no_current_note) {
  test::TempDir empty;
  start(empty.path());
  ASSERT_TRUE(runUntil([&] { return settled(); }));
  EXPECT_TRUE(current().hasError());

  test::TempDir assets;
  std::ofstream(assets / "release_notes.json") << R"([{"build": 12, "version": "1.0.0"}])";
  start(assets.path());
  ASSERT_TRUE(runUntil([&] { return settled(); }));
  // A document without this build is no failure: the pointer is set, and the optional it points to
  // is empty.
  ASSERT_NE(current().valueOrNull(), nullptr);
  EXPECT_EQ(*current().valueOrNull(), std::nullopt);
}

}  // namespace
}  // namespace vessa
