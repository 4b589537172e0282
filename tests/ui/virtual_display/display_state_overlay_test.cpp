/*
 * Drives the overlay that covers a remote display and checks what it shows and what its buttons
 * do. One fixture builds a connection, a session and a window holding the overlay above a striped
 * picture. The behaviour tests either talk to a live session through a peer the test answers for,
 * or write the session's observable values directly, and then read the overlay's view, widgets and
 * the messages counted by the peer. The picture tests reuse that fixture on a private display,
 * arrange one state each, and compare the painted result with a stored image per theme.
 */
#include "ui/virtual_display/display_state_overlay.h"

#include <gmock/gmock.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

#include "l10n/app_locale.h"
#include "l10n/gen/app_localizations.h"
#include "services/connection/host_connection.h"
#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "ui/golden_cases.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/sheet_window.h"
#include "../../state/virtual_display/virtual_display_session_fixture.h"

namespace vessa {
namespace {

// A picture of stripes for the overlay to cover or dim.
class StripedPicture : public Gtk::DrawingArea {
 protected:
  // Paints four vertical bands side by side. Each is one unit wider than a quarter, so rounding
  // leaves no gap between neighbours: at 480 wide they start at 0, 120, 240 and 360 and are 121
  // wide, the next band painting over the extra unit.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double width = get_allocated_width(), height = get_allocated_height();
    const double colours[][3] = {{0.95, 0.55, 0.1}, {0.1, 0.6, 0.9}, {0.2, 0.8, 0.3}, {0.9, 0.9, 0.95}};
    for (int i = 0; i < 4; ++i) {
      cr->set_source_rgb(colours[i][0], colours[i][1], colours[i][2]);
      cr->rectangle(width * i / 4, 0, width / 4 + 1, height);
      cr->fill();
    }
    return true;
  }
};

// The overlay over a picture in a window, over a real session and host
// connection. `live` connects both to a display host the test speaks for;
// otherwise neither is started and the test sets their values as the session
// would.
class DisplayStateOverlayTest : public test::GtkTest {
 protected:
  // Takes things down from the outside in: the window with the overlay that uses the session, then
  // the session that uses the connection, then the connection. The loop then runs until no
  // external work is pending, so nothing still finishing can touch the fixture after it is gone.
  void TearDown() override {
    window_.reset();
    // Null when a test stopped before the session was made, for example when the connection did
    // not reach connected in makeSession.
    if (session_) session_->dispose();
    session_.reset();
    if (connection_) connection_->dispose();
    runUntilIdle();
    runUntil([&] { return loop().externalWork() == 0; });
    GtkTest::TearDown();
  }

