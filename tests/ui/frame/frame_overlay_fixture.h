#pragma once

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/kit/overlays/snack_bars.h"
#include "ui/kit/frame_context.h"
#include "ui/gtk_test.h"
#include "ui/kit/overlays/snack_bar_overlay.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "../../state/projects/projects_fixture.h"

namespace vessa::test {

// The frame's overlay stack in a window over the real providers and a real
// database, signed out until a test signs in, with a frame context for the
// views and flows under test.
class FrameOverlayFixture : public ProjectsTest<GtkTest> {
 protected:
  void SetUp() override {
    ProjectsTest::SetUp();
    if (IsSkipped()) return;
    auto theme = [] { return AppTheme::light(0xFF4682B4); };
    overlay_ = std::make_unique<ui::UnifiedOverlay>(*container_->read(snackBarSlotProvider), theme, "OK");
    content_ = std::make_unique<Gtk::Button>("content");
    overlay_->add(*content_);
    context_.emplace(ui::FrameContext{*container_, L10nContext{}, theme, *overlay_, [] { return true; }});
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(900, 700);
    window_->add(*overlay_);
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return overlay_->get_allocated_width() == 900; }));
  }
  void TearDown() override {
    if (overlay_) overlay_->closeAll();
    runUntilIdle();
    window_.reset();
    overlay_.reset();
    content_.reset();
    ProjectsTest::TearDown();
  }
  void signIn() {
    users_.add(AuthUser{"user-1"});
    ASSERT_TRUE(runUntil([&] { return !*container_->read(authSignedOutProvider); }));
  }

  // Every widget of type T under `root`, breadth first.
  template <class T>
  static std::vector<T*> descendants(Gtk::Widget* root) {
    std::vector<T*> found;
    std::vector<Gtk::Widget*> pending{root};
    for (std::size_t next = 0; next < pending.size(); ++next) {
      if (pending[next] == nullptr) continue;
      if (auto* match = dynamic_cast<T*>(pending[next])) found.push_back(match);
      if (auto* container = dynamic_cast<Gtk::Container*>(pending[next])) {
        for (auto* child : container->get_children()) pending.push_back(child);
      }
    }
    return found;
  }
  // Waits for a panel to be laid out on top.
  bool panelShown(int routes = 1) {
    return pumpUntil([&] {
      return overlay_->routeCount() == routes && overlay_->topPanel() != nullptr &&
             overlay_->topPanel()->get_allocated_width() > 1;
    });
  }
  static std::string nameOf(Gtk::Button& button) {
    const std::string label = button.get_label();
    return label.empty() ? std::string(button.get_accessible()->get_name()) : label;
  }
  // The buttons of the top panel by what they say, in order.
  std::vector<std::string> buttons() {
    std::vector<std::string> names;
    for (auto* button : descendants<Gtk::Button>(overlay_->topPanel())) names.push_back(nameOf(*button));
    return names;
  }
  bool press(const std::string& name) {
    for (auto* button : descendants<Gtk::Button>(overlay_->topPanel())) {
      if (nameOf(*button) == name) {
        button->clicked();
        return true;
      }
    }
    return false;
  }
  std::vector<std::string> texts() {
    std::vector<std::string> found;
    for (auto* label : descendants<Gtk::Label>(overlay_->topPanel())) found.push_back(label->get_text());
    return found;
  }
  bool says(const std::string& text) {
    for (const auto& each : texts()) {
      if (each == text) return true;
    }
    return false;
  }
  bool closed() {
    return pumpUntil([&] { return overlay_->routeCount() == 0; });
  }
  std::shared_ptr<const SnackBarData> bar() { return container_->read(snackBarSlotProvider)->current(); }

  // Made once GTK is up.
  std::unique_ptr<Gtk::Button> content_;
  std::unique_ptr<ui::UnifiedOverlay> overlay_;
  std::optional<ui::FrameContext> context_;
  std::unique_ptr<Gtk::Window> window_;
};

}  // namespace vessa::test
