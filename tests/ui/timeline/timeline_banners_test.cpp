/*
 * Checks the small widgets placed around a timeline's messages: separators, banners, hints, the
 * transcript diagnostic card, the delayed send indicator and the tool visibility switches. Each
 * test puts its widgets into one column in a window through show(), then drives them with clicks,
 * keys, state changes or the test clock. Visibility, label text and callback counts are read back
 * from the widgets, and the diagnostic card is also compared with a stored picture. The last test
 * uses a provider container over a temporary directory, which has to be wound down in order.
 */
#include "ui/timeline/timeline_banners.h"

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include "state/settings/device_preferences.h"
#include "support/golden_image.h"
#include "support/pinned_fonts.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"
#include "test_paths.h"
#include "ui/gtk_test.h"

namespace vessa {
namespace {

AppTheme lightTheme() { return AppTheme::light(0xFF4682B4); }

class TimelineBannersTest : public test::GtkTest {
 protected:
  void SetUp() override {
    test::GtkTest::SetUp();
    if (IsSkipped()) return;
    // Fonts are pinned before any widget is made, so measured heights and the stored picture do
    // not depend on the fonts installed.
    ASSERT_TRUE(test::pinTestFonts());
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(420, 300);
    column_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    window_->add(*column_);
  }
  void TearDown() override { window_.reset(); }

  template <class W>
  W& show(W* widget) {
    // A widget that already has a parent stays where it is, so a test can pack it and set the
    // focus before anything is shown.
    if (widget->get_parent() == nullptr) column_->pack_start(*widget, Gtk::PACK_SHRINK);
    // Runs over the whole column each time, so a widget meant to be hidden has to stay hidden
    // through show_all.
    window_->show_all();
    // GTK reports a width of 1 until the first layout, so anything larger means the column has
    // been allocated.
    EXPECT_TRUE(pumpUntil([&] { return column_->get_allocated_width() > 1; }));
    return *widget;
  }
  // Uses the requested natural height, not the allocated one; a hidden widget counts as 0.
  static int heightOf(Gtk::Widget& widget) {
    int minimum = 0, natural = 0;
    widget.get_preferred_height(minimum, natural);
    return widget.get_visible() ? natural : 0;
  }

