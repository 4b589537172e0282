/*
 * Runs a view inside a real GTK window over providers whose paths and database both lie in a
 * temporary directory. SetUp builds the container, then the overlay, then the context that refers
 * to both; a test passes that context to its view and hands the view to show(). TearDown takes
 * these apart from the window inwards, letting the loop drain between steps.
 */
#pragma once

#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <vector>

#include "core/providers/provider_container.h"
#include "database/app_database.h"
#include "state/app_core/core_providers.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/settings/device_preferences.h"
#include "support/temp_paths.h"
#include "ui/kit/frame_context.h"
#include "ui/gtk_test.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::test {

// A session list view in a window, over the real providers and a real
// database file, with the frame's context.
class SessionListViewTest : public GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // A skipped test leaves container_, overlay_ and context_ empty, so nothing below may be used
    // then.
    if (IsSkipped()) return;
    std::vector<ProviderOverride> overrides{pathsInsideOverride(directory_), databaseInsideOverride(directory_)};
    // The virtual call reaches the suite's version because SetUp runs after construction, with
    // directory_ already in place.
    for (auto& extra : extraOverrides()) overrides.push_back(std::move(extra));
    container_.emplace(std::move(overrides));
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider), theme_, "OK");
    context_.emplace(ui::FrameContext{*container_, L10nContext{}, theme_, *overlay_, [] { return true; }});
  }
  void TearDown() override {
    // overlay_ is null when SetUp skipped.
    if (overlay_) overlay_->closeAll();
    window_.reset();
    overlay_.reset();
    runUntilIdle();
    context_.reset();
    container_.reset();
    // directory_ outlives this wait, being destroyed only with the fixture, so work still
    // finishing keeps its files.
    runUntil([&] { return loop().externalWork() == 0; });
  }

  // What a suite puts beside the fixture's own overrides.
  virtual std::vector<ProviderOverride> extraOverrides() { return {}; }

  AppDatabase& database() { return *container_->read(databaseProvider); }

  void setListFocus(bool on) {
    auto prefs = container_->read(devicePreferencesProvider.notifier());
    // Waits for the change to finish, so a grid built on the next line starts with the new
    // setting.
    await(on ? prefs->enterListFocus(std::nullopt) : prefs->exitListFocus());
  }

  // Shows `view` at this size and waits until it is laid out at it.
  void show(Gtk::Widget& view, int width, int height = 600) {
    overlay_->add(view);
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(width, height);
    window_->add(*overlay_);
    window_->show_all();
    // A failed assertion leaves only this helper; the calling test carries on.
    ASSERT_TRUE(pumpUntil([&] { return view.get_allocated_width() == width; }));
  }
  void resize(Gtk::Widget& view, int width) {
    window_->resize(width, window_->get_allocated_height());
    ASSERT_TRUE(pumpUntil([&] { return view.get_allocated_width() == width; }));
  }

  std::function<AppTheme()> theme_ = [] { return AppTheme::light(0xFF4682B4); };
  TempDir directory_;
  std::optional<ProviderContainer> container_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::optional<ui::FrameContext> context_;
  std::unique_ptr<Gtk::Window> window_;
};

}  // namespace vessa::test
