/*
 * Covers making a new file or folder on a host, from the typed name to the message shown. The
 * first tests check the input filter and the message for each outcome without a host. The others
 * create entries over sshd in two steps: createEntry does the work and gives an outcome, then
 * finishEntryCreation reports it in the snack bar and answers the new path on success. They also
 * watch the folder's listings, which must pick up the new entry by themselves.
 */
#include "state/files/entry_creation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "state/files/project_directory_provider.h"
#include "support/english_texts.h"
#include "../agent_cli/sshd_hosts_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

TEST(EntryCreation, a_slash_never_gets_into_the_name) {
  EXPECT_EQ(entryNameInput("a/b/"), "ab");
  // Spaces stay while the name is being typed. They go only on creation, where " notes " becomes
  // "notes".
  EXPECT_EQ(entryNameInput(" notes.md "), " notes.md ");
}

TEST(EntryCreation, each_outcome_is_reported_in_the_words_of_its_kind) {
  struct Case {
    NewEntryKind kind;
    EntryCreation outcome;
    EntryCreationReport report;
  };
  using enum EntryCreation;
  // A taken name reads the same for both kinds, and invalidName shares the words of failed. The
  // expected texts are English because the report is built from the English texts passed in below.
  const std::vector<Case> cases = {
      {NewEntryKind::folder, created, {SnackBarKind::success, "Folder created."}},
      {NewEntryKind::file, created, {SnackBarKind::success, "File created."}},
      {NewEntryKind::folder, exists, {SnackBarKind::error, "That name is already in use. Choose another."}},
      {NewEntryKind::file, exists, {SnackBarKind::error, "That name is already in use. Choose another."}},
      {NewEntryKind::folder, denied, {SnackBarKind::error, "Can't create a folder here. Check folder permissions."}},
      {NewEntryKind::file, denied, {SnackBarKind::error, "Can't create a file here. Check folder permissions."}},
      {NewEntryKind::folder, disconnected, {SnackBarKind::error, "Host not connected"}},
      {NewEntryKind::folder, failed, {SnackBarKind::error, "Couldn't create the folder. Try again."}},
      {NewEntryKind::folder, invalidName, {SnackBarKind::error, "Couldn't create the folder. Try again."}},
      {NewEntryKind::file, failed, {SnackBarKind::error, "Couldn't create the file. Try again."}},
      {NewEntryKind::file, invalidName, {SnackBarKind::error, "Couldn't create the file. Try again."}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entryCreationReport(*test::english, c.kind, c.outcome), c.report) << c.report.message;
  }
}

// A folder on a host over sshd whose listings, with and without hidden
// entries, the test watches as a folder view would.
class EntryCreationHostTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    SshdHostsFixture::SetUp();
    // A skip in the base set-up returns only from that function, so this one has to stop by itself
    // before it uses a host.
    if (IsSkipped()) return;
    auto& box = addHost("box");
    folder_ = (box.home() / "work").string();
    // The folder and its one file must exist before listening starts, so that the first listing
    // has something to find.
    fs::create_directories(folder_);
    { std::ofstream(fs::path(folder_) / "taken") << "a file"; }
    for (bool showHidden : {false, true}) {
      // The hidden flag is part of the key, so the two variants are separate cached listings and
      // refreshing one does not renew the other.
      const auto key = ProjectDirectoryKey{"box", kDefaultProjectDirectoryLimit, folder_, showHidden};
      watching_.push_back(real_->listen(
          projectDirectoryProvider(key), [](const auto&, const auto&) {}, false));
      // Both listings must be complete before a test creates anything. A first listing made
      // afterwards would show the new name even if no refresh took place.
      ASSERT_TRUE(runUntil([&] { return listed(showHidden).has_value(); }, minutes(1)));
    }
  }
  void TearDown() override {
    // The subscriptions go before the base tears down the container they listen to.
    watching_.clear();
    SshdHostsFixture::TearDown();
  }
  // The names in the folder's cached listing once it has one.
  std::optional<std::vector<std::string>> listed(bool showHidden) {
    const auto state = real_->read(projectDirectoryProvider({"box", kDefaultProjectDirectoryLimit, folder_, showHidden}));
    // A listing that is being reloaded counts as none, even if it still carries the earlier names,
    // so a waiting test sees only settled results.
    if (state.isLoading() || !state.hasValue()) return std::nullopt;
    std::vector<std::string> names;
    for (const auto& entry : state.valueOrNull()->entries) names.push_back(entry.name);
    return names;
  }
  // Runs both steps as one and answers the path of the new entry, or nothing when creation did not
  // succeed. The message is then in the snack bar.
  std::optional<std::string> create(NewEntryKind kind, const std::string& name) {
    const auto outcome = run(createEntry(*real_, kind, "box", name, folder_), minutes(1));
    return finishEntryCreation(*real_, *test::english, kind, "box", name, folder_, outcome);
  }
  std::shared_ptr<const SnackBarData> bar() { return real_->read(snackBarSlotProvider)->current(); }

  std::string folder_;
  std::vector<ProviderSubscription> watching_;
};

TEST_F(EntryCreationHostTest, a_new_folder_refreshes_both_hidden_variants_and_answers_its_path) {
  const auto path = create(NewEntryKind::folder, " notes ");
  EXPECT_EQ(path, folder_ + "/notes");
  EXPECT_TRUE(fs::is_directory(fs::path(folder_) / "notes"));
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(bar()->kind, SnackBarKind::success);
  EXPECT_EQ(bar()->message, "Folder created.");
  for (bool showHidden : {false, true}) {
    // The refresh reaches the listings after create has returned, so the test keeps the loop
    // running until the name turns up in each.
    ASSERT_TRUE(runUntil(
        [&] {
          const auto names = listed(showHidden);
          return names && std::find(names->begin(), names->end(), "notes") != names->end();
        },
        minutes(1)))
        << (showHidden ? "with" : "without") << " hidden entries";
  }
}

TEST_F(EntryCreationHostTest, a_name_in_use_is_reported_and_nothing_is_answered) {
  // A file already has this name and a folder is asked for: a clash counts across kinds, and the
  // file must come through unchanged.
  EXPECT_EQ(create(NewEntryKind::folder, "taken"), std::nullopt);
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(bar()->kind, SnackBarKind::error);
  EXPECT_EQ(bar()->message, "That name is already in use. Choose another.");
  EXPECT_TRUE(fs::is_regular_file(fs::path(folder_) / "taken"));

  EXPECT_EQ(create(NewEntryKind::file, "new.txt"), folder_ + "/new.txt");
  EXPECT_EQ(bar()->message, "File created.");
  // The same call that just succeeded must now be refused, and the message has to change from the
  // success before it.
  EXPECT_EQ(create(NewEntryKind::file, "new.txt"), std::nullopt);
  EXPECT_EQ(bar()->message, "That name is already in use. Choose another.");
}

}  // namespace
}  // namespace vessa
