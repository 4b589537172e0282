/*
 * Runs the flows that create a folder or a file against a real directory and checks the answer,
 * the disk and the snack bar together. A flow is started, the prompt it opens is filled in by
 * answer() or closed, and the main loop is pumped until its future completes.
 */
#include "ui/files/create_entry_flows.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ui/files/entry_name_prompt.h"
#include "local_files_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// The flows on this computer's shell, answered through the real prompt.
class CreateEntryFlowsTest : public test::LocalFilesFixture {
 protected:
  // The working folder is made before the base class sets up, so it already exists when the shell
  // comes up.
  void SetUp() override {
    folder_ = (dir_.path() / "work").string();
    std::filesystem::create_directories(folder_);
    LocalFilesFixture::SetUp();
  }
  // Types `name` into the prompt and presses Create.
  bool answer(const std::string& name) {
    // Gives false, not a crash, when the prompt is missing or there is more than one, so the
    // caller's assertion reports it.
    if (!panelShown()) return false;
    auto prompts = descendants<ui::EntryNamePrompt>(overlay_->topPanel());
    if (prompts.size() != 1) return false;
    prompts.front()->field().set_text(name);
    return press("Create");
  }

  std::string folder_;
};

TEST_F(CreateEntryFlowsTest, a_new_folder_is_made_reported_and_answered) {
  auto made = ui::createFolderFlow(*context_, "local", folder_).start();
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(says("New folder"));
  // The spaces around the name are there on purpose: the answer and the directory are both plain
  // "drafts".
  ASSERT_TRUE(answer("  drafts "));
  ASSERT_TRUE(pumpUntil([&] { return made.isCompleted(); }, std::chrono::seconds(20)));
  EXPECT_EQ(made.value(), std::optional<std::string>(folder_ + "/drafts"));
  EXPECT_TRUE(fs::is_directory(fs::path(folder_) / "drafts"));
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(bar()->message, "Folder created.");
}

TEST_F(CreateEntryFlowsTest, a_name_in_use_is_reported_and_nothing_is_answered) {
  { std::ofstream(fs::path(folder_) / "notes.md") << "taken"; }
  auto made = ui::createFileFlow(*context_, "local", folder_).start();
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(says("New file"));
  ASSERT_TRUE(answer("notes.md"));
  ASSERT_TRUE(pumpUntil([&] { return made.isCompleted(); }, std::chrono::seconds(20)));
  EXPECT_EQ(made.value(), std::nullopt);
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(bar()->kind, SnackBarKind::error);
  EXPECT_EQ(bar()->message, "That name is already in use. Choose another.");
  // The old content is read back to show that the refused creation did not empty or replace the
  // file.
  std::ifstream kept(fs::path(folder_) / "notes.md");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "taken");
}

TEST_F(CreateEntryFlowsTest, a_cancelled_prompt_makes_nothing) {
  auto made = ui::createFolderFlow(*context_, "local", folder_).start();
  ASSERT_TRUE(panelShown());
  overlay_->closeTop();
  ASSERT_TRUE(pumpUntil([&] { return made.isCompleted(); }));
  EXPECT_EQ(made.value(), std::nullopt);
  // The folder started out empty, so anything in it now would have come from the cancelled flow.
  EXPECT_TRUE(fs::is_empty(folder_));
  EXPECT_EQ(bar(), nullptr);
}

}  // namespace
}  // namespace vessa
