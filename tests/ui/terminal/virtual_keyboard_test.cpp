/*
 * Drives the on-screen keyboard with synthetic pointer events and checks what its handlers
 * receive, what its model holds and how it is painted. A test calls start(), which stores settings
 * and opens the providers, then show(), which puts the keyboard into a KeyboardWindow and waits
 * for its layout; stop() undoes both and may be followed by another start(). Each key's output
 * collects in sent_, in order, with the swap key counted apart in swaps_. The golden suites reuse
 * the same fixture on their own display, but set most key states through the model before
 * comparing pictures.
 */
#include "ui/terminal/virtual_keyboard.h"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/providers/provider_container.h"
#include "database/app_database.h"
#include "services/ime/ime_service.h"
#include "state/frame/razu_pointer_exclusion.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/settings/device_preferences.h"
#include "state/settings/kb_settings_notifier.h"
#include "state/terminal/virtual_keyboard_model.h"
#include "support/key_output.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "test_paths.h"
#include "ui/golden_cases.h"
#include "ui/golden_display.h"
#include "ui/gtk_test.h"
#include "ui/kit/frame_context.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/private_gdk_display.h"
#include "ui/sheet_window.h"
#include "ui/terminal/terminal_screen_fixture.h"

namespace vessa {
namespace {

using Sent = test::KeyOutput;

// The frame's overlay over the theme's surface, the keyboard at its bottom,
// as the input assist panel holds it under the terminal.
class KeyboardWindow {
 public:
  // The initialisers depend on the order of the members: themeFunction() reads theme_, the overlay
  // takes slot_, and the context refers to the overlay, so each of these has to be declared before
  // its user.
  KeyboardWindow(ProviderContainer& container, AppTheme theme, int width, int height,
                 const test::PrivateGdkDisplay* display)
      : theme_(std::make_shared<AppTheme>(std::move(theme))),
        overlay_(slot_, themeFunction(), "OK"),
        surface_(themeFunction()),
        context_{container, L10nContext(), themeFunction(), overlay_, [] { return true; }} {
    // The window changes display before it is filled and shown.
    if (display != nullptr) display->take(window_);
    window_.set_default_size(width, height);
    overlay_.add(surface_);
    window_.add(overlay_);
  }
  // Open overlays are closed while the window, the surface and the context still exist.
  ~KeyboardWindow() { overlay_.closeAll(); }

  // The closure holds its own reference to the theme, so it stays valid even if it outlives this
  // object.
  std::function<AppTheme()> themeFunction() const {
    return [theme = theme_] { return *theme; };
  }
  ui::FrameContext& context() { return context_; }
  Gtk::Window& window() { return window_; }
  ui::UnifiedOverlay& overlay() { return overlay_; }
  void show(Gtk::Widget& keyboard) {
    surface_.pack_end(keyboard, Gtk::PACK_SHRINK);
    window_.show_all();
  }
  // The keyboard belongs to the test, not to the window, and has to be taken out before it is
  // destroyed.
  void remove(Gtk::Widget& keyboard) { surface_.remove(keyboard); }

 private:
  std::shared_ptr<AppTheme> theme_;
  SnackBarSlot slot_;
  Gtk::Window window_;
  ui::UnifiedOverlay overlay_;
  test::TerminalSurface surface_;
  ui::FrameContext context_;
};

// The keyboard with a swap key over the program's providers, its settings
// and device preferences as an earlier run stored them, reporting what it
// sends as the panel under the terminal would receive it.
class VirtualKeyboardTest : public test::GtkTest {
 protected:
  void TearDown() override { stop(); }
  // Takes things down in the reverse order of their making: the keyboard was built on the window's
  // context, the window may sit on ownDisplay_, and the context refers to the container. With
  // nothing started the resets do nothing, so a test may call this before its first start() and
  // TearDown may call it again.
  void stop() {
    if (window_ && keyboard_) window_->remove(*keyboard_);
    keyboard_.reset();
    window_.reset();
    ownDisplay_.reset();
    container_.reset();
    // The database closes on a worker before its folder goes.
    runUntil([&] { return loop().externalWork() == 0; });
  }

