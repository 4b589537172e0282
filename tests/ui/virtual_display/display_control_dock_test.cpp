#include "ui/virtual_display/display_control_dock.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "l10n/gen/app_localizations.h"
#include "state/session_catalog/selected_project.h"
#include "state/virtual_display/display_source.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "ui/gtk_test.h"
#include "ui/kit/icon_button.h"
#include "ui/private_gdk_display.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

AppTheme lightTheme() {
  auto theme = AppTheme::light(defaultThemeSeed);
  theme.fontFamily = "DejaVu Sans";
  return theme;
}

// The dock in a window of its own over a real database, for a session that
// has not been started (what the host reported is set on it as it would be),
// with "tower" as the selected project's host.
class DisplayControlDockTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(dir_), test::databaseInsideOverride(dir_),
        selectedProjectHostIdProvider.overrideWith(
            [](Ref) { return std::make_shared<const std::optional<std::string>>("mini"); })});
    session_ = VirtualDisplaySession::create({});
    session_->displays.setValue({VdDisplay{1, "Built-in", 3024, 1964, 2.0, true, false},
                                 VdDisplay{2, "Studio", 5120, 2880, 2.0, false, false}});
    window_ = std::make_unique<Gtk::Window>();
    display_.take(*window_);
    dock_ = Gtk::make_managed<ui::DisplayControlDock>(*container_, session_, lightTheme, texts_);
    window_->add(*dock_);
  }
  void TearDown() override {
    window_.reset();
    session_->dispose();
    session_.reset();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
    GtkTest::TearDown();
  }

  void show(ui::DisplayDockPlacement placement, int width, bool fullScreen = false) {
    ui::DisplayControlDockInputs inputs;
    inputs.hostId = "mini";
    inputs.hostName = "Mini";
    inputs.placement = placement;
    inputs.fullScreen = fullScreen;
    inputs.onToggleKeyboard = [this] { pressed_.push_back("keyboard"); };
    inputs.onToggleFullScreen = [this] { pressed_.push_back("full screen"); };
    inputs.onToggleTheatre = [this] { pressed_.push_back("theatre"); };
    inputs.onClose = [this] { pressed_.push_back("close"); };
    inputs.onOpenApps = [this] { pressed_.push_back("apps"); };
    dock_->setInputs(std::move(inputs));
    window_->set_default_size(width, -1);
    window_->resize(width, 60);
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return dock_->get_mapped() && dock_->get_allocated_width() == width; }));
    pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  }
  Gtk::Button* chip() { return firstButtonIn("display-mini-controls"); }
  Gtk::Button* firstButtonIn(const std::string& row) {
    auto* box = test::namedWidget(window_.get(), row);
    return box ? test::descendants<Gtk::Button>(box).front() : nullptr;
  }
  // The shown buttons' accessible names, left to right.
  std::vector<std::string> shownNames() {
    std::vector<std::string> names;
    for (auto* button : test::descendants<Gtk::Button>(window_.get())) {
      if (button->get_visible()) names.push_back(button->get_accessible()->get_name());
    }
    return names;
  }
  void storeSource(VdSourcePreference preference) {
    run(setVirtualDisplayPreference(*container_, "mini", std::move(preference)));
  }

  test::TempDir dir_;
  test::PrivateGdkDisplay display_;
  std::optional<ProviderContainer> container_;
  std::shared_ptr<const AppLocalizations> texts_ = lookupAppLocalizations(AppLocale{"en"});
  std::shared_ptr<VirtualDisplaySession> session_;
  std::unique_ptr<Gtk::Window> window_;
  ui::DisplayControlDock* dock_ = nullptr;
  std::vector<std::string> pressed_;
};