  // An ASSERT that fails in here ends this function, not the test that called it, so the members
  // set further down may still be null afterwards.
  void makeSession(bool live, bool deferred, AppTheme theme) {
    connection_ = std::make_shared<HostConnection>(
        std::make_shared<ChannelNotifier>(ConnectionChannel::thisMac), links_, nullptr,
        HostConfig{.id = "here", .name = "Here", .transport = HostTransport::local}, [](std::string, Json) {}, "");
    // The session is created after the connection has reported connected, so a live test does not
    // depend on how the two start-ups interleave.
    if (live) {
      connection_->start();
      ASSERT_TRUE(runUntil([&] { return connection_->currentState().phase == ConnPhase::connected; }));
    }
    VirtualDisplaySessionParams params;
    params.connection = connection_;
    params.deferredStart = deferred;
    // The decoder itself moves into the session with the params; decoder_ is the shared record
    // that stays with the fixture.
    params.decoder = std::make_unique<test::RecordingDecoder>(decoder_);
    params.storeMirrorPreference = [](VdSourcePreference) {};
    params.options.port = peer_.port();
    session_ = VirtualDisplaySession::create(std::move(params));
    // The result is dropped because the live tests watch the start through peer_ instead, by its
    // accepted connections and pings.
    if (live) (void)session_->start();

    window_ = std::make_unique<Gtk::Window>();
    // Set by the picture test alone, which has to fill display_ before it calls makeSession. This
    // comes before show_all so that the window is realized on the right display.
    if (display_) display_->take(*window_);
    // The picture test waits for a width of 480, so a change here has to be made there too.
    window_->set_default_size(480, 320);
    auto* layers = Gtk::make_managed<Gtk::Overlay>();
    layers->add(*Gtk::make_managed<StripedPicture>());
    // The theme is captured by value because the overlay keeps asking for it after this function
    // has returned. The widget is managed by its parent, so overlay_ dangles once window_ is
    // reset.
    overlay_ = Gtk::make_managed<ui::DisplayStateOverlay>(session_, [theme] { return theme; }, texts_);
    layers->add_overlay(*overlay_);
    window_->add(*layers);
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return window_->get_mapped(); }));
  }

  // Pumps until `done`, reading what reached the peer.
  bool settle(const std::function<bool()>& done) {
    // The peer is polled before each check, so a condition on peer_.count sees what has just
    // arrived. After 20 seconds this gives up and returns false, which the callers assert on.
    return pumpUntil([&] {
      peer_.poll();
      return done();
    }, std::chrono::seconds(20));
  }
  // Everything the session wrote before this has reached the peer.
  void drain() {
    // A quickAccess message serves as the marker: what was written earlier on the same connection
    // arrives ahead of it. The count is taken before sending, so a second drain waits for its own
    // marker, say from 1 to 2, and is not satisfied by the first one.
    const std::size_t before = peer_.count("quickAccess");
    ASSERT_TRUE(await(session_->setQuickAccess(false)));
    ASSERT_TRUE(settle([&] { return peer_.count("quickAccess") > before; }));
  }

  // Null both when the overlay holds no widget of that name and when the widget is not a T, so
  // tests can use it to check that something is gone.
  template <class T = Gtk::Widget>
  T* keyed(const std::string& key) {
    return dynamic_cast<T*>(test::namedWidget(overlay_, key));
  }
  // A press and release in the middle of `widget`, as the window system
  // delivers them.
  void tap(Gtk::Widget& widget) {
    GdkWindow* window = ownInputWindow(widget);
    const double x = widget.get_allocated_width() / 2.0, y = widget.get_allocated_height() / 2.0;
    sendPointer(window, GDK_BUTTON_PRESS, x, y);
    sendPointer(window, GDK_BUTTON_RELEASE, x, y);
  }

  std::shared_ptr<const AppLocalizations> texts_ = lookupAppLocalizations(AppLocale{"en"});
  std::shared_ptr<test::CountingLinks> links_ = std::make_shared<test::CountingLinks>();
  std::shared_ptr<test::DecoderRecord> decoder_ = std::make_shared<test::DecoderRecord>();
  test::PeerHost peer_;
  std::shared_ptr<HostConnection> connection_;
  std::shared_ptr<VirtualDisplaySession> session_;
  // Only for pictures, which read the screen back; the behaviour tests use
  // the run's shared display.
  std::optional<test::PrivateGdkDisplay> display_;
  // Declared after display_, so it is destroyed first even if TearDown did not run.
  std::unique_ptr<Gtk::Window> window_;
  ui::DisplayStateOverlay* overlay_ = nullptr;
};

// The peer's wake count tells the story: 1 for the session's own attempt, 2 after two presses and
// a tap during one wake, 3 after a tap once that wake has timed out.
TEST_F(DisplayStateOverlayTest, wake_acts_once_per_wake_in_flight_from_the_button_and_from_a_tap) {
  makeSession(true, false, test::goldenAppTheme(false));
  ASSERT_TRUE(settle([&] { return peer_.accepted() > 0 && peer_.count("ping") > 0; }));
  const Json asleep = {{"op", "displays"},
                       {"supported", true},
                       {"displays",
                        {{{"id", 0}, {"name", "Linux display"}, {"pixelWidth", 1920}, {"pixelHeight", 1080},
                          {"scale", 1}, {"isPrimary", true}, {"asleep", true}}}}};
  peer_.send(asleep);
  ASSERT_TRUE(settle([&] { return peer_.count("wake") == 1; })) << "the session's automatic wake";
  // The wake is answered as done, yet the display is reported asleep again. That uses up the
  // automatic attempt and leads to the prompt.
  peer_.send({{"op", "wake"}, {"ok", true}});
  peer_.send(asleep);
  // Both conditions matter: while a wake is in flight the button is insensitive, and the press
  // below would prove nothing.
  ASSERT_TRUE(settle([&] { return session_->wakeResult.value().has_value() && !session_->wakeInFlight.value(); }));
  ASSERT_TRUE(settle([&] { return overlay_->view().kind == DisplayOverlayKind::wakePrompt; }));

  auto* button = keyed<ui::AppActionButton>("display-wake-action");
  auto* surface = keyed("display-wake-surface");
  ASSERT_NE(button, nullptr);
  ASSERT_NE(surface, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return surface->get_mapped(); }));
  EXPECT_TRUE(button->get_sensitive());
  button->clicked();
  EXPECT_FALSE(button->get_sensitive()) << "the action rests while the wake is in flight";
  button->clicked();
  tap(*surface);
  // A count that must not grow can be checked only after a drain; without it an extra wake still
  // on its way would go unnoticed.
  drain();
  EXPECT_EQ(peer_.count("wake"), 2u) << "one wake for two presses and a tap";
  EXPECT_EQ(keyed("display-wake-action"), button) << "the prompt stays while only its action changes";

  // The peer has left the second wake unanswered, so the button can come back only through the
  // time limit, reached here by moving the test's clock.
  advance(seconds(10));
  ASSERT_TRUE(settle([&] { return button->get_sensitive(); })) << "an unanswered wake frees the action";
  tap(*surface);
  drain();
  EXPECT_EQ(peer_.count("wake"), 3u) << "a tap anywhere on the prompt wakes";
}

