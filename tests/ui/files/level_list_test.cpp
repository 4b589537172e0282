/*
 * Runs the folder list against real folders in a temporary directory, listed through this
 * computer's shell. Tests write files with fixed modification times, show the list in its own
 * window, and then read its view state, its rows and the events its callbacks recorded. Index 0 is
 * the freshest entry and sits at the bottom; extra lines such as load-more or a failed refresh
 * take the index after the last entry and so appear on top. Listings finish asynchronously, so
 * checks wait by pumping the main loop.
 */
#include "ui/files/level_list.h"

#include <gtkmm/window.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "l10n/gen/app_localizations.h"
#include "state/app_core/app_lifecycle_provider.h"
#include "state/files/project_directory_provider.h"
#include "support/english_texts.h"
#include "support/host_script_harness.h"
#include "ui/files/file_row.h"
#include "ui/files/level_list_rows.h"
#include "local_files_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// Later than any birth time the files get, so the times set decide freshness.
constexpr long long kFuture = 2'000'000'000;

// A folder list in a window of its own over this computer's shell, whose
// home has the shims the listing script finds first on its PATH.
class LevelListTest : public test::LocalFilesFixture {
 protected:
  // The list is built on the fixture's container and sits in the window, so it goes first, then
  // the window, and the base fixture last.
  void TearDown() override {
    list_.reset();
    listWindow_.reset();
    LocalFilesFixture::TearDown();
  }

  fs::path folder(const std::string& name) {
    const auto path = dir_.path() / name;
    fs::create_directories(path);
    return path;
  }
  // The time is set after the write, because writing would change it again; the temporary stream
  // is closed by the end of its statement. The file holds one byte, which is why its row reads "1
  // B".
  static void touch(const fs::path& path, long long seconds) {
    std::ofstream(path) << "x";
    test::FakeAgentHost::setModificationTime(path, seconds);
  }
  // Every listing from here on takes `seconds` longer, so what shows while
  // one loads can be read.
  void slowListings(int seconds) {
    // Puts a `sort` ahead of the real one on the PATH: it sleeps, then hands its arguments to the
    // real tool. That tool is written in by the path findHostTool returns, not by bare name, which
    // would find this script again.
    const auto bin = home() / ".vessalink/bin";
    fs::create_directories(bin);
    std::ofstream(bin / "sort") << "#!/bin/sh\nsleep " << seconds << "\nexec " << test::findHostTool("sort").string()
                                << " \"$@\"\n";
    fs::permissions(bin / "sort", fs::perms(0755));
  }

  // Fills in the host and the three callbacks itself, overwriting what the caller set there; a
  // test chooses the path and the display options. Each callback adds a line such as "enter /path"
  // to events_, so both the kind and the order of events can be checked. A second call replaces
  // the list and its window, but events_ keeps growing.
  void show(ui::LevelListParams params, int height = 600) {
    params.hostId = "local";
    params.onEnter = [this](const std::string& path) { events_.push_back("enter " + path); };
    params.onSelect = [this](const std::string& path) { events_.push_back("select " + path); };
    params.onOpenFile = [this](const ProjectFileEntry& entry) { events_.push_back("open " + entry.path); };
    list_ = std::make_unique<ui::LevelList>(*container_, test::english, [] { return AppTheme::light(0xFF4682B4); },
                                            std::move(params));
    listWindow_ = std::make_unique<Gtk::Window>();
    listWindow_->set_default_size(420, height);
    listWindow_->add(*list_);
    listWindow_->show_all();
  }
  // Needs both: the model is done loading and the view has left its spinner. A listing that failed
  // counts as listed too, so tests that expect an error can wait on this as well.
  bool listed() {
    return pumpUntil([&] { return !list_->model().state().isLoading() && list_->view().body != LevelListBody::spinner; },
                     std::chrono::seconds(20));
  }
  // How far above the list's bottom edge a shown row starts, or none.
  std::optional<double> heightOf(int index) {
    // Margins count from the bottom edge, so a larger value means higher up. A row that is not
    // displayed gives none, so callers wait for isDisplayed before they dereference the result.
    const auto place = list_->list().placeOf(index);
    if (!place.displayed) return std::nullopt;
    return place.leadingMargin;
  }
  // Looks only at the last index, where the load-more line goes. Gives null when that row is of
  // another kind. Callers ask again after each change instead of keeping the pointer, since the
  // row may be replaced.
  ui::LoadMoreRow* loadMoreRow() {
    auto found = descendants<ui::LoadMoreRow>(list_->rowAt(list_->view().itemCount() - 1));
    return found.empty() ? nullptr : found.front();
  }

