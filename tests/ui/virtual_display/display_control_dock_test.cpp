/*
 * Exercises the dock of controls for a mirrored display and the sound sheet it opens, first by
 * behaviour and then by comparing painted pictures with stored ones. The behaviour tests put the
 * dock in a window over a temporary database and a session that isn't started. They change the
 * session's values or the stored preferences directly, press buttons, and read the recorded
 * actions, tooltips, snack bars and overlay panels. Changes to the session are seen at once, while
 * stored preferences arrive later and have to be awaited. The picture tests run once for every
 * pairing of a view with a theme, and let animations finish before they compare.
 */
#include "ui/virtual_display/display_control_dock.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <tuple>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/memory/c_handle.h"
#include "l10n/gen/app_localizations.h"
#include "state/session_catalog/selected_project.h"
#include "state/virtual_display/display_source.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/settings/device_preferences.h"
#include "state/kit/kit_paint.h"
#include "support/golden_image.h"
#include "support/test_audio_output.h"
#include "test_paths.h"
#include "ui/golden_cases.h"
#include "ui/golden_display.h"
#include "ui/gtk_test.h"
#include "ui/kit/icon_button.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/private_gdk_display.h"
#include "ui/sheet_window.h"
#include "ui/virtual_display/display_sound_sheet.h"

namespace vessa {
namespace {

AppTheme lightTheme() {
  auto theme = AppTheme::light(defaultThemeSeed);
  // Naming the font keeps text widths independent of the desktop's default font.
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
    // A skip in the base SetUp() returns from that function alone, so this one has to check for it
    // before it builds anything.
    if (IsSkipped()) return;
    // Paths and database lie inside dir_, so no test touches the user's own files. The host id
    // "mini" is the one that inputsFor() and storeSource() use too, so stored preferences and the
    // dock speak of the same host.
    container_.emplace(std::vector<ProviderOverride>{
        test::pathsInsideOverride(dir_), test::databaseInsideOverride(dir_),
        selectedProjectHostIdProvider.overrideWith(
            [](Ref) { return std::make_shared<const std::optional<std::string>>("mini"); })});
    // An output that can play, where this build has none, so the sound
    // choices reach the session.
    VirtualDisplaySessionParams params;
    params.audioPlayer = std::make_unique<VdAudioPlayer>(std::make_shared<test::TestAudioOutput>(audio_));
    session_ = VirtualDisplaySession::create(std::move(params));
    // Display 2, "Studio", is the one a test later picks by its id.
    session_->displays.setValue({VdDisplay{1, "Built-in", 3024, 1964, 2.0, true, false},
                                 VdDisplay{2, "Studio", 5120, 2880, 2.0, false, false}});
    window_ = std::make_unique<Gtk::Window>();
    display_.take(*window_);
    // Sheets and dialogs open over the dock, as over the frame.
    overlay_ = Gtk::make_managed<ui::UnifiedOverlay>(slot(), lightTheme, "OK");
    dock_ = Gtk::make_managed<ui::DisplayControlDock>(*container_, session_, lightTheme, texts_);
    // Keeps the dock at its natural height at the top, instead of stretched over the height of the
    // window.
    dock_->set_valign(Gtk::ALIGN_START);
    overlay_->add(*dock_);
    window_->add(*overlay_);
    // The empty listener keeps the provider in use for the whole test, so the stored preferences
    // stay loaded while tests read them.
    keepPreferences_ = container_->listen(devicePreferencesProvider, [](const auto&, const auto&) {});
  }
  // The order follows who uses whom. Panels close while their widgets still exist, then the window
  // goes with the dock and overlay in it, and after that the session and the container they were
  // built on. The loop then runs until no outside work is left, so none of it finishes after the
  // base class has taken its part down.
  void TearDown() override {
    if (overlay_) overlay_->closeAll();
    keepPreferences_ = {};
    window_.reset();
    session_->dispose();
    session_.reset();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
    GtkTest::TearDown();
  }