TEST_F(DisplayControlDockTest, the_windowed_strip_names_its_source_and_its_buttons_reach_the_actions) {
  show(ui::DisplayDockPlacement::windowedStrip, 600);
  ASSERT_NE(test::namedWidget(window_.get(), "display-source-scroll"), nullptr);
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"Display source: Primary. Select to choose another source.",
                                                    "Keyboard is hidden. Select to show.",
                                                    "Full-screen mode is off. Select to enter.",
                                                    "Theatre mode is off. Select to enter.",
                                                    "Stop mirroring the display"}));
  for (auto* button : test::descendants<ui::IconButton>(window_.get())) {
    EXPECT_GE(button->get_allocated_width(), 36);
    EXPECT_GE(button->get_allocated_height(), 36);
    button->clicked();
  }
  chip()->clicked();
  EXPECT_EQ(pressed_, (std::vector<std::string>{"keyboard", "full screen", "theatre", "close", "apps"}));

  VdSourcePreference studio;
  studio.displayId = 2;
  storeSource(studio);
  ASSERT_TRUE(pumpUntil([&] { return chip()->get_tooltip_text() == "Display source: Studio. Select to choose another source."; }))
      << "the stored source shows once it is written";
  VdSourcePreference virtualSource;
  virtualSource.mode = "virtual";
  virtualSource.virtualAspect = VdVirtualAspect::sixteenNine;
  storeSource(virtualSource);
  ASSERT_TRUE(pumpUntil([&] { return shownNames().back() == "Close the virtual display"; }));
  const auto labels = test::descendants<Gtk::Label>(chip());
  bool shownLabel = false;
  for (auto* label : labels) shownLabel |= label->get_visible() && label->get_text() == "Virtual · 16:9";
  EXPECT_TRUE(shownLabel);
}

TEST_F(DisplayControlDockTest, a_host_that_only_offers_its_primary_display_gives_a_chip_that_does_nothing) {
  VdSourcePreference virtualSource;
  virtualSource.mode = "virtual";
  storeSource(virtualSource);
  show(ui::DisplayDockPlacement::windowedStrip, 600);
  ASSERT_TRUE(pumpUntil([&] { return shownNames().back() == "Close the virtual display"; }));
  session_->primaryOnly.setValue(true);
  EXPECT_EQ(shownNames().front(),
            "Display source: Primary. Sign in on the primary display to unlock other sources.");
  EXPECT_EQ(shownNames().back(), "Stop mirroring the display");
  chip()->clicked();
  EXPECT_TRUE(pressed_.empty());
}

TEST_F(DisplayControlDockTest, each_placement_has_its_keys_and_sizes_and_a_narrow_strip_keeps_close_in_view) {
  struct Case {
    const char* name;
    ui::DisplayDockPlacement placement;
    bool fullScreen;
    int width;
    const char* scroll;
    const char* row;
    int side;
    bool labelShown;
    bool theatre;
  };
  const Case cases[] = {
      {"windowed strip", ui::DisplayDockPlacement::windowedStrip, false, 600, "display-source-scroll",
       "display-mini-controls", 36, true, true},
      {"above the keyboard", ui::DisplayDockPlacement::keyboardBar, true, 700, "display-source-scroll",
       "display-fullscreen-keyboard-controls-row", 48, true, false},
      {"floating controls", ui::DisplayDockPlacement::floatingPill, true, 700, "display-fullscreen-controls-scroll",
       "display-fullscreen-controls-row", 48, true, false},
      {"a narrow strip hides the label", ui::DisplayDockPlacement::windowedStrip, false, 200, "display-source-scroll",
       "display-mini-controls", 36, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    show(c.placement, c.width, c.fullScreen);
    auto* scroll = test::namedWidget(window_.get(), c.scroll);
    ASSERT_NE(scroll, nullptr);
    auto* row = test::namedWidget(scroll, c.row);
    ASSERT_NE(row, nullptr);
    bool theatre = false;
    for (auto* button : test::descendants<ui::IconButton>(row)) {
      if (!button->get_visible()) continue;
      theatre |= button->tooltip().find("Theatre") != std::string::npos;
      EXPECT_GE(button->get_allocated_height(), c.side) << button->tooltip();
    }
    EXPECT_EQ(theatre, c.theatre);
    auto* chipButton = test::descendants<Gtk::Button>(row).front();
    bool labelShown = false;
    for (auto* label : test::descendants<Gtk::Label>(chipButton)) {
      labelShown |= label->get_visible() && label->get_text() == "Primary";
    }
    EXPECT_EQ(labelShown, c.labelShown);
    // The close button is last and in view: the strip starts at its right end.
    ui::IconButton* close = nullptr;
    for (auto* button : test::descendants<ui::IconButton>(row)) {
      if (button->get_visible()) close = button;
    }
    ASSERT_NE(close, nullptr);
    int x = 0, y = 0;
    close->translate_coordinates(*window_, 0, 0, x, y);
    EXPECT_GE(x, 0);
    EXPECT_LE(x + close->get_allocated_width(), c.width);
  }
}

}  // namespace
}  // namespace vessa
