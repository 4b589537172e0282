#include "ui/files/project_folder_picker.h"

#include <gdk/gdkkeysyms.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "domain/files/project_folder_choice.h"
#include "support/english_texts.h"
#include "ui/files/breadcrumb.h"
#include "ui/files/entry_name_prompt.h"
#include "ui/files/level_list_rows.h"
#include "ui/kit/action_button.h"
#include "local_files_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using Action = ProjectFolderPickerAction;

// The picker over the frame's overlay and this computer's own shell, in a
// folder of the test's own whose names a shell would take apart.
class ProjectFolderPickerPaneTest : public test::LocalFilesFixture {
 protected:
  void SetUp() override {
    root_ = dir_.path() / "work";
    fs::create_directories(root_ / "app" / "src");
    fs::create_directories(root_ / quoted_ / "inner");
    fs::create_directories(root_ / ".hidden");
    { std::ofstream(root_ / "notes.txt") << "a file"; }
    LocalFilesFixture::SetUp();
  }

  Future<std::optional<std::string>> show(std::string hostId, const fs::path& start) {
    return ui::showProjectFolderPicker(*context_, std::move(hostId), start.string());
  }
  ui::ProjectFolderPickerPane* pane() {
    auto found = descendants<ui::ProjectFolderPickerPane>(overlay_->topPanel());
    return found.empty() ? nullptr : found.front();
  }
  // Waits for the picker on top to be at `path` with its listing in.
  bool listed(const fs::path& path) {
    return pumpUntil(
        [&] {
          auto* shown = pane();
          if (shown == nullptr || shown->picker().path() != path.string()) return false;
          auto& list = shown->list();
          return list.model().scope().path == path.string() && !list.model().state().isLoading() &&
                 list.view().body != LevelListBody::spinner;
        },
        std::chrono::seconds(20));
  }
  std::vector<std::string> names() {
    std::vector<std::string> shown;
    for (const auto& entry : pane()->list().view().entries) shown.push_back(entry.name);
    std::sort(shown.begin(), shown.end());
    return shown;
  }
  // A folder's row is built once the list has laid it out.
  bool pressRow(const std::string& name) {
    return pumpUntil([&] { return press(name); });
  }
  // Types `name` into the name prompt on top and presses Create.
  bool answer(const std::string& name) {
    if (!panelShown(2)) return false;
    auto prompts = descendants<ui::EntryNamePrompt>(overlay_->topPanel());
    if (prompts.size() != 1) return false;
    prompts.front()->field().set_text(name);
    return press("Create");
  }
  // An icon button is told apart by what a screen reader says of it, which
  // must be its tooltip.
  void expectIconButtonsNamedByTooltips() {
    for (const auto action : {Action::parentFolder, Action::createFolder, Action::hiddenEntries}) {
      auto* button = pane()->button(action);
      if (button == nullptr) continue;
      EXPECT_TRUE(button->paintState().iconOnly);
      EXPECT_FALSE(std::string(button->get_tooltip_text()).empty());
      EXPECT_EQ(std::string(button->get_accessible()->get_name()), std::string(button->get_tooltip_text()));
    }
  }
  bool resolved(Future<std::optional<std::string>>& chosen) {
    return pumpUntil([&] { return chosen.isCompleted(); }, std::chrono::seconds(10));
  }

  const std::string quoted_ = "it's \"x\" $HOME";
  fs::path root_;
};

TEST_F(ProjectFolderPickerPaneTest, only_folders_are_listed_and_the_hidden_toggle_adds_dot_folders) {
  auto chosen = show("local", root_);
  ASSERT_TRUE(panelShown());
  ASSERT_TRUE(listed(root_));
  EXPECT_EQ(names(), (std::vector<std::string>{"app", quoted_}));
  expectIconButtonsNamedByTooltips();
  ASSERT_NE(pane()->button(Action::hiddenEntries), nullptr);
  EXPECT_FALSE(pane()->button(Action::hiddenEntries)->paintState().active);

  ASSERT_TRUE(press("Hidden files are hidden. Select to show."));
  ASSERT_TRUE(listed(root_));
  ASSERT_TRUE(pumpUntil([&] { return names().size() == 3; }, std::chrono::seconds(20)));
  EXPECT_EQ(names(), (std::vector<std::string>{".hidden", "app", quoted_}));
  EXPECT_TRUE(pane()->button(Action::hiddenEntries)->paintState().active);
  expectIconButtonsNamedByTooltips();

  ASSERT_TRUE(press("Hidden files are shown. Select to hide."));
  ASSERT_TRUE(pumpUntil([&] { return names().size() == 2; }, std::chrono::seconds(20)));
  EXPECT_FALSE(pane()->button(Action::hiddenEntries)->paintState().active);
  overlay_->closeTop();
  ASSERT_TRUE(resolved(chosen));
  EXPECT_EQ(chosen.value(), std::nullopt) << "dismissed";
}