  // The overlay is built on this same slot, so a test can read a message here without looking for
  // its widget.
  SnackBarSlot& slot() { return *container_->read(snackBarSlotProvider); }
  // The callbacks do no more than add a word to pressed_, so a test can check both which actions
  // ran and in what order. The flags for what is switched on stay off, except that the keyboard
  // counts as visible in the keyboard bar.
  ui::DisplayControlDockInputs inputsFor(ui::DisplayDockPlacement placement, bool fullScreen) {
    ui::DisplayControlDockInputs inputs;
    inputs.hostId = "mini";
    inputs.hostName = "Mini";
    inputs.placement = placement;
    inputs.fullScreen = fullScreen;
    inputs.keyboardVisible = placement == ui::DisplayDockPlacement::keyboardBar;
    inputs.onToggleKeyboard = [this] { pressed_.push_back("keyboard"); };
    inputs.onToggleTwoFingerMode = [this] { pressed_.push_back("two fingers"); };
    inputs.onToggleFullScreen = [this] { pressed_.push_back("full screen"); };
    inputs.onToggleTheatre = [this] { pressed_.push_back("theatre"); };
    inputs.onToggleQuickAccess = [this] { pressed_.push_back("quick access"); };
    inputs.onToggleCoverScreen = [this] { pressed_.push_back("cover"); };
    inputs.onClose = [this] { pressed_.push_back("close"); };
    inputs.onOpenApps = [this] { pressed_.push_back("apps"); };
    return inputs;
  }
  void show(ui::DisplayDockPlacement placement, int width, bool fullScreen = false, int height = 60) {
    show(inputsFor(placement, fullScreen), width, height);
  }
  // May be called again on a window that is already shown, as the placement test does for each of
  // its cases.
  void show(ui::DisplayControlDockInputs inputs, int width, int height = 60) {
    dock_->setInputs(std::move(inputs));
    window_->set_default_size(width, -1);
    // The default size counts only until the window is first shown, so a later call depends on
    // resize().
    window_->resize(width, height);
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return dock_->get_mapped() && dock_->get_allocated_width() == width; }));
    // The condition is never true, so the loop runs for the full 100 ms and late work, such as a
    // scroll to the end, can finish. The result is ignored on purpose.
    pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  }
  Gtk::Button* chip() { return firstButtonIn("display-mini-controls"); }
  // Gives null when there is no such row. A row that exists must hold at least one button.
  Gtk::Button* firstButtonIn(const std::string& row) {
    auto* box = test::namedWidget(window_.get(), row);
    return box ? test::descendants<Gtk::Button>(box).front() : nullptr;
  }
  // The shown buttons' accessible names, left to right.
  std::vector<std::string> shownNames() {
    std::vector<std::string> names;
    for (auto* button : test::descendants<Gtk::Button>(dock_)) {
      // Tests the button's own visible flag, so one that is scrolled out of view is still listed.
      if (button->get_visible()) names.push_back(button->get_accessible()->get_name());
    }
    return names;
  }
  // Leaves out the source chip, which is a plain button and not an IconButton: the windowed strip
  // has six names but five of these.
  std::vector<ui::IconButton*> shownButtons() {
    std::vector<ui::IconButton*> shown;
    for (auto* button : test::descendants<ui::IconButton>(dock_)) {
      if (button->get_visible()) shown.push_back(button);
    }
    return shown;
  }
  // A press of the secondary button, as a right click gives.
  void secondaryClick(Gtk::Widget& widget) {
    std::unique_ptr<GdkEvent, ReleaseWith<gdk_event_free>> event(gdk_event_new(GDK_BUTTON_PRESS));
    // The event drops a reference on its window when it is freed, so it is given its own.
    event->button.window = GDK_WINDOW(g_object_ref(widget.get_window()->gobj()));
    event->button.button = GDK_BUTTON_SECONDARY;
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    // A made-up event carries no device, so it gets the seat's pointer, as a real click would
    // have.
    gdk_event_set_device(event.get(),
                         gdk_seat_get_pointer(gdk_display_get_default_seat(widget.get_display()->gobj())));
    // Goes straight to the widget, so neither the pointer's position nor what lies over the widget
    // matters.
    gtk_widget_event(widget.gobj(), event.get());
  }
  // The dock learns of the new source some time after the write, so callers wait for its text to
  // change before they go on.
  void storeSource(VdSourcePreference preference) {
    run(setVirtualDisplayPreference(*container_, "mini", std::move(preference)));
  }

  // Declared first and so destroyed last: the directory outlives the container whose database lies
  // in it.
  test::TempDir dir_;
  test::PrivateGdkDisplay display_;
  std::optional<ProviderContainer> container_;
  std::shared_ptr<const AppLocalizations> texts_ = lookupAppLocalizations(AppLocale{"en"});
  std::shared_ptr<test::AudioOutputRecord> audio_ = std::make_shared<test::AudioOutputRecord>();
  std::shared_ptr<VirtualDisplaySession> session_;
  std::unique_ptr<Gtk::Window> window_;
  // Both widgets are managed and belong to the window, so these pointers are dead once window_ is
  // reset.
  ui::UnifiedOverlay* overlay_ = nullptr;
  ui::DisplayControlDock* dock_ = nullptr;
  ProviderSubscription keepPreferences_;
  std::vector<std::string> pressed_;
};

