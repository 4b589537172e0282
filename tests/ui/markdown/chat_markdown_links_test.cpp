#include <gtkmm/clipboard.h>
#include <gtkmm/window.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ui/chat/file_path_text.h"
#include "ui/gtk_test.h"
#include "ui/menu_test.h"
#include "ui/markdown/chat_markdown.h"
#include "ui/markdown/markdown_body_view.h"
#include "ui/markdown/selectable_body.h"
#include "ui/private_gdk_display.h"
#include "ui/timeline/file_path_link_scope.h"

namespace vessa {
namespace {

AppTheme theme() { return AppTheme::light(0xFF4682B4); }

// Views that draw links, in a window on a display of their own, under a
// scope that writes down what it is asked to open.
class ChatLinksTest : public test::MenuTest {
 protected:
  void TearDown() override {
    window_.reset();
    display_.reset();
    MenuTest::TearDown();
  }

  FilePathLinkCallbacks recordingOpeners() {
    FilePathLinkCallbacks openers;
    openers.openPath = [this](const std::string& path, std::optional<int> line, const FilePathOpenOptions& options) {
      const std::string geometry = !options.geometry                            ? ""
                                   : *options.geometry == FileDockGeometry::sheet ? " in sheet"
                                                                                  : " beside";
      opened_.push_back("path " + path + (line ? ":" + std::to_string(*line) : "") + geometry);
    };
    openers.openTask = [this](const std::string& id) { opened_.push_back("task " + id); };
    openers.openWebLink = [this](const std::string& uri) { opened_.push_back("web " + uri); };
    return openers;
  }

  // `view` is managed and sits in a selectable body, as in a chat; with
  // `scoped` in a scope of recording openers too.
  void show(Gtk::Widget& view, bool scoped = true) {
    display_ = std::make_unique<test::PrivateGdkDisplay>();
    window_ = std::make_unique<Gtk::Window>();
    display_->take(*window_);
    window_->set_default_size(640, 300);
    auto* region = Gtk::make_managed<ui::SelectableBody>(view, theme);
    if (scoped) {
      scope_ = Gtk::make_managed<ui::FilePathLinkScope>(*region, recordingOpeners());
      window_->add(*scope_);
    } else {
      window_->add(*region);
    }
    bool mapped = false;
    window_->signal_map_event().connect([&](GdkEventAny*) {
      mapped = true;
      return false;
    });
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return mapped && view.get_allocated_width() > 100; }));
    body_ = findWidget<ui::MarkdownBodyView>(view);
    ASSERT_NE(body_, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return body_->bodyLayout() != nullptr; }));
  }

  // The middle of the first character of `text` in the body's first block.
  std::pair<double, double> at(const std::string& text) {
    const auto* layout = body_->bodyLayout();
    const auto offset = layout->accessibleText().find(text);
    EXPECT_NE(offset, std::string::npos) << text;
    const auto caret = layout->caretRect({0, offset});
    return {caret.x + 2, caret.y + caret.height / 2};
  }
  void pointer(GdkEventType type, std::pair<double, double> where, guint button = 1) {
    const guint held = button == 1 ? GDK_BUTTON1_MASK : GDK_BUTTON3_MASK;
    sendPointerWithState(body_->get_window()->gobj(), display_->display(), type, where.first, where.second, button,
                         type == GDK_BUTTON_RELEASE ? held : 0, ++time_);
  }
  void click(const std::string& text, guint button = 1) {
    pointer(GDK_BUTTON_PRESS, at(text), button);
    pointer(GDK_BUTTON_RELEASE, at(text), button);
    runUntilIdle();
  }
  void choose(Gtk::Menu& menu, const std::string& label) {
    auto* item = itemLabelled(menu, label);
    ASSERT_NE(item, nullptr) << "no menu entry " << label;
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu.gobj()), GTK_WIDGET(item->gobj()), TRUE);
    // The menu goes once it has answered, in the idle after it closed.
    pumpUntil([&] { return shownMenu(std::chrono::milliseconds(0)) == nullptr; });
    pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  }

  std::unique_ptr<test::PrivateGdkDisplay> display_;
  std::unique_ptr<Gtk::Window> window_;
  ui::FilePathLinkScope* scope_ = nullptr;
  ui::MarkdownBodyView* body_ = nullptr;
  std::vector<std::string> opened_;
  guint32 time_ = 1000;
};

ui::ChatMarkdown* chatOf(std::string text) {
  ChatMarkdownInputs inputs;
  inputs.text = std::move(text);
  return Gtk::make_managed<ui::ChatMarkdown>(std::move(inputs), theme);
}

const std::string reply =
    "See [notes](~/proj/notes.md), task-abc1-x9, mytask-abc-def, [site](https://example.org/x), "
    "`src/main.rs:12`, [mail](mailto:a@example.org), [js](javascript:alert(1)) and [f](file:///etc/passwd).";