  // Everything is stored before show() builds the keyboard, so the widget meets its settings the
  // way it would after a restart.
  void start(const std::string& kbSettingsText = "{}", std::optional<std::string> storedLanguage = std::nullopt) {
    std::filesystem::create_directories(directory_ / "support");
    Json preferences = Json::object();
    // The keyboard settings are JSON text kept as a string inside the outer JSON object, not as a
    // nested object.
    preferences["kb_settings_v1"] = kbSettingsText;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // container is created.
    std::ofstream(directory_ / "support" / "preferences.json") << toJsonText(preferences);
    container_ = std::make_unique<ProviderContainer>(
        std::vector<ProviderOverride>{test::pathsInsideOverride(directory_), test::databaseInsideOverride(directory_)});
    // Waits for the write to finish; without a language, nullopt is what gets written.
    run(container_->read(databaseProvider)->setKeyboardLanguage(storedLanguage));
  }
  // `above` adds free height over the keyboard, which sits at the bottom; the accent popup needs
  // it when it rises from a key in an upper row.
  void show(int width, bool dark = false, const test::PrivateGdkDisplay* display = nullptr, int above = 0) {
    auto theme = test::goldenAppTheme(dark);
    window_ = std::make_unique<KeyboardWindow>(*container_, theme, width, 250 + above, display);
    // Two handlers feed the same list: the first records text and sets the third field of Sent,
    // the second records a named key or a chord with its modifiers. The expected values in the
    // tests rely on that difference.
    keyboard_ = std::make_unique<ui::VirtualKeyboard>(
        window_->context(), [this](const std::string& value) { sent_.push_back({value, {}, true}); },
        [this](const std::string& value, const std::vector<std::string>& modifiers) {
          sent_.push_back({value, modifiers});
        },
        [this] { ++swaps_; }, true);
    window_->show(*keyboard_);
    // Key positions mean nothing before the first layout, so this waits until a key is mapped and
    // the full width is allocated.
    ASSERT_TRUE(pumpUntil([&] { return key("return").get_mapped() && keyboard_->get_allocated_width() >= width; }));
  }
  // Throws for an unknown key. Where a key may not exist yet, as in a wait for another page, test
  // keyboard_->key() for null first.
  Gtk::Widget& key(const std::string& id) {
    auto* widget = keyboard_->key(id);
    if (widget == nullptr) throw std::runtime_error("no key " + id);
    return *widget;
  }
  void tap(const std::string& id) { tapWidget(key(id)); }
  // A press on `id`, moves of the pointer by each of `moves`, then its release.
  void drag(const std::string& id, const std::vector<double>& moves) {
    // The moves add up: {-8, -12} puts the pointer 8 and then 20 above the start. All events go to
    // the window of the pressed key, even when y leaves its bounds, as they do while a button is
    // held.
    auto* window = ownInputWindow(key(id));
    double y = key(id).get_allocated_height() / 2.0;
    sendPointer(window, GDK_BUTTON_PRESS, 10, y);
    for (double dy : moves) {
      y += dy;
      sendPointer(window, GDK_MOTION_NOTIFY, 10, y);
    }
    sendPointer(window, GDK_BUTTON_RELEASE, 10, y);
  }
  // Holds the button down on `id` until its accent popup shows, then lets go.
  bool holdForAccents(const std::string& id) {
    // The button is released whether or not the popup came, so a failed hold leaves no key down
    // for the next step. Returns false when the wait ran out.
    auto* window = ownInputWindow(key(id));
    sendPointer(window, GDK_BUTTON_PRESS, 10, 20);
    // Mapped, not only made: its input window takes the clicks that follow.
    const bool opened = pumpUntil([&] {
      auto* popup = keyboard_->accentPopup();
      return popup != nullptr && popup->get_mapped() && ownInputWindow(*popup) != nullptr;
    });
    sendPointer(window, GDK_BUTTON_RELEASE, 10, 20);
    return opened;
  }
  bool claimed() { return container_->read(razuPointerExclusionProvider)->claimed(0); }