TEST_F(DisplayControlDockTest, the_windowed_strip_names_its_source_and_its_buttons_reach_the_actions) {
  show(ui::DisplayDockPlacement::windowedStrip, 600);
  ASSERT_NE(test::namedWidget(window_.get(), "display-source-scroll"), nullptr);
  EXPECT_EQ(shownNames(), (std::vector<std::string>{
                              "Display source: Primary. Select to choose another source.",
                              "Keyboard is hidden. Select to show.",
                              "Pan mode is on. Use two fingers to move or zoom. Select to switch to Touch mode.",
                              "Full-screen mode is off. Select to enter.",
                              "Theatre mode is off. Select to enter.",
                              "Stop mirroring the display"}));
  for (auto* button : shownButtons()) {
    EXPECT_GE(button->get_allocated_width(), 36);
    EXPECT_GE(button->get_allocated_height(), 36);
    EXPECT_EQ(button->get_tooltip_text(), button->get_accessible()->get_name()) << "its name is its tooltip";
    button->clicked();
  }
  chip()->clicked();
  // Five words from the strip's buttons from left to right, then "apps" from the chip, which was
  // clicked last.
  EXPECT_EQ(pressed_, (std::vector<std::string>{"keyboard", "two fingers", "full screen", "theatre", "close", "apps"}));

  VdSourcePreference studio;
  studio.displayId = 2;
  storeSource(studio);
  ASSERT_TRUE(pumpUntil(
      [&] { return chip()->get_tooltip_text() == "Display source: Studio. Select to choose another source."; }))
      << "the stored source shows once it is written";
  VdSourcePreference virtualSource;
  virtualSource.mode = "virtual";
  virtualSource.virtualAspect = VdVirtualAspect::sixteenNine;
  storeSource(virtualSource);
  // The last button is named after the kind of source: a virtual display is closed, while
  // mirroring is stopped.
  ASSERT_TRUE(pumpUntil([&] { return shownNames().back() == "Close the virtual display"; }));
  const auto labels = test::descendants<Gtk::Label>(chip());
  bool shownLabel = false;
  // One matching label is enough, as the chip may hold others that are hidden or show something
  // else.
  for (auto* label : labels) shownLabel |= label->get_visible() && label->get_text() == "Virtual · 16:9";
  EXPECT_TRUE(shownLabel);
}

