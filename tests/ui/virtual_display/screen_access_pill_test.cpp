/*
 * Checks the pill that tells whether a session can see the host's screen: its tooltip, colours,
 * eye glyph, taps and painted look. show() builds a pill in a given state inside a bordered frame
 * and returns it once it is laid out. Colours are read from the labels' Pango attributes, so the
 * state tests need no pixels. The golden test paints the states in kPillViews in each theme and
 * compares the whole frame.
 */
#include "ui/virtual_display/screen_access_pill.h"

#include <gtest/gtest.h>
#include <pango/pango.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/memory/c_handle.h"
#include "l10n/gen/app_localizations.h"
#include "support/golden_image.h"
#include "test_paths.h"
#include "ui/golden_cases.h"
#include "ui/golden_display.h"
#include "ui/gtk_test.h"
#include "ui/sheet_window.h"
#include "../terminal_attach/attach_views.h"

namespace vessa {
namespace {

// The colour a label's text is drawn in, alpha included.
Argb textColourOf(Gtk::Label& label) {
  // Returns 0, transparent black, when the label has no attributes or lacks a colour or an alpha;
  // an expected colour then fails to match instead of crashing the test. The list still belongs to
  // the label and is not freed here.
  auto* list = gtk_label_get_attributes(label.gobj());
  if (list == nullptr) return 0;
  // A fresh iterator stands on the first range, so this reads the colour at the start of the text.
  // Its deleter frees it on the early return too.
  const std::unique_ptr<PangoAttrIterator, ReleaseWith<pango_attr_iterator_destroy>> at(
      pango_attr_list_get_iterator(list));
  // Pango returns a generic attribute; the casts rely on the type asked for, since a foreground is
  // stored as a colour and its alpha as an integer.
  const auto* colour = reinterpret_cast<const PangoAttrColor*>(pango_attr_iterator_get(at.get(), PANGO_ATTR_FOREGROUND));
  const auto* alpha = reinterpret_cast<const PangoAttrInt*>(pango_attr_iterator_get(at.get(), PANGO_ATTR_FOREGROUND_ALPHA));
  if (colour == nullptr || alpha == nullptr) return 0;
  // Pango channels have 16 bits, and 257 maps them exactly onto 8: 65535 / 257 = 255 and 32896 /
  // 257 = 128.
  const auto byte = [](int value) { return static_cast<Argb>(value / 257); };
  return byte(alpha->value) << 24 | byte(colour->color.red) << 16 | byte(colour->color.green) << 8 |
         byte(colour->color.blue);
}

// One pill in a window of its own, on the theme's surface.
class ScreenAccessPillTest : public test::GtkTest {
 protected:
  // The pill lives in window_, so the returned reference ends with the next show() or with
  // TearDown(). The wait uses EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  ui::ScreenAccessPill& show(HostScreenAccessState state, bool dark = false,
                             const test::PrivateGdkDisplay* display = nullptr) {
    const auto theme = [dark] { return test::goldenAppTheme(dark); };
    auto* pill = Gtk::make_managed<ui::ScreenAccessPill>(theme, lookupAppLocalizations(AppLocale{"en"}),
                                                         [this] { ++taps_; });
    pill->setState(state);
    // The border leaves 8 pixels of surface around the pill; the goldens compare this frame, so
    // the pill's edges are seen against the theme.
    auto* frame = Gtk::make_managed<Gtk::Box>();
    frame->set_border_width(8);
    frame->pack_start(*pill, Gtk::PACK_SHRINK);
    window_ = std::make_unique<test::AttachViewWindow>(test::goldenAppTheme(dark), display, 40);
    window_->window().set_default_size(120, 40);
    window_->show(*frame);
    EXPECT_TRUE(pumpUntil([&] { return pill->get_mapped() && pill->get_allocated_width() > 1; }));
    frame_ = frame;
    return *pill;
  }
  void TearDown() override { window_.reset(); }

