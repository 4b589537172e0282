#include "state/browser/browser_transfer.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/providers/provider_container.h"
#include "services/web_preview/download_sink.h"
#include "services/web_preview/web_transfer_cleanup.h"
#include "state/app_core/core_providers.h"
#include "state/browser/browser_transfer_coordinators.h"
#include "state/kit/overlays/snack_bars.h"
#include "support/downloads_folder_override.h"
#include "support/english_texts.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

using Chunk = std::vector<std::uint8_t>;

Chunk bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BrowserTransferBarModel, the_share_is_clamped_and_an_unknown_or_invalid_one_moves) {
  const std::pair<std::optional<double>, std::optional<double>> cases[] = {
      {0.25, 0.25}, {0.0, 0.0}, {1.0, 1.0}, {1.5, 1.0}, {-0.2, 0.0}, {std::nullopt, std::nullopt}, {std::nan(""), std::nullopt},
  };
  for (const auto& [progress, fraction] : cases) {
    EXPECT_EQ(BrowserTransferBarModel::of("a", progress, true).fraction, fraction)
        << (progress ? std::to_string(*progress) : "none");
  }
}

// A container with the real transfer state, snack bars, a downloads folder
// and a temporary directory of the test's own.
class BrowserTransferTest : public test::LoopTest {
 protected:
  BrowserTransferTest()
      : container_({pathProviderProvider.overrideWithValue(
            std::make_shared<const PathProvider>(PathProvider::withRoots({.temp = directory_ / "tmp"})))}) {
    fs::create_directories(directory_ / "tmp");
  }

  fs::path downloads() const { return directory_ / "Downloads"; }
  std::shared_ptr<BrowserTransferNotifier> transfer() { return container_.read(browserTransferProvider.notifier()); }
  std::optional<BrowserTransfer> state() { return *container_.read(browserTransferProvider); }
  // The sink opens on a worker; the bar shows once it is open.
  bool started() {
    return runUntil([&] { return state().has_value(); });
  }
  std::shared_ptr<const SnackBarData> bar() { return container_.read(snackBarSlotProvider)->current(); }
  // The partial downloads of `name` left in the private temporary folder.
  std::vector<fs::path> partialsOf(const std::string& name) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(privateDownloadFolder(g_get_tmp_dir()))) {
      if (entry.path().filename().string().ends_with("-" + name)) found.push_back(entry.path());
    }
    return found;
  }
  Future<void> download(std::string name, std::optional<std::int64_t> total, const StreamController<Chunk>& chunks,
                        std::function<void()> pageCancel = nullptr) {
    WebDownloadRequest request{std::move(name), total, chunks.stream(), std::move(pageCancel)};
    return browserDownloadCoordinator
        .handleWebDownload(container_, test::english, std::move(request), std::nullopt, std::nullopt)
        .start();
  }

  test::TempDir directory_;
  test::DownloadsFolderOverride folder_{directory_ / "config", downloads()};
  ProviderContainer container_;
};

TEST_F(BrowserTransferTest, the_notifier_keeps_label_and_cancel_while_the_progress_moves) {
  EXPECT_FALSE(state());
  transfer()->setProgress(0.5);
  EXPECT_FALSE(state()) << "progress made a transfer out of nothing";
  int cancels = 0;
  transfer()->show({"Downloading a.zip", std::nullopt, [&] { ++cancels; }});
  transfer()->setProgress(0.75);
  ASSERT_TRUE(state());
  EXPECT_EQ(state()->label, "Downloading a.zip");
  EXPECT_EQ(state()->progress, 0.75);
  state()->cancel();
  EXPECT_EQ(cancels, 1);
  transfer()->clear();
  EXPECT_FALSE(state());
}

TEST_F(BrowserTransferTest, a_download_fed_in_chunks_lands_in_the_downloads_folder_and_the_bar_goes) {
  std::vector<std::optional<double>> shares;
  auto watching = container_.listen(browserTransferProvider, [&](const auto&, const auto& next) {
    if (*next) shares.push_back((*next)->progress);
  });
  StreamController<Chunk> chunks;
  auto done = download("report.pdf", 12, chunks);
  ASSERT_TRUE(started());
  EXPECT_EQ(state()->label, "Downloading report.pdf");
  EXPECT_TRUE(static_cast<bool>(state()->cancel));
  for (const char* chunk : {"%PDF", "-1.7", "\n%EOF"}) {
    chunks.add(bytesOf(chunk));
    runUntilIdle();
  }
  chunks.close();
  await(done);

  EXPECT_EQ(contentOf(downloads() / "report.pdf"), "%PDF-1.7\n%EOF");
  EXPECT_FALSE(state());
  const std::vector<std::optional<double>> expected = {0.0, 4.0 / 12, 8.0 / 12, 1.0};
  EXPECT_EQ(shares, expected);
  ASSERT_TRUE(bar());
  EXPECT_EQ(bar()->kind, SnackBarKind::success);
  EXPECT_EQ(bar()->message, "Saved " + (downloads() / "report.pdf").string());
  EXPECT_TRUE(partialsOf("report.pdf").empty());
}