TEST_F(DisplayControlDockTest, a_host_that_only_offers_its_primary_display_gives_a_chip_that_does_nothing) {
  VdSourcePreference virtualSource;
  virtualSource.mode = "virtual";
  storeSource(virtualSource);
  show(ui::DisplayDockPlacement::windowedStrip, 600);
  // The stored virtual source has to be in effect first, or finding "Primary" below would prove
  // nothing.
  ASSERT_TRUE(pumpUntil([&] { return shownNames().back() == "Close the virtual display"; }));
  // The host's limit wins over the stored choice. The dock follows the notifier at once, so the
  // names are read without a wait.
  session_->primaryOnly.setValue(true);
  EXPECT_EQ(shownNames().front(),
            "Display source: Primary. Sign in on the primary display to unlock other sources.");
  EXPECT_EQ(shownNames().back(), "Stop mirroring the display");
  chip()->clicked();
  EXPECT_TRUE(pressed_.empty());
}

TEST_F(DisplayControlDockTest, each_placement_has_its_keys_and_sizes_and_a_narrow_strip_keeps_close_in_view) {
  // side is the least height of a button in pixels. labelShown and theatre say whether the chip's
  // text and the theatre button are expected. No source is stored, so the text looked for is
  // "Primary".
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
  // The cases run on one dock in one window, so they also cover the change from one placement to
  // the next.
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
      // The button is known by its tooltip, which holds "Theatre" whether the mode is on or off.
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
      // Overwritten at every visible button, so the last one in the row remains.
      if (button->get_visible()) close = button;
    }
    ASSERT_NE(close, nullptr);
    int x = 0, y = 0;
    close->translate_coordinates(*window_, 0, 0, x, y);
    // Both edges must lie inside the window. In the narrow strip five buttons of 36 pixels take
    // 180 of the 200, which leaves at most 20 for the chip, so where the row is scrolled to
    // matters.
    EXPECT_GE(x, 0);
    EXPECT_LE(x + close->get_allocated_width(), c.width);
  }
}

// The session isn't started, so the stream counts as down without further setup. The press must
// end in a warning and not reach onToggleCoverScreen, which would add "cover" to pressed_.
TEST_F(DisplayControlDockTest, the_cover_pressed_while_the_stream_is_down_warns_and_stays_off) {
  show(ui::DisplayDockPlacement::floatingPill, 800, true);
  auto* cover = dock_->button(DisplayDockControl::coverScreen);
  ASSERT_NE(cover, nullptr);
  const std::string off = "Screen cover is off. The Mac screen stays usable during remote viewing. Select to turn on.";
  EXPECT_EQ(cover->tooltip(), off);
  // 0 draws the icon as an outline and 1 draws it filled, which is how the button shows that it is
  // on.
  EXPECT_EQ(cover->paintState().iconFill, std::optional<double>(0.0));
  cover->clicked();
  ASSERT_TRUE(pumpUntil([&] { return slot().current() != nullptr; }));
  EXPECT_EQ(slot().current()->message, "Not connected to the Mac. Reconnecting…");
  EXPECT_EQ(slot().current()->kind, SnackBarKind::warning);
  EXPECT_TRUE(pressed_.empty()) << "the remembered flag is not flipped";
  EXPECT_EQ(dock_->button(DisplayDockControl::coverScreen)->tooltip(), off);

  // What the frame stores comes back as the inputs: drawn filled.
  auto inputs = inputsFor(ui::DisplayDockPlacement::floatingPill, true);
  inputs.coverScreenEnabled = true;
  dock_->setInputs(std::move(inputs));
  EXPECT_EQ(dock_->button(DisplayDockControl::coverScreen)->paintState().iconFill, std::optional<double>(1.0));
}