  std::unique_ptr<test::AttachViewWindow> window_;
  Gtk::Widget* frame_ = nullptr;
  int taps_ = 0;
};

TEST_F(ScreenAccessPillTest, the_pill_names_its_state_and_only_a_missing_permission_is_drawn_in_warning) {
  const auto theme = test::goldenAppTheme(false);
  struct Case {
    HostScreenAccessState state;
    const char* tooltip;
    bool warning;
  };
  const Case cases[] = {
      {HostScreenAccessState::granted, "This session can see the screen. Select to change", false},
      {HostScreenAccessState::available, "This session can't see the screen. Select to change", false},
      {HostScreenAccessState::appPermissionMissing, "Vessa Link needs system permission. Select to change", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tooltip);
    auto& pill = show(c.state);
    EXPECT_EQ(pill.get_tooltip_text(), c.tooltip);
    EXPECT_EQ(pill.get_accessible()->get_name(), "Screen");
    const auto labels = test::descendants<Gtk::Label>(&pill);
    ASSERT_EQ(labels.size(), 2u) << "the eye and the label";
    for (auto* label : labels) {
      // The eye is a label as well, so glyph and text are both held to the state's colour.
      const Argb colour = textColourOf(*label);
      if (c.warning) {
        EXPECT_EQ(colour, theme.statusColors.warning) << label->get_text();
      } else {
        EXPECT_NE(colour, theme.statusColors.warning) << label->get_text();
        // Masks out the alpha: the muted look may thin the colour, but its red, green and blue
        // must be those of onSurface. The warning above is compared with its alpha.
        EXPECT_EQ(colour & 0x00FFFFFF, theme.colorScheme.onSurface & 0x00FFFFFF) << "muted: " << label->get_text();
      }
    }
    // taps_ keeps counting across the cases, so each one compares with its own start.
    const int before = taps_;
    tapWidget(pill);
    EXPECT_TRUE(pumpUntil([&] { return taps_ == before + 1; })) << "the whole pill is the button";
  }
}

TEST_F(ScreenAccessPillTest, a_granted_pill_opens_its_eye_and_a_later_state_closes_it) {
  auto& pill = show(HostScreenAccessState::granted);
  // Reads the first label afresh on each call, so it follows a change made by setState(). The
  // glyphs are compared with each other, not with a fixed character.
  const auto eye = [&] { return test::descendants<Gtk::Label>(&pill).front()->get_text(); };
  const auto open = eye();
  pill.setState(HostScreenAccessState::available);
  EXPECT_NE(eye(), open);
  EXPECT_EQ(pill.get_tooltip_text(), "This session can't see the screen. Select to change");
  // With this state look() is empty, which is why it has no entry in kPillViews: there would be
  // nothing to paint.
  pill.setState(HostScreenAccessState::unavailable);
  EXPECT_FALSE(pill.look()) << "nothing to show: the placing view leaves the pill out";
}

struct PillView {
  // Part of the golden's file name, and of the output for a failing case through PrintTo().
  const char* name;
  HostScreenAccessState state;
};
void PrintTo(const PillView& view, std::ostream* out) { *out << view.name; }
const PillView kPillViews[] = {
    {"granted", HostScreenAccessState::granted},
    {"available", HostScreenAccessState::available},
    {"permission_missing", HostScreenAccessState::appPermissionMissing},
};

class ScreenAccessPillGoldensTest : public test::OnGoldenDisplay<ScreenAccessPillTest>,
                                    public ::testing::WithParamInterface<std::tuple<PillView, test::GoldenTheme>> {};

TEST_P(ScreenAccessPillGoldensTest, the_pill_paints_as_its_golden) {
  const auto& [view, look] = GetParam();
  ASSERT_TRUE(readyForPictures());
  // The display from the golden fixture is passed on so that the window opens there; the returned
  // pill is not needed, as the comparison uses frame_.
  show(view.state, look.dark, display_.get());
  ASSERT_TRUE(test::paintFrames(window_->window(), [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(*frame_, VESSA_TESTS_DIR + "/ui/virtual_display/goldens/screen_access_pill_" +
                                                     view.name + "_" + look.name + ".png"));
}

// Pairs the three states with each golden theme, so a new theme needs three more images.
INSTANTIATE_TEST_SUITE_P(Pill, ScreenAccessPillGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kPillViews), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<PillView>);

}  // namespace
}  // namespace vessa