  test::TempDir directory_;
  std::unique_ptr<ProviderContainer> container_;
  std::unique_ptr<test::PrivateGdkDisplay> ownDisplay_;
  std::unique_ptr<KeyboardWindow> window_;
  std::unique_ptr<ui::VirtualKeyboard> keyboard_;
  std::vector<Sent> sent_;
  int swaps_ = 0;
};

TEST_F(VirtualKeyboardTest, clicks_on_the_keys_reach_the_handlers_and_every_press_is_claimed) {
  start();
  show(600);
  // Between the keys, in the side margin: nothing to type, still the keyboard's.
  sendPointer(ownInputWindow(*keyboard_), GDK_BUTTON_PRESS, 4, 20);
  sendPointer(ownInputWindow(*keyboard_), GDK_BUTTON_RELEASE, 4, 20);
  EXPECT_TRUE(claimed());
  EXPECT_TRUE(sent_.empty());

  // Ctrl applies to the c alone, since the Q after it carries no modifier. Shift turns q into text
  // "Q", return arrives as the key "enter", swap only raises the counter, and page sends nothing.
  for (const char* id : {"ctrl", "c", "shift", "q", "return", "swap", "page"}) tap(id);
  // The null test has to come first: key() would throw while the letters are still up. A width
  // above 1 means the new key has been laid out and can be clicked.
  ASSERT_TRUE(pumpUntil([&] { return keyboard_->key("!") != nullptr && key("!").get_allocated_width() > 1; }))
      << "the symbols page replaces the letters";
  EXPECT_EQ(keyboard_->key("q"), nullptr);
  tap("!");
  const std::vector<Sent> expected = {{"c", {"ctrl"}}, {"Q", {}, true}, {"enter", {}}, {"!", {}, true}};
  EXPECT_EQ(sent_, expected);
  EXPECT_EQ(swaps_, 1);
}

TEST_F(VirtualKeyboardTest, keys_carry_the_names_assistive_technology_clicks_them_by) {
  start();
  show(600);
  const std::vector<std::pair<std::string, std::string>> names = {
      {"q", "q"},         {"ctrl", "ctrl"},           {"esc", "esc"},     {"space", "space"},
      {"shift", "shift"}, {"backspace", "backspace"}, {"return", "return"}, {"swap", "Switch input mode"},
      {"up", "up"},       {"down", "down"},           {"left", "left"},   {"right", "right"},
  };
  for (const auto& [id, name] : names) EXPECT_EQ(key(id).get_accessible()->get_name(), name) << id;
  tap("shift");
  ASSERT_TRUE(pumpUntil([&] { return key("q").get_accessible()->get_name() == "Q"; })) << "the name follows the label";
}

TEST_F(VirtualKeyboardTest, a_drag_up_on_a_key_runs_its_swipe_and_any_other_drag_is_a_tap) {
  struct Case {
    const char* name;
    std::string key;
    std::vector<double> moves;
    Sent sent;
  };
  // The 20 up on w counts as a swipe and the 10 up does not, so the threshold lies between them.
  // The two steps of the first case also show that the distance is measured from the press, not
  // from the last move. A drag down of 24 stays a tap.
  const std::vector<Case> cases = {
      {"20 up on w", "w", {-8, -12}, {"2", {}, true}},
      {"10 up on w", "w", {-10}, {"w", {}, true}},
      {"down on w", "w", {12, 12}, {"w", {}, true}},
      {"up on backspace", "backspace", {-24}, {"u", {"ctrl"}}},
      {"up on return", "return", {-24}, {"j", {"ctrl"}}},
  };
  start();
  show(600);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one keyboard, so each starts from an empty list.
    sent_.clear();
    drag(c.key, c.moves);
    EXPECT_EQ(sent_, (std::vector<Sent>{c.sent}));
    // A swipe has to end the press as a tap does, or the key would stay down for the next case.
    EXPECT_FALSE(keyboard_->model().isPressed(c.key));
  }
}

TEST_F(VirtualKeyboardTest, holding_a_letter_opens_its_accents_above_it_and_a_click_types_one) {
  start();
  // The popup waits on real time between presses: on the run's shared display
  // the pointer of other tests' windows may cross it meanwhile.
  ownDisplay_ = std::make_unique<test::PrivateGdkDisplay>();
  show(600, false, ownDisplay_.get(), 60);
  ASSERT_TRUE(holdForAccents("e"));
  EXPECT_TRUE(sent_.empty()) << "the hold types nothing";
  auto* popup = keyboard_->accentPopup();
  // The popup is a bin around one container, whose children are the accent cells from left to
  // right.
  auto cells = static_cast<Gtk::Container*>(static_cast<Gtk::Bin*>(popup)->get_child())->get_children();
  ASSERT_EQ(cells.size(), 4u);
  std::vector<std::string> names;
  for (auto* cell : cells) names.push_back(cell->get_accessible()->get_name());
  EXPECT_EQ(names, (std::vector<std::string>{"è", "é", "ê", "ë"}));
  // The cells sit 54 above the key's top, centred on it.
  int keyX = 0, keyY = 0, cellX = 0, cellY = 0;
  key("e").translate_coordinates(window_->overlay(), 0, 0, keyX, keyY);
  cells.front()->translate_coordinates(window_->overlay(), 0, 0, cellX, cellY);
  EXPECT_EQ(cellY, keyY - 54);
  // Four cells of 40 and 8 of padding make the popup 168 wide. Its left edge is 4 before the first
  // cell, so its centre is cellX - 4 + 84; 1 pixel is allowed for rounding.
  EXPECT_NEAR(cellX - 4 + (4 * 40 + 8) / 2.0, keyX + key("e").get_allocated_width() / 2.0, 1);

  tapWidget(*cells[1]);
  ASSERT_TRUE(pumpUntil([&] { return keyboard_->accentPopup() == nullptr; }));
  EXPECT_EQ(sent_, (std::vector<Sent>{{"é", {}, true}}));

  ASSERT_TRUE(holdForAccents("a"));
  // Anywhere but on an accent, a key under it included: the popup closes and nothing is typed.
  auto* layer = ownInputWindow(*keyboard_->accentPopup());
  ASSERT_NE(layer, nullptr);
  sendPointer(layer, GDK_BUTTON_PRESS, 5, 5);
  sendPointer(layer, GDK_BUTTON_RELEASE, 5, 5);
  ASSERT_TRUE(pumpUntil([&] { return keyboard_->accentPopup() == nullptr; }));
  // Still only the é from before.
  EXPECT_EQ(sent_.size(), 1u);
}

TEST_F(VirtualKeyboardTest, the_stored_settings_reach_the_keyboard_and_so_do_later_changes) {
  start(R"({"keySound": true, "longPressAccents": false})");
  show(600);
  // Settings arrive after the keyboard is shown. Waiting for keySound to turn true proves the
  // stored text was read before the other value is checked.
  ASSERT_TRUE(pumpUntil([&] { return keyboard_->model().settings().keySound; }));
  EXPECT_FALSE(keyboard_->model().settings().longPressAccents);
  container_->read(kbSettingsProvider.notifier())->setLongPressAccents(true);
  ASSERT_TRUE(pumpUntil([&] { return keyboard_->model().settings().longPressAccents; }));
  // Shows that the change reaches the behaviour too, not just the model's copy of the settings.
  ASSERT_TRUE(holdForAccents("e"));
}

TEST_F(VirtualKeyboardTest, a_stored_chinese_has_the_input_methods_prepared_once_after_the_first_frame) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::size_t preparations;
  };
  const std::vector<Case> cases = {
      {"chinese, enabled", "chinese", 1},
      {"a name that is no language", "klingon", 0},
      {"nothing stored", std::nullopt, 0},
  };
  // The service outlives the cases, so its request counter is compared with its value before each
  // show().
  auto& ime = ImeService::instance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    stop();
    start("{}", c.stored);
    // Read after start() and before show(), so that only requests caused by showing the keyboard
    // are counted.
    const auto before = ime.readyRequests();
    show(600);
    ASSERT_TRUE(test::paintFrames(window_->window(), [&](auto done) { return pumpUntil(done); }, 4));
    EXPECT_EQ(ime.readyRequests() - before, c.preparations);
    if (c.preparations > 0) {
      EXPECT_EQ(ime.status(), ImeStatus::unavailable);
    }
    const auto row = run(container_->read(databaseProvider)->devicePreferencesRow());
    EXPECT_EQ(row->keyboardLanguage, c.stored) << "the keyboard never stores its language";
    // Still typing directly: the accents, which an active language withdraws, are offered.
    ASSERT_TRUE(holdForAccents("e"));
    // Leaves no popup open when the next case takes the keyboard down.
    keyboard_->model().closeAccents();
  }
}