TEST_F(DisplayControlDockTest, a_button_that_tells_its_state_shows_its_tooltip_after_a_press_and_hides_it_6_s_later) {
  show(ui::DisplayDockPlacement::windowedStrip, 600);
  auto* twoFingers = dock_->button(DisplayDockControl::twoFinger);
  auto* keyboard = dock_->button(DisplayDockControl::keyboard);
  ASSERT_NE(twoFingers, nullptr);
  ASSERT_NE(keyboard, nullptr);
  keyboard->clicked();
  // Waits the full time rather than for a condition, so a tooltip that came a little late would
  // still be caught.
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(keyboard->tooltipKey().shown(), nullptr) << "the keyboard button does not announce";
  twoFingers->clicked();
  ASSERT_TRUE(pumpUntil([&] { return twoFingers->tooltipKey().shown() != nullptr; }));
  // Copied because the button moves on to a new key when the tooltip goes. The old key is still
  // needed to ask whether its own tooltip is shown.
  const auto key = twoFingers->tooltipKey();
  advance(seconds(5));
  EXPECT_NE(key.shown(), nullptr);
  // Five seconds and one more make six: the tooltip is still there at five and gone at six.
  advance(seconds(1));
  EXPECT_EQ(key.shown(), nullptr);
  EXPECT_FALSE(twoFingers->tooltipKey() == key) << "the tooltip is rebuilt under a fresh key";
}

TEST_F(DisplayControlDockTest, the_sound_button_and_its_sheet_change_the_session_and_store_the_choice) {
  show(ui::DisplayDockPlacement::windowedStrip, 700);
  EXPECT_EQ(dock_->button(DisplayDockControl::sound), nullptr) << "no sound without audio";
  // The sound button is made when audio becomes available, so it is looked up again here rather
  // than before.
  session_->audioAvailable.setValue(true);
  auto* sound = dock_->button(DisplayDockControl::sound);
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->tooltip(), "Turning sound on. Select to mute.");
  sound->clicked();
  EXPECT_FALSE(session_->audioEnabled.value());
  EXPECT_EQ(sound->tooltip(), "Sound is muted. Select to hear what the host plays.");
  // Empty until window preferences have been stored, so the waits below test for a value before
  // they read a flag.
  const auto stored = [&]() -> std::optional<DisplayWindowPrefs> {
    return container_->read(devicePreferencesProvider)->displayWindow;
  };
  ASSERT_TRUE(pumpUntil([&] { return stored() && !stored()->audioEnabled; }));
  EXPECT_TRUE(stored()->muteHostAudio) << "only the sound flag changes";

  // Opens the sheet, while the plain click above switched the sound.
  secondaryClick(*sound);
  ASSERT_TRUE(pumpUntil([&] { return overlay_->topPanel() != nullptr; }));
  auto* content = test::descendants<ui::DisplaySoundSheetContent>(overlay_->topPanel()).front();
  ASSERT_NE(content, nullptr);
  EXPECT_FALSE(content->playHere().value());
  EXPECT_FALSE(content->keepOnComputer().enabled()) << "this host cannot mute itself";
  // The host is asked to be muted but can't be, so its own sound goes on and the switch shows on.
  EXPECT_TRUE(content->keepOnComputer().value());
  content->keepOnComputer().tap();
  EXPECT_TRUE(session_->muteHostAudio.value()) << "a disabled row ignores taps";

  content->playHere().tap();
  EXPECT_TRUE(session_->audioEnabled.value());
  EXPECT_TRUE(content->playHere().value()) << "the sheet follows the session";
  ASSERT_TRUE(pumpUntil([&] { return stored() && stored()->audioEnabled; }));

  // The switch shows on unless the host both can be muted and is to be. Before this line the host
  // couldn't, so it was on; now both hold and it goes off. The tap below clears muteHostAudio,
  // which turns it on again.
  session_->canMuteHost.setValue(true);
  EXPECT_TRUE(content->keepOnComputer().enabled());
  EXPECT_FALSE(content->keepOnComputer().value()) << "the host is to be muted: the computer does not play";
  content->keepOnComputer().tap();
  EXPECT_FALSE(session_->muteHostAudio.value());
  EXPECT_TRUE(content->keepOnComputer().value());
  ASSERT_TRUE(pumpUntil([&] { return stored() && !stored()->muteHostAudio; }));
  EXPECT_TRUE(stored()->audioEnabled);
}

