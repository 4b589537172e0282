#pragma once

#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>

#include "../../state/agent_control/recorded_client_events.h"
#include "../../state/host_mission_pane/mission_stand_ins.h"
#include "core/providers/provider_container.h"
#include "state/diagnostics/client_events.h"
#include "state/install_handoff/install_handoff.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/pairing/pairing_service.h"
#include "test_paths.h"
#include "ui/golden_cases.h"
#include "ui/golden_display.h"
#include "ui/gtk_test.h"
#include "ui/kit/frame_context.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/sheet_window.h"

namespace vessa::test {

// A window on the suite's own display showing one mission pane in the
// frame's context, its handoff, pairing and event log stand-ins.
class MissionWindowTest : public OnGoldenDisplay<GtkTest> {
 protected:
  // Taken down from the outside in: the window lets go of the overlay, the pane goes before the
  // context it was built from, and the container goes last because the others refer to it.
  void TearDown() override {
    if (overlay_) overlay_->closeAll();
    window_.reset();
    pane_.reset();
    context_.reset();
    overlay_.reset();
    container_.reset();
  }

  void open(bool dark = false) {
    theme_ = goldenAppTheme(dark);
    container_ = std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        installHandoffProvider.overrideWithValue(handoff_), pairingProvider.overrideWithValue(pairing_),
        clientEventsProvider.overrideWithValue(events_)});
    // Reads theme_ at each call, so the context and overlay follow the member and hold no copy of
    // their own.
    const std::function<AppTheme()> themed = [this] { return theme_; };
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider), themed, "OK");
    context_.emplace(ui::FrameContext{*container_, L10nContext{}, themed, *overlay_, [] { return true; }});
  }

  // Shows `pane` alone in a window of `width` by `height`, once laid out.
  template <class Pane>
  Pane& show(std::unique_ptr<Pane> pane, int width, int height) {
    // The reference is taken before the move because pane_ keeps the pane only as a Gtk::Widget,
    // while callers need its own type.
    auto& shown = *pane;
    pane_ = std::move(pane);
    window_ = std::make_unique<Gtk::Window>();
    display_->take(*window_);
    window_->set_default_size(width, height);
    // The fixture still owns the pane through pane_; the overlay only contains it.
    overlay_->add(*pane_);
    window_->add(*overlay_);
    window_->show_all();
    // Without this the first focusable widget could be painted with a focus mark.
    window_->unset_focus();
    // GTK reports a size of 1 for a widget not yet allocated, so a larger width means layout has
    // happened.
    EXPECT_TRUE(pumpUntil([&] { return shown.get_mapped() && shown.get_allocated_width() > 1; }));
    return shown;
  }

  ::testing::AssertionResult paintsGolden(const std::string& name) {
    runUntilIdle();
    if (!paintFrames(*window_, [&](auto done) { return pumpUntil(done); })) {
      return ::testing::AssertionFailure() << "no frame painted";
    }
    return widgetMatchesGolden(*pane_, VESSA_TESTS_DIR + "/ui/host_mission_pane/goldens/" + name + ".png");
  }

  std::string label(const std::string& name) {
    auto* widget = dynamic_cast<Gtk::Label*>(namedWidget(pane_.get(), name));
    // A missing label, a widget of another type and an invisible label all give "(hidden)", so a
    // test can compare without a null check.
    return widget != nullptr && widget->get_visible() ? std::string(widget->get_text()) : std::string("(hidden)");
  }

  AppTheme theme_;
  // Shared with the container through the overrides, so a test's changes reach the panes and their
  // calls are recorded here.
  std::shared_ptr<RecordedHandoff> handoff_ = std::make_shared<RecordedHandoff>();
  std::shared_ptr<ScriptedPairing> pairing_ = std::make_shared<ScriptedPairing>();
  std::shared_ptr<RecordedClientEvents> events_ = std::make_shared<RecordedClientEvents>();
  std::unique_ptr<ProviderContainer> container_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::optional<ui::FrameContext> context_;
  std::unique_ptr<Gtk::Widget> pane_;
  std::unique_ptr<Gtk::Window> window_;
};

}  // namespace vessa::test
