/*
 * Opens the app's root at widths on either side of the switch to the wide layout, in both scale
 * modes, and measures a dialog on its overlay. Each case has a window and root of its own, but all
 * share one container, so the mode written by one case still holds when the next begins. Entry and
 * title heights are gathered along the way and compared only at the end.
 */
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <memory>
#include <vector>

#include "domain/frame/ui_scale.h"
#include "state/settings/device_preferences.h"
#include "support/host_setup_at_rest.h"
#include "support/temp_paths.h"
#include "ui/app/vessa_link_app.h"
#include "ui/ui_scale/ui_scale_scope.h"
#include "ui/frame/root_view_test.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa {
namespace {

class UiScaleRootTest : public test::RootViewTest {
 protected:
  void SetUp() override {
    RootViewTest::SetUp();
    if (IsSkipped()) return;
    // Made after the base SetUp has pointed HOME at the temporary folder.
    container_ = std::make_unique<ProviderContainer>(
        std::vector<ProviderOverride>{engineOverride(), test::hostSetupAtRestOverride(), test::listenerAtRestOverride(), test::pathsInsideOverride(directory_)});
  }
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
  // Standard: 749 - 2 * 16 = 717 and 750 - 2 * 72 = 606. Compact fits a factor of 0.9: 674 - 2 *
  // 14.4 gives 645, 675 - 2 * 64.8 gives 545, and the button's 44 becomes 39.
  const Case cases[] = {
      {UiScaleMode::standard, 749, 717, 44},
      {UiScaleMode::standard, 750, 606, 44},
      {UiScaleMode::compact, 674, 645, 39},
      {UiScaleMode::compact, 675, 545, 39},
  };
  // One height per case in table order. Index 0 is standard and index 2 compact, both narrow, so
  // the comparison at the end doesn't mix the two layouts.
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
    // The write, the factor on the overlay and the width settle separately; measuring sooner could
    // catch the mode of the case before.
    ASSERT_TRUE(pumpUntil([&] {
      return written.isCompleted() && ui::UiScaleScope::factorOf(overlay) == uiScaleFactor(c.mode) &&
             overlay.get_allocated_width() == c.windowWidth;
    }));

    auto* entry = Gtk::make_managed<Gtk::Entry>();
    auto* confirm = Gtk::make_managed<ui::AppActionButton>("Keep running", ActionStyle::primary,
                                                           [root] { return root->paintedTheme(); });
    ui::OverlayOptions options;
    options.title = "Vessa Link keeps running";
    // Copied before `options` is moved into show(), as the title label is looked up by it later.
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
    auto* title = findWidget<Gtk::Label>(*panel, [&](Gtk::Label& label) { return label.get_text() == titleText; });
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