  std::unique_ptr<ui::LevelList> list_;
  std::unique_ptr<Gtk::Window> listWindow_;
  std::vector<std::string> events_;
};

TEST_F(LevelListTest, a_large_folder_shows_its_freshest_at_the_bottom_and_loads_older_ones_from_the_top) {
  const auto many = folder("many");
  // The number in the name rises with the time: f1599 is the freshest and f1000 the oldest. With
  // 500 entries listed, the last one in is f1100, and the 100 files from f1099 down are left for
  // the next part.
  for (int i = 0; i < 600; ++i) touch(many / ("f" + std::to_string(1000 + i)), kFuture + i);
  show({.path = many.string()});
  ASSERT_TRUE(listed());
  ASSERT_EQ(list_->view().entries.size(), 500u);
  EXPECT_EQ(list_->view().entries.front().name, "f1599");
  EXPECT_EQ(list_->view().entries.back().name, "f1100");
  ASSERT_TRUE(list_->view().loadMore);
  // 500 entries at indexes 0 to 499, plus the load-more row at index 500.
  ASSERT_EQ(list_->view().itemCount(), 501);

  ASSERT_TRUE(pumpUntil([&] { return list_->list().isDisplayed(0) && list_->list().isDisplayed(1); }));
  EXPECT_DOUBLE_EQ(*heightOf(0), 0) << "the freshest sits at the bottom";
  EXPECT_GT(*heightOf(1), *heightOf(0));

  // Scrolling up to the end of the list builds the load-more row, which
  // asks for the older part by itself.
  slowListings(2);
  // The listings are slowed before this jump, because building row 500 starts the request on its
  // own and the loading state would otherwise be easy to miss.
  list_->list().jumpTo(500, 0, 0);
  ASSERT_TRUE(pumpUntil([&] { return list_->model().limit() == 1000; }));
  ASSERT_TRUE(pumpUntil([&] { return loadMoreRow() != nullptr && loadMoreRow()->loading(); }));
  EXPECT_TRUE(list_->view().loadingMore);
  EXPECT_EQ(list_->view().entries.size(), 500u) << "the shown part stays while the rest loads";
  ASSERT_TRUE(pumpUntil([&] { return !list_->model().state().isLoading(); }, std::chrono::seconds(20)));
  EXPECT_EQ(list_->view().entries.size(), 600u);
  // 600 files fit under the new limit of 1000, so nothing older is left to ask for.
  EXPECT_FALSE(list_->view().loadMore);
  EXPECT_EQ(list_->view().entries.back().name, "f1000");
}

TEST_F(LevelListTest, a_tap_on_load_older_items_grows_the_limit_and_shows_the_loading_line) {
  // Only folders listed: among the 500 freshest entries two are folders, so
  // the load-more line shows without a scroll.
  const auto mixed = folder("mixed");
  // 598 files and three folders make 601 entries. The freshest 500 hold new-folder (+1000),
  // mid-folder (+300) and the files from +597 down to +100; old-folder (-10) is the oldest of all
  // and falls outside.
  for (int i = 0; i < 598; ++i) touch(mixed / ("f" + std::to_string(1000 + i)), kFuture + i);
  fs::create_directories(mixed / "old-folder");
  test::FakeAgentHost::setModificationTime(mixed / "old-folder", kFuture - 10);
  fs::create_directories(mixed / "new-folder");
  test::FakeAgentHost::setModificationTime(mixed / "new-folder", kFuture + 1000);
  fs::create_directories(mixed / "mid-folder");
  test::FakeAgentHost::setModificationTime(mixed / "mid-folder", kFuture + 300);
  show({.path = mixed.string(), .directoriesOnly = true});
  ASSERT_TRUE(listed());
  ASSERT_EQ(list_->view().entries.size(), 2u);
  // Index 2 is the load-more line, after the two folders. Its button has to exist as well, since
  // the test clicks it below.
  ASSERT_TRUE(pumpUntil([&] {
    return list_->list().isDisplayed(2) && loadMoreRow() != nullptr && loadMoreRow()->button() != nullptr;
  }));
  EXPECT_GT(*heightOf(2), *heightOf(1)) << "the load-more line sits above the folders";
  EXPECT_EQ(list_->model().limit(), 500);

  slowListings(2);
  loadMoreRow()->button()->clicked();
  // Checked without pumping: the click itself raises the limit, before any listing comes back.
  EXPECT_EQ(list_->model().limit(), 1000);
  ASSERT_TRUE(pumpUntil([&] { return loadMoreRow() != nullptr && loadMoreRow()->loading(); }));
  const auto loading = descendants<Gtk::Label>(loadMoreRow());
  ASSERT_FALSE(loading.empty());
  EXPECT_EQ(loading.back()->get_text(), "Loading older items…");
  ASSERT_TRUE(pumpUntil([&] { return !list_->model().state().isLoading(); }, std::chrono::seconds(20)));
  // The limit of 1000 covers all 601 entries, so old-folder is now found and the load-more line
  // goes away.
  EXPECT_EQ(list_->view().entries.size(), 3u);
  EXPECT_FALSE(list_->view().loadMore);
}

