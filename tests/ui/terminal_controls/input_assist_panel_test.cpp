/*
 * Puts the input assist panel under a block of fixed height in a real window and checks when it
 * shows, how much space it takes, how its tools follow one another and where their taps go. A
 * scene supplies the tabs, the stored input mode and a terminal that shows what it receives. Tests
 * change the scene and wait for the panel to follow, as the tool is swapped some turns of the loop
 * later. The keyboard is a plain button made by the test, whose handlers are kept so that typing
 * can be played directly.
 */
#include "ui/terminal_controls/input_assist_panel.h"

#include <gtkmm/button.h>
#include <gtkmm/window.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/session_list/detail_view_resolution.h"
#include "support/log_capture.h"
#include "ui/gtk_test.h"
#include "ui/terminal/action_chip.h"
#include "ui/terminal/quick_keys_row.h"
#include "ui/terminal/semantic_actions_panel.h"
#include "../../state/terminal_controls/terminal_tab_scene.h"

namespace vessa {
namespace {

// The expected sizes are worked out from these two, so the block above the panel has to keep
// exactly this height.
constexpr int kWidth = 800;
constexpr int kAboveHeight = 100;

// The panel under a block as tall as kAboveHeight, as the frame puts it
// under the terminal, over the scene's tabs. Its keyboard is a button that
// swaps.
class InputAssistPanelTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    // The scene waits through this callback, so the GTK loop keeps running while it does.
    scene_ = std::make_unique<test::TerminalTabScene>(
        loop(), [this](const std::function<bool()>& done, std::chrono::milliseconds limit) {
          return pumpUntil(done, limit);
        });
    panel_ = std::make_unique<ui::InputAssistPanel>(
        scene_->container(), [] { return AppTheme::light(defaultThemeSeed); }, L10nContext(),
        [this](const InputAssistPanelModel::KeyboardHandlers& handlers) {
          // Kept on each call, so the handlers and keyboard_ belong to the keyboard made last. The
          // button is managed by the widget it is put in, so keyboard_ is used only while the
          // keyboard is the tool shown.
          keyboardHandlers_ = handlers;
          keyboard_ = Gtk::make_managed<Gtk::Button>("keyboard");
          keyboard_->signal_clicked().connect([this] { keyboardHandlers_.onSwap(); });
          return keyboard_;
        });
    window_ = std::make_unique<Gtk::Window>();
    column_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    auto* above = Gtk::make_managed<Gtk::DrawingArea>();
    above->set_size_request(kWidth, kAboveHeight);
    column_->pack_start(*above, Gtk::PACK_SHRINK);
    column_->pack_start(*panel_, Gtk::PACK_SHRINK);
    window_->add(*column_);
    window_->set_default_size(kWidth, kAboveHeight);
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return above->get_mapped(); }));
  }
  // The panel belongs to panel_ and not to GTK, so it is taken out of the column before the window
  // is destroyed with its children. The scene finishes last, as the panel works on its container.
  // After a skipped SetUp the pointers are null and nothing is done.
  void TearDown() override {
    if (column_ != nullptr) column_->remove(*panel_);
    window_.reset();
    panel_.reset();
    if (scene_) scene_->finish();
  }

  // Asks for the height the column wants and not the one it was given, because a window can stay
  // taller than its contents after a tool has gone.
  int columnHeight() {
    int minimum = 0, natural = 0;
    column_->get_preferred_height(minimum, natural);
    return natural;
  }
  template <class Tool>
  Tool* toolShown() {
    if (!pumpUntil([&] { return dynamic_cast<Tool*>(panel_->tool()) != nullptr && panel_->tool()->get_mapped(); })) {
      return nullptr;
    }
    return dynamic_cast<Tool*>(panel_->tool());
  }
  ui::ActionChipView& chipNamed(const std::string& name) {
    for (auto* chip : findAllWidgets<ui::ActionChipView>(*panel_)) {
      if (chip->get_accessible()->get_name() == name) return *chip;
    }
    // Callers get a reference, so a missing chip has no null to return; the exception fails the
    // test and names the chip.
    throw std::runtime_error("no chip " + name);
  }

  std::unique_ptr<test::TerminalTabScene> scene_;
  std::unique_ptr<ui::InputAssistPanel> panel_;
  std::unique_ptr<Gtk::Window> window_;
  Gtk::Box* column_ = nullptr;
  InputAssistPanelModel::KeyboardHandlers keyboardHandlers_;
  Gtk::Button* keyboard_ = nullptr;
};