struct KeyboardView {
  const char* name;
  bool symbols;
  int width;
};

// GoogleTest finds this by argument lookup and prints the view's name instead of its raw bytes.
void PrintTo(const KeyboardView& view, std::ostream* out) { *out << view.name; }

const KeyboardView kKeyboardViews[] = {
    {"letters_600", false, 600},
    {"letters_1000", false, 1000},
    {"symbols_600", true, 600},
    {"symbols_1000", true, 1000},
};

// The keyboard painted with pinned fonts on a display of the suite's own.
class VirtualKeyboardGoldensTest : public test::OnGoldenDisplay<VirtualKeyboardTest> {
 protected:
  void showForPicture(int width, bool dark, int above = 0) {
    // Checked before anything is built, as the pictures depend on the display and its fonts.
    ASSERT_TRUE(readyForPictures());
    start();
    show(width, dark, display_.get(), above);
  }
  bool painted() { return test::paintFrames(window_->window(), [&](auto done) { return pumpUntil(done); }); }
};

class VirtualKeyboardPagesTest : public VirtualKeyboardGoldensTest,
                                 public ::testing::WithParamInterface<std::tuple<KeyboardView, test::GoldenTheme>> {};

TEST_P(VirtualKeyboardPagesTest, the_page_with_caps_lock_and_ctrl_armed_paints_as_its_golden) {
  const auto& [view, theme] = GetParam();
  showForPicture(view.width, theme.dark);
  auto& model = keyboard_->model();
  // Two presses of shift lock the capitals and one press of ctrl arms it. Going through the model
  // needs no pointer, so no hover or pointer state gets into the picture.
  for (const char* id : {"shift", "shift", "ctrl"}) {
    model.press(id);
    model.release(id);
  }
  if (view.symbols) {
    model.press("page");
    model.release("page");
    ASSERT_TRUE(pumpUntil([&] { return keyboard_->key("!") != nullptr && key("!").get_allocated_width() > 1; }));
  }
  // The changed state has to be drawn before the widget is compared.
  ASSERT_TRUE(painted());
  // One picture for each view and theme: letters_600 gives keyboard_letters_600_ followed by the
  // theme's name.
  EXPECT_TRUE(test::widgetMatchesGolden(
      *keyboard_, VESSA_TESTS_DIR + "/ui/terminal/goldens/keyboard_" + view.name + "_" + theme.name + ".png"));
}