TEST_F(ChatLinksTest, a_tap_opens_paths_tasks_and_web_links_through_the_scope_and_other_schemes_do_nothing) {
  show(*chatOf(reply));
  for (const char* text : {"~/proj/notes.md", "task-abc1-x9", "mytask-abc-def", "site", "src/main.rs", "mail", "js",
                           "f."}) {
    click(text);
  }
  EXPECT_EQ(opened_, (std::vector<std::string>{"path ~/proj/notes.md", "task task-abc1-x9", "web https://example.org/x",
                                                "path src/main.rs:12"}));
}

TEST_F(ChatLinksTest, resting_on_a_path_offers_its_menu_and_open_in_sheet_opens_it_there) {
  show(*chatOf(reply));
  // Passing over links opens nothing, and leaving early shows no menu.
  pointer(GDK_MOTION_NOTIFY, at("site"));
  advance(seconds(1));
  pointer(GDK_MOTION_NOTIFY, at("~/proj"));
  advance(milliseconds(500));
  pointer(GDK_MOTION_NOTIFY, at("See"));
  advance(seconds(1));
  EXPECT_EQ(shownMenu(std::chrono::milliseconds(300)), nullptr);
  EXPECT_TRUE(opened_.empty());

  pointer(GDK_MOTION_NOTIFY, at("~/proj"));
  advance(milliseconds(550));
  Gtk::Menu* menu = shownMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(labelsOf(*menu), (std::vector<std::string>{"~/proj/notes.md", "Open in sheet", "Open beside chat"}));
  EXPECT_TRUE(opened_.empty()) << "the menu only offers";
  choose(*menu, "Open in sheet");
  EXPECT_EQ(opened_, std::vector<std::string>{"path ~/proj/notes.md in sheet"});
}

TEST_F(ChatLinksTest, a_right_click_shows_the_links_menu_whose_copy_takes_the_href) {
  show(*chatOf(reply));
  click("site", 3);
  Gtk::Menu* menu = shownMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(labelsOf(*menu), (std::vector<std::string>{"https://example.org/x", "Open", "Copy link"}));
  choose(*menu, "Copy link");
  auto clipboard = Gtk::Clipboard::get_for_display(Glib::wrap(display_->display(), true), GDK_SELECTION_CLIPBOARD);
  EXPECT_EQ(clipboard->wait_for_text(), "https://example.org/x");
  EXPECT_TRUE(opened_.empty());

  click("src/main.rs", 3);
  menu = shownMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(labelsOf(*menu), (std::vector<std::string>{"src/main.rs:12", "Open in sheet", "Open beside chat"}));
  choose(*menu, "Open beside chat");
  EXPECT_EQ(opened_, std::vector<std::string>{"path src/main.rs:12 beside"});
}

TEST_F(ChatLinksTest, the_scope_tells_its_dependants_only_of_openers_that_changed) {
  show(*chatOf("plain"));
  int heard = 0;
  auto registration = scope_->addListener([&] { ++heard; });
  auto openers = recordingOpeners();
  openers.identity = "timeline-1";
  scope_->setCallbacks(openers);
  scope_->setCallbacks(openers);
  EXPECT_EQ(heard, 1) << "the same owner bound the same openers again";
  openers.openTask = nullptr;
  scope_->setCallbacks(openers);
  EXPECT_EQ(heard, 2);
  EXPECT_EQ(ui::FilePathLinkScope::maybeOf(*body_), scope_);
}

TEST_F(ChatLinksTest, file_path_text_opens_its_paths_and_tasks_and_offers_the_path_menu) {
  const std::string output = "error at /srv/app/main.cpp:42 (see task-ab12-cd)";
  show(*Gtk::make_managed<ui::FilePathText>(output, std::nullopt, theme()));
  click("/srv/app");
  click("task-ab12");
  EXPECT_EQ(opened_, (std::vector<std::string>{"path /srv/app/main.cpp:42", "task task-ab12-cd"}));

  pointer(GDK_MOTION_NOTIFY, at("/srv/app"));
  advance(milliseconds(550));
  Gtk::Menu* menu = shownMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(labelsOf(*menu), (std::vector<std::string>{"/srv/app/main.cpp:42", "Open in sheet", "Open beside chat"}));
  choose(*menu, "Open in sheet");
  EXPECT_EQ(opened_.back(), "path /srv/app/main.cpp:42 in sheet");
}

TEST_F(ChatLinksTest, without_a_scope_file_path_text_offers_no_menu) {
  show(*Gtk::make_managed<ui::FilePathText>("error at /srv/app/main.cpp:42", std::nullopt, theme()), false);
  click("/srv/app", 3);
  pointer(GDK_MOTION_NOTIFY, at("/srv/app"));
  advance(seconds(1));
  EXPECT_EQ(shownMenu(std::chrono::milliseconds(300)), nullptr);
}

}  // namespace
}  // namespace vessa