TEST_F(DisplayControlDockTest, a_long_press_on_an_apps_chip_asks_before_closing_the_shown_window) {
  VdApplication editor;
  editor.bundleId = "org.editor";
  editor.name = "Editor";
  editor.windows = {VdWindow{.id = 10, .title = "Notes"}, VdWindow{.id = 11, .title = "Draft"}};
  session_->applications.setValue({editor});
  // Window 11 is "Draft", so the chip reads "Editor · Draft" and the question is about that
  // window, not about "Notes".
  session_->selectedWindowId.setValue(11);
  VdSourcePreference app;
  app.mode = "app";
  app.bundleId = "org.editor";
  storeSource(app);
  show(ui::DisplayDockPlacement::windowedStrip, 700);
  // The dock offers to close a window once the stored app source has arrived, so this also waits
  // for the write to show.
  ASSERT_TRUE(pumpUntil([&] { return dock_->view().chip.closeWindow.has_value(); }));
  EXPECT_EQ(chip()->get_tooltip_text(),
            "Display source: Editor · Draft. Select to choose another source. You can also close this window.");
  // The secondary click stands for the long press here, as both ask the question.
  secondaryClick(*chip());
  ASSERT_TRUE(pumpUntil([&] { return overlay_->topPanel() != nullptr; }));
  std::vector<std::string> texts;
  for (auto* label : test::descendants<Gtk::Label>(overlay_->topPanel())) texts.push_back(label->get_text());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Draft"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Editor"), texts.end()) << "the app is named under the title";
  EXPECT_TRUE(pressed_.empty()) << "a long press does not open the picker";
  // The question is dismissed without an answer. Its route has to be gone before the test ends.
  overlay_->closeTop();
  ASSERT_TRUE(pumpUntil([&] { return overlay_->routeCount() == 0; }));
}

// One picture case. The name becomes part of the golden's file name, so renaming a view means
// renaming its pictures.
struct DockView {
  const char* name;
  ui::DisplayDockPlacement placement;
  bool fullScreen;
  int width;
};
// GoogleTest finds this by argument lookup and prints the name in its messages instead of the
// bytes of the struct.
void PrintTo(const DockView& view, std::ostream* out) { *out << view.name; }
const DockView kDockViews[] = {
    {"dock_strip", ui::DisplayDockPlacement::windowedStrip, false, 520},
    {"dock_keyboard_bar", ui::DisplayDockPlacement::keyboardBar, true, 640},
    {"dock_pill", ui::DisplayDockPlacement::floatingPill, true, 640},
};

// Each placement with something selected: the strip in touch mode with
// sound playing, the bar with its keyboard shown, the pill with the cover
// and quick access on.
class DisplayControlDockGoldensTest : public test::OnGoldenDisplay<test::GtkTest>,
                                      public ::testing::WithParamInterface<std::tuple<DockView, test::GoldenTheme>> {
 protected:
  // The body can end before a session is made, when the display isn't ready for pictures, so
  // session_ may be empty here. The window goes first, as its dock works on the session and the
  // container.
  void TearDown() override {
    window_.reset();
    if (session_) session_->dispose();
    session_.reset();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
    GtkTest::TearDown();
  }
  test::TempDir dir_;
  std::optional<ProviderContainer> container_;
  std::shared_ptr<VirtualDisplaySession> session_;
  std::unique_ptr<Gtk::Window> window_;
};

