#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "ui/golden_cases.h"
#include "ui/terminal/terminal_screen_fixture.h"

namespace vessa {
namespace {

class TerminalScreenGoldensTest;

struct GoldenView {
  const char* name;
  void (TerminalScreenGoldensTest::*show)();
};

void PrintTo(const GoldenView& view, std::ostream* out) { *out << view.name; }

// A terminal screen fed as a session feeds it, painted with pinned fonts in
// each brightness. Like the other golden suites it needs a process of its
// own, as ctest gives each suite.
class TerminalScreenGoldensTest : public test::TerminalScreenTest,
                                  public ::testing::WithParamInterface<std::tuple<GoldenView, test::GoldenTheme>> {
 public:
  void SetUp() override {
    TerminalScreenTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(test::pinTestFonts());
    showScreen(std::get<test::GoldenTheme>(GetParam()).dark, 560, 200);
    showNewTab("golden", true);
    // Away from the window, so that nothing paints as hovered.
    auto* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display_->display()));
    gdk_device_warp(pointer, gdk_display_get_default_screen(display_->display()), 1270, 1010);
  }

  // Plain text, an address, a path with its line, a slash command the agent
  // knows, an address the program broke over two rows itself, and a
  // coloured word that is no link.
  void links() {
    const std::size_t columns = static_cast<std::size_t>(model().viewWidth());
    // Long enough that the program breaks it after the row's last column,
    // short enough that the rest fits the next row.
    std::string address = "https://example.org/a/long/address/";
    while (address.size() < columns + 8) address += "x";
    const std::string head = "at: " + address.substr(0, columns - 4);
    feed("see https://example.org/docs\r\nsrc/app.ts:12 changed\r\ntype /compact or \033[31merror\033[0m\r\n" + head +
         "\r\n" + address.substr(columns - 4) + " done\r\n$ ");
    ASSERT_TRUE(pumpUntil([&] { return screen_->links().links().size() == 4; }))
        << testing::PrintToString(screen_->links().links());
  }
  // The launch command a launcher would run, over two rows at the prompt.
  void ghostRows() {
    feed("~/w/app $ ");
    screen_->setGhostText("claude --model opus\n--resume last");
  }
};

const GoldenView kViews[] = {
    {"links", &TerminalScreenGoldensTest::links},
    {"ghost_rows", &TerminalScreenGoldensTest::ghostRows},
};


TEST_P(TerminalScreenGoldensTest, the_screen_paints_as_its_golden) {
  const auto& [view, theme] = GetParam();
  (this->*view.show)();
  if (HasFatalFailure()) return;
  // Focused, so the cursor is the filled block.
  giveKeyboardFocus(*window_);
  model().view().grab_focus();
  ASSERT_TRUE(test::paintFrames(*window_, [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(
      *screen_, VESSA_TESTS_DIR + "/ui/terminal/goldens/" + view.name + "_" + theme.name + ".png"));
}

INSTANTIATE_TEST_SUITE_P(Views, TerminalScreenGoldensTest,
                         ::testing::Combine(::testing::ValuesIn(kViews), ::testing::ValuesIn(test::kGoldenThemes)),
                         test::goldenCaseName<GoldenView>);

}  // namespace
}  // namespace vessa
