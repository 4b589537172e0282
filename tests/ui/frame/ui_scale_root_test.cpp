#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <memory>
#include <vector>

#include "domain/frame/ui_scale.h"
#include "engine/messenger.h"
#include "platform/engine_binding.h"
#include "state/settings/device_preferences.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "ui/app/vessa_link_app.h"
#include "ui/frame/ui_scale_scope.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/kit/unified_overlay.h"

namespace vessa {
namespace {

Gtk::Label* labelWithText(Gtk::Widget& widget, const std::string& text) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label != nullptr && label->get_text() == text) return label;
  auto* container = dynamic_cast<Gtk::Container*>(&widget);
  if (container == nullptr) return nullptr;
  for (auto* child : container->get_children()) {
    if (auto* found = labelWithText(*child, text)) return found;
  }
  return nullptr;
}

class UiScaleRootTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    environment_.set("HOME", directory_.path().string());
    container_ =
        std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{test::pathsInsideOverride(directory_)});
    bindEngine(&engine_);
  }
  void TearDown() override {
    window_.reset();
    // A closed overlay lets go of its panels on the loop, and they still
    // reach the container's snack bar slot.
    runUntilIdle();
    container_.reset();
    bindEngine(nullptr);
    runUntil([&] { return loop().externalWork() == 0; });
  }

  test::TempDir directory_;
  test::ScopedEnvironment environment_;
  engine::Engine engine_;
  std::unique_ptr<ProviderContainer> container_;
  std::unique_ptr<Gtk::Window> window_;
};

TEST_F(UiScaleRootTest, compact_draws_the_root_smaller_and_moves_the_wide_layout_from_750_to_675_pixels) {
  struct Case {
    UiScaleMode mode;
    int windowWidth;
    // The dialog's panel: 72 from each side when wide, 16 when narrow, in
    // the scale's units.
    int panelWidth;
    int buttonHeight;
  };
  const Case cases[] = {
      {UiScaleMode::standard, 749, 717, 44},
      {UiScaleMode::standard, 750, 606, 44},
      {UiScaleMode::compact, 674, 645, 39},
      {UiScaleMode::compact, 675, 545, 39},
  };
  std::vector<int> entryHeights, titleHeights;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(valueName(c.mode)) + " at " + std::to_string(c.windowWidth));
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(c.windowWidth, 800);
    auto* root = Gtk::make_managed<ui::VessaLinkApp>(*container_, *window_);
    window_->add(*root);
    window_->show_all();
    auto written = container_->read(devicePreferencesProvider.notifier())->setUiScaleMode(c.mode);
    auto& overlay = root->overlay();
    ASSERT_TRUE(pumpUntil([&] {
      return written.isCompleted() && ui::UiScaleScope::factorOf(overlay) == uiScaleFactor(c.mode) &&
             overlay.get_allocated_width() == c.windowWidth;
    }));

    auto* entry = Gtk::make_managed<Gtk::Entry>();
    auto* confirm = Gtk::make_managed<ui::AppActionButton>("Keep running", ActionStyle::primary,
                                                           [root] { return root->paintedTheme(); });
    ui::OverlayOptions options;
    options.title = "Vessa Link keeps running";
    const auto titleText = options.title;
    options.content = entry;
    options.actions = {confirm};
    options.asDialog = true;
    auto closed = overlay.show(std::move(options));
    auto* panel = overlay.topPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return panel->get_allocated_width() == c.panelWidth; }))
        << "panel " << panel->get_allocated_width();
    EXPECT_EQ(confirm->get_allocated_height(), c.buttonHeight) << "the painted button";
    int minimum = 0, natural = 0;
    entry->get_preferred_height(minimum, natural);
    entryHeights.push_back(minimum);
    auto* title = labelWithText(*panel, titleText);
    ASSERT_NE(title, nullptr);
    titleHeights.push_back(title->get_allocated_height());
    overlay.closeAll();
    window_.reset();
  }
  // Stock widgets and the style sheet's text shrink with the scale too.
  EXPECT_LT(entryHeights[2], entryHeights[0]) << "the entry's padding and minimum height";
  EXPECT_LT(titleHeights[2], titleHeights[0]) << "the title's font size";
}

}  // namespace
}  // namespace vessa
