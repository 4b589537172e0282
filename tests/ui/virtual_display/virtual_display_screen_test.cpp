#include "ui/virtual_display/virtual_display_screen.h"

#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/messenger.h"
#include "engine/texture_registry.h"
#include "services/connection/host_connection.h"
#include "services/local_host/local_pty_connector.h"
#include "state/app_core/app_messenger.h"
#include "state/app_core/app_textures.h"
#include "state/desktop_presence/desktop_window_visible.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/terminal/virtual_keyboard_model.h"
#include "ui/sheet_window.h"
#include "ui/terminal/virtual_keyboard.h"
#include "ui/virtual_display/display_control_dock.h"
#include "ui/virtual_display/display_video_gestures_view.h"
#include "ui/virtual_display/vd_video_view.h"
#include "../frame/frame_overlay_fixture.h"

namespace vessa {
namespace {

bool isAncestor(Gtk::Widget& ancestor, Gtk::Widget& widget) {
  for (auto* at = widget.get_parent(); at != nullptr; at = at->get_parent()) {
    if (at == &ancestor) return true;
  }
  return false;
}

// The screen in a window of its own, over the frame's real providers, for
// a host connection that is never started: the session waits, and what it
// would publish is set on it by hand.
class VirtualDisplayScreenTest : public test::FrameOverlayFixture {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    return {appMessengerOverride(engine_.appMessenger()), appTexturesOverride(engine_.textures())};
  }
  void TearDown() override {
    screenWindow_.reset();
    if (connection_) connection_->dispose();
    FrameOverlayFixture::TearDown();
  }

  ui::VirtualDisplayScreen& show(bool fullScreen) {
    screenWindow_.reset();
    if (connection_) connection_->dispose();
    HostConfig host;
    host.id = "this-computer";
    host.name = "This computer";
    connection_ = std::make_shared<HostConnection>(std::make_shared<ChannelNotifier>(ConnectionChannel::lan),
                                                   std::make_shared<LocalPtyConnector>(), nullptr, host, nullptr, "");
    screenWindow_ = std::make_unique<Gtk::Window>();
    screen_ = Gtk::make_managed<ui::VirtualDisplayScreen>(*context_);
    screen_->set_size_request(480, 360);
    screenWindow_->add(*screen_);
    inputs_.hostId = "this-computer";
    inputs_.connection = connection_;
    inputs_.fullScreen = fullScreen;
    callbacks_.move = [this](double dx, double dy) { moved_.push_back({dx, dy}); };
    callbacks_.moveEnded = [this] { ++moveEnds_; };
    callbacks_.controlsAlignmentChanged = [this](DisplayControlsAlignment alignment) {
      alignments_.push_back(alignment);
    };
    callbacks_.persist = [this] { ++persists_; };
    screen_->setInputs(inputs_, callbacks_);
    screenWindow_->show_all();
    EXPECT_TRUE(pumpUntil([&] { return screen_->get_mapped() && screen_->get_allocated_width() == 480; }));
    return *screen_;
  }
  void setFullScreen(bool fullScreen) {
    inputs_.fullScreen = fullScreen;
    screen_->setInputs(inputs_, callbacks_);
  }
  bool settled() {
    return pumpUntil([] { return false; }, std::chrono::milliseconds(50)) || true;
  }
  // Presses at (x, y) of `area`, moves by (dx, dy) in steps and releases.
  void drag(Gtk::Widget& area, int x, int y, int dx, int dy) {
    auto* input = ownInputWindow(area);
    ASSERT_NE(input, nullptr);
    sendPointer(input, GDK_BUTTON_PRESS, x, y);
    sendPointer(input, GDK_MOTION_NOTIFY, x + dx / 2.0, y + dy / 2.0);
    sendPointer(input, GDK_MOTION_NOTIFY, x + dx, y + dy);
    sendPointer(input, GDK_BUTTON_RELEASE, x + dx, y + dy);
    settled();
  }