  std::unique_ptr<Gtk::Window> window_;
  Gtk::Box* column_ = nullptr;
};

TEST_F(TimelineBannersTest, a_date_separator_without_a_label_takes_no_space) {
  auto& dated = show(Gtk::make_managed<ui::ChatDateSeparator>(*Instant::parseIso8601("2026-12-20T14:07:30Z"),
                                                               L10nContext(), lightTheme));
  EXPECT_EQ(dated.label().get_text(), "12/20/26");
  EXPECT_GE(heightOf(dated), 12 + 12);
  // A time in year 1 is the case that gets no label, and the separator stays unmapped although
  // show() asked for everything to be shown.
  auto& undated = show(
      Gtk::make_managed<ui::ChatDateSeparator>(*Instant::parseIso8601("0001-01-01T12:00:00Z"), L10nContext(), lightTheme));
  EXPECT_EQ(heightOf(undated), 0);
  EXPECT_FALSE(undated.get_mapped());
}

TEST_F(TimelineBannersTest, the_head_banner_loads_on_click_and_key_and_the_cache_banner_hides_when_verified) {
  int taps = 0;
  auto& head = show(Gtk::make_managed<ui::HeadTruncatedBanner>([&] { ++taps; }, L10nContext(), lightTheme));
  EXPECT_EQ(head.label().get_text(), "Load earlier messages");
  EXPECT_EQ(std::string(head.get_accessible()->get_name()), "Load earlier messages");
  const double x = head.get_allocated_width() / 2.0, y = head.get_allocated_height() / 2.0;
  sendPointer(head.get_window()->gobj(), GDK_BUTTON_PRESS, x, y);
  sendPointer(head.get_window()->gobj(), GDK_BUTTON_RELEASE, x, y);
  // Press and release together count as one tap.
  EXPECT_EQ(taps, 1);
  // The key is sent to the window, which passes it to the focused widget, so the banner needs the
  // focus first. The count goes on from the click, hence 2.
  head.grab_focus();
  sendKey(*window_, GDK_KEY_Return);
  EXPECT_EQ(taps, 2);

  auto& loading = show(Gtk::make_managed<ui::LoadingEarlierBanner>(L10nContext(), lightTheme));
  EXPECT_EQ(loading.label().get_text(), "Loading earlier messages…");

  auto& cache = show(Gtk::make_managed<ui::CacheStatusBanner>(L10nContext(), lightTheme));
  // Hidden until a status is set, and hidden again once that status is verified.
  EXPECT_FALSE(cache.get_visible());
  cache.setStatus(ChatCacheStatus::offlineCached);
  EXPECT_TRUE(cache.get_visible());
  EXPECT_EQ(cache.label().get_text(), "Offline · showing cached copy");
  cache.setStatus(ChatCacheStatus::verified);
  EXPECT_FALSE(cache.get_visible());
}

TEST_F(TimelineBannersTest, a_centred_hint_offers_retry_only_with_an_action) {
  int retries = 0;
  auto& failed = show(Gtk::make_managed<ui::CenteredHint>(KitIcon::errorOutline, "Couldn't load this session. Try again.",
                                                          [&] { ++retries; }, L10nContext(), lightTheme));
  ASSERT_NE(failed.retry(), nullptr);
  EXPECT_EQ(failed.retry()->get_label(), "Retry");
  failed.retry()->clicked();
  EXPECT_EQ(retries, 1);
  auto& empty = show(Gtk::make_managed<ui::CenteredHint>(KitIcon::chatBubbleOutline, "No messages yet. Type one below.",
                                                         std::nullopt, L10nContext(), lightTheme));
  // Without an action there is no button at all, so callers have to check retry() for null.
  EXPECT_EQ(empty.retry(), nullptr);
  EXPECT_EQ(empty.text().get_text(), "No messages yet. Type one below.");
}

TEST_F(TimelineBannersTest, the_diagnostic_card_shows_host_paths_as_selectable_plain_text) {
  // The path holds tags and the user name holds "&amp;". If either were read as markup, the tags
  // would vanish and the entity would turn into "&", so the texts compared below would differ.
  const TranscriptDiagnostic diagnostic{.complete = true,
                                        .path = "/home/<b>u</b>/.claude/projects/app/s-1.jsonl",
                                        .directoryExists = true,
                                        .directorySearchable = true,
                                        .fileExists = true,
                                        .fileReadable = false,
                                        .user = "u&amp;",
                                        .boundTranscriptPath = "/home/u/other.jsonl",
                                        .paneCommand = "-zsh"};
  int retries = 0, terminals = 0;
  auto& card = *Gtk::make_managed<ui::TranscriptDiagnosticCard>(diagnostic, [&] { ++retries; }, [&] { ++terminals; },
                                                                 L10nContext(), lightTheme);
  column_->pack_start(card, Gtk::PACK_SHRINK);
  // Otherwise the window focuses the first selectable line, which selects it.
  window_->set_focus(card.openTerminal());
  show(&card);
  EXPECT_EQ(card.get_name(), "transcript-diagnostic-card");
  std::vector<std::string> texts;
  for (const auto* line : card.lines()) texts.push_back(line->get_text());
  // Stops the test before the lines are indexed; 3 is the path and 4 is the finding.
  ASSERT_GE(texts.size(), 6u);
  EXPECT_EQ(texts[3], "/home/<b>u</b>/.claude/projects/app/s-1.jsonl");
  // The file exists but cannot be read, which selects this wording and puts the user's name into
  // it.
  EXPECT_EQ(texts[4], "Found, but not readable by u&amp;");
  EXPECT_TRUE(card.lines()[3]->get_selectable());
  EXPECT_FALSE(card.lines()[4]->get_selectable());
  card.openTerminal().clicked();
  card.retry().clicked();
  // Separate counters show that each button runs its own action and not the other's.
  EXPECT_EQ(terminals, 1);
  EXPECT_EQ(retries, 1);
  // The picture is drawn at the allocated size, so the card must have its real height first.
  ASSERT_TRUE(pumpUntil([&] { return card.get_allocated_height() > 100; }));
  EXPECT_TRUE(test::matchesGolden(VESSA_TESTS_DIR + "/ui/timeline/goldens/transcript_diagnostic_card.png",
                                  card.get_allocated_width(), card.get_allocated_height(),
                                  [&](cairo_t* cr) { gtk_widget_draw(GTK_WIDGET(card.gobj()), cr); }, 8));
}

TEST_F(TimelineBannersTest, the_delayed_send_indicator_rebuilds_its_child_once_700_ms_have_passed) {
  std::vector<bool> built;
  // Starts 650 ms in the past, below the limit, so the first child is built with false. Another 50
  // ms makes exactly 700, which already counts as passed.
  auto& indicator = show(Gtk::make_managed<ui::DelayedSendIndicator>(clock().now() - milliseconds(650), [&](bool on) {
    built.push_back(on);
    return Gtk::make_managed<Gtk::Label>(on ? "sending" : "");
  }));
  EXPECT_EQ(built, std::vector<bool>{false});
  advance(milliseconds(50));
  EXPECT_EQ(built, (std::vector<bool>{false, true}));
  EXPECT_TRUE(indicator.visible());
  indicator.setStart(std::nullopt);
  // Clearing the start builds the child once more, with false.
  EXPECT_EQ(built, (std::vector<bool>{false, true, false}));
}

TEST_F(TimelineBannersTest, the_tool_visibility_switches_follow_and_write_the_stored_categories) {
  // Declared before the container, so the directory still exists while the container is destroyed.
  test::TempDir directory;
  ProviderContainer container({test::pathsInsideOverride(directory)});
  // The callback is empty because only the subscription matters; it is held until keep.close()
  // below.
  auto keep = container.listen(devicePreferencesProvider, [](const auto&, const auto&) {});
  // The stored row has to be loaded before the switches are made, so that they start from stored
  // values.
  ASSERT_TRUE(pumpUntil([&] { return container.read(devicePreferencesRowProvider).hasValue(); }));
  auto& setting = show(Gtk::make_managed<ui::ToolVisibilitySetting>(
      container, std::vector<ui::ToolVisibilityCategory>{{"zz-custom", "Custom"}, {"web", "Web"}}, L10nContext(),
      lightTheme));
  ASSERT_EQ(setting.switches().size(), 2u);
  EXPECT_EQ(std::string(setting.switches()[0]->get_accessible()->get_name()), "Always show Custom");
  EXPECT_FALSE(setting.switches()[0]->get_active());
  setting.switches()[0]->set_active(true);
  // The choice goes through the stored preferences and arrives later, so it is awaited in the
  // provider and not just read off the switch.
  ASSERT_TRUE(pumpUntil([&] { return container.read(alwaysShowToolCategoryIdsProvider)->contains("zz-custom"); }));
  EXPECT_TRUE(setting.switches()[0]->get_active());
  // Read from the provider and not assumed, so the test holds whichever way this category is set
  // by default.
  const bool webShown = container.read(alwaysShowToolCategoryIdsProvider)->contains("web");
  EXPECT_EQ(setting.switches()[1]->get_active(), webShown) << "the rows follow the stored set";
  // The setting refers to the local container, while the window lives until TearDown, so it has to
  // leave the window before the container goes.
  column_->remove(setting);
  keep.close();
  // Waits for work still running outside the loop, so that none of it outlives the container and
  // the directory.
  ASSERT_TRUE(pumpUntil([&] { return loop().externalWork() == 0; }));
}

}  // namespace
}  // namespace vessa