TEST_F(DisplayStateOverlayTest, show_screen_runs_the_start_action_and_the_started_session_connects) {
  makeSession(true, true, test::goldenAppTheme(false));
  int starts = 0;
  overlay_->setInputs({.hostName = "Here", .onStart = [&] {
                         ++starts;
                         // The overlay just calls onStart; it is this call that lets the deferred
                         // session connect.
                         session_->startNow();
                       }});
  EXPECT_EQ(overlay_->view().kind, DisplayOverlayKind::startPrompt);
  auto* start = keyed<ui::AppActionButton>("display-start-deferred");
  ASSERT_NE(start, nullptr);
  runUntilIdle();
  EXPECT_EQ(peer_.accepted(), 0) << "a deferred session waits for the prompt";
  start->clicked();
  EXPECT_EQ(starts, 1);
  ASSERT_TRUE(settle([&] { return peer_.accepted() > 0 && peer_.count("ping") > 0; }));
  EXPECT_EQ(overlay_->view().kind, DisplayOverlayKind::spinner);
  EXPECT_EQ(keyed("display-start-deferred"), nullptr);
}

TEST_F(DisplayStateOverlayTest, while_streaming_the_overlay_has_no_window_even_after_show_all) {
  makeSession(false, false, test::goldenAppTheme(false));
  connection_->state().setValue(ConnState{.phase = ConnPhase::connected});
  ASSERT_TRUE(pumpUntil([&] { return overlay_->get_mapped(); }));
  session_->phase.setValue(VdPhase::streaming);
  // GTK's show_all shows hidden children as well unless they opt out, so this is the call that
  // could bring the overlay back.
  window_->show_all();
  ASSERT_TRUE(pumpUntil([&] { return !overlay_->get_mapped(); }));
  // Unmapped, its input window is down and the pointer reaches the picture.
  EXPECT_FALSE(overlay_->get_visible()) << "the parent's show_all must not bring it back over the picture";

  session_->phase.setValue(VdPhase::connecting);
  ASSERT_TRUE(pumpUntil([&] { return overlay_->get_mapped(); }));
  EXPECT_EQ(overlay_->view().kind, DisplayOverlayKind::spinner);
}

TEST_F(DisplayStateOverlayTest, retry_clears_the_error_and_a_new_error_rebuilds_the_body) {
  makeSession(false, false, test::goldenAppTheme(false));
  session_->error.setValue(VdError{"busy", "another viewer"});
  session_->phase.setValue(VdPhase::error);
  overlay_->setInputs({.hostName = "Here"});
  // Collects the labels anew on each call, since a rebuilt body may have replaced the earlier
  // widgets.
  auto labels = [&] {
    std::vector<std::string> texts;
    for (auto* label : test::descendants<Gtk::Label>(overlay_)) texts.push_back(label->get_text());
    return texts;
  };
  EXPECT_THAT(labels(), ::testing::Contains("Another device is using screen sharing."));
  // The phase stays at error, so the change of the error value has to be enough to refresh the
  // body.
  session_->error.setValue(VdError{"forward_failed", "channel refused"});
  EXPECT_THAT(labels(), ::testing::IsSupersetOf({std::string("Here"),
                                                 std::string("Couldn't reach screen sharing on this host. Ensure Vessa "
                                                             "Link is running, then check Profile → Devices."),
                                                 std::string("channel refused")}));
  auto buttons = test::descendants<ui::AppActionButton>(overlay_);
  ASSERT_EQ(buttons.size(), 1u);
  buttons.front()->clicked();
  EXPECT_EQ(session_->error.value(), std::nullopt);
  EXPECT_EQ(session_->phase.value(), VdPhase::connecting);
  EXPECT_EQ(overlay_->view().kind, DisplayOverlayKind::disconnected) << "the connection was never started";
}

