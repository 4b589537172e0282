/*
 * Tests a button that passes its path to the composer currently registered for paths, and hides
 * while there is none or the path is blank. The fixture plays the composer: it reports an action
 * to the shared provider under an owner and releases it again, and the action records what the
 * button inserts.
 */
#include "ui/composer/composer_insert_path_button.h"

#include <gtkmm/window.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "state/composer/composer_path_insert.h"
#include "ui/gtk_test.h"

namespace vessa {
namespace {

AppTheme lightTheme() { return AppTheme::light(0xFF4682B4); }

// The button in a window beside whichever composer takes paths: the test
// registers and releases that composer's action itself.
class ComposerInsertPathButtonTest : public test::GtkTest {
 protected:
  ui::ComposerInsertPathButton& show(std::string path, bool isDir) {
    button_ = Gtk::make_managed<ui::ComposerInsertPathButton>(container_, std::move(path), isDir, lightTheme,
                                                              L10nContext());
    window_ = std::make_unique<Gtk::Window>();
    window_->add(*button_);
    window_->show_all();
    pumpUntil([&] { return window_->get_mapped(); });
    return *button_;
  }
  // The owner serves as an identity, so the tests pass addresses of local variables that differ
  // from each other.
  void composerTakesPaths(const void* owner) {
    container_.read(composerPathInsertProvider)
        ->report(owner, std::make_shared<const ComposerPathInsertAction>(
                            [this](const std::string& path, bool isDir) { inserted_.emplace_back(path, isDir); }));
  }
  void composerGone(const void* owner) { container_.read(composerPathInsertProvider)->release(owner); }

  // Declared before `window_` and therefore destroyed after it, because the button in the window
  // was built over this container.
  ProviderContainer container_;
  std::unique_ptr<Gtk::Window> window_;
  ui::ComposerInsertPathButton* button_ = nullptr;
  std::vector<std::pair<std::string, bool>> inserted_;
};

TEST_F(ComposerInsertPathButtonTest, shows_only_while_a_composer_takes_paths_and_inserts_the_shown_one) {
  const int older = 0, newer = 0;
  auto& button = show("/w/app/src", true);
  EXPECT_FALSE(button.get_visible()) << "no composer";
  composerTakesPaths(&older);
  EXPECT_TRUE(button.get_visible());
  EXPECT_FALSE(button.get_can_focus());
  EXPECT_EQ(button.get_tooltip_text(), "Insert path into prompt");
  // One click hands on both the path and whether it is a folder.
  button.clicked();
  EXPECT_EQ(inserted_, (std::vector<std::pair<std::string, bool>>{{"/w/app/src", true}}));

  // The newest composer owns the action: its going hides the button even
  // with the older one still there.
  composerTakesPaths(&newer);
  composerGone(&newer);
  EXPECT_FALSE(button.get_visible());
}

TEST_F(ComposerInsertPathButtonTest, a_blank_path_shows_nothing_and_inserts_nothing) {
  const int owner = 0;
  composerTakesPaths(&owner);
  // Two spaces, not an empty string: a path of blanks alone counts as none.
  auto& button = show("  ", false);
  EXPECT_FALSE(button.get_visible());
  // The click is made from code, which works on a hidden button too, so hiding alone would not
  // keep the path from being inserted.
  button.clicked();
  EXPECT_TRUE(inserted_.empty());
  button.setPath("/w/app/README.md", false);
  // The composer is still registered, so a real path is all that was lacking.
  EXPECT_TRUE(button.get_visible());
}

}  // namespace
}  // namespace vessa