  engine::Engine engine_;
  std::shared_ptr<HostConnection> connection_;
  std::unique_ptr<Gtk::Window> screenWindow_;
  ui::VirtualDisplayScreen* screen_ = nullptr;
  VirtualDisplayScreenInputs inputs_;
  VirtualDisplayScreenCallbacks callbacks_;
  std::vector<std::pair<double, double>> moved_;
  std::vector<DisplayControlsAlignment> alignments_;
  int moveEnds_ = 0;
  int persists_ = 0;
};

TEST_F(VirtualDisplayScreenTest, the_controls_shown_follow_the_mode_and_the_keyboards) {
  struct Case {
    const char* name;
    bool fullScreen;
    bool onScreenKeyboard;
    bool systemKeyboard;
    const char* shown;  // the one part that holds the dock, or none
  };
  const Case cases[] = {
      {"mini", false, false, false, "display-move-bottom"},
      {"full screen", true, false, false, "display-fullscreen-controls-move"},
      {"full screen with the on-screen keyboard", true, true, false, "display-fullscreen-keyboard-controls"},
      {"full screen with the system keyboard alone", true, false, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& screen = show(c.fullScreen);
    if (c.onScreenKeyboard) screen.model()->toggleKeyboard();
    if (c.systemKeyboard) screen.model()->systemImeVisibilityChanged(true);
    settled();
    const std::string shown = c.shown != nullptr ? c.shown : "";
    for (const std::string key :
         {"display-move-bottom", "display-fullscreen-controls-move", "display-fullscreen-keyboard-controls"}) {
      SCOPED_TRACE(key);
      auto* part = test::namedWidget(&screen, key);
      ASSERT_NE(part, nullptr);
      EXPECT_EQ(part->get_mapped(), key == shown);
      if (key == shown) {
        EXPECT_TRUE(isAncestor(*part, *screen.dock()));
      }
    }
    EXPECT_TRUE(test::namedWidget(&screen, "display-video-canvas")->get_mapped());
    auto* keyboard = test::namedWidget(&screen, "display-keyboard-background");
    EXPECT_EQ(keyboard != nullptr && keyboard->get_mapped(), c.onScreenKeyboard);
    if (shown == "display-move-bottom") {
      EXPECT_EQ(screen.windowedStrip().get_allocated_height(), 36);
      EXPECT_EQ(screen.windowedStrip().get_allocated_width(), 480) << "the strip spans the picture";
    }
    if (shown == "display-fullscreen-controls-move") {
      // The pill shows its whole row of buttons, not a sliver of its scroller.
      auto* row = test::namedWidget(&screen, "display-fullscreen-controls-row");
      ASSERT_NE(row, nullptr);
      int minimum = 0, natural = 0;
      row->get_preferred_width(minimum, natural);
      EXPECT_GE(test::namedWidget(&screen, "display-fullscreen-controls-scroll")->get_allocated_width(), natural);
      // Its chip is measured against the picture's width, not the pill's own.
      EXPECT_FALSE(screen.dock()->view().chip.hideLabel);
    }
    if (c.onScreenKeyboard) {
      EXPECT_EQ(test::namedWidget(&screen, "display-fullscreen-keyboard-controls")->get_allocated_height(), 48);
    }
  }
}

TEST_F(VirtualDisplayScreenTest, a_page_of_the_on_screen_keyboard_does_not_resize_the_picture_once_shown) {
  auto& screen = show(true);
  screen.model()->toggleKeyboard();
  settled();
  ASSERT_NE(screen.keyboard(), nullptr);
  auto* canvas = test::namedWidget(&screen, "display-video-canvas");
  const auto pictureHeight = [&] { return canvas->get_allocated_height(); };
  const auto turnPage = [&] {
    screen.keyboard()->model().run(KbAction::of(KbAction::Kind::switchPage));
    settled();
    settled();
  };
  const int letters = pictureHeight();
  turnPage();
  const int symbols = pictureHeight();
  ASSERT_LT(symbols, letters) << "the symbols page is the taller one";
  turnPage();
  // Each change of the picture's size resizes the remote display.
  EXPECT_EQ(pictureHeight(), symbols) << "back on the letters the keyboard keeps its height";
  turnPage();
  EXPECT_EQ(pictureHeight(), symbols);
}

TEST_F(VirtualDisplayScreenTest, dragging_the_strip_moves_the_window_and_dragging_the_pill_moves_the_pill) {
  auto& screen = show(false);
  drag(screen.windowedStrip(), 4, 18, 30, -12);
  double dx = 0;
  double dy = 0;
  for (const auto& [x, y] : moved_) {
    dx += x;
    dy += y;
  }
  EXPECT_EQ(dx, 30);
  EXPECT_EQ(dy, -12);
  EXPECT_EQ(moveEnds_, 1);

  const auto stripMoves = moved_.size();
  setFullScreen(true);
  settled();
  ASSERT_TRUE(screen.floatingPill().get_mapped());
  drag(screen.floatingPill(), 4, 4, 56, 0);
  ASSERT_FALSE(alignments_.empty());
  // The pill starts bottom centre, in an area 16 narrower on each side.
  EXPECT_DOUBLE_EQ(alignments_.back().x, 2.0 * 56 / (480 - 32));
  EXPECT_DOUBLE_EQ(alignments_.back().y, 1);
  EXPECT_EQ(persists_, 1) << "stored once, at the end of the drag";
  EXPECT_EQ(moved_.size(), stripMoves) << "the pill does not move the window";
}

TEST_F(VirtualDisplayScreenTest, the_picture_shows_once_the_session_has_a_texture_and_a_size) {
  auto& screen = show(false);
  auto texture = std::make_shared<engine::PixelBufferTexture>();
  const auto id = *engine_.textures().registerTexture(texture);
  auto session = screen.model()->session();
  session->textureId.setValue(id);
  EXPECT_EQ(screen.videoLayer(), nullptr) << "no size yet";
  session->videoSize.setValue(VdVideoSize{.h = 240, .w = 480});
  ASSERT_NE(screen.videoLayer(), nullptr);
  ASSERT_NE(screen.videoView(), nullptr);
  EXPECT_EQ(screen.videoView()->textureId(), id);
  auto* layer = screen.videoLayer();
  ASSERT_TRUE(pumpUntil([&] { return screen.videoView()->get_mapped() && screen.videoView()->get_allocated_width() > 1; }));
  // The canvas is 480 x 324 above the strip; a 2:1 picture is 480 x 240.
  EXPECT_EQ(screen.videoView()->get_allocated_width(), 480);
  EXPECT_EQ(screen.videoView()->get_allocated_height(), 240);

  session->videoSize.setValue(VdVideoSize{.h = 240, .w = 480});
  EXPECT_EQ(screen.videoLayer(), layer) << "the same size keeps the gesture layer";
  session->videoSize.setValue(VdVideoSize{.h = 480, .w = 480});
  EXPECT_NE(screen.videoLayer(), nullptr);
  session->videoSize.setValue(VdVideoSize{.h = 0, .w = 480});
  EXPECT_EQ(screen.videoLayer(), nullptr) << "an empty size shows nothing";
  ASSERT_TRUE(engine_.textures().unregisterTexture(id));
}

TEST_F(VirtualDisplayScreenTest, side_notices_are_posted_as_bars_of_the_frame) {
  auto& screen = show(false);
  screen.model()->session()->inputError.setValue(VdError{"input_unavailable", ""});
  ASSERT_NE(bar(), nullptr);
  EXPECT_EQ(bar()->kind, SnackBarKind::warning);
  EXPECT_EQ(bar()->message,
            "View only: this host's desktop has no remote input portal, so taps and keys can't be sent.");
}


TEST_F(VirtualDisplayScreenTest, the_window_hidden_or_sent_to_the_tray_pauses_and_shown_again_resumes) {
  auto& screen = show(false);
  EXPECT_FALSE(screen.model()->lifecycle().has_value()) << "a shown window reports nothing at first";
  screenWindow_->hide();
  EXPECT_EQ(screen.model()->lifecycle(), AppLifecycleState::hidden);
  screenWindow_->show();
  EXPECT_TRUE(pumpUntil([&] { return screen.model()->lifecycle() == AppLifecycleState::resumed; }));

  desktopWindowVisible().setValue(false);
  EXPECT_EQ(screen.model()->lifecycle(), AppLifecycleState::hidden);
  desktopWindowVisible().setValue(true);
  EXPECT_EQ(screen.model()->lifecycle(), AppLifecycleState::resumed);
}

}  // namespace
}  // namespace vessa
