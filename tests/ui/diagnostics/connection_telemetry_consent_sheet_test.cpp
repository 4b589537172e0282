/*
 * Opens the telemetry consent sheet on the fixture's overlay stack and checks its wording, first
 * state and layout, then the answer it completes with for several ways of closing it. Both tests
 * start the sheet, wait for its panel, find the controls by widget name and act on them as a user
 * would. An answer is read only once the started call has completed, and the panel has to be gone
 * before the next case opens its own.
 */
#include "ui/diagnostics/connection_telemetry_consent_sheet.h"

#include <gtkmm/settings.h>
#include <gtkmm/switch.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ui/kit/action_button.h"
#include "../frame/frame_overlay_fixture.h"

namespace vessa {
namespace {

// The consent sheet over the frame's overlay stack in a real window.
class ConnectionTelemetryConsentSheetTest : public test::FrameOverlayFixture {
 protected:
  void SetUp() override {
    FrameOverlayFixture::SetUp();
    // A skip in the base SetUp returns only from that function. Without this check the override
    // would go on to Gtk::Settings, whose default is null when there is no display.
    if (IsSkipped()) return;
    // A switch moves at the end of its slide; without motion it moves at once.
    Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
  }
  // The top panel is read afresh on each call, so every sheet opened in the case loop yields its
  // own widgets. Null means that no widget of type T there has the name.
  template <class T = Gtk::Widget>
  T* named(const std::string& name) {
    for (auto* widget : descendants<T>(overlay_->topPanel())) {
      if (widget->get_name() == name) return widget;
    }
    return nullptr;
  }
  // ATK gives null for an id that was not set, which a std::string cannot be built from. An empty
  // string makes the comparison fail with a message instead.
  static std::string accessibleId(Gtk::Widget& widget) {
    const char* id = atk_object_get_accessible_id(gtk_widget_get_accessible(widget.gobj()));
    return id != nullptr ? id : "";
  }
};

TEST_F(ConnectionTelemetryConsentSheetTest, says_what_is_shared_with_the_switch_on_and_proceed_focused) {
  auto shown = ui::showConnectionTelemetryConsentSheet(*context_).start();
  ASSERT_TRUE(panelShown());
  EXPECT_TRUE(says("Help improve connections"));
  EXPECT_TRUE(says(
      "This beta build can share connection diagnostics with the Vessa Link team: which routes were tried (LAN, "
      "Tailscale, direct, P2P, relay), how long each took, which one won, your public IP address and approximate "
      "location, network carrier, and time zone. Session content, file paths, and hostnames are never sent. Your "
      "choice is recorded either way and we won't ask again for this build. You can change it anytime in Profile "
      "\u203a Devices."));
  EXPECT_TRUE(says("Share connection diagnostics"));
  // The whole list is compared, so a second button beside "Proceed" would fail here too.
  EXPECT_EQ(buttons(), std::vector<std::string>{"Proceed"});
  EXPECT_EQ(accessibleId(*overlay_->topPanel()), "connection-telemetry-sheet");

  auto* share = named<Gtk::Switch>("connection-telemetry-share-switch");
  ASSERT_NE(share, nullptr);
  EXPECT_TRUE(share->get_active()) << "on as the sheet opens";
  EXPECT_EQ(accessibleId(*share), "connection-telemetry-share-switch");
  auto* proceed = named<ui::AppActionButton>("connection-telemetry-proceed");
  ASSERT_NE(proceed, nullptr);
  EXPECT_EQ(accessibleId(*proceed), "connection-telemetry-proceed");
  EXPECT_EQ(proceed->paintState().style, ActionStyle::primary);
  EXPECT_EQ(window_->get_focus(), proceed) << "Return proceeds";
  int x = 0, y = 0;
  proceed->translate_coordinates(*overlay_->topPanel(), 0, 0, x, y);
  // The gaps left and right of the button, in panel coordinates. A button 100 wide at x 150 in a
  // panel 401 wide has gaps of 150 and 151; the tolerance of 2 allows for such rounding.
  const int before = x, after = overlay_->topPanel()->get_allocated_width() - x - proceed->get_allocated_width();
  EXPECT_LE(std::abs(before - after), 2) << "centred";
  int shareY = 0;
  // Overwrites x, which is free again now that both gaps have been taken from it.
  share->translate_coordinates(*overlay_->topPanel(), 0, 0, x, shareY);
  EXPECT_LT(shareY, y) << "the switch row is above the button";
  overlay_->closeTop();
  ASSERT_TRUE(closed());
}

TEST_F(ConnectionTelemetryConsentSheetTest, proceed_answers_by_the_switch_and_any_other_close_is_dismissed) {
  struct Case {
    const char* name;
    std::function<void(Gtk::Switch&)> act;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"proceed with the switch on", [this](Gtk::Switch&) { press("Proceed"); }, "allow"},
      {"switch turned off, then proceed",
       [this](Gtk::Switch& share) {
         share.set_active(false);
         press("Proceed");
       },
       "decline"},
      {"switch off and on again, then Return",
       [this](Gtk::Switch& share) {
         // Moved twice to end where it began: the answer follows the switch's last state, not
         // whether it was touched.
         share.set_active(false);
         share.set_active(true);
         named<ui::AppActionButton>("connection-telemetry-proceed")->grab_focus();
         sendKey(*window_, GDK_KEY_Return);
       },
       "allow"},
      {"Escape with the switch off",
       [this](Gtk::Switch& share) {
         // Off on purpose: only "Proceed" turns the switch into an answer, so Escape must not give
         // "decline".
         share.set_active(false);
         sendKey(*window_, GDK_KEY_Escape);
       },
       "dismissed"},
      {"a tap outside", [this](Gtk::Switch&) { overlay_->tapBarrier(); }, "dismissed"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    auto shown = ui::showConnectionTelemetryConsentSheet(*context_).start();
    ASSERT_TRUE(panelShown());
    auto* share = named<Gtk::Switch>("connection-telemetry-share-switch");
    ASSERT_NE(share, nullptr);
    each.act(*share);
    // The answer arrives through the main loop, so the value is there to read only after
    // completion.
    ASSERT_TRUE(pumpUntil([&] { return shown.isCompleted(); }));
    EXPECT_EQ(shown.value(), each.answer);
    ASSERT_TRUE(closed());
  }
}

}  // namespace
}  // namespace vessa