TEST_F(LevelListTest, a_failed_refresh_keeps_the_list_and_adds_the_inline_row) {
  const auto gone = folder("gone");
  touch(gone / "a.txt", kFuture);
  touch(gone / "b.txt", kFuture + 1);
  show({.path = gone.string()});
  ASSERT_TRUE(listed());
  ASSERT_EQ(list_->view().itemCount(), 2);
  ASSERT_TRUE(pumpUntil([&] { return list_->list().isDisplayed(1); }));
  // Counts how many of the two rows get destroyed. A list that rebuilt its rows on the failed
  // refresh would look the same but raise this count.
  test::FinalizeWatch shownRows;
  shownRows.watch(*list_->rowAt(0));
  shownRows.watch(*list_->rowAt(1));

  fs::remove_all(gone);
  // Coming back to the foreground refreshes the folder.
  auto lifecycle = container_->read(appLifecycleProvider);
  lifecycle->set(AppLifecycleState::hidden);
  lifecycle->set(AppLifecycleState::resumed);
  ASSERT_TRUE(pumpUntil([&] { return list_->view().refreshFailed; }, std::chrono::seconds(20)));
  // With entries already shown, a failure leaves the body a list and only sets refreshFailed; the
  // error body is for a folder that has nothing to show.
  EXPECT_EQ(list_->view().body, LevelListBody::list);
  EXPECT_EQ(list_->view().entries.size(), 2u);
  ASSERT_EQ(list_->view().itemCount(), 3);
  ASSERT_TRUE(pumpUntil([&] { return list_->list().isDisplayed(2); }));
  EXPECT_GT(*heightOf(2), *heightOf(1)) << "the inline row sits on top";
  EXPECT_EQ(shownRows.finalizedCount(), 0u) << "the rows shown are kept, not built again";
  auto rows = descendants<ui::ErrorRow>(list_->rowAt(2));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front()->message().get_text(), "Refresh failed. Showing cached folder contents.");

  fs::create_directories(gone);
  // The folder comes back with a single new file, so a count of one proves that retry read the
  // disk and replaced the two cached entries.
  touch(gone / "c.txt", kFuture + 2);
  rows.front()->retry().clicked();
  ASSERT_TRUE(pumpUntil([&] { return !list_->view().refreshFailed && list_->view().entries.size() == 1; },
                        std::chrono::seconds(20)));
}

TEST_F(LevelListTest, a_folder_that_cannot_be_entered_shows_the_error_in_place_of_the_list) {
  show({.path = (dir_.path() / "missing").string()});
  ASSERT_TRUE(listed());
  EXPECT_EQ(list_->view().body, LevelListBody::error);
  // The error row is searched for in the centre area, not in the list, which is hidden in this
  // state.
  auto rows = descendants<ui::ErrorRow>(&list_->centre());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front()->message().get_text(), "Folder not found. Go back.");
  EXPECT_FALSE(list_->list().get_visible());
}

