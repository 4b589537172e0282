#include "ui/kit_input/answered_menu.h"

#include <gtkmm/label.h>
#include <gtkmm/menuitem.h>
#include <gtkmm/window.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ui/menu_test.h"

namespace vessa {
namespace {

class AnsweredMenuTest : public test::MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    if (IsSkipped()) return;
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(400, 300);
    window_->add(*Gtk::make_managed<Gtk::Label>("content"));
    // A menu grabs the pointer, which the X server grants only once the
    // window is really on screen.
    bool onScreen = false;
    window_->signal_map_event().connect([&](GdkEventAny*) {
      onScreen = true;
      return false;
    });
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return onScreen; }));
  }
  void TearDown() override { window_.reset(); }

  using Answer = Future<std::optional<int>>;
  // A menu of "One" (1) and "Two" (2) popped up at `at`. Window tests of
  // other suites share the display and may hold the pointer grab a menu
  // needs; a menu that could not grab answers none at once and is shown
  // again.
  Gtk::Menu* popUp(const Gdk::Rectangle& at, std::optional<Answer>& answer, test::FinalizeWatch* watch = nullptr) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      auto* shown = new ui::AnsweredMenu<int>;
      for (const auto& [label, value] : {std::pair{"One", 1}, std::pair{"Two", 2}}) {
        auto* item = Gtk::make_managed<Gtk::MenuItem>(label);
        item->signal_activate().connect([shown, value] { shown->choose(value); });
        shown->menu.append(*item);
      }
      if (watch != nullptr) watch->watch(shown->menu);
      answer = shown->future();
      shown->popUp(*window_, at);
      if (shown->menu.get_visible()) return &shown->menu;
      EXPECT_TRUE(pumpUntil([&] { return answer->isCompleted(); }));
      EXPECT_EQ(answer->value(), std::nullopt) << "a menu that could not show answers none";
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
  }
  std::optional<int> answerOf(Answer answer) {
    EXPECT_TRUE(pumpUntil([&] { return answer.isCompleted(); }));
    return answer.isCompleted() ? answer.value() : std::nullopt;
  }

  // Made once GTK is up.
  std::unique_ptr<Gtk::Window> window_;
};

TEST_F(AnsweredMenuTest, shows_at_the_rectangle_and_answers_the_item_chosen) {
  std::optional<Answer> answer;
  Gtk::Menu* menu = popUp(Gdk::Rectangle(40, 30, 1, 1), answer);
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return menu->get_mapped(); }));
  EXPECT_EQ(labelsOf(*menu), (std::vector<std::string>{"One", "Two"}));
  int windowX = 0, windowY = 0, menuX = 0, menuY = 0;
  window_->get_window()->get_root_coords(40, 30, windowX, windowY);
  menu->get_toplevel()->get_window()->get_origin(menuX, menuY);
  EXPECT_EQ(menuX, windowX) << "its top left corner at the rectangle's";
  EXPECT_EQ(menuY, windowY);
  EXPECT_FALSE(answer->isCompleted()) << "no answer while it is open";

  gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu->gobj()), GTK_WIDGET(itemLabelled(*menu, "Two")->gobj()), TRUE);
  EXPECT_EQ(answerOf(*answer), 2);
}

TEST_F(AnsweredMenuTest, a_menu_closed_without_a_choice_answers_none_and_frees_itself) {
  test::FinalizeWatch watch;
  std::optional<Answer> answer;
  Gtk::Menu* menu = popUp(Gdk::Rectangle(10, 10, 1, 1), answer, &watch);
  ASSERT_NE(menu, nullptr);
  gtk_menu_shell_cancel(GTK_MENU_SHELL(menu->gobj()));
  EXPECT_EQ(answerOf(*answer), std::nullopt);
  EXPECT_EQ(watch.finalizedCount(), watch.watchedCount()) << "every menu made is gone once it answered";
}

}  // namespace
}  // namespace vessa