TEST_F(ProjectFolderPickerPaneTest, rows_crumbs_and_the_parent_button_walk_folders_whose_names_hold_quotes) {
  auto chosen = show("local", root_);
  ASSERT_TRUE(panelShown());
  ASSERT_TRUE(listed(root_));
  ASSERT_TRUE(pressRow("app"));
  ASSERT_TRUE(listed(root_ / "app"));
  EXPECT_EQ(names(), std::vector<std::string>{"src"});
  ASSERT_TRUE(press("Open parent folder"));
  ASSERT_TRUE(listed(root_));

  ASSERT_TRUE(pressRow(quoted_));
  ASSERT_TRUE(listed(root_ / quoted_));
  ASSERT_TRUE(pressRow("inner"));
  ASSERT_TRUE(listed(root_ / quoted_ / "inner"));
  // The breadcrumb runs from "/": its crumb for the quoted folder goes back there.
  auto crumbs = descendants<ui::Breadcrumb>(pane());
  ASSERT_EQ(crumbs.size(), 1u);
  const auto& shown = crumbs.front()->crumbs();
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown.front().path, "/");
  EXPECT_EQ(shown.back().path, (root_ / quoted_ / "inner").string());
  const auto back = shown.size() - 2;
  gboolean handled = FALSE;
  g_signal_emit_by_name(crumbs.front()->text().gobj(), "activate-link", ui::Breadcrumb::crumbLink(back).c_str(),
                        &handled);
  EXPECT_TRUE(handled);
  ASSERT_TRUE(listed(root_ / quoted_));
  EXPECT_EQ(names(), std::vector<std::string>{"inner"});

  ASSERT_TRUE(press("Select"));
  ASSERT_TRUE(resolved(chosen));
  EXPECT_EQ(chosen.value(), std::optional<std::string>((root_ / quoted_).string()));
}

TEST_F(ProjectFolderPickerPaneTest, a_folder_created_here_is_entered_and_select_answers_its_path) {
  auto chosen = show("local", root_);
  ASSERT_TRUE(panelShown());
  ASSERT_TRUE(listed(root_));
  ASSERT_TRUE(press("Create folder here"));
  ASSERT_TRUE(answer("  drafts "));
  ASSERT_TRUE(listed(root_ / "drafts"));
  EXPECT_TRUE(fs::is_directory(root_ / "drafts"));
  EXPECT_EQ(pane()->list().view().body, LevelListBody::empty);
  EXPECT_NE(pane()->button(Action::parentFolder), nullptr);
  expectIconButtonsNamedByTooltips();
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(bar()->message, "Folder created.");

  ASSERT_TRUE(press("Select"));
  ASSERT_TRUE(resolved(chosen));
  EXPECT_EQ(chosen.value(), std::optional<std::string>((root_ / "drafts").string()));
}

TEST_F(ProjectFolderPickerPaneTest, a_folder_that_cannot_be_listed_shows_the_error_and_can_still_be_selected) {
  struct Case {
    std::string what;
    fs::path folder;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing", root_ / "gone", "Folder not found. Go back."},
      {"a file", root_ / "notes.txt", "Folder not found. Go back."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto chosen = show("local", c.folder);
    ASSERT_TRUE(panelShown());
    ASSERT_TRUE(listed(c.folder));
    EXPECT_EQ(pane()->list().view().body, LevelListBody::error);
    auto rows = descendants<ui::ErrorRow>(&pane()->list().centre());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front()->message().get_text(), c.message);
    ASSERT_TRUE(press("Select"));
    ASSERT_TRUE(resolved(chosen));
    EXPECT_EQ(chosen.value(), std::optional<std::string>(c.folder.string()));
  }
}

TEST_F(ProjectFolderPickerPaneTest, tab_from_a_folder_row_goes_down_the_rows_and_on_to_select) {
  auto chosen = show("local", root_);
  ASSERT_TRUE(panelShown());
  ASSERT_TRUE(listed(root_));
  Gtk::Button* first = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    for (auto* button : descendants<Gtk::Button>(&pane()->list())) {
      if (nameOf(*button) == "app") first = button;
    }
    return first != nullptr && first->get_allocated_height() > 1;
  }));
  first->grab_focus();
  std::vector<std::string> reached;
  for (int press = 0; press < 12 && (reached.empty() || reached.back() != "Select"); ++press) {
    sendKey(*window_, GDK_KEY_Tab);
    auto* button = dynamic_cast<Gtk::Button*>(window_->get_focus());
    reached.push_back(button != nullptr ? nameOf(*button) : "");
  }
  ASSERT_FALSE(reached.empty());
  EXPECT_EQ(reached.front(), quoted_) << "the row below first";
  EXPECT_EQ(reached.back(), "Select");
  EXPECT_EQ(std::count(reached.begin(), reached.end(), "app"), 0) << "never back to the row it left";
  sendKey(*window_, GDK_KEY_Return);
  ASSERT_TRUE(resolved(chosen));
  EXPECT_EQ(chosen.value(), std::optional<std::string>(root_.string()));
}

TEST_F(ProjectFolderPickerPaneTest, find_recent_projects_is_offered_on_this_computer_only) {
  auto local = show("local", root_);
  ASSERT_TRUE(panelShown());
  ASSERT_TRUE(listed(root_));
  ASSERT_TRUE(press("Find recent projects"));
  ASSERT_TRUE(resolved(local));
  EXPECT_EQ(local.value(), std::optional<std::string>(std::string(kFindRecentProjectsMarker)));

  auto other = show("box", "/");
  ASSERT_TRUE(panelShown());
  EXPECT_EQ(pane()->button(Action::parentFolder), nullptr) << "the root has no parent";
  EXPECT_EQ(pane()->button(Action::findRecentProjects), nullptr);
  EXPECT_FALSE(press("Find recent projects"));
  expectIconButtonsNamedByTooltips();
  overlay_->closeTop();
  ASSERT_TRUE(resolved(other));
  EXPECT_EQ(other.value(), std::nullopt);
}

}  // namespace
}  // namespace vessa