TEST_F(LevelListTest, rows_show_their_kind_and_taps_enter_folders_and_open_the_rest) {
  const auto mixed = folder("kinds");
  fs::create_directories(mixed / "src");
  test::FakeAgentHost::setModificationTime(mixed / "src", kFuture + 3);
  touch(mixed / "app.ts", kFuture + 2);
  // The link gets no time of its own choosing, so it keeps its creation time. That is earlier than
  // kFuture and puts it third, after src (+3) and app.ts (+2).
  fs::create_symlink(mixed / "nowhere", mixed / "dangling");
  show({.path = mixed.string(), .selectedPath = (mixed / "app.ts").string()});
  ASSERT_TRUE(listed());
  ASSERT_EQ(list_->view().itemCount(), 3);
  ASSERT_TRUE(pumpUntil([&] { return list_->list().isDisplayed(2); }));
  ui::FileRow* rows[3] = {list_->fileRowAt(0), list_->fileRowAt(1), list_->fileRowAt(2)};
  for (auto* row : rows) ASSERT_NE(row, nullptr);
  EXPECT_EQ(rows[0]->entry().name, "src");
  EXPECT_EQ(rows[1]->entry().name, "app.ts");
  EXPECT_EQ(rows[2]->entry().name, "dangling");

  // A link whose target is gone cannot be read: dimmed, with a lock.
  EXPECT_TRUE(rows[2]->showsLock());
  EXPECT_TRUE(rows[2]->showsLink());
  EXPECT_NEAR(rows[2]->nameOpacity(), 0.5, 0.01);
  EXPECT_FALSE(rows[1]->showsLock());
  EXPECT_DOUBLE_EQ(rows[1]->nameOpacity(), 1.0);
  EXPECT_TRUE(rows[1]->look().selected);
  EXPECT_EQ(rows[1]->sizeText(), "1 B");
  EXPECT_EQ(rows[0]->sizeText(), "");
  EXPECT_EQ(std::string(rows[1]->get_accessible()->get_name()), "app.ts");
  // The size is painted, so the row says it to a screen reader too.
  EXPECT_EQ(std::string(rows[1]->get_accessible()->get_description()), "1 B");
  EXPECT_EQ(std::string(rows[0]->get_accessible()->get_description()), "");

  // The folder gives one event, the file two: it is selected first, then opened. The whole vector
  // is compared, so an extra event or another order fails too.
  rows[0]->clicked();
  rows[1]->clicked();
  const auto expected = std::vector<std::string>{"enter " + (mixed / "src").string(),
                                                 "select " + (mixed / "app.ts").string(),
                                                 "open " + (mixed / "app.ts").string()};
  EXPECT_EQ(events_, expected);
}

// A bundle opens with a click; held, its row enters it as a folder instead,
// and the release that ends the hold opens nothing.
TEST_F(LevelListTest, a_held_bundle_row_enters_the_bundle_and_its_release_opens_nothing) {
  const auto apps = folder("apps");
  fs::create_directories(apps / "Tool.app");
  // The test turns bundle handling on, so that "Tool.app" is shown as a bundle instead of a plain
  // folder.
  show({.path = apps.string(), .appBundles = true});
  ASSERT_TRUE(listed());
  ASSERT_TRUE(pumpUntil([&] { return list_->list().isDisplayed(0) && list_->fileRowAt(0)->get_mapped(); }));
  holdWidget(*list_->fileRowAt(0), std::chrono::milliseconds(1200));
  EXPECT_FALSE(list_->model().isOpening((apps / "Tool.app").string())) << "the release also opened the bundle";
  // Exactly one event: the hold entered the bundle, and letting go added nothing.
  EXPECT_EQ(events_, std::vector<std::string>{"enter " + (apps / "Tool.app").string()});
}

TEST_F(LevelListTest, the_keyboard_follows_into_the_folder_its_row_opened_and_stays_out_otherwise) {
  const auto top = folder("top");
  // No times are set here, so either folder may end up in row 0. Both have a subfolder, so
  // whichever is entered has a row that could take the focus.
  fs::create_directories(top / "inner" / "deeper");
  fs::create_directories(top / "other" / "more");
  for (const bool focused : {true, false}) {
    SCOPED_TRACE(focused ? "a row had the focus" : "the focus was elsewhere");
    show({.path = top.string()});
    ASSERT_TRUE(listed());
    ASSERT_TRUE(pumpUntil([&] { return list_->fileRowAt(0) != nullptr && list_->fileRowAt(0)->get_mapped(); }));
    // A new window gives its first row the focus by itself.
    if (focused) {
      list_->fileRowAt(0)->grab_focus();
    } else {
      listWindow_->unset_focus();
    }
    const auto entered = list_->fileRowAt(0)->entry().path;
    // Changes the path on the same list, as moving into a folder does; calling show() would build
    // a new window, with a focus of its own.
    auto params = list_->params();
    params.path = entered;
    list_->setParams(params);
    ASSERT_TRUE(listed());
    ASSERT_TRUE(pumpUntil([&] { return list_->fileRowAt(0) != nullptr && list_->fileRowAt(0)->get_mapped(); }));
    // The condition never holds, so this just runs the loop for 100 ms and lets a late focus
    // change land before the check.
    pumpUntil([] { return false; }, std::chrono::milliseconds(100));
    auto* focus = listWindow_->get_focus();
    // The focus may be on the row or on a widget inside it. One expression serves both rounds: it
    // must be true when a row had the focus before, and false when none had.
    EXPECT_EQ(focus != nullptr && (focus == list_->fileRowAt(0) || focus->is_ancestor(*list_->fileRowAt(0))), focused)
        << "the new folder's bottom row";
  }
}

}  // namespace
}  // namespace vessa
