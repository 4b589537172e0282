#pragma once

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "core/providers/provider_container.h"
#include "state/kit/overlays/snack_bars.h"
#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "ui/kit/frame_context.h"
#include "ui/gtk_test.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::test {

// A view of the session list under a text field in a window 360 wide, with
// the frame's context over a test's container, for fixtures that are not a
// GtkTest themselves. Fonts are pinned for golden images.
class ViewWindow {
 public:
  static constexpr int kWidth = 360;

  // The window system's keys, as GtkTest sends them.
  struct Keys : GtkTest {
    using GtkTest::sendKey;
  };

  ViewWindow(ProviderContainer& container, std::function<void()> runIdle) : runIdle_(std::move(runIdle)) {
    EXPECT_TRUE(pinTestFonts());
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*container.read(snackBarSlotProvider), theme_, "OK");
    context_.emplace(ui::FrameContext{container, L10nContext{}, theme_, *overlay_, [] { return true; }});
  }
  ~ViewWindow() {
    overlay_->closeAll();
    window_.reset();
    view_.reset();
    context_.reset();
    overlay_.reset();
  }

  ui::FrameContext& context() { return *context_; }
  Gtk::Window& window() { return *window_; }

  // Shows `view` under the field and keeps it.
  void show(std::unique_ptr<Gtk::Widget> view) {
    view_ = std::move(view);
    window_ = std::make_unique<Gtk::Window>();
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    field_ = Gtk::make_managed<Gtk::Entry>();
    column->pack_start(*field_, Gtk::PACK_SHRINK);
    column->pack_start(*view_, Gtk::PACK_SHRINK);
    window_->set_default_size(kWidth, 200);
    window_->add(*column);
    window_->show_all();
  }
  bool pumpUntil(const std::function<bool()>& done) { return pumpGtkUntil(done, runIdle_); }
  // Tab from the field; true once `target` has the focus.
  bool tabReaches(Gtk::Widget& target) {
    field_->grab_focus();
    Keys::sendKey(*window_, GDK_KEY_Tab);
    return pumpUntil([&] { return target.has_focus(); });
  }
  void press(guint keyval) { Keys::sendKey(*window_, keyval); }
  // The view as it draws itself, against tests/ui/session_list/goldens/`name`.
  ::testing::AssertionResult drawsGolden(const std::string& name) {
    // A change shown just now may still wait for its layout on a loaded
    // machine; drawn before it, the view paints its old allocation.
    gtk_container_check_resize(GTK_CONTAINER(window_->gobj()));
    return matchesGolden(std::filesystem::path(VESSA_TESTS_DIR + "/ui/session_list/goldens") / name, kWidth,
                         view_->get_allocated_height(),
                         [&](cairo_t* cr) { gtk_widget_draw(GTK_WIDGET(view_->gobj()), cr); });
  }

 private:
  std::function<void()> runIdle_;
  std::function<AppTheme()> theme_ = [] { return AppTheme::light(0xFF4682B4); };
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::optional<ui::FrameContext> context_;
  std::unique_ptr<Gtk::Window> window_;
  Gtk::Entry* field_ = nullptr;
  std::unique_ptr<Gtk::Widget> view_;
};

}  // namespace vessa::test
