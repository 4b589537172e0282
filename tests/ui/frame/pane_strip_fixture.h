#pragma once

#include <gtkmm/eventbox.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/window.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "state/auth/auth_providers.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/navigation/nav_context.h"
#include "ui/frame/pane_strip.h"
#include "ui/gtk_test.h"
#include "ui/kit/frame_end.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "../../state/projects/projects_fixture.h"

namespace vessa::test {

// A pane with a window of its own that, like a vertical list, follows
// drags of its own; it tells whether the strip took a drag from it.
struct StripTestPane {
  StripTestPane() : drag(Gtk::GestureDrag::create(box)) {
    box.set_visible_window(true);
    box.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON_MOTION_MASK);
    drag->signal_drag_update().connect([this](double, double dy) { followedDy = dy; });
    drag->signal_cancel().connect([this](GdkEventSequence*) { cancelled = true; });
  }
  Gtk::EventBox box;
  Glib::RefPtr<Gtk::GestureDrag> drag;
  double followedDy = 0;
  bool cancelled = false;
};

// The narrow strip in a window over the real providers and a real
// database, signed out until a test signs in, holding three panes the test
// owns as the frame would.
class PaneStripFixture : public ProjectsTest<GtkTest> {
 protected:
  static constexpr int kWidth = 390;

  void SetUp() override {
    ProjectsTest::SetUp();
    if (IsSkipped()) return;
    auto theme = [] { return AppTheme::light(0xFF4682B4); };
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider), theme, "OK");
    context_.emplace(ui::FrameContext{*container_, L10nContext{}, theme, *overlay_, [] { return true; }});
    watched(navFinalProvider);
    panes_.emplace();
  }
  void TearDown() override {
    window_.reset();
    strip_.reset();
    overlay_.reset();
    panes_.reset();
    ProjectsTest::TearDown();
  }

  void openStrip(bool signedIn) {
    if (signedIn) signIn();
    strip_ = std::make_unique<ui::PaneStrip>(*context_);
    strip_->adopt({&rail().box, &list().box, &detail().box});
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(kWidth, 500);
    window_->add(*strip_);
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return list().box.get_allocated_width() == kWidth - 90; }));
    pumpFrames(3);
  }
  void signIn() {
    users_.add(AuthUser{"user-1"});
    ASSERT_TRUE(runUntil([&] { return !*container_->read(authSignedOutProvider); }));
  }

  // Frames come in real time; the strip's animations move on the loop's
  // clock, which only the test advances.
  void pumpFrames(int frames) {
    for (int i = 0; i < frames; ++i) {
      bool painted = false;
      ui::afterNextFrame(*strip_, [&] { painted = true; });
      pumpUntil([&] { return painted; }, std::chrono::milliseconds(500));
    }
  }
  // Moves the loop's clock on frame by frame until `done`.
  bool animateUntil(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
    for (std::chrono::milliseconds passed{0}; passed <= limit; passed += std::chrono::milliseconds(16)) {
      if (done()) return true;
      advance(std::chrono::milliseconds(16));
      pumpFrames(1);
    }
    return done();
  }

  std::optional<ui::FrameContext> context_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::unique_ptr<ui::PaneStrip> strip_;
  std::unique_ptr<Gtk::Window> window_;
  // Made once GTK is up.
  struct Panes {
    StripTestPane rail, list, detail;
  };
  std::optional<Panes> panes_;
  StripTestPane& rail() { return panes_->rail; }
  StripTestPane& list() { return panes_->list; }
  StripTestPane& detail() { return panes_->detail; }
};

}  // namespace vessa::test
