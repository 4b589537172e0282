/*
 * Puts two agent icons and the Deepseek mark in one window, checks that the first keeps its square
 * size, and compares what each draws with a golden image from the theme tests' folder. Sharing
 * those images ties the widgets to the brand painter's own output.
 */
#include "ui/agent_cli/agent_brand_icon.h"

#include <gtkmm/box.h>

#include "support/golden_image.h"
#include "support/private_keyring.h"
#include "test_paths.h"
#include "ui/gtk_test.h"

namespace vessa {
namespace {

class AgentBrandIconTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    // Set before any widget is made, so the icons are loaded from the source tree's assets.
    environment_.set("VESSA_ASSETS_DIR", std::string(VESSA_TESTS_DIR + "/../assets"));
  }

  // What the widget draws when the window asks it, compared with the
  // painter's golden.
  static ::testing::AssertionResult drawsGolden(Gtk::Widget& widget, const std::string& golden, int size) {
    return test::matchesGolden(VESSA_TESTS_DIR + "/theme/goldens/" + golden, size, [&](cairo_t* cr) {
      gtk_widget_draw(GTK_WIDGET(widget.gobj()), cr);
    });
  }

  test::ScopedEnvironment environment_;
};

TEST_F(AgentBrandIconTest, the_widgets_are_squares_of_their_size_drawn_by_the_brand_painter) {
  Gtk::Window window;
  Gtk::Box box;
  ui::AgentBrandIcon omp(AgentKind::pi, std::nullopt, std::nullopt, PiFlavor::omp, 20);
  ui::AgentBrandIcon codex(AgentKind::codex, std::nullopt, "gpt-5", std::nullopt, 22);
  ui::DeepseekBrandMark deepseek(22);
  box.add(omp);
  box.add(codex);
  box.add(deepseek);
  window.add(box);
  window.show_all();
  // The mark was added last, and the box allocates its children in one pass, so its width shows
  // that all three are laid out.
  ASSERT_TRUE(pumpUntil([&] { return deepseek.get_allocated_width() == 22; }));
  EXPECT_EQ(omp.get_allocated_width(), 20);
  // The neighbours make the row at least 22 high, so a height of 20 shows that the icon does not
  // stretch to fill it.
  EXPECT_EQ(omp.get_allocated_height(), 20);
  EXPECT_TRUE(drawsGolden(omp, "agent_brand_omp_20.png", 20));
  EXPECT_TRUE(drawsGolden(codex, "agent_brand_codex_22.png", 22));
  EXPECT_TRUE(drawsGolden(deepseek, "agent_brand_deepseek_22.png", 22));
}

}  // namespace
}  // namespace vessa