INSTANTIATE_TEST_SUITE_P(Pages, VirtualKeyboardPagesTest,
                         ::testing::Combine(::testing::ValuesIn(kKeyboardViews),
                                            ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<KeyboardView>);

class VirtualKeyboardAccentsTest : public VirtualKeyboardGoldensTest,
                                   public ::testing::WithParamInterface<test::GoldenTheme> {};

TEST_P(VirtualKeyboardAccentsTest, the_accent_popup_over_its_key_paints_as_its_golden) {
  const auto& theme = GetParam();
  // The 60 above make room for the popup, whose cells start 54 over the key.
  showForPicture(600, theme.dark, 60);
  auto& model = keyboard_->model();
  model.press("shift");
  model.release("shift");
  // The key is not released, so the picture shows it held under its popup. The long press is then
  // reported directly, without waiting for a timer.
  model.press("o");
  ASSERT_TRUE(model.longPress("o"));
  ASSERT_TRUE(pumpUntil([&] { return keyboard_->accentPopup() != nullptr; }));
  ASSERT_TRUE(painted());
  // Compares the whole overlay, because the popup lies outside the keyboard widget.
  EXPECT_TRUE(test::widgetMatchesGolden(
      window_->overlay(), VESSA_TESTS_DIR + "/ui/terminal/goldens/keyboard_accents_" + theme.name + ".png"));
}

INSTANTIATE_TEST_SUITE_P(Themes, VirtualKeyboardAccentsTest, ::testing::ValuesIn(test::kGoldenThemes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vessa
