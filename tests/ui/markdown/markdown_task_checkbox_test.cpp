/*
 * Clicks task checkboxes in a chat markdown view and checks which writes reach the toggle callback
 * and which overrides stay in the model. open() builds the view with a callback that records each
 * call and answers with a preset result, tapCheckbox() sends the press and release, and the tests
 * then compare the recorded writes. The fixture keeps only a plain pointer to the view, which the
 * window's widget tree owns, so each open() replaces it.
 */
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/gtk_test.h"
#include "ui/markdown/chat_markdown.h"
#include "ui/markdown/chat_markdown_body.h"
#include "ui/private_gdk_display.h"

namespace vessa {
namespace {

AppTheme theme() { return AppTheme::light(0xFF4682B4); }

// Taps on the checkboxes of a chat markdown view in a real window; the
// write-back answers as the test says.
class MarkdownTaskCheckboxTest : public test::GtkTest {
 protected:
  void TearDown() override {
    window_.reset();
    display_.reset();
    GtkTest::TearDown();
  }

  ui::ChatMarkdown& open(std::string text, int taskCount, bool answer = true) {
    answer_ = answer;
    ChatMarkdownInputs inputs;
    inputs.text = std::move(text);
    // The count is given apart from the text, so a test can make it disagree with the tasks that
    // the text holds.
    inputs.sourceTaskCount = taskCount;
    inputs.onToggleTask = [this](int index, bool checked) {
      writes.emplace_back(index, checked);
      return Future<bool>::fromValue(answer_);
    };
    // A window opened before goes before the display it is on.
    window_.reset();
    display_ = std::make_unique<test::PrivateGdkDisplay>();
    window_ = std::make_unique<Gtk::Window>();
    display_->take(*window_);
    window_->set_default_size(400, 300);
    markdown_ = Gtk::make_managed<ui::ChatMarkdown>(std::move(inputs), theme);
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->add(*markdown_);
    window_->add(*scroller);
    window_->show_all();
    // Caret positions are read from the laid-out body, so the view needs a real width before a tap
    // can be aimed.
    EXPECT_TRUE(pumpUntil([&] { return window_->get_mapped() && markdown_->get_allocated_width() > 100; }));
    return *markdown_;
  }

  // Searches the first body only and skips views without a layout, which have no caret positions
  // to give.
  ui::MarkdownBodyView* view() {
    return findWidget<ui::MarkdownBodyView>(*markdown_->bodies().front(),
                                            [](ui::MarkdownBodyView& view) { return view.bodyLayout() != nullptr; });
  }

  // A press and release on the checkbox of a block's item.
  void tapCheckbox(std::size_t unit) {
    auto* target = view();
    ASSERT_NE(target, nullptr);
    // The caret before the item's first byte marks where its text starts. The box is hit 12 pixels
    // left of that, at half the line's height.
    const KitRect text = target->bodyLayout()->caretRect({unit, 0});
    GdkWindow* window = target->get_window()->gobj();
    sendPointerWithState(window, display_->display(), GDK_BUTTON_PRESS, text.x - 12, text.y + text.height / 2, 1, 0,
                         ++time_);
    // A release reports the buttons held just before it, hence the button 1 mask that the press
    // does not carry.
    sendPointerWithState(window, display_->display(), GDK_BUTTON_RELEASE, text.x - 12, text.y + text.height / 2, 1,
                         GDK_BUTTON1_MASK, ++time_);
    // The condition is never true, so this pumps for the whole 30 ms. That also gives an unwanted
    // write time to show up.
    pumpUntil([] { return false; }, std::chrono::milliseconds(30));
  }

  std::vector<std::pair<int, bool>> writes;
  std::unique_ptr<test::PrivateGdkDisplay> display_;
  std::unique_ptr<Gtk::Window> window_;
  ui::ChatMarkdown* markdown_ = nullptr;
  bool answer_ = true;
  guint32 time_ = 1000;
};

TEST_F(MarkdownTaskCheckboxTest, a_tap_writes_the_opposite_state_and_keeps_or_reverts_the_box) {
  struct Case {
    bool answer;
    std::map<int, bool> overrides;
  };
  // With a true answer the override {1, true} stays and the second box remains checked. With a
  // false answer the map ends up empty and the box is back to its source state.
  for (const Case& c : {Case{true, {{1, true}}}, Case{false, {}}}) {
    auto& view = open("- [x] one\n- [ ] two", 2, c.answer);
    tapCheckbox(1);
    EXPECT_EQ(writes, (std::vector<std::pair<int, bool>>{{1, true}})) << c.answer;
    EXPECT_EQ(view.model().taskOverrides().value(), c.overrides) << c.answer;
    // The list belongs to the fixture and outlives open(), so the first case's write would
    // otherwise be counted in the second.
    writes.clear();
  }
}

TEST_F(MarkdownTaskCheckboxTest, the_inner_task_of_a_nested_list_writes_its_own_ordinal) {
  open("- [ ] outer\n  - [ ] inner\n- [x] last", 3);
  tapCheckbox(1);
  tapCheckbox(0);
  tapCheckbox(2);
  // Ordinals run in source order whatever the nesting: outer is 0, inner 1, last 2. Only the last
  // one starts checked, so its tap writes false.
  EXPECT_EQ(writes, (std::vector<std::pair<int, bool>>{{1, true}, {0, true}, {2, false}}));
}

TEST_F(MarkdownTaskCheckboxTest, checkboxes_stay_painted_only_when_the_task_counts_disagree) {
  // The text holds two tasks against a count of 5, so the tap must write nothing.
  open("- [ ] one\n- [ ] two", 5);
  tapCheckbox(0);
  EXPECT_TRUE(writes.empty());
}

}  // namespace
}  // namespace vessa