// Needed because GoldenView holds a pointer to a member of this class, while the class names
// GoldenView in its base list.
class DisplayStateOverlayGoldensTest;

struct GoldenView {
  const char* name;
  void (DisplayStateOverlayGoldensTest::*arrange)();
};
// GoogleTest finds this by argument type and prints the name; otherwise a failure would show the
// struct's raw bytes.
void PrintTo(const GoldenView& view, std::ostream* out) { *out << view.name; }

// The arranging methods are public because kViews takes their addresses outside the class.
class DisplayStateOverlayGoldensTest
    : public DisplayStateOverlayTest,
      public ::testing::WithParamInterface<std::tuple<GoldenView, test::GoldenTheme>> {
 public:
  void showScreen() { session_->deferredStart.setValue(true); }
  void spinner() { connect(ConnPhase::connecting); }
  // A frame has been decoded but the phase is not streaming, so the overlay stays up over the
  // picture.
  void dimmedPicture() {
    session_->firstFrameDecoded.setValue(true);
    connect(ConnPhase::connected);
  }
  void wakePrompt() {
    session_->wakeOffered.setValue(true);
    connect(ConnPhase::connected);
  }
  void disconnectedUnlock() {
    connect(ConnPhase::gaveUp);
    overlay_->setInputs({.hostName = "Studio", .onUnlock = [] {}});
  }
  void disconnectedUnlocking() {
    connect(ConnPhase::gaveUp);
    overlay_->setInputs({.hostName = "Studio", .onUnlock = [] {}, .unlocking = true});
  }
  void errorWithDetail() { fail(VdError{"internal", "screen sharing is not supported on this host"}); }
  // This error carries a message just as the one above does; the two pictures pin that one message
  // is shown and the other is not.
  void errorHeadlineOnly() {
    fail(VdError{"no_frames", "the host reported the source is ready but sent no decodable video"});
  }

 private:
  void connect(ConnPhase phase) { connection_->state().setValue(ConnState{.phase = phase}); }
  void fail(VdError error) {
    overlay_->setInputs({.hostName = "Studio Mac mini (office, second floor, by the window)"});
    session_->error.setValue(std::move(error));
    session_->phase.setValue(VdPhase::error);
  }
};

// Each row is painted once per theme, so a new row needs an image for every theme in the goldens
// directory.
const GoldenView kViews[] = {
    {"overlay_show_screen", &DisplayStateOverlayGoldensTest::showScreen},
    {"overlay_spinner", &DisplayStateOverlayGoldensTest::spinner},
    {"overlay_dimmed_picture", &DisplayStateOverlayGoldensTest::dimmedPicture},
    {"overlay_wake_prompt", &DisplayStateOverlayGoldensTest::wakePrompt},
    {"overlay_disconnected_unlock", &DisplayStateOverlayGoldensTest::disconnectedUnlock},
    {"overlay_disconnected_unlocking", &DisplayStateOverlayGoldensTest::disconnectedUnlocking},
    {"overlay_error_with_detail", &DisplayStateOverlayGoldensTest::errorWithDetail},
    {"overlay_error_headline_only", &DisplayStateOverlayGoldensTest::errorHeadlineOnly},
};

TEST_P(DisplayStateOverlayGoldensTest, the_overlay_paints_as_its_golden) {
  const auto& [view, theme] = GetParam();
  // Fonts and display come before makeSession, which builds the widgets that use them.
  ASSERT_TRUE(test::pinTestFonts());
  display_.emplace();
  makeSession(false, false, test::goldenAppTheme(theme.dark));
  auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display_->display()));
  // Parks the pointer at a fixed spot away from the small window, since a pointer resting on a
  // button would paint its hover look.
  gdk_device_warp(pointer, gdk_display_get_default_screen(display_->display()), 1270, 1010);
  (this->*view.arrange)();
  // The parent holds both the stripes and the overlay, so the image also shows how far the picture
  // is dimmed or covered.
  auto* picture = overlay_->get_parent();
  ASSERT_TRUE(pumpUntil([&] { return overlay_->get_mapped() && picture->get_allocated_width() == 480; }));
  // The buttons' colours settle over 200 ms.
  advance(std::chrono::seconds(1));
  ASSERT_TRUE(test::paintFrames(*window_, [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(*picture, VESSA_TESTS_DIR + "/ui/virtual_display/goldens/" + view.name + "_" +
                                                      theme.name + ".png"));
}

INSTANTIATE_TEST_SUITE_P(Views, DisplayStateOverlayGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kViews), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<GoldenView>);

}  // namespace
}  // namespace vessa
