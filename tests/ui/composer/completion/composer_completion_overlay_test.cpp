/*
 * Drives the completion overlay with tokens as the composer's text field would produce them and
 * checks what it lists, chooses and hides. Each test turns a text and cursor position into a
 * token, shows the overlay through the fixture and pumps the GTK loop until the rows are mapped.
 * Slash tokens are answered without a listing; at-sign tokens ask an overridden provider that
 * stays pending until the test completes `listing_`. Chosen texts and requested keys gather in
 * vectors for the checks.
 */
#include "ui/composer/completion/composer_completion_overlay.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "state/agent_control/project_files.h"
#include "ui/gtk_test.h"

namespace vessa {
namespace {

AppTheme lightTheme() { return AppTheme::light(0xFF4682B4); }

// The overlay above a text field in a window; the project's listing is the
// test's to hand over.
class ComposerCompletionOverlayTest : public test::GtkTest {
 protected:
  void SetUp() override {
    test::GtkTest::SetUp();
    // A skip raised in the base SetUp ends only that function, so this one has to return by
    // itself.
    if (IsSkipped()) return;
    container_.emplace(std::vector<ProviderOverride>{projectFilesProvider.overrideWith(
        [this](Ref, const ProjectFilesKey& key) -> Task<std::vector<std::string>> {
          // The key is noted before the wait, so a test can see what was asked while the listing
          // is still pending.
          asked_.push_back(key);
          co_return co_await listing_.future();
        })});
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(420, 300);
    column_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    window_->add(*column_);
  }
  void TearDown() override {
    // The window goes first because the overlay in it was built over `*container_`.
    window_.reset();
    container_.reset();
  }

  ui::ComposerCompletionOverlay& show(ActiveToken token, std::optional<std::string> projectPath = "/home/u/app") {
    overlay_ = Gtk::make_managed<ui::ComposerCompletionOverlay>(
        *container_, std::move(token), AgentKind::claude, "box", std::move(projectPath),
        [this](const std::string& insert) { chosen_.push_back(insert); }, lightTheme, L10nContext());
    column_->pack_end(*overlay_, Gtk::PACK_SHRINK);
    window_->show_all();
    // GTK reports a height of 1 for a widget not yet laid out. The wait is on the column, since
    // the overlay itself may stay hidden.
    pumpUntil([&] { return column_->get_allocated_height() > 1; });
    return *overlay_;
  }
  std::vector<std::string> shownPrimaries() {
    std::vector<std::string> texts;
    // Rows that exist but are not mapped are left out, so this is what a user would see.
    for (auto* row : overlay_->rows()) {
      if (row->get_mapped()) texts.push_back(row->primary().get_text());
    }
    return texts;
  }

  std::optional<ProviderContainer> container_;
  Completer<std::vector<std::string>> listing_;
  std::vector<ProjectFilesKey> asked_;
  std::vector<std::string> chosen_;
  std::unique_ptr<Gtk::Window> window_;
  Gtk::Box* column_ = nullptr;
  ui::ComposerCompletionOverlay* overlay_ = nullptr;
};

TEST_F(ComposerCompletionOverlayTest, a_slash_word_lists_the_matching_commands_and_a_tap_chooses_one) {
  auto& overlay = show(activeToken("/mo", 3));
  ASSERT_TRUE(pumpUntil([&] { return shownPrimaries().size() == 2; }));
  EXPECT_EQ(shownPrimaries(), (std::vector<std::string>{"/model", "/memory"}));
  EXPECT_EQ(overlay.rows()[0]->secondary().get_text(), "Switch model");
  EXPECT_LE(overlay.scroller().get_allocated_height(), 180);
  EXPECT_TRUE(asked_.empty()) << "commands need no listing";
  overlay.rows()[1]->activate();
  EXPECT_EQ(chosen_, std::vector<std::string>{"/memory"});
}

TEST_F(ComposerCompletionOverlayTest, an_at_sign_alone_lists_the_first_thirty_files_once_they_are_listed) {
  auto& overlay = show(activeToken("see @", 5));
  ASSERT_TRUE(pumpUntil([&] { return overlay.loadingRow().get_mapped(); }));
  // One request only, keyed by host and project folder.
  EXPECT_EQ(asked_, (std::vector<ProjectFilesKey>{{"box", "/home/u/app"}}));
  std::vector<std::string> files;
  // Forty names, part0 to part39, exceed the limit of thirty, so the last row shown is index 29,
  // src/part29.cc.
  for (int i = 0; i < 40; ++i) files.push_back("src/part" + std::to_string(i) + ".cc");
  listing_.complete(files);
  ASSERT_TRUE(pumpUntil([&] { return !overlay.rows().empty() && overlay.rows().front()->get_mapped(); }));
  EXPECT_FALSE(overlay.loadingRow().get_mapped());
  ASSERT_EQ(overlay.rows().size(), 30u);
  EXPECT_EQ(overlay.rows()[0]->primary().get_text(), "part0.cc");
  EXPECT_EQ(overlay.rows()[0]->secondary().get_text(), "src/part0.cc");
  // Waiting for the list to grow past 150 first gives the upper bound meaning: a box not yet laid
  // out would pass it at once.
  ASSERT_TRUE(pumpUntil([&] { return overlay.get_allocated_height() > 150; }));
  runUntilIdle();
  EXPECT_LE(overlay.get_allocated_height(), 180) << "scrolls within its box";
  overlay.rows()[29]->activate();
  // The row shows the bare file name, but the inserted text is the at sign and the path relative
  // to the project.
  EXPECT_EQ(chosen_, std::vector<std::string>{"@src/part29.cc"});
}

TEST_F(ComposerCompletionOverlayTest, no_token_no_match_or_no_project_folder_takes_no_space) {
  struct Case {
    const char* name;
    ActiveToken token;
    std::optional<std::string> projectPath;
  };
  // In the first case the at sign stands inside a word and opens no token; in the last the token
  // is good but there is no folder to list.
  const std::vector<Case> cases = {
      {"an e-mail address", activeToken("a@b", 3), "/home/u/app"},
      {"no command matches", activeToken("/zzz", 4), "/home/u/app"},
      {"a session without a project folder", activeToken("@", 1), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& overlay = show(c.token, c.projectPath);
    EXPECT_FALSE(overlay.get_visible());
    EXPECT_FALSE(overlay.get_mapped());
    // The next case needs an empty column. The overlay is a managed widget, so nothing touches it
    // after this.
    column_->remove(overlay);
  }
  EXPECT_TRUE(asked_.empty());
}

TEST_F(ComposerCompletionOverlayTest, typing_on_filters_again_and_a_space_closes_it) {
  auto& overlay = show(activeToken("/", 1));
  ASSERT_TRUE(pumpUntil([&] { return shownPrimaries().size() == 13; }));
  overlay.setToken(activeToken("/mo", 3));
  ASSERT_TRUE(pumpUntil([&] { return shownPrimaries().size() == 2; }));
  // The cursor at 7 is behind the space, so the command word has ended and no token is active
  // there.
  overlay.setToken(activeToken("/model ", 7));
  ASSERT_TRUE(pumpUntil([&] { return !overlay.get_mapped(); }));
}

}  // namespace
}  // namespace vessa