TEST_P(DisplayControlDockGoldensTest, the_dock_paints_as_its_golden) {
  const auto& [view, look] = GetParam();
  ASSERT_TRUE(readyForPictures());
  const bool dark = look.dark;
  // Holds dark by value, because the dock keeps the callback and lives in window_ until
  // TearDown(), after this body has returned.
  auto theme = [dark] { return test::goldenAppTheme(dark); };
  container_.emplace(std::vector<ProviderOverride>{
      test::pathsInsideOverride(dir_), test::databaseInsideOverride(dir_),
      selectedProjectHostIdProvider.overrideWith(
          [](Ref) { return std::make_shared<const std::optional<std::string>>("mini"); })});
  VdSourcePreference source;
  source.mode = "virtual";
  source.virtualAspect = VdVirtualAspect::threeTwo;
  // Stored before the dock exists. The dock still reads it later, which the wait for "Virtual ·
  // 3:2" below covers.
  run(setVirtualDisplayPreference(*container_, "mini", source));
  session_ = VirtualDisplaySession::create({});
  // This session has no audio player, so what would come from one is set by hand to make the sound
  // button appear as playing.
  session_->audioAvailable.setValue(true);
  session_->audioPlaying.setValue(true);
  window_ = std::make_unique<Gtk::Window>();
  display_->take(*window_);
  auto* surface = Gtk::make_managed<Gtk::Box>();
  surface->set_app_paintable(true);
  // The pill's surface as the screen paints it, under the others the frame's.
  surface->signal_draw().connect(
      [surface, theme, pill = view.placement == ui::DisplayDockPlacement::floatingPill](
          const Cairo::RefPtr<Cairo::Context>& cr) {
        const auto colors = theme().colorScheme;
        setSourceArgb(cr->cobj(), pill ? colors.secondaryContainer : colors.surface);
        cr->rectangle(0, 0, surface->get_allocated_width(), surface->get_allocated_height());
        cr->fill();
        // False lets GTK go on and draw the dock over the fill. The handler is connected to run
        // before the default one, or the fill would cover the dock.
        return false;
      },
      false);
  auto* dock = Gtk::make_managed<ui::DisplayControlDock>(*container_, session_, theme,
                                                         lookupAppLocalizations(AppLocale{"en"}));
  ui::DisplayControlDockInputs inputs;
  inputs.hostId = "mini";
  inputs.hostName = "Mini";
  inputs.placement = view.placement;
  inputs.fullScreen = view.fullScreen;
  inputs.keyboardVisible = view.placement == ui::DisplayDockPlacement::keyboardBar;
  inputs.twoFingerMode = view.placement == ui::DisplayDockPlacement::windowedStrip ? DisplayTwoFingerMode::remote
                                                                                    : DisplayTwoFingerMode::viewport;
  inputs.coverScreenEnabled = inputs.quickAccessEnabled = view.placement == ui::DisplayDockPlacement::floatingPill;
  inputs.onRestartMac = [] {};
  dock->setInputs(std::move(inputs));
  surface->pack_start(*dock, Gtk::PACK_EXPAND_WIDGET);
  window_->add(*surface);
  // The heights match the button sizes of the placements, 48 in full screen and 36 in the window.
  window_->set_default_size(view.width, view.fullScreen ? 48 : 36);
  window_->show_all();
  ASSERT_TRUE(pumpUntil([&] { return dock->get_mapped() && dock->get_allocated_width() == view.width; }));
  ASSERT_TRUE(pumpUntil([&] { return dock->view().chip.label == "Virtual · 3:2"; }));
  // Colour changes of the buttons run on the loop's clock.
  advance(milliseconds(500));
  // The step above moved the test's clock; this gives the real main loop 300 ms for whatever
  // follows real time.
  pumpUntil([] { return false; }, std::chrono::milliseconds(300));
  ASSERT_TRUE(test::paintFrames(*window_, [&](auto done) { return pumpUntil(done); }));
  // The surface is compared, not the window, so the picture holds the painted background and the
  // dock alone. For the strip the file name starts with display_dock_strip_ and ends in the
  // theme's name.
  EXPECT_TRUE(test::widgetMatchesGolden(
      *surface, VESSA_TESTS_DIR + "/ui/virtual_display/goldens/display_" + view.name + "_" + look.name + ".png"));
}