TEST_F(BrowserTransferTest, a_download_cancelled_from_the_bar_tells_the_page_and_leaves_no_file) {
  // Unique, as the temporary folder is the system's, shared with other runs.
  const auto name = "cancelled-" + directory_.path().filename().string() + ".bin";
  StreamController<Chunk> chunks;
  int pageCancels = 0;
  auto done = download(name, std::nullopt, chunks, [&] { ++pageCancels; });
  ASSERT_TRUE(started());
  chunks.add(bytesOf("half"));
  runUntilIdle();
  ASSERT_TRUE(state());
  EXPECT_EQ(state()->progress, std::nullopt) << "no size was announced";
  EXPECT_EQ(partialsOf(name).size(), 1u);
  state()->cancel();
  await(done);

  EXPECT_EQ(pageCancels, 1);
  EXPECT_FALSE(state());
  EXPECT_TRUE(partialsOf(name).empty());
  EXPECT_FALSE(fs::exists(downloads() / name));
  EXPECT_FALSE(bar()) << "the user stopped it; nothing to report";
}

TEST_F(BrowserTransferTest, a_stream_that_fails_leaves_no_file_and_says_the_download_failed) {
  const auto name = "broken-" + directory_.path().filename().string() + ".bin";
  StreamController<Chunk> chunks;
  auto done = download(name, 100, chunks);
  ASSERT_TRUE(started());
  chunks.add(bytesOf("part"));
  chunks.addError(std::make_exception_ptr(PlatformError("page_gone", "The page went away")));
  await(done);

  EXPECT_FALSE(state());
  EXPECT_TRUE(partialsOf(name).empty());
  EXPECT_FALSE(fs::exists(downloads() / name));
  ASSERT_TRUE(bar());
  EXPECT_EQ(bar()->kind, SnackBarKind::error);
  EXPECT_EQ(bar()->message, "Download failed");
}

TEST_F(BrowserTransferTest, chosen_files_are_handed_over_as_private_copies_in_the_upload_directory) {
  fs::create_directories(directory_ / "home");
  std::ofstream(directory_ / "home" / "a.txt") << "alpha";
  std::ofstream(directory_ / "home" / "b.txt") << "beta";
  const auto staged = run(stageWebUploadFiles(
      container_, test::english,
      {(directory_ / "home" / "a.txt").string(), (directory_ / "home" / "missing.txt").string(),
       (directory_ / "home" / "b.txt").string()}));

  ASSERT_EQ(staged.size(), 2u);
  EXPECT_EQ(fs::path(staged[0]).filename(), "a.txt");
  EXPECT_EQ(contentOf(staged[0]), "alpha");
  EXPECT_EQ(contentOf(staged[1]), "beta");
  for (const auto& path : staged) {
    EXPECT_EQ(fs::path(path).parent_path().parent_path(), directory_ / "tmp" / webUploadDirectoryName);
  }
  EXPECT_FALSE(state());
  ASSERT_TRUE(bar());
  EXPECT_EQ(bar()->message, "Upload failed") << "the missing file is not passed over in silence";
}

// The chooser as the user answers it: the given files, read as the real
// chooser reads the paths it gets.
struct ChooserAnswer {
  std::vector<std::string> paths;
  std::vector<bool> asked;
  Task<std::vector<PickedFile>> pick(bool several, std::string /*title*/) {
    asked.push_back(several);
    co_return co_await pickedLocalFiles(paths);
  }
};

TEST_F(BrowserTransferTest, a_file_input_gets_copies_of_the_chosen_files_and_nothing_when_the_user_cancels) {
  fs::create_directories(directory_ / "home");
  std::ofstream(directory_ / "home" / "one.csv") << "1";
  std::ofstream(directory_ / "home" / "two.csv") << "2";
  ChooserAnswer answer{{(directory_ / "home" / "one.csv").string(), (directory_ / "home" / "two.csv").string()}, {}};
  auto pick = [&](bool several, std::string title) { return answer.pick(several, std::move(title)); };
  const auto pickFor = [&](bool multiple) {
    return run(browserUploadCoordinator.pickForWeb(container_, test::english, WebFileChooserRequest{{".csv"}, multiple},
                                                   "host-1", "/srv/site", pick));
  };

  const auto several = pickFor(true);
  ASSERT_EQ(several.size(), 2u);
  EXPECT_EQ(contentOf(several[1]), "2");
  const auto single = pickFor(false);
  ASSERT_EQ(single.size(), 1u) << "a single input takes one file";
  EXPECT_EQ(contentOf(single[0]), "1");
  EXPECT_EQ(answer.asked, (std::vector<bool>{true, false}));

  answer.paths.clear();
  EXPECT_TRUE(pickFor(true).empty());
  EXPECT_FALSE(state());
  EXPECT_FALSE(bar());
}

}  // namespace
}  // namespace vessa