TEST_F(InputAssistPanelTest, takes_no_space_unless_a_terminal_tab_shows_a_tool_under_its_divider) {
  scene_->openAgentTab(AgentKind::claude, "s-claude");
  scene_->openAgentTab(AgentKind::claude, "s-chat");
  // Only s-chat is switched to the chat; s-claude keeps the terminal, so the two tabs differ in
  // nothing else that the cases use.
  scene_->container().read(detailViewOverrideProvider.notifier())->record(AgentKind::claude, "s-chat", DetailViewMode::chat);

  struct Case {
    const char* name;
    InputAssistMode mode;
    std::optional<std::string> session;
    bool visible;
    // The tool shown and its own height; none when nothing shows.
    InputAssistTool tool;
    int toolHeight;
  };
  const std::vector<Case> cases = {
      {"quick keys", InputAssistMode::keys, "s-claude", true, InputAssistTool::keys, ui::QuickKeysRow::kHeight},
      // Three rows of chips, 6 apart, inside 6 at the top and bottom.
      {"actions", InputAssistMode::actions, "s-claude", true, InputAssistTool::actions,
       6 + 3 * ui::ActionChipView::kHeight + 2 * 6 + 6},
      {"the chat view", InputAssistMode::keys, "s-chat", true, InputAssistTool::none, 0},
      {"the hidden mode", InputAssistMode::hidden, "s-claude", true, InputAssistTool::none, 0},
      {"no current tab", InputAssistMode::keys, std::nullopt, true, InputAssistTool::none, 0},
      {"another pane covers the terminal", InputAssistMode::keys, "s-claude", false, InputAssistTool::none, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Visibility, mode and tab are all set for every case, so none depends on what the case before
    // it left behind.
    panel_->setVisible(c.visible);
    scene_->setMode(c.mode);
    scene_->show(c.session ? std::optional<std::string>("agent") : std::nullopt, c.session);
    if (c.tool == InputAssistTool::none) {
      EXPECT_TRUE(pumpUntil([&] { return !panel_->get_visible() && panel_->tool() == nullptr; }));
      // Exactly the block's 100: neither the divider nor any spacing may stay when no tool shows.
      EXPECT_EQ(columnHeight(), kAboveHeight);
      continue;
    }
    ASSERT_TRUE(c.tool == InputAssistTool::keys ? toolShown<ui::QuickKeysRow>() != nullptr
                                                : toolShown<ui::SemanticActionsPanel>() != nullptr);
    // The 1 is the divider. For the actions that makes 100 + 1 + 24 and three chip heights.
    EXPECT_EQ(columnHeight(), kAboveHeight + 1 + c.toolHeight);
  }

  // The divider: 1 high, 8 in from both ends, right above the tool.
  scene_->setMode(InputAssistMode::keys);
  // The last case left the panel covered by another pane, so it has to be made visible again.
  panel_->setVisible(true);
  scene_->show("agent", "s-claude");
  auto* row = toolShown<ui::QuickKeysRow>();
  ASSERT_NE(row, nullptr);
  // The row can be mapped before it has its place; under a block 100 high its y is above 0 once it
  // is laid out.
  ASSERT_TRUE(pumpUntil([&] { return row->get_allocation().get_y() > 0; }));
  const auto children = panel_->get_children();
  ASSERT_EQ(children.size(), 2u);
  const auto divider = children.front()->get_allocation();
  EXPECT_EQ(divider.get_height(), 1);
  EXPECT_EQ(divider.get_x(), 8);
  // 8 off each end of 800 leaves 784.
  EXPECT_EQ(divider.get_width(), kWidth - 16);
  EXPECT_EQ(row->get_allocation().get_y(), divider.get_y() + 1);
}

// Goes once round, from the actions to the keyboard, to the keys and back to the actions, each
// step through the control of the tool then showing. The stored preference is checked as well, so
// a swap has to be saved and not just shown.
TEST_F(InputAssistPanelTest, the_swap_chip_the_keyboard_and_the_swap_cap_cycle_the_tools) {
  scene_->openAgentTab(AgentKind::claude, "s-claude");
  scene_->show("agent", "s-claude");
  scene_->setMode(InputAssistMode::actions);
  ASSERT_NE(toolShown<ui::SemanticActionsPanel>(), nullptr);

  tapWidget(chipNamed("Switch input mode"));
  ASSERT_NE(toolShown<Gtk::Button>(), nullptr) << "the keyboard";
  EXPECT_EQ(scene_->preferences().inputAssistMode, InputAssistMode::keyboard);

  // Emits the button's signal, which calls the onSwap that the panel passed to the factory.
  keyboard_->clicked();
  auto* row = toolShown<ui::QuickKeysRow>();
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(scene_->preferences().inputAssistMode, InputAssistMode::keys);

  tapWidget(row->swapCap());
  ASSERT_NE(toolShown<ui::SemanticActionsPanel>(), nullptr);
  EXPECT_EQ(scene_->preferences().inputAssistMode, InputAssistMode::actions);
}

// As the frame's panel goes when the app quits: GTK destroys the shown tool
// with the window before the panel itself.
TEST_F(InputAssistPanelTest, a_panel_owned_by_its_window_goes_with_it_while_a_tool_shows) {
  scene_->openAgentTab(AgentKind::claude, "s-claude");
  scene_->show("agent", "s-claude");
  for (const auto mode : {InputAssistMode::keys, InputAssistMode::actions}) {
    scene_->setMode(mode);
    auto window = std::make_unique<Gtk::Window>();
    // Managed, so here the window owns the panel, unlike panel_ in the other tests. No keyboard
    // builder is given, as neither mode of the loop shows the keyboard.
    auto* owned = Gtk::make_managed<ui::InputAssistPanel>(
        scene_->container(), [] { return AppTheme::light(defaultThemeSeed); }, L10nContext(), nullptr);
    window->add(*owned);
    window->show_all();
    ASSERT_TRUE(pumpUntil([&] { return owned->tool() != nullptr && owned->tool()->get_mapped(); }));

    window.reset();

    // The condition is never true, so the pump always gives false. What counts is that callbacks
    // still queued when the window went can run without touching the destroyed panel.
    EXPECT_FALSE(pumpUntil([] { return false; }, std::chrono::milliseconds(50))) << "the idle turns after it ran";
  }
}

TEST_F(InputAssistPanelTest, taps_on_each_tool_reach_the_terminal_of_the_tab) {
  test::LogCapture quiet;
  scene_->openShowingTab();
  scene_->setMode(InputAssistMode::actions);
  ASSERT_NE(toolShown<ui::SemanticActionsPanel>(), nullptr);
  tapWidget(chipNamed("Enter"));
  EXPECT_TRUE(scene_->showsExactly("^M")) << scene_->shown();

  scene_->setMode(InputAssistMode::keys);
  auto* row = toolShown<ui::QuickKeysRow>();
  ASSERT_NE(row, nullptr);
  tapWidget(row->cap(0));  // "/"
  tapWidget(row->cap(1));  // "tab"
  EXPECT_TRUE(scene_->showsExactly("^M/^I")) << scene_->shown();

  scene_->setMode(InputAssistMode::keyboard);
  // Waiting for the button also makes sure that the factory has run and keyboardHandlers_ is
  // filled before it is called.
  ASSERT_NE(toolShown<Gtk::Button>(), nullptr);
  // The button has no keys, so text and a key with its modifier are handed to the panel's handlers
  // as a keyboard would do.
  keyboardHandlers_.onText("hi");
  keyboardHandlers_.onKey("c", {"ctrl"});
  EXPECT_TRUE(scene_->showsExactly("^M/^Ihi^C")) << scene_->shown();
}

}  // namespace
}  // namespace vessa