// Three views times the number of golden themes gives the number of pictures.
INSTANTIATE_TEST_SUITE_P(Placements, DisplayControlDockGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kDockViews), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<DockView>);

// canMute sets whether the host can mute itself, which decides if the sheet's row for the
// computer's own sound is enabled.
struct SoundSheetView {
  const char* name;
  bool canMute;
};
void PrintTo(const SoundSheetView& view, std::ostream* out) { *out << view.name; }
const SoundSheetView kSoundSheetViews[] = {{"sound_sheet_mute", true}, {"sound_sheet_no_mute", false}};

class DisplaySoundSheetGoldensTest
    : public test::OnGoldenDisplay<test::GtkTest>,
      public ::testing::WithParamInterface<std::tuple<SoundSheetView, test::GoldenTheme>> {};

TEST_P(DisplaySoundSheetGoldensTest, the_sound_sheet_paints_as_its_golden) {
  const auto& [view, look] = GetParam();
  ASSERT_TRUE(readyForPictures());
  const bool dark = look.dark;
  auto theme = [dark] { return test::goldenAppTheme(dark); };
  // The params hold pointers to canMute and wanted. They are declared before the window, so they
  // are destroyed after it and outlive the sheet. Only canMute differs between the views.
  ValueNotifier<bool> canMute{view.canMute}, wanted{true}, playing{true}, hostMuted{true}, muteHost{true};
  ui::DisplaySoundSheetParams params;
  params.computerSound = std::make_shared<ComputerSoundState>(playing, hostMuted, muteHost);
  params.hostMuteSupported = &canMute;
  params.audioWanted = &wanted;
  Gtk::Window window;
  display_->take(window);
  auto* surface = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  surface->set_app_paintable(true);
  surface->signal_draw().connect(
      [surface, theme](const Cairo::RefPtr<Cairo::Context>& cr) {
        setSourceArgb(cr->cobj(), theme().colorScheme.surfaceContainerLow);
        cr->rectangle(0, 0, surface->get_allocated_width(), surface->get_allocated_height());
        cr->fill();
        // As in the dock's picture, false lets the sheet be drawn over the background.
        return false;
      },
      false);
  auto* content = Gtk::make_managed<ui::DisplaySoundSheetContent>(std::move(params), theme,
                                                                  lookupAppLocalizations(AppLocale{"en"}));
  content->set_margin_start(16);
  content->set_margin_end(16);
  content->set_margin_top(8);
  content->set_margin_bottom(8);
  surface->pack_start(*content, Gtk::PACK_SHRINK);
  window.add(*surface);
  // 420 less the margins of 16 on both sides leaves 388 for the sheet. The height is left to its
  // content, so a row that grows or goes also changes the size of the picture.
  window.set_default_size(420, -1);
  window.show_all();
  ASSERT_TRUE(pumpUntil([&] { return content->get_mapped() && content->get_allocated_width() > 1; }));
  // The same settling as for the dock: first the test's clock, then real time, then whole frames,
  // so the picture shows the switches at rest.
  advance(milliseconds(500));
  pumpUntil([] { return false; }, std::chrono::milliseconds(300));
  ASSERT_TRUE(test::paintFrames(window, [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(
      *surface, VESSA_TESTS_DIR + "/ui/virtual_display/goldens/display_" + view.name + "_" + look.name + ".png"));
}

// Two views for every golden theme, named by the same helper as the dock's cases.
INSTANTIATE_TEST_SUITE_P(Sheets, DisplaySoundSheetGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kSoundSheetViews),
                                            ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<SoundSheetView>);

}  // namespace
}  // namespace vessa
